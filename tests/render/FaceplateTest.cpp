/*
 * Runs the faceplate's whole drawing pass into a recording surface and checks what it leaves
 * there: texts, fills, frames, glyphs, their order and the selected GDI objects. A test sets
 * wizard fields and host values, runs the pass, then looks primitives up by rectangle, text or
 * first corner. The passes of one test share a device context and a wizard, so whatever one pass
 * leaves selected or stored is there for the next. Tests that look up primitives after several
 * passes therefore clear the recording in between, and the frame test also selects its own pen
 * again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/Layout.h"
#include "res/ResourceIds.h"
#include "tests/render/DrawFixture.h"

namespace {

// 500 wide and 850 high. The literal coordinates in the tests below are worked out for this
// rectangle, so changing it means working them all out again.
const CRect kLarge(100, 50, 600, 900);

// Adds lookups over the recorded primitives to the drawing fixture. The lookups return the first
// match or null, and a returned pointer refers into the surface's record, so use it before the
// surface is cleared or drawn on again.
class Faceplate : public DrawFixture {
 protected:
  void SetUp() override {
    SelectEntryPenAndBrush();  // so that what the pass frames with shows
    wizard.Rect = kLarge;
    wizard.Pv = "FIC101.PV";
  }

  // A pass must return nonzero. EXPECT is used rather than ASSERT, so a failed pass is reported
  // and the calling test still goes on to its own checks.
  void DrawPass() { EXPECT_NE(wizard.Draw(&dc), 0); }

  // The centred texts, in drawing order.
  std::vector<RecordedPrimitive> Centred() const { return Of(Op::DrawText); }
  // Looks at DrawText alone. The bar graph writes the measured value too, but with TextOut, so a
  // match here cannot come from there.
  const RecordedPrimitive* CentredText(const std::string& text) const {
    for (const RecordedPrimitive& p : surface.Primitives())
      if (p.op == Op::DrawText && p.textAnsi == text) return &p;
    return nullptr;
  }

  // The pen of the frame drawn around `r` by FillAndFrameRect (its first LineTo from r's corner).
  HGDIOBJ FramePenOf(const CRect& r) const {
    // Both ends of the top edge are compared, because the upper strips start at the same corner as
    // the bar and just the right end tells the rectangles apart. Of two frames with the same top
    // edge, such as the MH and MHH strips, the first one drawn wins.
    for (const RecordedPrimitive& p : surface.Primitives())
      if (p.op == Op::LineTo && p.points[0] == r.TopLeft() && p.points[1] == POINT{r.right, r.top})
        return p.state.penHandle;
    return nullptr;
  }
  // The whole rectangle must be equal; a larger fill that covers r does not count. Tests also use
  // the null result to show that a part was not drawn.
  const RecordedPrimitive* FillOf(const CRect& r) const {
    for (const RecordedPrimitive& p : surface.Primitives())
      if (p.op == Op::FillRect && CRect(p.rect) == r) return &p;
    return nullptr;
  }
  // Finds a glyph's page by its first vertex, the top left corner of its button. It depends on the
  // order of the vertices, so a page with the same outline begun at another corner would not be
  // found.
  const RecordedPrimitive* PolygonStartingAt(POINT at) const {
    for (const RecordedPrimitive& p : surface.Primitives())
      if (p.op == Op::Polygon && p.points[0] == at) return &p;
    return nullptr;
  }
};

// Every text of the open panel with its rectangle and font height.
TEST_F(Faceplate, OpenPanelWorkedExampleTextsAndFonts) {
  wizard.bPanelOpen = TRUE;
  // Two decimals show in both the limits and the measured value. The host has no value for the
  // tag, so the last text is PvValue, 0, written as 0.00.
  wizard.Decimal = 2;
  DrawPass();

  // The first two heights are three quarters of the rectangle, rounded down: the title is 70 high
  // and gives 52, the tag name is 53 high and gives 39. The PV label and the value box use their
  // full heights, 35 and 44.
  struct Expected {
    std::string text;
    CRect rect;
    LONG height;
  } expected[] = {
      {"Indication", {100, 50, 600, 120}, 52},
      {"TagName", {100, 185, 600, 238}, 39},
      {StringResource(IDS_PANEL_TITLE), {100, 137, 600, 172}, 31},
      {"95.00", {382, 189, 547, 224}, 31},
      {"90.00", {382, 237, 547, 272}, 31},
      {"10.00", {382, 285, 547, 320}, 31},
      {"5.00", {382, 333, 547, 368}, 31},
      {StringResource(IDS_OK), {211, 394, 322, 446}, 31},
      {StringResource(IDS_CANCEL), {377, 394, 488, 446}, 31},
      {StringResource(IDS_PV_LABEL), {135, 797, 310, 832}, 35},
      {"0.00", {314, 788, 450, 832}, 44},
  };
  const auto texts = Centred();
  ASSERT_EQ(texts.size(), std::size(expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].textAnsi, expected[i].text);
    EXPECT_EQ(CRect(texts[i].rect), expected[i].rect);
    EXPECT_EQ(texts[i].state.font.lfHeight, expected[i].height);
    // DT_VCENTER has an effect only together with DT_SINGLELINE, so the flags are checked as one
    // set.
    EXPECT_EQ(texts[i].format, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  EXPECT_EQ(texts[0].state.font.lfWeight, 0);
  EXPECT_EQ(texts[0].state.textColor, Palette(wizard.TitleColor));
  EXPECT_EQ(texts[1].state.textColor, Palette(wizard.DevNumColor));
  EXPECT_EQ(texts[3].state.textColor, Palette(wizard.ButtonColor));

  // The four row labels start in the middle of their cells, a quarter down.
  std::vector<RecordedPrimitive> labels;
  // The bar graph writes its texts with TextOut as well; the font height of 31 picks out the row
  // labels.
  for (const RecordedPrimitive& p : Of(Op::TextOut))
    if (p.state.font.lfHeight == 31) labels.push_back(p);
  ASSERT_EQ(labels.size(), 4u);
  // Each y is the top of the row's value box plus 8, a quarter of its height of 35 rounded down:
  // 189 + 8 = 197 for the first row. The rows are 48 apart.
  const POINT origins[4] = {{172, 197}, {172, 245}, {172, 293}, {172, 341}};
  for (int row = 0; row < 4; ++row) {
    // Adding the row number works because the four label resource ids are consecutive, in the
    // order MHH, MH, ML, MLL.
    EXPECT_EQ(labels[row].textAnsi, StringResource(IDS_ROW_MHH + row));
    EXPECT_EQ(labels[row].points[0], origins[row]);
    EXPECT_EQ(labels[row].state.textAlign, TA_LEFT | TA_TOP);
  }

  // Panel, value boxes and buttons are filled with their colours.
  ASSERT_NE(FillOf(CRect(100, 120, 600, 474)), nullptr);
  EXPECT_EQ(FillOf(CRect(100, 120, 600, 474))->fillBrush.color, Palette(200));
  for (const CRect& box : {CRect(382, 189, 547, 224), CRect(382, 333, 547, 368), CRect(211, 394, 322, 446),
                           CRect(377, 394, 488, 446), CRect(314, 788, 450, 832)}) {
    ASSERT_NE(FillOf(box), nullptr) << box;
    EXPECT_EQ(FillOf(box)->fillBrush.color, Palette(wizard.ButtonBkColor)) << box;
  }
  // The editor font follows the unit.
  EXPECT_EQ(wizard.EditorLogFont.lfHeight, 35);
  // The stored LOGFONT and the font object are checked separately, since a pass could update the
  // one and leave the other at the old size. A null here would mean the handle is no longer a live
  // object.
  ASSERT_NE(GdiData(wizard.EditorFont.m_hObject), nullptr);
  EXPECT_EQ(GdiData(wizard.EditorFont.m_hObject)->font.lfHeight, 35);
}

// The panel is closed, so the PV label and the value follow straight after the tag name, at
// indices 2 and 3. The same rounding applies: the title is 24 high and gives 18, the tag name is
// 18 high and gives 13 (from 13.5).
TEST_F(Faceplate, SmallRectangleFontHeights) {
  wizard.Rect = RECT{0, 0, 170, 289};
  DrawPass();
  const auto texts = Centred();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(CRect(texts[0].rect), CRect(0, 0, 170, 24));
  EXPECT_EQ(texts[0].state.font.lfHeight, 18);
  EXPECT_EQ(CRect(texts[1].rect), CRect(0, 46, 170, 64));
  EXPECT_EQ(texts[1].state.font.lfHeight, 13);
  EXPECT_EQ(CRect(texts[2].rect), CRect(12, 256, 72, 268));
  EXPECT_EQ(texts[2].state.font.lfHeight, 12);
  EXPECT_EQ(CRect(texts[3].rect), CRect(72, 253, 120, 268));
  EXPECT_EQ(texts[3].state.font.lfHeight, 15);
  EXPECT_EQ(wizard.EditorLogFont.lfHeight, 12);
}

// Background first, title bar next, the border last.
TEST_F(Faceplate, PassStartsWithBackgroundAndEndsWithBorder) {
  DrawPass();
  const auto& prims = surface.Primitives();
  ASSERT_GE(prims.size(), 3u);
  EXPECT_EQ(prims[0].op, Op::FillRect);
  EXPECT_EQ(CRect(prims[0].rect), kLarge);
  EXPECT_EQ(prims[0].fillBrush.color, Palette(wizard.PanelColor));
  EXPECT_EQ(prims[1].op, Op::FillRect);
  EXPECT_EQ(CRect(prims[1].rect), CRect(100, 50, 600, 120));
  EXPECT_EQ(prims[1].fillBrush.color, Palette(wizard.TitleBkColor));
  EXPECT_EQ(prims.back().op, Op::Rectangle);
  EXPECT_EQ(CRect(prims.back().rect), kLarge);
  // The pen's colour is compared with the plain value 7, not with a colour looked up in the host's
  // palette.
  EXPECT_EQ(prims.back().state.pen.color, COLORREF(7));
  // Rectangle fills its inside with the selected brush. As the border is drawn last, any brush but
  // the hollow one would paint over the whole faceplate.
  EXPECT_EQ(prims.back().state.brushHandle, Stock(NULL_BRUSH));
  // The host is asked for the PV twice: bar graph and measured-value box.
  const auto reads = host.CallsOf("ReadVariable");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].texts[0], "FIC101.PV");
  EXPECT_EQ(reads[1].texts[0], "FIC101.PV");
}

// After a drawn column every later frame uses the black stock pen and the glyph page the white
// stock brush; without one they use the surface's own pen. The title bar always uses that.
TEST_F(Faceplate, FramesFollowWhatTheBarGraphLeftSelected) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  struct Case {
    double v;
    bool panelOpen;
    HGDIOBJ expectedPen;  // null: the entry pen
  } cases[] = {
      {50.0, true, Stock(BLACK_PEN)},
      {50.0, false, Stock(BLACK_PEN)},
      {-1.0, true, nullptr},
      {-1.0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + (c.panelOpen ? " open" : " closed"));
    surface.Clear();
    // The pass before may have left the black pen selected. Without this the cases with a value of
    // -1 would start with that pen, and the entry pen could not be told from it.
    SelectEntryPenAndBrush();
    // 50 lies inside the range and gives a column, which switches the pens. -1 lies below Start,
    // so no column is drawn and the entry pen stays selected.
    host.values["FIC101.PV"] = c.v;
    wizard.bPanelOpen = c.panelOpen;
    wizard.bMhOn = TRUE;
    wizard.bTrendOn = TRUE;
    DrawPass();
    const HGDIOBJ pen = c.expectedPen ? c.expectedPen : entryPen.m_hObject;

    // The title bar is drawn before the bar graph, so the column cannot affect its frame.
    EXPECT_EQ(FramePenOf(f.TitleRect), entryPen.m_hObject);
    // The MH strip for a limit of 90 in a range of 0 to 100: a tenth of the bar's height of 315 is
    // 31, so it runs from 325 to 356.
    EXPECT_EQ(FramePenOf(CRect(314, 325, 331, 356)), pen) << "strip";
    EXPECT_EQ(FramePenOf(f.PvBoxRect), pen);
    if (c.panelOpen) {
      EXPECT_EQ(FramePenOf(f.PanelRect), pen);
      for (int row = 0; row < 4; ++row) EXPECT_EQ(FramePenOf(f.LimitBoxRect[row]), pen) << row;
      EXPECT_EQ(FramePenOf(f.OkRect), pen);
      EXPECT_EQ(FramePenOf(f.CancelRect), pen);
      const RecordedPrimitive* page = PolygonStartingAt(f.RightButtonRect.TopLeft());
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->state.penHandle, pen);
      EXPECT_EQ(page->state.brushHandle, Stock(WHITE_BRUSH));
    } else {
      const RecordedPrimitive* page = PolygonStartingAt(f.LeftButtonRect.TopLeft());
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->state.penHandle, pen);
      EXPECT_EQ(page->state.brushHandle, Stock(WHITE_BRUSH));
      // The trend glyph's axes go back to the same pen after its grey box.
      HGDIOBJ axisPen = nullptr;
      for (const RecordedPrimitive& p : Of(Op::LineTo))
        if (p.points[0] == POINT{564, 127} && p.points[1] == POINT{564, 151}) axisPen = p.state.penHandle;
      EXPECT_EQ(axisPen, pen);
    }
    // What the pass leaves on the surface.
    EXPECT_EQ(dc.State().penHandle, pen);
    EXPECT_EQ(dc.State().brushHandle, Stock(WHITE_BRUSH));
  }
}

// The steps in their order, seen through one landmark primitive each: the panel covers the
// upper bar graph, the close glyph lies on the panel, the measured value comes after both.
TEST_F(Faceplate, StepsFollowOneAnotherInOrder) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  // On for both rounds, though the trend glyph is a landmark just for the closed panel; with the
  // panel open the close glyph takes the same button.
  wizard.bTrendOn = TRUE;
  // Gives the index of the first primitive that matches, or -1. Landmarks must therefore be ones
  // whose first match is the step that is meant.
  auto indexOf = [&](auto&& match) -> long {
    const auto& prims = surface.Primitives();
    for (size_t i = 0; i < prims.size(); ++i)
      if (match(prims[i])) return long(i);
    return -1;
  };
  auto fillOf = [&](const CRect& r) {
    return indexOf([&](const RecordedPrimitive& p) { return p.op == Op::FillRect && CRect(p.rect) == r; });
  };
  auto textOf = [&](const std::string& t) {
    return indexOf([&](const RecordedPrimitive& p) {
      return (p.op == Op::DrawText || p.op == Op::TextOut) && p.textAnsi == t;
    });
  };
  auto polygonAt = [&](POINT at) {
    return indexOf([&](const RecordedPrimitive& p) { return p.op == Op::Polygon && p.points[0] == at; });
  };
  auto barFrame = [&] {
    return indexOf([&](const RecordedPrimitive& p) { return p.op == Op::Rectangle && CRect(p.rect) == f.BarRect; });
  };
  for (BOOL open : {FALSE, TRUE}) {
    SCOPED_TRACE(open);
    surface.Clear();
    wizard.bPanelOpen = open;
    DrawPass();
    std::vector<long> order = {fillOf(kLarge), fillOf(f.TitleRect), textOf("Indication"), textOf("TagName"),
                               barFrame(), textOf("(%)")};
    if (open) {
      // The limit text is 95 without decimals because Decimal keeps its default here.
      order.insert(order.end(), {fillOf(f.PanelRect), textOf(StringResource(IDS_PANEL_TITLE)),
                                 textOf(StringResource(IDS_ROW_MHH)), fillOf(f.LimitBoxRect[RowMHH]),
                                 textOf("95"), textOf(StringResource(IDS_ROW_MLL)), fillOf(f.OkRect),
                                 textOf(StringResource(IDS_OK)), fillOf(f.CancelRect),
                                 polygonAt(f.RightButtonRect.TopLeft())});
    } else {
      order.insert(order.end(), {polygonAt(f.LeftButtonRect.TopLeft()),
                                 indexOf([&](const RecordedPrimitive& p) {
                                   return p.op == Op::Rectangle && CRect(p.rect) == f.RightButtonRect;
                                 })});
    }
    order.insert(order.end(), {textOf(StringResource(IDS_PV_LABEL)), fillOf(f.PvBoxRect),
                               indexOf([&](const RecordedPrimitive& p) {
                                 return p.op == Op::DrawText && CRect(p.rect) == f.PvBoxRect;
                               })});
    order.push_back(long(surface.Primitives().size()) - 1);  // the border
    // Needed besides the order check below: a missing first landmark has index -1, which is less
    // than its successor and would pass as well ordered.
    for (size_t i = 0; i < order.size(); ++i) EXPECT_GE(order[i], 0) << "landmark " << i << " missing";
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << "landmark " << i;
  }
}

TEST_F(Faceplate, ClosedPanelShowsOpenGlyphAndTrendOnlyWhenOn) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  for (BOOL trend : {FALSE, TRUE}) {
    SCOPED_TRACE(trend);
    surface.Clear();
    wizard.bTrendOn = trend;
    DrawPass();
    const RecordedPrimitive* page = PolygonStartingAt(f.LeftButtonRect.TopLeft());
    ASSERT_NE(page, nullptr);
    // The page's second vertex is checked too, as the first is the button's corner and says little
    // about the shape.
    EXPECT_EQ(page->points[1], (POINT{131, 121}));
    EXPECT_EQ(FillOf(f.PanelRect), nullptr) << "no panel";
    EXPECT_EQ(CentredText(StringResource(IDS_OK)), nullptr);
    // The grey brush sets the trend glyph's box apart from other rectangles. Counting the boxes
    // also catches a glyph drawn twice.
    int greyBoxes = 0;
    for (const RecordedPrimitive& p : Of(Op::Rectangle))
      if (CRect(p.rect) == f.RightButtonRect && p.state.brush.color == RGB(192, 192, 192)) ++greyBoxes;
    EXPECT_EQ(greyBoxes, trend ? 1 : 0);
    EXPECT_EQ(PolygonStartingAt(f.RightButtonRect.TopLeft()), nullptr);
  }
}

TEST_F(Faceplate, OpenPanelCoversLeftButtonAndShowsCloseGlyphWhateverTrend) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  wizard.bPanelOpen = TRUE;
  wizard.bTrendOn = TRUE;
  DrawPass();
  EXPECT_EQ(PolygonStartingAt(f.LeftButtonRect.TopLeft()), nullptr);
  const RecordedPrimitive* page = PolygonStartingAt(f.RightButtonRect.TopLeft());
  ASSERT_NE(page, nullptr);
  // The close glyph's triangle points up.
  const auto polygons = Of(Op::Polygon);
  // Exactly two polygons, the page and its triangle, so no open glyph was drawn under the panel
  // either.
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[1].points, (std::vector<POINT>{{588, 147}, {568, 147}, {578, 134}}));
  for (const RecordedPrimitive& p : Of(Op::Rectangle))
    EXPECT_NE(p.state.brush.color, RGB(192, 192, 192)) << "no trend glyph";
}

TEST_F(Faceplate, FailColoursTheValueBoxOnlyWhenShownAndSet) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  // An index unlike 0, so that the failure colour and the usual fill can be told apart.
  wizard.ButtonBkColor = 77;
  struct Case {
    BOOL failOn;
    int failValue;
    // Palette index 0 is expected just for a FailValue of exactly 1 with bFailOn set. A value of 2
    // is nonzero but does not count as a failure.
    ColorIndex fill;
  } cases[] = {{TRUE, 1, 0}, {TRUE, 2, 77}, {TRUE, 0, 77}, {FALSE, 1, 77}};
  for (const Case& c : cases) {
    surface.Clear();
    wizard.bFailOn = c.failOn;
    wizard.FailValue = c.failValue;
    DrawPass();
    const RecordedPrimitive* box = FillOf(f.PvBoxRect);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->fillBrush.color, Palette(c.fill)) << c.failOn << " " << c.failValue;
  }
}

TEST_F(Faceplate, MeasuredValueIsUnclampedAndFallsBackToPvValue) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  // Above End, which is 100. The bar graph limits its column to the full height, while the box
  // must show the real number.
  host.values["FIC101.PV"] = 150.0;
  DrawPass();
  ASSERT_NE(CentredText("150"), nullptr);
  EXPECT_EQ(CRect(CentredText("150")->rect), f.PvBoxRect);

  surface.Clear();
  // With no stored value the host gives no answer, and the pass has to fall back to PvValue, here
  // a negative one.
  host.values.clear();
  wizard.PvValue = -12;
  DrawPass();
  ASSERT_NE(CentredText("-12"), nullptr);
  EXPECT_EQ(CRect(CentredText("-12")->rect), f.PvBoxRect);
}

// Without a PV tag the host is still asked, with the empty name, by the bar graph and by the
// measured-value box; with no answer the box shows PvValue.
TEST_F(Faceplate, EmptyPvNameIsStillReadAndShowsPvValue) {
  const FaceplateLayout f = ComputeFaceplateLayout(kLarge);
  wizard.Pv = "";
  wizard.PvValue = 7;
  DrawPass();
  const auto reads = host.CallsOf("ReadVariable");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].texts[0], "");
  EXPECT_EQ(reads[1].texts[0], "");
  // The bar graph shows the same 7, but through TextOut; this match and its rectangle belong to
  // the value box.
  ASSERT_NE(CentredText("7"), nullptr);
  EXPECT_EQ(CRect(CentredText("7")->rect), f.PvBoxRect);
}

TEST_F(Faceplate, LimitsAndValueFollowDecimals) {
  wizard.bPanelOpen = TRUE;
  // A negative count of decimals acts like 0, and a very large one is capped instead of printing
  // 32767 digits.
  struct Case {
    int16_t decimals;
    const char* mhh;
  } cases[] = {{0, "95"}, {2, "95.00"}, {-3, "95"}, {32767, "95.00000000000000000000"}};
  for (const Case& c : cases) {
    surface.Clear();
    wizard.Decimal = c.decimals;
    DrawPass();
    EXPECT_NE(CentredText(c.mhh), nullptr) << c.decimals;
  }
}

TEST_F(Faceplate, PassRewritesTheStoredFonts) {
  // Weights that differ from the ones the pass sets, so the checks for 0 below show that the pass
  // writes the stored fonts rather than finding them right already.
  wizard.TitleFont.lfWeight = FW_BOLD;
  wizard.devNumFont.lfWeight = 900;
  const LONG editorWeight = wizard.EditorLogFont.lfWeight;
  // The panel draws more texts with fonts of other heights, yet both states must end with the same
  // stored fonts.
  for (BOOL open : {FALSE, TRUE}) {
    wizard.bPanelOpen = open;
    DrawPass();
    EXPECT_EQ(wizard.TitleFont.lfHeight, 52);
    EXPECT_EQ(wizard.TitleFont.lfWeight, 0);
    EXPECT_EQ(wizard.devNumFont.lfHeight, 39);
    EXPECT_EQ(wizard.devNumFont.lfWeight, 0);
    EXPECT_EQ(wizard.ButtonFont.lfHeight, 44) << "the height of PvBoxRect";
    EXPECT_EQ(wizard.ButtonFont.lfWeight, 400);
    EXPECT_EQ(wizard.EditorLogFont.lfHeight, 35);
    // Of the editor font the pass changes the height but keeps the weight.
    EXPECT_EQ(wizard.EditorLogFont.lfWeight, editorWeight);
  }
}

// Every brush, pen and font a pass creates is deleted again; the editor font is replaced.
TEST_F(Faceplate, PassLeaksNoGdiObjects) {
  // Trend and all strips are on and the value gives a column, so the passes go through the steps
  // that create brushes, pens and fonts of their own.
  wizard.bTrendOn = TRUE;
  wizard.bMhOn = wizard.bMhhOn = wizard.bMlOn = wizard.bMllOn = TRUE;
  host.values["FIC101.PV"] = 50.0;
  // Counted before the first pass, so that pass too must replace the editor font, not add one to
  // the count.
  const int live = GdiLiveObjectCount();
  for (BOOL open : {FALSE, TRUE, FALSE}) {
    wizard.bPanelOpen = open;
    DrawPass();
    // The same count with a fresh editor font: the old one was deleted.
    EXPECT_EQ(GdiLiveObjectCount(), live);
    ASSERT_NE(GdiData(wizard.EditorFont.m_hObject), nullptr);
    EXPECT_EQ(GdiData(wizard.EditorFont.m_hObject)->font.lfHeight, 35);
  }
}

TEST_F(Faceplate, DrawIntoHugeRectanglesStaysDefined) {
  // Full int range, a huge rectangle at the origin, an inverted one and an empty one. For the
  // first, INT_MAX - INT_MIN does not fit in an int, so layout and drawing cannot use plain int
  // widths.
  for (const RECT& r : {RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, RECT{0, 0, INT_MAX, INT_MAX},
                        RECT{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, RECT{0, 0, 0, 0}}) {
    surface.Clear();
    wizard.Rect = r;
    for (BOOL open : {FALSE, TRUE}) {
      wizard.bPanelOpen = open;
      DrawPass();
    }
    // No coordinates are checked, just that the pass ran through to its last step, the border.
    EXPECT_EQ(surface.Primitives().back().op, Op::Rectangle);
  }
}

}  // namespace
