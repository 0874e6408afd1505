// Text through fontconfig and FreeType: placement, metrics, faces and the face-name bytes.
#include <cstring>
#include <memory>
#include <string>

#include "platform/Codepage.h"
#include "raster/FontEngine.h"
#include "tests/raster/Canvas.h"

namespace {

// Fonts are released once all tests ran, so that leak checkers see a clean exit.
class FontCleanup : public ::testing::Environment {
 public:
  void TearDown() override { RasterSurface::ReleaseFontCache(); }
};
// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new FontCleanup);

// The structure starts zeroed and at most 31 bytes of the name are copied, so the name stays
// terminated. The height keeps its GDI sign: -16 asks for a character height, 20 for a cell
// height.
LOGFONT Font(const std::string& faceAnsi, int height, int weight = FW_NORMAL) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = GB2312_CHARSET;
  std::strncpy(lf.lfFaceName, faceAnsi.c_str(), LF_FACESIZE - 1);
  return lf;
}

const std::string kSongAnsi = "\xCB\xCE\xCC\xE5";  // 宋体 in code page 936

// A text drawn in a fresh white canvas with the given font and state.
struct TextCanvas : Canvas {
  TextCanvas(int w, int h, const LOGFONT& lf) : Canvas(w, h, kWhite), font() {
    font.CreateFontIndirect(&lf);
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
  }
  // Stays selected in dc, so it has to live as long as the canvas is drawn on.
  CFont font;
};

struct CentredCase {
  const char* name;
  // The face is already in code page 936 bytes, while the text is UTF-8 and is converted when
  // drawn.
  std::string face;
  std::string textUtf8;
  int height;
};

TEST(RasterText, DrawTextCentresInkInItsRectangle) {
  const CentredCase cases[] = {
      {"digits in Arial", "Arial", "88.50", -16},
      {"capitals in Arial, cell height", "Arial", "HMI", 20},
      {"Chinese in Song", kSongAnsi, "报警值设定", -14},
      {"digits in Song", kSongAnsi, "95.00", -12},
  };
  for (const CentredCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    TextCanvas c(200, 60, Font(cc.face, cc.height));
    CRect rect(10, 6, 190, 54);
    c.dc.DrawText(cp936::Ansi(cc.textUtf8), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    InkBox ink = Ink(c.surface, kWhite);
    ASSERT_FALSE(ink.Empty());
    // The rectangle's centre is (100, 30); the ink may be off by one pixel, as glyphs do not fill
    // their cells evenly.
    EXPECT_NEAR(ink.CenterX(), (rect.left + rect.right) / 2.0, 1.0);
    EXPECT_NEAR(ink.CenterY(), (rect.top + rect.bottom) / 2.0, 1.0);
  }
}

TEST(RasterText, TextOutAlignment) {
  const LOGFONT lf = Font("Arial", -16);
  struct Case {
    UINT align;
    const char* name;
  } cases[] = {{TA_LEFT | TA_TOP, "left top"},         {TA_RIGHT | TA_TOP, "right top"},
               {TA_CENTER | TA_TOP, "centre top"},     {TA_LEFT | TA_BASELINE, "left baseline"},
               {TA_LEFT | TA_BOTTOM, "left bottom"}};
  const int x = 100, y = 30;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    TextCanvas c(200, 60, lf);
    TEXTMETRIC tm{};
    c.dc.GetTextMetrics(&tm);
    c.dc.SetTextAlign(cs.align);
    c.dc.TextOut(x, y, CString("8080"));
    InkBox ink = Ink(c.surface, kWhite);
    ASSERT_FALSE(ink.Empty());
    // TA_CENTER has both horizontal bits set (6), so it serves as the mask that separates left
    // (0), right (2) and centre (6) from the vertical flags.
    switch (cs.align & TA_CENTER) {
      case TA_LEFT: EXPECT_GE(ink.left, x); EXPECT_LE(ink.left, x + 2); break;
      // Text aligned right ends before x, so with x = 100 the last inked column is 97 to 99; the
      // slack is the glyph's side bearing.
      case TA_RIGHT: EXPECT_LE(ink.right, x - 1); EXPECT_GE(ink.right, x - 3); break;
      default: EXPECT_NEAR(ink.CenterX(), x, 1.0); break;
    }
    // Digits sit on the baseline and reach about three quarters of the ascent.
    int baseline = y + tm.tmAscent;
    // TA_BASELINE (24) contains the bit of TA_BOTTOM (8), so the masked value is compared as a
    // whole; testing the bottom bit alone would also match baseline text.
    if ((cs.align & TA_BASELINE) == TA_BASELINE) baseline = y;
    else if ((cs.align & TA_BASELINE) == TA_BOTTOM) baseline = y - tm.tmDescent;
    // The last inked row lies just above the baseline: for a baseline at 30 it is row 29, give or
    // take one for round digits.
    EXPECT_NEAR(ink.bottom, baseline - 1, 1);
    EXPECT_GE(ink.top, baseline - tm.tmAscent);
  }
}

TEST(RasterText, ChineseTextDrawsWithSongFace) {
  const LOGFONT lf = Font(kSongAnsi, -16);
  const RasterFaceInfo info = RasterSurface::DescribeFace(lf);
  // Holds only where fontconfig finds this family installed.
  EXPECT_EQ(info.family, "Noto Serif CJK SC");
  TextCanvas c(120, 30, lf);
  const CString text = cp936::Ansi("报警值设定");
  // Five characters of two bytes each in code page 936.
  ASSERT_EQ(text.GetLength(), 10);
  SIZE extent = c.dc.GetTextExtent(text);
  EXPECT_NEAR(extent.cx, 5 * 16, 5);  // five full-width characters
  c.dc.TextOut(2, 2, text);
  // Each of the five character cells has ink of its own.
  for (int i = 0; i < 5; ++i) {
    // Multiplying before dividing keeps rounding from adding up across cells. With an extent of
    // 80, character 2 covers columns 34 to 49.
    const int cellLeft = 2 + i * extent.cx / 5, cellRight = 2 + (i + 1) * extent.cx / 5;
    EXPECT_GT(Ink(c.surface, kWhite, cellLeft, 0, cellRight, 30).count, 20) << "character " << i;
  }
}

TEST(RasterText, FacesMapToInstalledFaces) {
  EXPECT_EQ(RasterSurface::DescribeFace(Font("Arial", -12)).family, "Liberation Sans");
  EXPECT_EQ(RasterSurface::DescribeFace(Font("SimSun", -12)).family, "Noto Serif CJK SC");
  // Face names match whatever their case.
  EXPECT_EQ(RasterSurface::DescribeFace(Font("ARIAL", -12)).family, "Liberation Sans");
  // An unknown face gets a face with Latin glyphs and a Chinese fallback.
  const RasterFaceInfo unknown = RasterSurface::DescribeFace(Font("No Such Face 17", -12));
  EXPECT_FALSE(unknown.family.empty());
  EXPECT_FALSE(unknown.file.empty());
  EXPECT_EQ(unknown.fallbackFamily, "Noto Serif CJK SC");
  // Chinese text in a Latin face still shows its characters.
  TextCanvas c(120, 30, Font("Arial", -16));
  c.dc.TextOut(2, 2, cp936::Ansi("报警"));
  InkBox ink = Ink(c.surface, kWhite);
  // One character at this size is about 16 pixels wide, so a span above 20 means that both were
  // drawn.
  EXPECT_GT(ink.right - ink.left, 20);
}

TEST(RasterText, FaceNameFillingAll32BytesIsNotOverread) {
  // On the heap and exactly sized, so a read past the name is caught by the address checker.
  const std::string names[] = {
      std::string(32, 'A'),
      [] { std::string s; for (int i = 0; i < 8; ++i) s += kSongAnsi; return s; }(),
      std::string(31, 'B') + "\xCB",  // ends with a lone lead byte
  };
  for (const std::string& name : names) {
    auto lf = std::make_unique<LOGFONT>();
    *lf = Font("", -16);
    // Copies all 32 bytes, so the name has no terminator. Each entry in names must be at least
    // LF_FACESIZE long, or this copy itself would read too far.
    std::memcpy(lf->lfFaceName, name.data(), LF_FACESIZE);
    RasterSurface surface(100, 30);
    DrawState state;
    state.font = *lf;
    state.bkMode = TRANSPARENT;
    surface.TextOut(2, 2, "Ab", 2, state);
    TEXTMETRIC tm{};
    surface.GetTextMetrics(*lf, &tm);
    EXPECT_GT(tm.tmHeight, 0);
    EXPECT_FALSE(RasterSurface::DescribeFace(*lf).family.empty());
    EXPECT_FALSE(Ink(surface, kWhite).Empty());
  }
}

// Asks for the same face with a negative, a positive and a zero height and compares the metrics.
// The cell is the character height plus internal leading, so -20 gives a cell above 20 in Arial
// and exactly 20 in the Song face, while +20 gives a cell of 20 in both.
TEST(RasterText, HeightsReadAsGdiReadsThem) {
  // The Song face's cell is its em, without internal leading.
  struct Case {
    const char* name;
    std::string face;
    bool cellIsEm;
  } faces[] = {{"Arial", "Arial", false}, {"Song", kSongAnsi, true}};
  for (const Case& f : faces) {
    SCOPED_TRACE(f.name);
    RasterSurface s(10, 10);
    TEXTMETRIC em{}, cell{}, def{};
    s.GetTextMetrics(Font(f.face, -20), &em);
    s.GetTextMetrics(Font(f.face, 20), &cell);
    s.GetTextMetrics(Font(f.face, 0), &def);
    EXPECT_EQ(em.tmHeight - em.tmInternalLeading, 20);  // character height
    if (f.cellIsEm) EXPECT_EQ(em.tmHeight, 20);
    else EXPECT_GT(em.tmHeight, 20);
    EXPECT_EQ(cell.tmHeight, 20);  // cell height
    EXPECT_EQ(def.tmHeight, orvraster::FontEngine::kDefaultCellHeight);
    // These relations hold however the height was asked for: ascent and descent make up the cell,
    // with some room below the baseline.
    for (const TEXTMETRIC& tm : {em, cell, def}) {
      EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
      EXPECT_GT(tm.tmDescent, 0);
      EXPECT_GT(tm.tmAveCharWidth, 0);
      EXPECT_LT(tm.tmAveCharWidth, tm.tmHeight);
    }
    SIZE ext = s.GetTextExtent(Font(f.face, -20), "0000", 4);
    EXPECT_EQ(ext.cy, em.tmHeight);
    EXPECT_GT(ext.cx, 4 * 5);
  }
  // Absurd heights are bounded, not overflowed.
  RasterSurface s(10, 10);
  TEXTMETRIC tm{};
  // INT32_MIN has no positive counterpart in an int, so plainly negating it to get a character
  // height would overflow.
  s.GetTextMetrics(Font("Arial", INT32_MIN), &tm);
  EXPECT_GT(tm.tmHeight, 0);
  s.GetTextMetrics(Font("Arial", INT32_MAX), &tm);
  EXPECT_GT(tm.tmHeight, 0);
}

TEST(RasterText, BoldDrawsHeavierStrokes) {
  for (const std::string& face : {std::string("Arial"), kSongAnsi}) {
    SCOPED_TRACE(face);
    long ink[2];
    for (int bold = 0; bold < 2; ++bold) {
      TextCanvas c(200, 40, Font(face, -18, bold ? FW_BOLD : FW_NORMAL));
      c.dc.TextOut(2, 2, cp936::Ansi("PV 报警 88"));
      ink[bold] = 0;
      // Sums darkness rather than counting pixels: on white, a black pixel adds 255 and a
      // half-covered one about half of that, so thicker anti-aliased strokes weigh more.
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) ink[bold] += 255 - (c.surface.Pixel(x, y) & 0xFF);
    }
    // Bold must be over a fifth heavier: 1000 for normal asks for more than 1200.
    EXPECT_GT(ink[1], ink[0] * 6 / 5);
  }
  // Arial maps to a family with a bold face of its own, so nothing has to be thickened.
  EXPECT_FALSE(RasterSurface::DescribeFace(Font("Arial", -12, FW_BOLD)).syntheticBold);
  // A face without a bold member is thickened.
  EXPECT_TRUE(RasterSurface::DescribeFace(Font("AR PL UMing CN", -12, FW_BOLD)).syntheticBold);
}

TEST(RasterText, OpaqueFillsTheCellTransparentLeavesBackground) {
  const LOGFONT lf = Font("Arial", -16);
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
    TextCanvas c(120, 40, lf);
    c.dc.SetBkMode(mode);
    c.dc.SetBkColor(RGB(255, 0, 0));
    c.dc.SetTextColor(RGB(0, 0, 255));
    c.dc.TextOut(10, 5, CString("I I"));
    // The extent is also the size of the box that opaque mode fills, so the loops below scan just
    // that box from the text's position.
    const SIZE ext = c.dc.GetTextExtent(CString("I I"));
    int red = 0, white = 0;
    for (int y = 5; y < 5 + ext.cy; ++y)
      for (int x = 10; x < 10 + ext.cx; ++x) {
        red += c.surface.Pixel(x, y) == kRed;
        white += c.surface.Pixel(x, y) == kWhite;
      }
    if (mode == OPAQUE) {
      EXPECT_EQ(white, 0);
      // The strokes are thin, so more than half of the box stays pure background colour; blended
      // edge pixels count as neither red nor white.
      EXPECT_GT(red, ext.cx * ext.cy / 2);
      EXPECT_EQ(Ink(c.surface, kWhite).left, 10);
      // Ink bounds include their last column, hence the - 1.
      EXPECT_EQ(Ink(c.surface, kWhite).right, 10 + ext.cx - 1);
    } else {
      EXPECT_EQ(red, 0);
      EXPECT_GT(white, ext.cx * ext.cy / 2);
    }
  }
}

TEST(RasterText, DrawTextClipsToItsRectangleAndDropsPrefixes) {
  TextCanvas c(200, 40, Font("Arial", -16));
  CRect narrow(50, 5, 80, 35);
  c.dc.DrawText(CString("a long text that does not fit"), &narrow,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  InkBox ink = Ink(c.surface, kWhite);
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.left, 50);
  // The right side is exclusive, so column 79 is the last one allowed. The text is wider than the
  // 30 pixels and centred, so it would spill over both sides without the clip.
  EXPECT_LE(ink.right, 79);
  TextCanvas plain(200, 40, Font("Arial", -16)), prefixed(200, 40, Font("Arial", -16));
  CRect r(0, 0, 200, 40);
  plain.dc.DrawText(CString("A&B"), &r, DT_SINGLELINE);
  prefixed.dc.DrawText(CString("AB"), &r, DT_SINGLELINE);
  // The ampersand vanishes and leaves no underline: the result equals plain AB pixel for pixel.
  EXPECT_TRUE(MatchesModel(plain.surface, 0, 0, 200, 40,
                           [&](int x, int y) { return prefixed.surface.Pixel(x, y); }));
}

TEST(RasterText, GlyphCacheStaysBounded) {
  RasterSurface s(64, 64);
  DrawState state;
  // Each height is a font of its own, so three times the allowed number of instances are asked for
  // and old ones have to be dropped.
  for (int h = 6; h < 6 + 3 * int(orvraster::FontEngine::kMaxInstances); ++h) {
    state.font = Font(kSongAnsi, -h);
    s.TextOut(0, 0, "0123456789", 10, state);
  }
  orvraster::FontEngine& engine = orvraster::FontEngine::Get();
  // Held until the test ends, so both counters are read under the same lock.
  auto lock = engine.Lock();
  EXPECT_LE(engine.CachedInstances(), orvraster::FontEngine::kMaxInstances);
  // The byte limit may be exceeded by up to 4 MiB here, while the instance limit is exact.
  EXPECT_LE(engine.CachedGlyphBytes(), orvraster::FontEngine::kMaxGlyphBytes + (size_t(4) << 20));
}

}  // namespace
