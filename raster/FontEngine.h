// Faces found through fontconfig, rendered by FreeType, with a bounded cache of rasterised glyphs.
// Internal to orvraster. One engine per process; every call holds its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "raster/RasterSurface.h"

namespace orvraster {

struct FontMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 0;
  int underlinePos = 0;  // below the baseline, pixels
  int underlineThickness = 1;
  int strikeoutPos = 0;  // above the baseline, pixels
};

struct Glyph {
  int left = 0;     // from the pen position to the first column
  int top = 0;      // from the baseline up to the first row
  int width = 0;
  int rows = 0;
  int advance = 0;  // whole pixels, as GDI advances
  std::vector<uint8_t> alpha;  // rows * width coverage values
};

// One line of text laid out: glyphs in order and the total advance. The glyph pointers stay
// valid while the engine's lock is held.
struct TextRun {
  FontMetrics metrics;
  std::vector<const Glyph*> glyphs;
  int64_t width = 0;
  bool underline = false;
  bool strikeOut = false;
};

class FontEngine {
 public:
  static FontEngine& Get();

  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // The caller holds the lock for these.
  void Metrics(const LOGFONT& font, FontMetrics* out);
  void Shape(const LOGFONT& font, std::u32string_view text, TextRun* run);
  RasterFaceInfo Describe(const LOGFONT& font);
  void Release();

  // Limits of the cache (entries and bytes of glyph bitmaps).
  static constexpr size_t kMaxInstances = 48;
  static constexpr size_t kMaxGlyphBytes = size_t(24) << 20;
  static constexpr size_t kMaxResolvedNames = 256;
  // Pixel sizes beyond this are drawn at this size.
  static constexpr int kMaxPixelSize = 1024;
  // A zero height: a cell of this many pixels.
  static constexpr int kDefaultCellHeight = 16;

  size_t CachedGlyphBytes() const;
  size_t CachedInstances() const;

  struct Impl;

 private:
  FontEngine();
  ~FontEngine();
  Impl* impl_;
  std::mutex mutex_;
};

// Code page 936 bytes to code points; plain ASCII is taken as it is.
std::u32string DecodeAnsi(const char* text, int length);

}  // namespace orvraster
