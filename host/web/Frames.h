// Frames for the browser: the rectangles where two pictures of the same size differ, and
// rectangles of a picture as PNG (lossless, so the page draws exactly our pixels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Rectangles (on a grid of `tile` pixels, clipped to the picture) covering every pixel that
// differs; adjacent dirty tiles of a row are merged, then equal runs of adjacent rows.
std::vector<PixelRect> DiffRects(const uint32_t* before, const uint32_t* after, int width, int height,
                                 int tile = 16);

// One rectangle of a 0x00RRGGBB picture as an 8-bit RGB PNG; empty on a failure.
std::string EncodePng(const uint32_t* pixels, int width, int height, const PixelRect& rect);

std::string Base64(const std::string& bytes);

}  // namespace orv
