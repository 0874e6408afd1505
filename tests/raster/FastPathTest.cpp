// The span, vector and 64-bit paths against the plain per-pixel loops: random primitives under
// random origins and clips (edges, negative and huge coordinates) must leave the same pixels.
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "tests/raster/Canvas.h"

namespace {

// Draws random primitives into a pair of equal surfaces, one of them set to the plain loops, and
// compares the two canvases pixel by pixel. Each round starts a fresh pair, gives both the same
// origin and clip, picks one drawing state and then lets the primitive under test choose its own
// geometry. Random values are picked before the shared drawing call, because its callback runs
// once per surface and a pick inside it would give them different input. A second test compares
// fixed text in chosen colour pairs and checks that blending really took place.
constexpr int kW = 61;
// Both sizes are odd, so a row of 61 pixels is 15 groups of four and one left over.
constexpr int kH = 47;

// The engine's output is fixed by the standard but the distributions are not, so one seed can give
// other values under another standard library.
class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  // True once in n on average; n must be at least 1, since Int needs lo <= hi.
  bool OneIn(int n) { return Int(0, n - 1) == 0; }
  COLORREF Color() { return COLORREF(std::uniform_int_distribution<uint32_t>(0, 0xFFFFFF)(gen_)); }
  // Mostly near the canvas, sometimes on its edges, sometimes far out or at the ends of the range.
  int Coord(int extent) {
    switch (Int(0, 9)) {
      // With an extent of 61 this gives -3..3 or 58..64, so both sides of either edge are hit.
      case 0: return Int(-3, 3) + (OneIn(2) ? 0 : extent);
      case 1: {
        static const int kFar[] = {INT_MIN, INT_MIN + 1, -1000000000, -70000, 70000, 1000000000,
                                   INT_MAX - 1, INT_MAX};
        // The upper index must follow the length of kFar.
        return kFar[Int(0, 7)];
      }
      default: return Int(-12, extent + 12);
    }
  }

 private:
  std::mt19937 gen_;
};

// Two surfaces, one painting with the plain loops; every call goes to both.
struct Pair {
  // The switch is set before anything is drawn, so no pixel of plain comes from the other paths.
  Pair(uint32_t background) : fast(kW, kH, background), plain(kW, kH, background) {
    plain.SetPlainPaths(true);
  }
  // f runs twice, first on fast and then on plain, so it must not change what it captures.
  template <class F>
  void Both(F f) {
    f(fast);
    f(plain);
  }
  ::testing::AssertionResult Same() const {
    return MatchesModel(fast, 0, 0, kW, kH, [&](int x, int y) { return plain.Pixel(x, y); });
  }
  RasterSurface fast;
  RasterSurface plain;
};

DrawState RandomState(Random& rnd) {
  DrawState s;
  static const int kWidths[] = {0, 1, 1, 1, 2, 3, 4, 7, 1000, INT_MAX};
  s.pen.style = rnd.OneIn(5) ? PS_NULL : PS_SOLID;
  // Seven times in eight the index stops at 7 and the width is at most 7; otherwise the whole
  // table is open, which lets 1000 and INT_MAX in about once in 40 states.
  s.pen.width = kWidths[rnd.Int(0, rnd.OneIn(8) ? 9 : 7)];
  s.pen.color = rnd.Color();
  s.brush.hollow = rnd.OneIn(4);
  s.brush.color = rnd.Color();
  s.textColor = rnd.Color();
  s.bkColor = rnd.Color();
  s.bkMode = rnd.OneIn(2) ? OPAQUE : TRANSPARENT;
  static const UINT kAlign[] = {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
  s.textAlign = kAlign[rnd.Int(0, 2)];
  static const char* const kFaces[] = {"Arial", "\xCB\xCE\xCC\xE5", "Times New Roman"};
  std::strncpy(s.font.lfFaceName, kFaces[rnd.Int(0, 2)], LF_FACESIZE - 1);
  // In GDI terms a negative height is the character height, a positive one the cell height and 0
  // the default.
  static const int kHeights[] = {-9, -13, -16, -24, -40, 0, 12, 30};
  s.font.lfHeight = kHeights[rnd.Int(0, 7)];
  s.font.lfWeight = rnd.OneIn(3) ? FW_BOLD : FW_NORMAL;
  s.font.lfItalic = rnd.OneIn(4);
  s.font.lfUnderline = rnd.OneIn(4);
  return s;
}

// The sides are not sorted, so inverted and empty rectangles come up too. Braces evaluate left to
// right, which keeps the order of the picks fixed; a function call's arguments would not.
RECT RandomRect(Random& rnd) {
  return RECT{rnd.Coord(kW), rnd.Coord(kH), rnd.Coord(kW), rnd.Coord(kH)};
}

// A background of many colours, so that blending is seen over every kind of pixel.
void Speckle(Pair& p, Random& rnd) {
  for (int i = 0; i < 40; ++i) {
    const int x = rnd.Int(0, kW - 1), y = rnd.Int(0, kH - 1);
    // A patch is 1 to 9 pixels a side and may run over the right or bottom edge: from x = 60 it
    // can reach 69 on a canvas of 61.
    const RECT r{x, y, x + rnd.Int(1, 9), y + rnd.Int(1, 9)};
    const BrushDesc b{false, rnd.Color()};
    p.Both([&](RasterSurface& s) { s.FillRect(r, b, DrawState{}); });
  }
}

// The picks below use Int(0, 5), so a text added here is not drawn until those bounds grow with
// it.
const char* const kTexts[] = {"Wg", "88.50", "HMI &Tag", "\xCA\xFD\xD6\xB5", "a\nb",
                              "\xB1\xA8\xBE\xAF 95%"};

TEST(RasterFastPaths, RandomPrimitivesPaintAsThePlainLoops) {
  struct Kind {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and get the pair, generator
    // and state as arguments.
    void (*draw)(Pair&, Random&, const DrawState&);
  };
  const Kind kinds[] = {
      {"FillRect",
       [](Pair& p, Random& rnd, const DrawState& s) {
         const RECT r = RandomRect(rnd);
         p.Both([&](RasterSurface& t) { t.FillRect(r, s.brush, s); });
       }},
      {"Rectangle",
       [](Pair& p, Random& rnd, const DrawState& s) {
         const RECT r = RandomRect(rnd);
         p.Both([&](RasterSurface& t) { t.Rectangle(r, s); });
       }},
      {"LineTo",
       [](Pair& p, Random& rnd, const DrawState& s) {
         POINT a{rnd.Coord(kW), rnd.Coord(kH)}, b{rnd.Coord(kW), rnd.Coord(kH)};
         // Half the lines are horizontal, a quarter vertical, and the rest keep both random ends.
         if (rnd.OneIn(2)) b.y = a.y;  // along an axis
         else if (rnd.OneIn(2)) b.x = a.x;
         p.Both([&](RasterSurface& t) { t.LineTo(a, b, s); });
       }},
      {"Polygon",
       [](Pair& p, Random& rnd, const DrawState& s) {
         // Two points enclose no area, and with more the outline may cross itself.
         std::vector<POINT> pts(size_t(rnd.Int(2, 7)));
         for (POINT& pt : pts) pt = POINT{rnd.Coord(kW), rnd.Coord(kH)};
         p.Both([&](RasterSurface& t) { t.Polygon(pts.data(), int(pts.size()), s); });
       }},
      {"TextOut",
       [](Pair& p, Random& rnd, const DrawState& s) {
         const std::string text = kTexts[rnd.Int(0, 5)];
         const int x = rnd.OneIn(6) ? rnd.Coord(kW) : rnd.Int(-20, kW + 5);
         const int y = rnd.OneIn(6) ? rnd.Coord(kH) : rnd.Int(-20, kH + 20);
         p.Both([&](RasterSurface& t) { t.TextOut(x, y, text.data(), int(text.size()), s); });
       }},
      {"DrawText",
       [](Pair& p, Random& rnd, const DrawState& s) {
         const std::string text = kTexts[rnd.Int(0, 5)];
         const RECT r = rnd.OneIn(3) ? RandomRect(rnd)
                                     : RECT{rnd.Int(-10, 30), rnd.Int(-10, 20), rnd.Int(20, kW + 10),
                                            rnd.Int(15, kH + 10)};
         static const UINT kFormats[] = {DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, DT_RIGHT,
                                         DT_CENTER | 0x0100 /* no clip */};
         const UINT format = kFormats[rnd.Int(0, 3)];
         p.Both([&](RasterSurface& t) { t.DrawText(text.data(), int(text.size()), r, format, s); });
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // First letter and length give each kind its own seed, so adding a kind leaves the others'
    // sequences alone, while renaming one changes its own. FillRect adds 70 * 131 + 8 = 9178.
    Random rnd(20240611u + uint32_t(kind.name[0]) * 131u + uint32_t(std::strlen(kind.name)));
    for (int round = 0; round < 300; ++round) {
      Pair p(rnd.OneIn(2) ? kWhite : kGrey);
      // Comes before the origin and clip are set, so the patches also lie outside the later clip.
      if (rnd.OneIn(2)) Speckle(p, rnd);
      const int ox = rnd.OneIn(5) ? rnd.Coord(kW) : rnd.Int(-8, 8);
      const int oy = rnd.OneIn(5) ? rnd.Coord(kH) : rnd.Int(-8, 8);
      const bool clip = rnd.OneIn(2);
      // The second form keeps left <= 30 <= right, so it is never inverted, though it is empty
      // when both are 30. It is picked even when the clip is off.
      const RECT clipRect = rnd.OneIn(2) ? RandomRect(rnd)
                                         : RECT{rnd.Int(-2, kW / 2), rnd.Int(-2, kH / 2),
                                                rnd.Int(kW / 2, kW + 2), rnd.Int(kH / 2, kH + 2)};
      p.Both([&](RasterSurface& t) {
        t.SetOrigin(ox, oy);
        t.SetClip(clip ? &clipRect : nullptr);
      });
      const DrawState s = RandomState(rnd);
      for (int i = 0; i < 4; ++i) kind.draw(p, rnd, s);
      // Compared after all four calls, which share one state and may overlap. A mismatch ends the
      // whole test, so the later kinds do not run.
      ASSERT_TRUE(p.Same()) << "round " << round << ", origin " << ox << "," << oy << ", clip "
                            << (clip ? "on" : "off") << ", pen width " << s.pen.width;
    }
  }
}

// Coverage of every level over every kind of pixel: the four-at-a-time blend is exact.
TEST(RasterFastPaths, GlyphBlendMatchesPlainForEveryColourPair) {
  struct Case {
    const char* name;
    COLORREF text;
    uint32_t background;
  };
  const Case cases[] = {
      {"black on white", RGB(0, 0, 0), kWhite},   {"white on black", RGB(255, 255, 255), kBlack},
      {"red on grey", RGB(255, 0, 0), kGrey},     {"odd channels", RGB(1, 254, 127), 0x0080FF01},
      {"same colour", RGB(0x80, 0x80, 0x80), kGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterSurface fast(220, 90, c.background), plain(220, 90, c.background);
    plain.SetPlainPaths(true);
    DrawState s;
    s.bkMode = TRANSPARENT;
    s.textColor = c.text;
    s.font.lfHeight = -37;
    std::strncpy(s.font.lfFaceName, "Arial", LF_FACESIZE - 1);
    const std::string text = cp936::FromUtf8("Swirl @ 8% \xe6\x8a\xa5\xe8\xad\xa6");
    // The x positions 1, 6, 11 and 16 leave 1, 2, 3 and 0 modulo 4. The lines are 20 rows apart
    // but 37 high, so later text also blends over earlier text.
    for (int dx = 0; dx < 4; ++dx)  // each glyph column lands at every lane of a group of four
      for (RasterSurface* t : {&fast, &plain}) t->TextOut(dx * 5 + 1, dx * 20, text.data(), int(text.size()), s);
    EXPECT_TRUE(MatchesModel(fast, 0, 0, 220, 90, [&](int x, int y) { return plain.Pixel(x, y); }));
    // The text really blended (partly covered pixels are neither colour); text in the colour of
    // the background leaves it as it was.
    const uint32_t ink = RasterSurface::FromColorRef(c.text);
    long partial = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 220; ++x)
        partial += fast.Pixel(x, y) != ink && fast.Pixel(x, y) != c.background;
    // When ink and background are equal, a blend at any coverage has to return that same colour,
    // so a single rounding error would show up as ink.
    if (ink != c.background) EXPECT_GT(partial, 100);
    else EXPECT_EQ(Ink(fast, c.background).count, 0);
  }
}

}  // namespace
