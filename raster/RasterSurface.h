// A surface that paints pixels with the rules of the Windows GDI: fills cover left..right-1 by
// top..bottom-1, lines leave out their last pixel, polygons fill with the alternate rule. Text
// goes through fontconfig and FreeType with grey-scale anti-aliasing.
//
// Pixels are 32-bit 0x00RRGGBB (red in bits 16..23, blue in bits 0..7; the top byte is zero),
// row after row, top row first. A COLORREF (0x00BBGGRR) is swapped on the way in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Surface.h"

namespace orvraster {
struct TextRun;
}

struct RasterImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, width * height
};

// Which installed faces a font description resolves to (for the host's diagnostics and tests).
struct RasterFaceInfo {
  std::string family;          // family of the primary face
  std::string file;            // its font file
  std::string fallbackFamily;  // face used for characters the primary lacks
  bool syntheticBold = false;  // bold requested but the face is not bold: emboldened
};

class RasterSurface : public Surface {
 public:
  static constexpr uint32_t kWhite = 0x00FFFFFF;
  static constexpr uint32_t kBlack = 0x00000000;

  // A non-positive width or height gives an empty surface that draws nothing.
  RasterSurface(int width, int height, uint32_t background = kWhite);
  ~RasterSurface() override;
  RasterSurface(const RasterSurface&) = default;
  RasterSurface& operator=(const RasterSurface&) = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // 0 for a point outside the buffer.
  uint32_t Pixel(int x, int y) const;
  const uint32_t* Data() const { return pixels_.data(); }
  uint32_t* MutableData() { return pixels_.data(); }  // for pictures drawn elsewhere, copied in
  void Clear(uint32_t color);
  // Only the device rectangle (clipped to the buffer, not to SetClip's rectangle).
  void ClearRect(const RECT& device, uint32_t color);
  // Logical (0, 0) is drawn at device (x, y): lets a host place child windows.
  void SetOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  int OriginX() const { return originX_; }
  // Drawing stays inside this device rectangle (clipped to the buffer); null: the whole buffer.
  void SetClip(const RECT* device);
  int OriginY() const { return originY_; }
  RasterImage Image() const { return RasterImage{width_, height_, pixels_}; }

  static uint32_t FromColorRef(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
  }

  // How hard a PNG is compressed. The pixels read back the same whichever is chosen.
  enum class PngSpeed {
    kSmall,    // libpng's defaults: every row tries each filter, zlib level 6
    kFast,     // the default: the Up filter for every row, compressed by libdeflate at level 6
               // (by zlib for pictures above 32 million pixels, row by row); on displays of
               // faceplates well under half of kSmall's time for a file of about the same size
    kFastest,  // the Up filter, zlib level 1: some 1.7 times larger
  };
  // 8-bit RGB PNG of the buffer. False with a message on failure.
  bool WritePng(const std::string& path, std::string* error = nullptr,
                PngSpeed speed = PngSpeed::kFast) const;
  static bool ReadPng(const std::string& path, RasterImage* image, std::string* error = nullptr);

  // Surface
  void FillRect(const RECT& r, const BrushDesc& brush, const DrawState& s) override;
  void Rectangle(const RECT& r, const DrawState& s) override;
  void MoveTo(POINT to, const DrawState& s) override;
  void LineTo(POINT from, POINT to, const DrawState& s) override;
  void Polygon(const POINT* pts, int count, const DrawState& s) override;
  void TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) override;
  void DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                const DrawState& s) override;
  void GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) override;
  SIZE GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) override;

  // Paint with the plain per-pixel loops instead of the span and vector paths. The pixels are
  // the same either way; differential tests compare the two.
  void SetPlainPaths(bool plain) { plain_ = plain; }

  static RasterFaceInfo DescribeFace(const LOGFONT& font);
  // Drops every cached face and glyph and releases FreeType and fontconfig state; done at exit
  // anyway. Text drawn afterwards loads everything again.
  static void ReleaseFontCache();

 private:
  void FillDevice(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t color);
  static void FillRows(uint32_t* first, size_t n, size_t rows, size_t stride, uint32_t color);
  void PaintRun(const orvraster::TextRun& run, int64_t x, int64_t y, uint32_t color,
                int64_t clipL, int64_t clipT, int64_t clipR, int64_t clipB);
  void PaintLine(const orvraster::TextRun& run, int64_t left, int64_t top, const DrawState& s,
                 int64_t clipL, int64_t clipT, int64_t clipR, int64_t clipB);
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const PenDesc& pen);
  void Plot(int64_t x, int64_t y, uint32_t color, int width);

  int width_ = 0;
  int height_ = 0;
  int originX_ = 0;
  int originY_ = 0;
  int64_t clipL_ = 0, clipT_ = 0, clipR_ = 0, clipB_ = 0;  // device pixels, right/bottom exclusive
  bool plain_ = false;
  std::vector<uint32_t> pixels_;
};
