/*
 * Draws the trend of one PV with its value and time axes, limit lines and title, and writes it as
 * a PNG. TrendLayout fixes the plot rectangle and the window, and RowOf and ColumnOf map values
 * and times to pixels for everything drawn in it. DrawTrend paints from back to front, so the PV
 * line covers the grid and limits. It reduces the samples to one vertical span per pixel column
 * and expects them in time order.
 */
#include "host/store/TrendView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/DC.h"
#include "raster/RasterSurface.h"

namespace orv::store {

namespace {

constexpr int kMarginLeft = 70, kMarginRight = 40, kMarginTop = 30, kMarginBottom = 26;
constexpr int kMinSide = 100, kMaxSide = 8192;
// The index is shared with input.limits and kTrendLimitColors, so all three must keep this order.
constexpr const char* kLimitNames[4] = {"HH", "HI", "LO", "LL"};

// Takes 0xRRGGBB, while a COLORREF holds red in its lowest byte.
COLORREF Ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Rounds a fraction of [0, 1] onto 0..n-1 without leaving the range.
int Scale(double fraction, int n) {
  if (!(fraction >= 0.0)) fraction = 0.0;  // NaN too
  if (fraction > 1.0) fraction = 1.0;
  return int(std::lround(fraction * double(std::max(n - 1, 0))));
}

std::string Format(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 10), value);
  return text;
}

std::string Clock(TimeMs time, bool seconds) {
  const std::string iso = FormatIsoTime(time);  // 2024-05-01T12:34:56.000Z
  // Relies on the fixed positions of FormatIsoTime: the clock starts at character 11, giving
  // 12:34:56 or 12:34.
  return iso.substr(11, seconds ? 8 : 5);
}

LOGFONT AxisFont() {
  // The faceplate's scale font: Arial, normal weight, Swiss family.
  LOGFONT lf{};
  lf.lfHeight = 13;
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = FF_SWISS;
  std::strcpy(lf.lfFaceName, "Arial");
  return lf;
}

LOGFONT TitleFont(const TrendViewInput& input) {
  LOGFONT lf{};
  if (input.titleFont) {
    lf = *input.titleFont;
  } else {
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = GB2312_CHARSET;
    std::memcpy(lf.lfFaceName, "\xCB\xCE\xCC\xE5", 5);  // the faceplate's default title face
  }
  // Set after the copy, so a size, width or slant in the given title font does not carry over.
  lf.lfHeight = 16;  // the face and weight of the faceplate, at a size for this view
  lf.lfWidth = 0;
  lf.lfEscapement = lf.lfOrientation = 0;
  return lf;
}

void TextAt(CDC& dc, int x, int y, const std::string& text) { dc.TextOut(x, y, text.c_str(), int(text.size())); }

int64_t TimeStep(int64_t windowMs) {
  static const int64_t steps[] = {1000,    2000,     5000,     10'000,    15'000,    30'000,     60'000,
                                  120'000, 300'000,  600'000,  900'000,   1'800'000, 3'600'000,  7'200'000,
                                  10'800'000, 21'600'000, 43'200'000, 86'400'000, 172'800'000, 604'800'000};
  // Takes the smallest step that fits at most six whole times. For ten minutes, 60'000 fits 10
  // times and is passed over; 120'000 fits 5 times and is used.
  for (int64_t step : steps)
    if (windowMs / step <= 6) return step;
  return 2'592'000'000;
}

}  // namespace

int TrendGeometry::RowOf(double value) const {
  const int rows = int(plot.bottom - plot.top);
  double span = rangeEnd - rangeStart;
  if (!std::isfinite(span) || span == 0.0) span = 1.0;
  // Rows grow downward, so the range start lies on the bottom row. At 640 by 360 the plot spans
  // rows 30 to 333: the start maps to 333, the end to 30 and the middle to 181. Values outside the
  // range stay on the nearest edge.
  return int(plot.bottom) - 1 - Scale((value - rangeStart) / span, rows);
}

int TrendGeometry::ColumnOf(TimeMs time) const {
  const int columns = int(plot.right - plot.left);
  const double window = double(std::max<int64_t>(end - begin, 1));
  return int(plot.left) + Scale(double(std::clamp(time, begin, end) - begin) / window, columns);
}

TrendGeometry TrendLayout(const TrendViewInput& input) {
  TrendGeometry g;
  const int w = std::clamp(input.width, kMinSide, kMaxSide), h = std::clamp(input.height, kMinSide, kMaxSide);
  g.plot = RECT{kMarginLeft, kMarginTop, w - kMarginRight, h - kMarginBottom};
  g.rangeStart = input.rangeStart;
  g.rangeEnd = input.rangeEnd;
  g.end = input.endTime;
  // A window under a second is widened to the left; the right edge stays put.
  g.begin = input.endTime - std::max<int64_t>(input.windowMs, 1000);
  return g;
}

void DrawTrend(RasterSurface& surface, const TrendViewInput& input, const std::vector<Sample>& samples) {
  const TrendGeometry g = TrendLayout(input);
  const RECT& p = g.plot;
  surface.SetOrigin(0, 0);
  surface.Clear(kTrendBackground);
  CDC dc(&surface);
  dc.SetBkMode(TRANSPARENT);

  CFont axisFont, titleFont;
  const LOGFONT axis = AxisFont(), title = TitleFont(input);
  axisFont.CreateFontIndirect(&axis);
  titleFont.CreateFontIndirect(&title);
  CPen gridPen(PS_SOLID, 1, Ref(kTrendGridColor)), framePen(PS_SOLID, 1, RGB(0, 0, 0));
  CScopedSelect keepPen(dc, &gridPen);
  CScopedSelect keepFont(dc, &axisFont);
  TEXTMETRIC tm{};
  dc.GetTextMetrics(&tm);
  dc.SetTextColor(RGB(0, 0, 0));

  // Value axis: five divisions of Start..End, labelled with the faceplate's decimals.
  dc.SetTextAlign(TA_RIGHT);
  for (int i = 0; i <= 5; ++i) {
    const double v = input.rangeStart + (input.rangeEnd - input.rangeStart) * i / 5.0;
    const int y = g.RowOf(v);
    dc.MoveTo(int(p.left), y);
    dc.LineTo(int(p.right), y);
    TextAt(dc, int(p.left) - 6, y - tm.tmHeight / 2, Format(v, input.decimals));
  }
  if (!input.unitAnsi.empty()) TextAt(dc, int(p.left) - 6, int(p.top) - tm.tmHeight - 4, "(" + input.unitAnsi + ")");

  // Time axis: round steps, about six of them.
  const int64_t window = g.end - g.begin, step = TimeStep(window);
  dc.SetTextAlign(TA_CENTER);
  // Rounds the window's start up to a multiple of the step: 250,000 with a step of 120,000 gives
  // 360,000. For negative times the truncating division already rounds up, hence the test for a
  // positive remainder.
  const TimeMs first = (g.begin / step + (g.begin % step > 0 ? 1 : 0)) * step;
  for (TimeMs t = first; t <= g.end; t += step) {
    const int x = g.ColumnOf(t);
    dc.MoveTo(x, int(p.top));
    dc.LineTo(x, int(p.bottom));
    TextAt(dc, x, int(p.bottom) + 4, Clock(t, step < 60'000));
  }
  dc.SetTextAlign(TA_LEFT);
  TextAt(dc, int(p.right) + 4, int(p.bottom) + 4, "UTC");

  // The limit lines, named at the right.
  for (int i = 0; i < 4; ++i) {
    if (!input.limits[i].enabled || !std::isfinite(input.limits[i].value)) continue;
    const int y = g.RowOf(input.limits[i].value);
    CPen pen(PS_SOLID, 1, Ref(kTrendLimitColors[i]));
    CScopedSelect keep(dc, &pen);
    dc.MoveTo(int(p.left), y);
    dc.LineTo(int(p.right), y);
    dc.SetTextColor(Ref(kTrendLimitColors[i]));
    TextAt(dc, int(p.right) + 4, y - tm.tmHeight / 2, kLimitNames[i]);
  }
  dc.SetTextColor(RGB(0, 0, 0));

  {
    CScopedSelect keep(dc, &framePen);
    // Without the null brush, Rectangle would fill the plot and cover the grid and limit lines.
    CGdiObject* previousBrush = dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(int(p.left) - 1, int(p.top) - 1, int(p.right) + 1, int(p.bottom) + 1);
    dc.SelectObject(previousBrush);
  }

  // Title: the faceplate's title and its tag.
  {
    CScopedSelect keep(dc, &titleFont);
    std::string heading = input.titleAnsi;
    if (!input.tagAnsi.empty()) heading += (heading.empty() ? "" : "  ") + input.tagAnsi;
    TextAt(dc, int(p.left), 6, heading);
  }

  // The PV: per pixel column its min..max span. Samples are kept on change, so a value holds
  // until the next one: the line runs level from the column before and then steps, and the last
  // value runs on to the end of what is known.
  RECT clip = p;
  surface.SetClip(&clip);
  CPen pvPen(PS_SOLID, 1, Ref(kTrendPvColor));
  CScopedSelect keepPv(dc, &pvPen);
  int column = -1, low = 0, high = 0, firstRow = 0, lastRow = 0;
  int prevColumn = -1, prevRow = 0;
  auto flush = [&] {
    // -1 means no column is open. Otherwise the previous column's last row is carried level to
    // this column, then stepped to its first row, and the span is filled. prevColumn of -1 leaves
    // out the joining line.
    if (column < 0) return;
    if (prevColumn >= 0) {
      dc.MoveTo(prevColumn, prevRow);
      dc.LineTo(column, prevRow);
      dc.LineTo(column, firstRow);
    }
    RECT span{column, low, column + 1, high + 1};
    dc.FillSolidRect(&span, Ref(kTrendPvColor));
    prevColumn = column;
    prevRow = lastRow;
    column = -1;
  };
  for (const Sample& s : samples) {
    // ColumnOf would clamp outside samples onto the plot's edge columns, so they are dropped here.
    if (s.time < g.begin || s.time > g.end) continue;
    if (std::isnan(s.value) || s.quality == Quality::Bad) {
      // The open column is drawn first, as its samples are valid; clearing prevColumn afterwards
      // keeps the next one from being joined across the gap.
      flush();
      prevColumn = -1;  // a gap in the line
      continue;
    }
    const int x = g.ColumnOf(s.time), y = g.RowOf(s.value);
    // Rows 100, 90 and 120 in one column give first 100, low 90, high 120 and last 120, so a short
    // spike stays visible however many samples share the pixel.
    if (x != column) {
      flush();
      column = x;
      low = high = firstRow = y;
    }
    low = std::min(low, y);
    high = std::max(high, y);
    lastRow = y;
  }
  flush();
  // A heldUntil of 0 means the value holds to the right edge.
  const TimeMs heldTo = std::min(input.heldUntil ? input.heldUntil : g.end, g.end);
  if (prevColumn >= 0 && heldTo > g.begin) {
    const int x = g.ColumnOf(heldTo);
    if (x > prevColumn) {
      // LineTo leaves out its end point, so x + 1 is needed to paint column x.
      dc.MoveTo(prevColumn, prevRow);
      dc.LineTo(x + 1, prevRow);
    }
  }
  surface.SetClip(nullptr);
}

Status WriteTrendPng(const std::string& path, const TrendViewInput& input, const std::vector<Sample>& samples) {
  // Clamped as in TrendLayout, so the surface has the size the plot was laid out for.
  const int w = std::clamp(input.width, kMinSide, kMaxSide), h = std::clamp(input.height, kMinSide, kMaxSide);
  RasterSurface surface(w, h, kTrendBackground);
  DrawTrend(surface, input, samples);
  std::string why;
  if (!surface.WritePng(path, &why)) return HostError{why};
  return Status::Ok();
}

}  // namespace orv::store
