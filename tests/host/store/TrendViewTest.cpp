/*
 * Draws trends from known samples and checks single pixels, either on a surface in memory or in a
 * PNG read back from disk. The expected rows and columns come from helpers that repeat the scaling
 * arithmetic here, so an error in the view's own mapping shows up as a wrong pixel. Most tests
 * start from the same input for FIC101 and change the window, the range or the held time. The
 * final test goes the whole way: it writes a display file and a store, runs the trend command on
 * them and inspects the picture it wrote.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "host/display/DisplayFile.h"
#include "host/display/SettingsRecord.h"
#include "host/store/HistoryStore.h"
#include "host/store/StoreCommand.h"
#include "host/store/TrendView.h"
#include "raster/RasterSurface.h"
#include "tests/host/store/StoreTestSupport.h"

namespace orv::store {
namespace {

// This is 2024-05-01T12:00:00Z. The command test relies on it: its until text, 12:10:00Z, is
// exactly ten minutes later.
constexpr TimeMs kT0 = 1714564800000;

// The row of a value and the column of a time, computed here from the plot and the range alone.
int ExpectedRow(const RECT& plot, double start, double end, double v) {
  // The clamp puts values outside the range on the edge rows, which is where the drawn line is
  // expected for them.
  const double f = std::clamp((v - start) / (end - start), 0.0, 1.0);
  // Rows grow downward, so the range's start is on the last row, bottom - 1. In a plot from 0 to
  // 101 with a range of 0 to 200, the value 150 gives 0.75 of 100 steps and so row 25.
  return int(plot.bottom) - 1 - int(std::lround(f * double(plot.bottom - plot.top - 1)));
}
// Begin falls on the first column and end on the last, right - 1. There is no clamp here, so
// callers must pass times inside the window. With 601 columns over ten minutes, a time 150 s after
// begin is 150 columns from the left.
int ExpectedColumn(const RECT& plot, TimeMs begin, TimeMs end, TimeMs t) {
  const double f = double(t - begin) / double(end - begin);
  return int(plot.left) + int(std::lround(f * double(plot.right - plot.left - 1)));
}

TrendViewInput Fic101Input() {
  TrendViewInput in;
  in.titleAnsi = "FIC101 \xBD\xF8\xC1\xCF";  // "FIC101 进料" in code page 936
  in.tagAnsi = "FIC101";
  in.unitAnsi = "m3/h";
  in.rangeStart = 0;
  in.rangeEnd = 200;
  in.limits[0] = {true, 180};
  in.limits[1] = {true, 150};
  in.limits[2] = {true, 40};
  // Disabled, but with a value inside the range, so a line drawn by mistake would be visible on a
  // known row.
  in.limits[3] = {false, 20};
  in.decimals = 1;
  in.windowMs = 10 * 60'000;
  // The window is counted back from its end, so this makes it begin at kT0.
  in.endTime = kT0 + in.windowMs;
  return in;
}

class TrendTest : public test::StoreTest {};

TEST_F(TrendTest, LimitLinesLieOnTheRowsTheRangeGivesInThePng) {
  const TrendViewInput in = Fic101Input();
  const std::string png = Path("trend.png");
  ASSERT_TRUE(WriteTrendPng(png, in, {}).ok());
  RasterImage image;
  std::string why;
  ASSERT_TRUE(RasterSurface::ReadPng(png, &image, &why)) << why;
  // The pixel lookup below uses the picture's width as its stride, and the plot rectangle is
  // computed from the input, so both must agree on the size.
  ASSERT_EQ(image.width, in.width);
  const RECT plot = TrendLayout(in).plot;
  auto pixel = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; };
  struct Row {
    const char* name;
    int index;
    bool drawn;
  } rows[] = {{"HH", 0, true}, {"HI", 1, true}, {"LO", 2, true}, {"LL (disabled)", 3, false}};
  for (const Row& row : rows) {
    const int y = ExpectedRow(plot, in.rangeStart, in.rangeEnd, in.limits[row.index].value);
    // Points near both ends and near the middle catch a line that stops short of the plot's width.
    for (int x : {int(plot.left) + 3, int(plot.left + plot.right) / 2 + 3, int(plot.right) - 2}) {
      if (row.drawn) {
        EXPECT_EQ(pixel(x, y), kTrendLimitColors[row.index]) << row.name << " at " << x << "," << y;
      } else {
        EXPECT_NE(pixel(x, y), kTrendLimitColors[row.index]) << row.name << " at " << x << "," << y;
      }
    }
    // One pixel thick.
    if (row.drawn) {
      EXPECT_NE(pixel(int(plot.left) + 3, y - 1), kTrendLimitColors[row.index]) << row.name;
      EXPECT_NE(pixel(int(plot.left) + 3, y + 1), kTrendLimitColors[row.index]) << row.name;
    }
  }
}

TEST_F(TrendTest, PvLinePassesThroughTheStoredPoints) {
  const TrendViewInput in = Fic101Input();
  const TrendGeometry g = TrendLayout(in);
  std::vector<Sample> samples;
  // 250 and -20 lie outside the range of 0 to 200 and must be drawn on the top and bottom rows.
  // The last of the twelve samples is 525 s after kT0, still inside the 600 s window.
  const double values[] = {60, 65, 120, 155, 185, 150, 90, 30, 10, 250, -20, 100};
  for (size_t i = 0; i < std::size(values); ++i)
    samples.push_back(Sample{"FIC101", kT0 + 30'000 + TimeMs(i) * 45'000, values[i], Quality::Good});
  RasterSurface surface(in.width, in.height);
  DrawTrend(surface, in, samples);
  for (const Sample& s : samples) {
    const int x = ExpectedColumn(g.plot, g.begin, g.end, s.time);
    const int y = ExpectedRow(g.plot, in.rangeStart, in.rangeEnd, s.value);  // out of range: at the edge
    EXPECT_EQ(surface.Pixel(x, y), kTrendPvColor) << "value " << s.value << " at " << x << "," << y;
  }
  // Between two points the line is drawn too, and nothing is drawn before the first.
  const int midX = (ExpectedColumn(g.plot, g.begin, g.end, samples[0].time) +
                    ExpectedColumn(g.plot, g.begin, g.end, samples[1].time)) / 2;
  bool found = false;
  // The slope of the line decides which row it crosses here, so any row of the column will do.
  for (int y = int(g.plot.top); y < g.plot.bottom; ++y) found |= surface.Pixel(midX, y) == kTrendPvColor;
  EXPECT_TRUE(found);
  const int before = ExpectedColumn(g.plot, g.begin, g.end, samples[0].time) - 2;
  for (int y = int(g.plot.top); y < g.plot.bottom; ++y) EXPECT_NE(surface.Pixel(before, y), kTrendPvColor) << y;
}

TEST_F(TrendTest, ADayAtOneHertzIsDecimatedToTheMinAndMaxOfEachColumn) {
  TrendViewInput in = Fic101Input();
  in.windowMs = 86'400'000;
  in.endTime = kT0 + in.windowMs;
  const TrendGeometry g = TrendLayout(in);
  std::vector<Sample> samples;
  // The sine runs between 20 and 180 and every 97th sample is 15 higher, so values stay within 20
  // to 195 and none is clamped. These peaks last one sample and would be lost if the drawing
  // merely skipped samples to fit the columns.
  for (int i = 0; i < 86'400; ++i)
    samples.push_back(Sample{"P", kT0 + TimeMs(i) * 1000, 100 + 80 * std::sin(i / 500.0) + (i % 97 == 0 ? 15 : 0),
                             Quality::Good});
  RasterSurface surface(in.width, in.height);
  DrawTrend(surface, in, samples);
  // For some columns, the rows of the extreme samples falling in that column are painted.
  for (int column : {int(g.plot.left) + 10, int(g.plot.left) + 200, int(g.plot.right) - 10}) {
    // Both start beyond any sample. If no sample fell in the column, lo would stay above hi and
    // the assertion below would stop the test.
    double lo = 1e9, hi = -1e9;
    for (const Sample& s : samples)
      if (ExpectedColumn(g.plot, g.begin, g.end, s.time) == column) lo = std::min(lo, s.value), hi = std::max(hi, s.value);
    ASSERT_LT(lo, hi) << column;
    for (double v : {lo, hi})
      EXPECT_EQ(surface.Pixel(column, ExpectedRow(g.plot, in.rangeStart, in.rangeEnd, v)), kTrendPvColor)
          << "column " << column << " value " << v;
  }
}

TEST_F(TrendTest, AHeldValueIsDrawnAsAStepAndRunsOnToTheEndOfWhatIsKnown) {
  TrendViewInput in = Fic101Input();
  const TrendGeometry g = TrendLayout(in);
  // Kept on change: 50 for the first third, then 150.
  const TimeMs t1 = g.begin + in.windowMs / 10, t2 = g.begin + in.windowMs / 3;
  const std::vector<Sample> samples{Sample{"P", t1, 50, Quality::Good}, Sample{"P", t2, 150, Quality::Good}};
  const int x1 = ExpectedColumn(g.plot, g.begin, g.end, t1), x2 = ExpectedColumn(g.plot, g.begin, g.end, t2);
  const int row50 = ExpectedRow(g.plot, in.rangeStart, in.rangeEnd, 50);
  const int row100 = ExpectedRow(g.plot, in.rangeStart, in.rangeEnd, 100);
  const int row150 = ExpectedRow(g.plot, in.rangeStart, in.rangeEnd, 150);
  const int right = int(g.plot.right) - 2;
  // Zero sets no limit, so the last value runs to the right edge. The other case ends the line at
  // half the window, which is after the change to 150 at a third of it.
  struct Case {
    const char* name;
    TimeMs heldUntil;
    bool toTheEdge;
  } cases[] = {{"held to the right edge", 0, true}, {"held up to now, before the edge", g.begin + in.windowMs / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.heldUntil = c.heldUntil;
    RasterSurface surface(in.width, in.height);
    DrawTrend(surface, in, samples);
    const int mid = (x1 + x2) / 2;
    EXPECT_EQ(surface.Pixel(mid, row50), kTrendPvColor) << "the plateau is level";
    // A sloped line from 50 to 150 would cross 100 exactly halfway between the two samples, at
    // this pixel.
    EXPECT_NE(surface.Pixel(mid, row100), kTrendPvColor) << "no ramp across it";
    EXPECT_EQ(surface.Pixel(x2, row100), kTrendPvColor) << "the step is upright at the change";
    // With a 600 s window the change is at 200 s and the limit at 300 s, so this column is near
    // 250 s, where 150 must be drawn in both cases.
    const int later = (x2 + ExpectedColumn(g.plot, g.begin, g.end, g.begin + in.windowMs / 2)) / 2;
    EXPECT_EQ(surface.Pixel(later, row150), kTrendPvColor);
    // Compares two truth values, so the pixel must be painted in the first case and must not be in
    // the second.
    EXPECT_EQ(surface.Pixel(right, row150) == kTrendPvColor, c.toTheEdge);
  }
}

TEST_F(TrendTest, DegenerateRangesAndValuesStayInsideThePlot) {
  struct Row {
    const char* name;
    double start, end, value;
  } rows[] = {{"empty range", 50, 50, 50},          {"inverted range", 100, 0, 25},
              {"huge value", 0, 100, 1e308},         {"infinite value", 0, 100, -INFINITY},
              {"infinite range", -INFINITY, INFINITY, 1}, {"NaN value", 0, 100, NAN}};
  for (const Row& row : rows) {
    TrendViewInput in = Fic101Input();
    in.rangeStart = row.start;
    in.rangeEnd = row.end;
    // The same odd value serves as a limit and as a sample, so it passes through both kinds of
    // drawing.
    in.limits[0] = {true, row.value};
    const TrendGeometry g = TrendLayout(in);
    // An infinite or NaN fraction has no defined conversion to an integer, so RowOf must settle
    // such values before it computes a row.
    const int y = g.RowOf(row.value);
    EXPECT_GE(y, g.plot.top) << row.name;
    EXPECT_LT(y, g.plot.bottom) << row.name;
    RasterSurface surface(in.width, in.height);
    // One second before the end keeps the sample inside the window, so it is not left out for its
    // time.
    DrawTrend(surface, in, {Sample{"P", in.endTime - 1000, row.value, Quality::Good}});
  }
  TrendViewInput in = Fic101Input();
  const TrendGeometry g = TrendLayout(in);
  // Subtracting the window's begin from the smallest 64-bit number would overflow, so such times
  // must be handled before the subtraction and land on the edge column.
  EXPECT_EQ(g.ColumnOf(std::numeric_limits<int64_t>::min()), g.plot.left);
  EXPECT_EQ(g.ColumnOf(std::numeric_limits<int64_t>::max()), g.plot.right - 1);
}

// A display file made with the host's own writer: object 0 bound to FIC101.
void MakeDisplay(const std::string& path) {
  // The document gives each limit both as a number and as a tag name, for example MH 150 beside
  // csMH FIC101.HI. The command test uses this to see which of the two is drawn.
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<XML Title=\"Feed\" DevNum=\"FIC101\" Pv=\"FIC101_MES.PV\" Fail=\"FIC101_AOL.PV\" MHH=\"180.000000\" "
      "MH=\"150.000000\" ML=\"40.000000\" MLL=\"20.000000\" Unit=\"m3/h\" Start=\"0.000000\" End=\"200.000000\" "
      "Decimal=\"1\" bFailOn=\"1\" bMllOn=\"0\" bMlOn=\"1\" bMhhOn=\"1\" bMhOn=\"1\" csMHH=\"FIC101.HH\" "
      "csMH=\"FIC101.HI\" csML=\"FIC101.LO\" csMLL=\"FIC101.LL\" csStart=\"FIC101.EULO\" "
      "csEnd=\"FIC101.EUHI\"></XML>\r\n";
  DisplayFileData data;
  DisplayObjectRecord object;
  object.typeName = "Indication";
  object.rect = RECT{10, 10, 110, 180};
  object.record = EncodeSettingsRecord(SettingsRecord{1, document});
  data.objects.push_back(object);
  // A fatal assertion leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(WriteDisplayFile(path, data).ok());
}

TEST_F(TrendTest, TrendCommandDrawsTheObjectsPointFromTheStore) {
  const std::string store = Path("h.sqlite"), display = Path("d.orvd"), png = Path("t.png");
  MakeDisplay(display);
  {
    // The inner block ends the life of this handle before the command opens the same path.
    auto s = HistoryStore::Open(store);
    ASSERT_TRUE(s.ok()) << s.error().message;
    // One sample a second, 601 in all, so both ends of the ten-minute window have one.
    for (int i = 0; i <= 600; ++i)
      s.value()->Record(Sample{"FIC101_MES.PV", kT0 + TimeMs(i) * 1000, 100 + 50 * std::sin(i / 60.0), Quality::Good});
    s.value()->Record(Sample{"FIC101.HI", kT0, 120.0, Quality::Good});  // the operator's HI, not the object's 150
  }
  TrendCommandOptions o;
  o.store = store;
  o.display = display;
  // Counted back from until and not from the present: 12:10:00 less ten minutes is kT0.
  o.since = "10m";
  o.until = "2024-05-01T12:10:00Z";
  o.output = png;
  std::ostringstream out, err;
  ASSERT_EQ(RunTrendCommand(o, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("wrote " + png), std::string::npos);
  RasterImage image;
  ASSERT_TRUE(RasterSurface::ReadPng(png, &image));
  // Used for its layout alone. The command's picture must have the same size for these coordinates
  // to fit.
  TrendViewInput in = Fic101Input();
  const RECT plot = TrendLayout(in).plot;
  auto pixel = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; };
  const int x = int(plot.right) - 3;
  EXPECT_EQ(pixel(x, ExpectedRow(plot, 0, 200, 120)), kTrendLimitColors[1]);
  EXPECT_EQ(pixel(x, ExpectedRow(plot, 0, 200, 180)), kTrendLimitColors[0]);
  // The stored 120 replaces the object's own 150, so no HI line may remain there. HH has no stored
  // sample and stays at the object's 180.
  EXPECT_NE(pixel(x, ExpectedRow(plot, 0, 200, 150)), kTrendLimitColors[1]);
  const TimeMs end = kT0 + 600'000, begin = end - 600'000;
  for (int i : {0, 150, 300, 599}) {
    const double v = 100 + 50 * std::sin(i / 60.0);
    EXPECT_EQ(pixel(ExpectedColumn(plot, begin, end, kT0 + i * 1000), ExpectedRow(plot, 0, 200, v)), kTrendPvColor)
        << "sample " << i;
  }

  struct Refusal {
    const char* name;
    int object;
    std::string since, error;
  } refusals[] = {{"no such object", 3, "10m", "there is no object 3 (the display has 1)"},
                  {"bad window", 0, "ten minutes", "--since:"}};
  for (const Refusal& r : refusals) {
    // Starts from the options that just succeeded, so the refusal can come only from the object
    // number or the since text.
    TrendCommandOptions bad = o;
    bad.object = r.object;
    bad.since = r.since;
    std::ostringstream o2, e2;
    EXPECT_EQ(RunTrendCommand(bad, o2, e2), 1) << r.name;
    EXPECT_NE(e2.str().find(r.error), std::string::npos) << r.name << ": " << e2.str();
  }
}

}  // namespace
}  // namespace orv::store
