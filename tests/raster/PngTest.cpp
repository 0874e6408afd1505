// The buffer survives a trip through a PNG file; failures come back as messages.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/raster/Canvas.h"

namespace {

// Writes painted surfaces to PNG files, reads them back and compares size and pixels with the
// surface's own image, then checks that bad paths, empty surfaces and broken files fail with a
// message. File names carry the process id, so test processes running side by side do not
// overwrite each other's files. The round trip is repeated for each compression speed on one
// picture that mixes flat areas, noise and text.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "raster_" + std::to_string(getpid()) + "_" + name;
}

TEST(RasterPng, WrittenAndReadBackGivesSamePixels) {
  RasterSurface s(37, 23, 0x00123456);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      CRect px(x, y, x + 1, y + 1);
      // x * 7 and y * 11 stay within a byte (at most 252 and 242), but x * y reaches 792 and is
      // masked, giving 24 there.
      s.FillRect(px, BrushDesc{false, RGB(x * 7, y * 11, (x * y) & 0xFF)}, DrawState{});
    }
  DrawState state;
  state.bkMode = TRANSPARENT;
  s.TextOut(1, 1, "Ab9", 3, state);  // anti-aliased edges: many distinct greys
  const std::string path = TempPath("roundtrip.png");
  std::string error;
  ASSERT_TRUE(s.WritePng(path, &error)) << error;
  RasterImage image;
  ASSERT_TRUE(RasterSurface::ReadPng(path, &image, &error)) << error;
  EXPECT_EQ(image.width, 37);
  EXPECT_EQ(image.height, 23);
  EXPECT_EQ(image.pixels, s.Image().pixels);
  std::remove(path.c_str());
}

TEST(RasterPng, FailuresReportAMessage) {
  RasterSurface s(4, 4);
  std::string error;
  EXPECT_FALSE(s.WritePng("/nonexistent-dir/x/out.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x/out.png"), std::string::npos) << error;
  EXPECT_FALSE(RasterSurface(0, 5).WritePng(TempPath("empty.png"), &error));
  EXPECT_FALSE(error.empty());

  RasterImage image;
  // Emptied first, so a message left by an earlier failure cannot satisfy the check that follows.
  error.clear();
  EXPECT_FALSE(RasterSurface::ReadPng(TempPath("missing.png"), &image, &error));
  EXPECT_FALSE(error.empty());
  const std::string junk = TempPath("junk.png");
  // The eight signature bytes are valid, so the failure has to come from what follows them. The
  // temporary stream closes at the end of the statement, before the file is read.
  std::ofstream(junk) << "\x89PNG\r\n\x1a\n but then nothing sensible";
  error.clear();
  EXPECT_FALSE(RasterSurface::ReadPng(junk, &image, &error));
  EXPECT_FALSE(error.empty());
  // A failed read leaves no size behind in the image.
  EXPECT_EQ(image.width, 0);
  std::remove(junk.c_str());
}

TEST(RasterPng, EverySpeedReadsBackTheSamePixels) {
  struct Case {
    const char* name;
    RasterSurface::PngSpeed speed;
  };
  const Case cases[] = {
      {"small", RasterSurface::PngSpeed::kSmall},
      {"fast", RasterSurface::PngSpeed::kFast},
      {"fastest", RasterSurface::PngSpeed::kFastest},
  };
  // Flat areas, single-pixel noise and anti-aliased text, with an odd width.
  RasterSurface s(61, 29, 0x00F0F0F0);
  s.FillRect(CRect(3, 2, 40, 20), BrushDesc{false, RGB(0, 128, 255)}, DrawState{});
  for (int i = 0; i < 200; ++i) {
    // 37 shares no factor with 61, nor 11 with 29, so positions repeat only after 61 * 29 = 1769
    // steps and the 200 dots are all distinct.
    const int x = (i * 37) % 61, y = (i * 11) % 29;
    s.FillRect(CRect(x, y, x + 1, y + 1), BrushDesc{false, RGB(i, 255 - i, i * 3)}, DrawState{});
  }
  DrawState state;
  state.bkMode = TRANSPARENT;
  state.textColor = RGB(200, 10, 10);
  s.TextOut(20, 5, "Wg8", 3, state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath((std::string("speed_") + c.name + ".png").c_str());
    std::string error;
    ASSERT_TRUE(s.WritePng(path, &error, c.speed)) << error;
    RasterImage image;
    ASSERT_TRUE(RasterSurface::ReadPng(path, &image, &error)) << error;
    EXPECT_EQ(image.width, 61);
    EXPECT_EQ(image.height, 29);
    EXPECT_EQ(image.pixels, s.Image().pixels);
    std::remove(path.c_str());

    error.clear();
    EXPECT_FALSE(s.WritePng("/nonexistent-dir/x/out.png", &error, c.speed));
    EXPECT_NE(error.find("/nonexistent-dir/x/out.png"), std::string::npos) << error;
    error.clear();
    // Zero height here, where the test above has zero width.
    EXPECT_FALSE(RasterSurface(5, 0).WritePng(TempPath("empty.png"), &error, c.speed));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
