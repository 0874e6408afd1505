// Checks a PNG a test made: it reads back, has the expected size, is not one flat colour, and
// (with --differs) is not the same picture as another one.
//   png_check FILE [--size WxH] [--min-colors N] [--differs OTHER]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "raster/RasterSurface.h"

// Returns the exit code as well as printing the reason, so each check in main can stop with a
// single return statement.
static int Fail(const std::string& why) {
  std::fprintf(stderr, "png_check: %s\n", why.c_str());
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: png_check FILE [--size WxH] [--min-colors N] [--differs OTHER]");
  const std::string file = argv[1];
  int width = -1, height = -1;
  // Applies when --min-colors is not given, so a flat picture, which has one colour, fails by
  // default.
  size_t minColors = 8;
  std::string other;
  for (int i = 2; i + 1 < argc; i += 2) {
    // A size that does not parse falls through to the last line of the loop: "--size 640" yields
    // one number instead of two and is reported as an unknown option.
    if (!std::strcmp(argv[i], "--size") && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) continue;
    if (!std::strcmp(argv[i], "--min-colors")) { minColors = std::strtoul(argv[i + 1], nullptr, 10); continue; }
    if (!std::strcmp(argv[i], "--differs")) { other = argv[i + 1]; continue; }
    return Fail(std::string("unknown option ") + argv[i]);
  }
  RasterImage image;
  std::string error;
  if (!RasterSurface::ReadPng(file, &image, &error)) return Fail(file + ": " + error);
  // A width still at -1 means that no size was asked for.
  if (width >= 0 && (image.width != width || image.height != height))
    return Fail(file + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", expected " +
                std::to_string(width) + "x" + std::to_string(height));
  // The set keeps one copy of each distinct pixel value, so its size is the number of colours.
  std::set<uint32_t> colors(image.pixels.begin(), image.pixels.end());
  if (colors.size() < minColors)
    return Fail(file + ": only " + std::to_string(colors.size()) + " colours, expected at least " +
                std::to_string(minColors));
  if (!other.empty()) {
    RasterImage second;
    if (!RasterSurface::ReadPng(other, &second, &error)) return Fail(other + ": " + error);
    // The dimensions count too: a 2x8 and a 4x4 picture can hold the same sixteen pixels in a row.
    if (second.width == image.width && second.height == image.height && second.pixels == image.pixels)
      return Fail(file + " and " + other + " are the same picture");
  }
  std::printf("%s: %dx%d, %zu colours\n", file.c_str(), image.width, image.height, colors.size());
  return 0;
}
