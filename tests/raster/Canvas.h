// A small pixel canvas behind a device context, and ways to look at what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/DC.h"
#include "raster/RasterSurface.h"
#include "tests/support/Printers.h"

constexpr uint32_t kGrey = 0x00808080;   // canvas background where white would hide fills
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kRed = 0x00FF0000;    // RGB(255, 0, 0) as a pixel
constexpr uint32_t kSilver = 0x00C0C0C0;

struct Canvas {
  Canvas(int w, int h, uint32_t background) : surface(w, h, background), dc(&surface), bg(background) {}
  RasterSurface surface;
  CDC dc;
  uint32_t bg;
};

struct InkBox {
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive
  long count = 0;
  bool Empty() const { return count == 0; }
  double CenterX() const { return (left + right + 1) / 2.0; }
  double CenterY() const { return (top + bottom + 1) / 2.0; }
};

// Pixels that differ from the background, optionally within a region [l, r) x [t, b).
inline InkBox Ink(const RasterSurface& s, uint32_t background, int l = 0, int t = 0, int r = -1,
                  int b = -1) {
  if (r < 0) r = s.Width();
  if (b < 0) b = s.Height();
  InkBox box;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (s.Pixel(x, y) != background) {
        ++box.count;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

inline std::string Hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%06X", v);
  return buf;
}

// Compares every pixel of [l, r) x [t, b) with a model; reports the first few differences.
template <class Model>
::testing::AssertionResult MatchesModel(const RasterSurface& s, int l, int t, int r, int b,
                                        Model model) {
  int bad = 0;
  std::string report;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      uint32_t want = model(x, y);
      if (s.Pixel(x, y) != want && bad++ < 8)
        report += " (" + std::to_string(x) + "," + std::to_string(y) + ") is " + Hex(s.Pixel(x, y)) +
                  " not " + Hex(want) + ";";
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ:" << report;
}
