// Fills, frames, lines and polygons land on exactly the pixels GDI paints.
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "tests/raster/Canvas.h"

namespace {

bool Inside(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

// A red brush and no pen while it lives: only the fill of a shape shows.
struct RedFillOnly {
  explicit RedFillOnly(CDC& dc) : select(dc, &red) { dc.SelectStockObject(NULL_PEN); }
  CBrush red{RGB(255, 0, 0)};
  CScopedSelect select;
};

TEST(RasterFill, FillRectCoversLeftToRightMinusOne) {
  Canvas c(30, 30, kGrey);
  CBrush red(RGB(255, 0, 0));
  CRect rect(10, 10, 20, 20);
  c.dc.FillRect(&rect, &red);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 30, 30, [](int x, int y) {
    return Inside(x, y, 10, 10, 20, 20) ? kRed : kGrey;
  }));
}

TEST(RasterFill, RectangleFramesWithPenAndFillsInside) {
  Canvas c(30, 30, kGrey);
  CBrush red(RGB(255, 0, 0));
  CScopedSelect brush(c.dc, &red);  // the fresh context holds the black pen
  c.dc.Rectangle(10, 10, 20, 20);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 30, 30, [](int x, int y) {
    if (Inside(x, y, 11, 11, 19, 19)) return kRed;
    if (Inside(x, y, 10, 10, 20, 20)) return kBlack;
    return kGrey;
  }));
}

TEST(RasterFill, RectangleWithNullPenIsOneSmallerRightAndBottom) {
  Canvas c(30, 30, kGrey);
  RedFillOnly fill(c.dc);
  c.dc.Rectangle(10, 10, 20, 20);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 30, 30, [](int x, int y) {
    return Inside(x, y, 10, 10, 19, 19) ? kRed : kGrey;
  }));
}

TEST(RasterFill, RectangleWithHollowBrushOnlyFrames) {
  Canvas c(30, 30, kGrey);
  c.dc.SelectStockObject(NULL_BRUSH);
  c.dc.Rectangle(10, 10, 20, 20);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 30, 30, [](int x, int y) {
    return Inside(x, y, 10, 10, 20, 20) && !Inside(x, y, 11, 11, 19, 19) ? kBlack : kGrey;
  }));
}

TEST(RasterFill, EmptyAndInvertedRectanglesDrawNothing) {
  const CRect cases[] = {{10, 10, 10, 20}, {10, 10, 20, 10}, {20, 10, 10, 20}, {10, 20, 20, 10}};
  for (const CRect& r : cases) {
    SCOPED_TRACE(testing::Message() << r);
    Canvas c(30, 30, kGrey);
    CBrush red(RGB(255, 0, 0));
    c.dc.FillRect(&r, &red);
    CScopedSelect brush(c.dc, &red);
    c.dc.Rectangle(&r);
    EXPECT_TRUE(Ink(c.surface, kGrey).Empty());
  }
}

TEST(RasterFill, HugeAndNegativeCoordinatesAreClipped) {
  Canvas c(16, 12, kGrey);
  CBrush red(RGB(255, 0, 0));
  CRect all(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  c.dc.FillRect(&all, &red);
  EXPECT_EQ(Ink(c.surface, kGrey).count, 16 * 12);
  CRect off(INT_MIN, INT_MIN, -1, INT_MAX);
  Canvas d(16, 12, kGrey);
  d.dc.FillRect(&off, &red);
  CScopedSelect brush(d.dc, &red);
  d.dc.Rectangle(INT_MAX - 5, 0, INT_MAX, 10);
  EXPECT_TRUE(Ink(d.surface, kGrey).Empty());
  // A frame whose sides are far outside leaves only the inside fill on the canvas.
  d.dc.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_TRUE(MatchesModel(d.surface, 0, 0, 16, 12, [](int, int) { return kRed; }));
}

TEST(RasterFill, OriginMovesLogicalZero) {
  Canvas c(20, 20, kGrey);
  c.surface.SetOrigin(5, 7);
  CBrush red(RGB(255, 0, 0));
  CRect r(0, 0, 3, 2);
  c.dc.FillRect(&r, &red);
  c.dc.MoveTo(-5, -7);
  c.dc.LineTo(-3, -7);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 20, 20, [](int x, int y) {
    if (Inside(x, y, 5, 7, 8, 9)) return kRed;
    if (y == 0 && x < 2) return kBlack;
    return kGrey;
  }));
}

TEST(RasterFill, ClipKeepsEveryPrimitiveInside) {
  Canvas c(40, 30, kGrey);
  const RECT clip{5, 6, 25, 16};
  c.surface.SetClip(&clip);
  c.dc.MoveTo(0, 0);
  c.dc.LineTo(39, 29);
  c.dc.MoveTo(0, 10);
  c.dc.LineTo(40, 10);
  const POINT tri[] = {{0, 0}, {40, 0}, {20, 30}};
  c.dc.Polygon(tri, 3);
  c.dc.TextOut(0, 4, CString("WWWWWWWW"));
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 40, 30, [&](int x, int y) {
    return Inside(x, y, clip.left, clip.top, clip.right, clip.bottom) ? c.surface.Pixel(x, y) : kGrey;
  }));
  EXPECT_GT(Ink(c.surface, kGrey).count, 20);
  c.surface.SetClip(nullptr);
  CBrush red(RGB(255, 0, 0));
  CRect all(0, 0, 40, 30);
  c.dc.FillRect(&all, &red);
  EXPECT_EQ(Ink(c.surface, kGrey).count, 40 * 30);
}

// ---- lines ----------------------------------------------------------------------------------

using Pixels = std::set<std::pair<int, int>>;

Pixels Drawn(const RasterSurface& s, uint32_t background) {
  Pixels p;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.Pixel(x, y) != background) p.insert({x, y});
  return p;
}

struct LineCase {
  const char* name;
  POINT to;          // from (20, 20)
  Pixels expected;
};

// Every pixel but the last; where a line passes exactly between two pixels of its minor axis,
// the one with the smaller coordinate, whichever way the line runs.
const LineCase kLines[] = {
    {"right", {25, 20}, {{20, 20}, {21, 20}, {22, 20}, {23, 20}, {24, 20}}},
    {"left", {15, 20}, {{20, 20}, {19, 20}, {18, 20}, {17, 20}, {16, 20}}},
    {"down", {20, 24}, {{20, 20}, {20, 21}, {20, 22}, {20, 23}}},
    {"up", {20, 16}, {{20, 20}, {20, 19}, {20, 18}, {20, 17}}},
    {"down-right", {23, 23}, {{20, 20}, {21, 21}, {22, 22}}},
    {"down-left", {17, 23}, {{20, 20}, {19, 21}, {18, 22}}},
    {"up-right", {23, 17}, {{20, 20}, {21, 19}, {22, 18}}},
    {"up-left", {17, 17}, {{20, 20}, {19, 19}, {18, 18}}},
    {"2:1 east-south", {24, 22}, {{20, 20}, {21, 20}, {22, 21}, {23, 21}}},
    {"2:1 east-north", {24, 18}, {{20, 20}, {21, 19}, {22, 19}, {23, 18}}},
    {"2:1 west-south", {16, 22}, {{20, 20}, {19, 20}, {18, 21}, {17, 21}}},
    {"2:1 west-north", {16, 18}, {{20, 20}, {19, 19}, {18, 19}, {17, 18}}},
    {"2:1 south-east", {22, 24}, {{20, 20}, {20, 21}, {21, 22}, {21, 23}}},
    {"2:1 north-east", {22, 16}, {{20, 20}, {20, 19}, {21, 18}, {21, 17}}},
    {"2:1 south-west", {18, 24}, {{20, 20}, {19, 21}, {19, 22}, {18, 23}}},
    {"2:1 north-west", {18, 16}, {{20, 20}, {19, 19}, {19, 18}, {18, 17}}},
};

TEST(RasterLine, LeavesOutLastPixelInEveryDirection) {
  for (const LineCase& lc : kLines) {
    SCOPED_TRACE(lc.name);
    Canvas c(40, 40, kGrey);
    c.dc.MoveTo(20, 20);
    c.dc.LineTo(lc.to);
    EXPECT_EQ(Drawn(c.surface, kGrey), lc.expected);
  }
}

TEST(RasterLine, ReverseCoversSamePixelsButItsOwnEnds) {
  // Lines that are neither straight nor diagonal, both ways: the pixel sets agree once each
  // has its own end added.
  const std::pair<POINT, POINT> lines[] = {
      {{3, 5}, {30, 16}}, {{2, 30}, {33, 21}}, {{7, 2}, {12, 35}}, {{30, 3}, {21, 36}}, {{1, 1}, {5, 3}}};
  for (const auto& [a, b] : lines) {
    Canvas fwd(40, 40, kGrey), back(40, 40, kGrey);
    fwd.dc.MoveTo(a);
    fwd.dc.LineTo(b);
    back.dc.MoveTo(b);
    back.dc.LineTo(a);
    Pixels f = Drawn(fwd.surface, kGrey), r = Drawn(back.surface, kGrey);
    EXPECT_FALSE(f.count({b.x, b.y}));
    EXPECT_FALSE(r.count({a.x, a.y}));
    f.insert({b.x, b.y});
    r.insert({a.x, a.y});
    EXPECT_EQ(f, r) << a << " - " << b;
  }
}

TEST(RasterLine, NullPenAndZeroLengthDrawNothing) {
  Canvas c(10, 10, kGrey);
  c.dc.MoveTo(5, 5);
  c.dc.LineTo(5, 5);
  c.dc.SelectStockObject(NULL_PEN);
  c.dc.LineTo(9, 9);
  EXPECT_TRUE(Ink(c.surface, kGrey).Empty());
}

TEST(RasterLine, HugeCoordinatesClipExactly) {
  Canvas c(16, 4, kGrey);
  // From far left to far right rising one pixel: the midpoint lies just left of x = 0, so the
  // whole visible part is on row 1.
  c.dc.MoveTo(INT_MIN, 0);
  c.dc.LineTo(INT_MAX, 1);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 16, 4, [](int, int y) { return y == 1 ? kBlack : kGrey; }));
  Canvas d(8, 8, kGrey);
  d.dc.MoveTo(INT_MIN, INT_MIN);
  d.dc.LineTo(INT_MAX, INT_MAX);
  EXPECT_TRUE(MatchesModel(d.surface, 0, 0, 8, 8, [](int x, int y) { return x == y ? kBlack : kGrey; }));
  Canvas e(8, 8, kGrey);
  e.dc.MoveTo(INT_MIN, INT_MAX);
  e.dc.LineTo(INT_MAX, INT_MIN);
  e.dc.MoveTo(INT_MAX, 3);
  e.dc.LineTo(INT_MAX - 100, 3);
  EXPECT_EQ(Ink(e.surface, kGrey).count, 0);
}

TEST(RasterLine, WidePenCoversItsWidth) {
  Canvas c(20, 20, kGrey);
  CPen wide(PS_SOLID, 3, RGB(0, 0, 0));
  CScopedSelect pen(c.dc, &wide);
  c.dc.MoveTo(5, 10);
  c.dc.LineTo(15, 10);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 20, 20, [](int x, int y) {
    return Inside(x, y, 4, 9, 16, 12) ? kBlack : kGrey;
  }));
}

// ---- polygons and the faceplate's button glyphs ----------------------------------------------

TEST(RasterPolygon, AlternateRuleLeavesOverlapEmpty) {
  // A pentagram: its centre is covered twice, so the alternate rule leaves it unfilled.
  Canvas c(60, 60, kGrey);
  RedFillOnly fill(c.dc);
  const POINT star[] = {{30, 2}, {47, 55}, {2, 22}, {58, 22}, {13, 55}};
  c.dc.Polygon(star, 5);
  EXPECT_EQ(c.surface.Pixel(30, 32), kGrey);  // centre
  EXPECT_EQ(c.surface.Pixel(30, 10), kRed);   // top point
  EXPECT_EQ(c.surface.Pixel(8, 23), kRed);    // left point
}

TEST(RasterPolygon, FillExcludesRightAndBottomEdges) {
  Canvas c(30, 30, kGrey);
  RedFillOnly fill(c.dc);
  const POINT square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  c.dc.Polygon(square, 4);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 30, 30, [](int x, int y) {
    return Inside(x, y, 10, 10, 20, 20) ? kRed : kGrey;
  }));
}

TEST(RasterPolygon, HugeTriangleCoversCanvas) {
  Canvas c(12, 12, kGrey);
  RedFillOnly fill(c.dc);
  const POINT tri[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {0, INT_MAX}};
  c.dc.Polygon(tri, 3);
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 12, 12, [](int, int) { return kRed; }));
}

// The page glyph drawn with the black pen and a white brush, then its black triangle: each pixel
// from the outline rules written out. Page corners: left l, top t, cut at x c down to y k,
// right r, bottom b; the fold and the triangle are given as predicates.
struct PageGlyph {
  int l, t, c, k, r, b;
  bool (*fold)(int x, int y);
  bool (*triangle)(int x, int y);
  uint32_t operator()(int x, int y) const {
    if (triangle(x, y) || fold(x, y)) return kBlack;
    if (y == t) return x >= l && x <= c ? kBlack : kGrey;
    if (y > t && y < k) {
      if (x == l || x == c) return kBlack;
      return x > l && x < c ? kWhite : kGrey;
    }
    if (y == k) {
      if (x == l || (x >= c && x <= r)) return kBlack;
      return x > l && x < c ? kWhite : kGrey;
    }
    if (y > k && y < b) {
      if (x == l || x == r) return kBlack;
      return x > l && x < r ? kWhite : kGrey;
    }
    if (y == b) return x >= l && x <= r ? kBlack : kGrey;
    return kGrey;
  }
};

void DrawPage(CDC& dc, const POINT (&page)[6], const POINT (&triangle)[3]) {
  dc.Polygon(page, 6);
  dc.MoveTo(page[1]);
  dc.LineTo(page[3]);
  dc.SelectStockObject(BLACK_BRUSH);
  dc.Polygon(triangle, 3);
}

TEST(RasterPolygon, OpenPanelGlyph) {
  Canvas c(160, 170, kGrey);
  DrawPage(c.dc, {{101, 121}, {131, 121}, {131, 131}, {141, 131}, {141, 161}, {101, 161}},
           {{111, 141}, {131, 141}, {121, 151}});
  PageGlyph model{101, 121, 131, 131, 141, 161,
                  // a diagonal fold, its end pixel left out but drawn by the page outline
                  [](int x, int y) { return y >= 121 && y < 131 && x == 131 + (y - 121); },
                  // rows 141..151 narrowing by one pixel on each side, outline included
                  [](int x, int y) {
                    const int d = y - 141;
                    return d >= 0 && d <= 10 && x >= 111 + d && x <= 131 - d;
                  }};
  EXPECT_TRUE(MatchesModel(c.surface, 0, 0, 160, 170, model));
}

TEST(RasterPolygon, ClosePanelGlyph) {
  Canvas c(620, 170, kGrey);
  DrawPage(c.dc, {{558, 121}, {588, 121}, {588, 131}, {599, 131}, {599, 161}, {558, 161}},
           {{588, 147}, {568, 147}, {578, 134}});
  PageGlyph model{558, 121, 588, 131, 599, 161,
                  // 11 across, 10 down: every column at its nearest row
                  [](int x, int y) {
                    const int i = x - 588;
                    return i >= 0 && i < 11 && y == 121 + (20 * i + 11) / 22;
                  },
                  // apex (578, 134), base row 147 from 568 to 588; the slanted sides at the
                  // nearest column of each row, filled between
                  [](int x, int y) {
                    const int d = y - 134;
                    if (d < 0 || d > 13) return false;
                    const int half = (20 * d + 13) / 26;  // round(10 d / 13)
                    return x >= 578 - half && x <= 578 + half;
                  }};
  EXPECT_TRUE(MatchesModel(c.surface, 540, 100, 620, 170, model));
  EXPECT_TRUE(Ink(c.surface, kGrey, 0, 0, 540, 170).Empty());
}

// Kind 2 in (558, 121, 599, 161): a grey area without outline, two axes and a zigzag.
uint32_t TrendModel(int x, int y) {
  auto on = [&](int x0, int y0, int dx, int dy, int steps) {  // x = x0 + i*dx, y = y0 + i*dy
    for (int i = 0; i < steps; ++i)
      if (x == x0 + i * dx && y == y0 + i * dy) return true;
    return false;
  };
  if (x == 564 && y >= 127 && y < 151) return kBlack;  // vertical axis
  if (y == 151 && x >= 564 && x < 593) return kBlack;  // horizontal axis
  if (on(564, 141, 1, -1, 7) || on(571, 134, 1, 1, 7) || on(585, 127, 1, 1, 7)) return kBlack;
  // (578, 141) to (585, 127): two rows per column, the tie on odd rows to the left column.
  for (int i = 0; i < 14; ++i)
    if (y == 141 - i && x == 578 + i / 2) return kBlack;
  return Inside(x, y, 558, 121, 598, 160) ? kSilver : kGrey;
}

TEST(RasterPolygon, TrendGlyph) {
  Canvas c(620, 170, kGrey);
  {
    CBrush silver(RGB(192, 192, 192));
    CGdiObject* oldPen = c.dc.SelectStockObject(NULL_PEN);
    CBrush* oldBrush = c.dc.SelectObject(&silver);
    c.dc.Rectangle(558, 121, 599, 161);
    c.dc.SelectObject(oldBrush);
    c.dc.SelectObject(oldPen);
  }
  c.dc.MoveTo(564, 127);
  c.dc.LineTo(564, 151);
  c.dc.LineTo(593, 151);
  c.dc.MoveTo(564, 141);
  c.dc.LineTo(571, 134);
  c.dc.LineTo(578, 141);
  c.dc.LineTo(585, 127);
  c.dc.LineTo(592, 134);
  EXPECT_TRUE(MatchesModel(c.surface, 540, 100, 620, 170, TrendModel));
  EXPECT_TRUE(Ink(c.surface, kGrey, 0, 0, 540, 170).Empty());
}

}  // namespace
