/*
 * Draws two small pictures in code and stores them in the resource table by name. Both start from
 * a canvas filled with grey, then lay plain rectangles and one-pixel frames over each other, so
 * the order of the calls decides what stays visible. The coordinates are fixed pixels and don't
 * follow the layout code of the real faceplate.
 */
#include "res/Resources.h"

namespace {

struct Canvas {
  BitmapResource bmp;
  Canvas(int w, int h, uint32_t fill) {
    bmp.width = w;
    bmp.height = h;
    bmp.pixels.assign(size_t(w) * size_t(h), fill);
  }
  // Right and bottom are exclusive, and pixels outside the canvas are skipped, so a rectangle may
  // hang over the edge. Pixel (x, y) sits at y * width + x.
  void Fill(int l, int t, int r, int b, uint32_t c) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if (x >= 0 && y >= 0 && x < bmp.width && y < bmp.height)
          bmp.pixels[size_t(y) * size_t(bmp.width) + size_t(x)] = c;
  }
  // The frame lies inside the rectangle, so the same four numbers fill a box and then outline it.
  void Frame(int l, int t, int r, int b, uint32_t c) {
    Fill(l, t, r, t + 1, c);
    Fill(l, b - 1, r, b, c);
    Fill(l, t, l + 1, b, c);
    Fill(r - 1, t, r, b, c);
  }
};

constexpr uint32_t kGrey = 0xC0C0C0, kDark = 0x000080, kWhite = 0xFFFFFF, kBlack = 0x000000,
                   kGreen = 0x00C000, kPanel = 0xE0E0E0, kYellow = 0xFFFF00;

// The faceplate with its alarm-setting panel open, in miniature.
BitmapResource Subface() {
  Canvas c(80, 84, kGrey);
  c.Fill(0, 0, 80, 7, kDark);
  c.Fill(34, 30, 46, 70, kWhite);
  c.Fill(34, 48, 46, 70, kGreen);
  c.Frame(34, 30, 46, 70, kBlack);
  // Covers rows 7 to 41, including the top of the bar that starts at row 30.
  c.Fill(0, 7, 80, 42, kPanel);
  c.Frame(0, 7, 80, 42, kBlack);
  for (int row = 0; row < 4; ++row) {
    c.Fill(45, 12 + row * 6, 74, 17 + row * 6, kWhite);
    c.Frame(45, 12 + row * 6, 74, 17 + row * 6, kBlack);
    c.Fill(8, 13 + row * 6, 30, 15 + row * 6, kBlack);
  }
  c.Fill(18, 36, 36, 40, kWhite);
  c.Frame(18, 36, 36, 40, kBlack);
  c.Fill(44, 36, 62, 40, kWhite);
  c.Frame(44, 36, 62, 40, kBlack);
  c.Fill(34, 74, 54, 80, kWhite);
  c.Frame(34, 74, 54, 80, kBlack);
  c.Frame(0, 0, 80, 84, kBlack);
  return c.bmp;
}

// A bar graph with its alarm strips, for the variable-link page.
BitmapResource LinkPicture() {
  Canvas c(121, 86, kGrey);
  c.Fill(50, 8, 70, 78, kWhite);
  c.Fill(50, 30, 70, 78, kGreen);
  c.Fill(50, 8, 55, 18, kYellow);
  c.Fill(50, 68, 55, 77, kYellow);
  c.Frame(50, 8, 70, 78, kBlack);
  // Scale marks at y = 8, 22, 36, 50, 64 and 78.
  for (int y = 8; y <= 78; y += 14) c.Fill(42, y, 48, y + 1, kBlack);
  c.Frame(0, 0, 121, 86, kBlack);
  return c.bmp;
}

}  // namespace

void AddBitmaps(ModuleResources& res) {
  res.bitmaps["BMP_SUBFACE"] = Subface();
  res.bitmaps["3022"] = LinkPicture();
}
