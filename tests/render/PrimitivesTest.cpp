/*
 * Runs the wizard's drawing helpers against a recording surface and compares the recorded
 * operations, their coordinates and the DC state held at that moment with worked-out values. The
 * DC, surface and wizard are shared through the fixture, and SetUp selects a known pen and brush
 * before the test draws. Several tests count the live GDI objects first and compare the count
 * last, so a helper that leaves a pen, brush or font behind fails. They also check that whatever
 * was selected while drawing has been put back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/render/DrawFixture.h"

namespace {

class Primitives : public DrawFixture {
 protected:
  void SetUp() override { SelectEntryPenAndBrush(); }  // so that restoring them shows
  // Pen and brush are compared with the fixture's own objects; font, colour and alignment come
  // from the caller, since some tests set their own text state first.
  void ExpectEntryStateBack(HGDIOBJ font, COLORREF textColor, UINT align) {
    EXPECT_EQ(dc.State().penHandle, entryPen.m_hObject);
    EXPECT_EQ(dc.State().brushHandle, entryBrush.m_hObject);
    EXPECT_EQ(dc.State().fontHandle, font);
    EXPECT_EQ(dc.GetTextColor(), textColor);
    EXPECT_EQ(dc.GetTextAlign(), align);
  }
};

TEST_F(Primitives, FillAndFrameRectFillsInsideAndFramesOnTheFarEdges) {
  const int live = GdiLiveObjectCount();
  wizard.FillAndFrameRect(&dc, 77, CRect(10, 10, 20, 20));

  // Asserted rather than expected, because the indexes 0 to 5 used below rely on exactly six
  // records.
  ASSERT_EQ(Ops(), (std::vector<Op>{Op::FillRect, Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::LineTo}));
  const RecordedPrimitive& fill = surface.Primitives()[0];
  // A fill covers left..right-1 and top..bottom-1: x 10..19, y 10..19.
  EXPECT_EQ(CRect(fill.rect), CRect(10, 10, 20, 20));
  EXPECT_EQ(fill.fillBrush.color, Palette(77));
  EXPECT_FALSE(fill.fillBrush.hollow);
  // The frame runs on x = 10 and 20, y = 10 and 20, with the pen held on entry.
  const POINT path[5] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  EXPECT_EQ(surface.Primitives()[1].points[0], path[0]);
  for (int i = 0; i < 4; ++i) {
    // A line record holds its start and its end, so records 2 to 5 must chain corner to corner and
    // close the frame where the MoveTo began.
    const RecordedPrimitive& line = surface.Primitives()[2 + i];
    EXPECT_EQ(line.points[0], path[i]);
    EXPECT_EQ(line.points[1], path[i + 1]);
    EXPECT_EQ(line.state.penHandle, entryPen.m_hObject);
  }
  EXPECT_EQ(dc.GetCurrentPosition(), CPoint(10, 10));
  EXPECT_EQ(dc.State().brushHandle, entryBrush.m_hObject);
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST_F(Primitives, DrawTextAtStartsAtMiddleAndUpperQuarter) {
  const int live = GdiLiveObjectCount();
  const HGDIOBJ entryFont = dc.State().fontHandle;
  dc.SetTextColor(RGB(4, 5, 6));
  // Differs from the alignment passed to the call, so a missing restore shows up at the end.
  dc.SetTextAlign(TA_RIGHT);
  LOGFONT font = wizard.ButtonFont;
  font.lfHeight = 31;

  wizard.DrawTextAt(&dc, 224, CRect(-5, 189, 350, 224), CString("label"), font, TA_LEFT | TA_TOP);

  const auto texts = Of(Op::TextOut);
  ASSERT_EQ(texts.size(), 1u);
  // x is the middle, (-5 + 350) / 2 = 172 after dropping the half; y is a quarter of the height
  // down, 189 + 35 / 4 = 189 + 8 = 197.
  EXPECT_EQ(texts[0].points[0], (POINT{172, 197}));
  EXPECT_EQ(texts[0].textAnsi, "label");
  EXPECT_EQ(texts[0].state.textAlign, TA_LEFT | TA_TOP);
  EXPECT_EQ(texts[0].state.textColor, Palette(224));
  EXPECT_EQ(texts[0].state.font.lfHeight, 31);
  EXPECT_STREQ(texts[0].state.font.lfFaceName, wizard.ButtonFont.lfFaceName);
  ExpectEntryStateBack(entryFont, RGB(4, 5, 6), TA_RIGHT);
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST_F(Primitives, DrawTextCenteredUsesSingleLineCentring) {
  const int live = GdiLiveObjectCount();
  const HGDIOBJ entryFont = dc.State().fontHandle;
  dc.SetTextColor(RGB(4, 5, 6));
  wizard.DrawTextCentered(&dc, 300, CRect(100, 50, 600, 120), CString("Indication"), wizard.TitleFont);

  const auto texts = Of(Op::DrawText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(CRect(texts[0].rect), CRect(100, 50, 600, 120));
  // DT_VCENTER works only together with DT_SINGLELINE. The whole rectangle is handed on and GDI
  // does the centring, whereas DrawTextAt works out a point itself.
  EXPECT_EQ(texts[0].format, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EXPECT_EQ(texts[0].textAnsi, "Indication");
  EXPECT_EQ(texts[0].state.textColor, Palette(300));
  EXPECT_EQ(texts[0].state.font.lfHeight, wizard.TitleFont.lfHeight);
  ExpectEntryStateBack(entryFont, RGB(4, 5, 6), TA_LEFT | TA_TOP);
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

// The height is rect height * 6 / 8 in whole numbers: 70 gives 420 / 8 = 52 and 53 gives 318 / 8 =
// 39. An upside-down rectangle is not clamped: -10 gives -60 / 8 = -7, rounded towards zero.
TEST_F(Primitives, FitFontHeightTakesSixEighthsAndClearsTheWeight) {
  struct Case {
    CRect rect;
    LONG height;
  } cases[] = {{{0, 0, 10, 70}, 52}, {{0, 185, 10, 238}, 39}, {{0, 0, 10, 24}, 18}, {{0, 10, 10, 0}, -7}};
  for (const Case& c : cases) {
    LOGFONT font = wizard.TitleFont;  // weight 700
    LOGFONT before = font;
    wizard.FitFontHeight(c.rect, font);
    EXPECT_EQ(font.lfHeight, c.height);
    EXPECT_EQ(font.lfWeight, 0);
    // The two fields that may change are copied or set in the old font, so the byte comparison
    // covers the rest, face name included.
    before.lfHeight = font.lfHeight;
    before.lfWeight = 0;
    EXPECT_EQ(memcmp(&before, &font, sizeof font), 0) << "only height and weight change";
  }
}

TEST_F(Primitives, DrawBorderUsesNearBlackPenAndHollowBrush) {
  const int live = GdiLiveObjectCount();
  wizard.DrawBorder(&dc, CRect(100, 50, 600, 900));
  const auto rects = Of(Op::Rectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(CRect(rects[0].rect), CRect(100, 50, 600, 900));
  // COLORREF keeps red in its lowest byte, so 7 means RGB(7, 0, 0).
  EXPECT_EQ(rects[0].state.pen.color, COLORREF(7));
  EXPECT_EQ(rects[0].state.pen.width, 1);
  EXPECT_EQ(rects[0].state.pen.style, PS_SOLID);
  // With the hollow stock brush the rectangle is outlined only, and what was drawn inside it
  // earlier stays visible.
  EXPECT_EQ(rects[0].state.brushHandle, Stock(NULL_BRUSH));
  ExpectEntryStateBack(dc.State().fontHandle, dc.GetTextColor(), dc.GetTextAlign());
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

// The page glyphs: page, fold, then the triangle in the black stock brush.
TEST_F(Primitives, PageGlyphsHaveThePointsOfTheirKind) {
  struct Case {
    int kind;
    CRect rect;
    std::vector<POINT> page;
    POINT foldFrom, foldTo;
    std::vector<POINT> triangle;
  } cases[] = {
      {GlyphOpenPanel, {101, 121, 141, 161},
       {{101, 121}, {131, 121}, {131, 131}, {141, 131}, {141, 161}, {101, 161}},
       {131, 121}, {141, 131},
       {{111, 141}, {131, 141}, {121, 151}}},
      {GlyphClosePanel, {558, 121, 599, 161},
       {{558, 121}, {588, 121}, {588, 131}, {599, 131}, {599, 161}, {558, 161}},
       {588, 121}, {599, 131},
       {{588, 147}, {568, 147}, {578, 134}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Without this the records of the previous glyph would stay in front and shift the indexes.
    surface.Clear();
    wizard.DrawButtonGlyph(&dc, c.rect, c.kind);
    ASSERT_EQ(Ops(), (std::vector<Op>{Op::Polygon, Op::MoveTo, Op::LineTo, Op::Polygon}));
    const auto& prims = surface.Primitives();
    // The cut corner lies 3/4 across and 1/4 down, rounded down. For the 41 wide rectangle that is
    // 558 + 30 = 588 and 121 + 10 = 131. Polygon closes the outline itself, so the first point is
    // not repeated.
    EXPECT_EQ(prims[0].points, c.page);
    EXPECT_EQ(prims[0].state.brushHandle, entryBrush.m_hObject);
    EXPECT_EQ(prims[0].state.penHandle, entryPen.m_hObject);
    EXPECT_EQ(prims[2].points[0], c.foldFrom);
    EXPECT_EQ(prims[2].points[1], c.foldTo);
    EXPECT_EQ(prims[3].points, c.triangle);
    EXPECT_EQ(prims[3].state.brushHandle, Stock(BLACK_BRUSH));
    EXPECT_EQ(prims[3].state.penHandle, entryPen.m_hObject);
    EXPECT_EQ(dc.State().brushHandle, entryBrush.m_hObject);
  }
}

TEST_F(Primitives, TrendGlyphIsGreyBoxWithAxesAndZigzag) {
  const int live = GdiLiveObjectCount();
  wizard.DrawButtonGlyph(&dc, CRect(558, 121, 599, 161), GlyphTrend);
  const auto& prims = surface.Primitives();
  // One box, then a MoveTo with two LineTo for the axes, then a MoveTo with four LineTo for the
  // zigzag.
  ASSERT_EQ(prims.size(), 1u + 3u + 5u);
  EXPECT_EQ(prims[0].op, Op::Rectangle);
  EXPECT_EQ(CRect(prims[0].rect), CRect(558, 121, 599, 161));
  EXPECT_EQ(prims[0].state.penHandle, Stock(NULL_PEN));
  EXPECT_EQ(prims[0].state.brush.color, RGB(192, 192, 192));

  // Polylines as (MoveTo point, LineTo ends...).
  const std::vector<POINT> axes = {{564, 127}, {564, 151}, {593, 151}};
  // The points are 7 apart: the axis is 593 - 564 = 29 long and 29 / 4 = 7, so the zigzag ends at
  // 592, one pixel short of the axis.
  const std::vector<POINT> zigzag = {{564, 141}, {571, 134}, {578, 141}, {585, 127}, {592, 134}};
  size_t i = 1;
  for (const auto* line : {&axes, &zigzag}) {
    ASSERT_EQ(prims[i].op, Op::MoveTo);
    EXPECT_EQ(prims[i].points[0], (*line)[0]);
    for (size_t k = 1; k < line->size(); ++k) {
      const RecordedPrimitive& seg = prims[i + k];
      ASSERT_EQ(seg.op, Op::LineTo);
      EXPECT_EQ(seg.points[1], (*line)[k]);
      EXPECT_EQ(seg.state.penHandle, entryPen.m_hObject) << "lines use the pen held on entry";
    }
    // A polyline of n points takes n records, so this lands on the MoveTo of the next one: 1, then
    // 4.
    i += line->size();
  }
  EXPECT_EQ(dc.State().penHandle, entryPen.m_hObject);
  EXPECT_EQ(dc.State().brushHandle, entryBrush.m_hObject);
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST_F(Primitives, UnknownGlyphKindDrawsNothing) {
  for (int kind : {-1, 3, 100}) wizard.DrawButtonGlyph(&dc, CRect(0, 0, 40, 40), kind);
  EXPECT_TRUE(surface.Primitives().empty());
}

}  // namespace
