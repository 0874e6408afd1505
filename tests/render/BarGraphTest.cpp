#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/render/DrawFixture.h"

namespace {

const CRect kBar(314, 325, 385, 640);

class BarGraph : public DrawFixture {
 protected:
  void SetUp() override {
    UseScaleTextHeight12();
    SelectEntryPenAndBrush();
    wizard.Pv = "FIC101.PV";
    wizard.Decimal = 1;
    wizard.bMhOn = wizard.bMhhOn = wizard.bMlOn = wizard.bMllOn = TRUE;
    // A colour of its own for each band.
    wizard.MLLBkColor = 1;
    wizard.MLBkColor = 2;
    wizard.NormalBkColor = 3;
    wizard.MHBkColor = 4;
    wizard.MHHBkColor = 5;
  }

  void DrawWithValue(double v) {
    host.values["FIC101.PV"] = v;
    wizard.DrawBarGraph(&dc, kBar);
  }

  std::vector<RecordedPrimitive> Rectangles() const { return Of(Op::Rectangle); }

  struct Text {
    std::string text;
    POINT at;
  };
  std::vector<Text> Texts() const {
    std::vector<Text> out;
    for (const RecordedPrimitive& p : Of(Op::TextOut)) out.push_back({p.textAnsi, p.points[0]});
    return out;
  }
};

TEST_F(BarGraph, WorkedExampleDrawsColumnTextsFrameAndStrips) {
  const int live = GdiLiveObjectCount();
  const HGDIOBJ entryFont = dc.State().fontHandle;
  dc.SetTextColor(RGB(200, 100, 50));
  dc.SetTextAlign(TA_CENTER);
  DrawWithValue(55.5);

  ASSERT_EQ(Ops(), (std::vector<Op>{Op::Rectangle, Op::TextOut, Op::Rectangle, Op::TextOut,
                                     Op::FillRect, Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::LineTo,
                                     Op::FillRect, Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::LineTo,
                                     Op::FillRect, Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::LineTo,
                                     Op::FillRect, Op::MoveTo, Op::LineTo, Op::LineTo, Op::LineTo, Op::LineTo,
                                     Op::TextOut, Op::TextOut}));

  const auto rects = Rectangles();
  // Column: fill only, in the normal colour.
  EXPECT_EQ(CRect(rects[0].rect), CRect(314, 465, 385, 640));
  EXPECT_EQ(rects[0].state.penHandle, Stock(NULL_PEN));
  EXPECT_EQ(rects[0].state.brush.color, Palette(3));
  // Frame: black stock pen, hollow brush.
  EXPECT_EQ(CRect(rects[1].rect), kBar);
  EXPECT_EQ(rects[1].state.penHandle, Stock(BLACK_PEN));
  EXPECT_EQ(rects[1].state.brushHandle, Stock(NULL_BRUSH));

  // Value beside the column top with the surface's alignment, scale texts right-aligned.
  struct Expected {
    const char* text;
    POINT at;
    UINT align;
  } expected[] = {{"55.5", {396, 453}, TA_CENTER},
                  {"0.0", {303, 628}, TA_RIGHT},
                  {"100.0", {303, 313}, TA_RIGHT},
                  {"(%)", {303, 301}, TA_RIGHT}};
  const auto texts = Of(Op::TextOut);
  ASSERT_EQ(texts.size(), 4u);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(texts[i].textAnsi, expected[i].text);
    EXPECT_EQ(texts[i].points[0], expected[i].at);
    EXPECT_EQ(texts[i].state.textAlign, expected[i].align);
    EXPECT_EQ(texts[i].state.textColor, COLORREF(0));
    EXPECT_EQ(texts[i].state.font.lfHeight, 42);
    EXPECT_EQ(texts[i].state.font.lfWeight, FW_NORMAL);
    EXPECT_EQ(texts[i].state.font.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(texts[i].state.font.lfPitchAndFamily, FF_SWISS);
    EXPECT_STREQ(texts[i].state.font.lfFaceName, "Arial");
  }

  // Strips in the order MH, MHH, ML, MLL, framed with the black stock pen.
  struct Strip {
    CRect rect;
    ColorIndex color;
  } strips[] = {{{314, 325, 331, 356}, 4}, {{314, 325, 331, 340}, 5}, {{314, 608, 331, 639}, 2}, {{314, 624, 331, 639}, 1}};
  const auto fills = Of(Op::FillRect);
  ASSERT_EQ(fills.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(CRect(fills[i].rect), strips[i].rect) << i;
    EXPECT_EQ(fills[i].fillBrush.color, Palette(strips[i].color)) << i;
  }
  for (const RecordedPrimitive& line : Of(Op::LineTo)) EXPECT_EQ(line.state.penHandle, Stock(BLACK_PEN));

  // Left behind: black pen and white brush; font, colour and alignment put back.
  EXPECT_EQ(dc.State().penHandle, Stock(BLACK_PEN));
  EXPECT_EQ(dc.State().brushHandle, Stock(WHITE_BRUSH));
  EXPECT_EQ(dc.State().fontHandle, entryFont);
  EXPECT_EQ(dc.GetTextColor(), RGB(200, 100, 50));
  EXPECT_EQ(dc.GetTextAlign(), TA_CENTER);
  EXPECT_EQ(GdiLiveObjectCount(), live);

  const auto reads = host.CallsOf("ReadVariable");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].texts[0], "FIC101.PV");
}

// A value equal to a limit belongs to the band above it.
TEST_F(BarGraph, BandsIncludeTheirLowerLimit) {
  struct Case {
    double v;
    ColorIndex band;
    int columnTop;
  } cases[] = {
      {0.0, 1, 640},  {4.999, 1, 624}, {5.0, 2, 624},   {9.99, 2, 608},  {10.0, 3, 608},
      {89.99, 3, 356}, {90.0, 4, 356}, {94.99, 4, 340}, {95.0, 5, 340}, {100.0, 5, 325},
      {150.0, 5, 325},  // above the range: a full column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    surface.Clear();
    DrawWithValue(c.v);
    const auto rects = Rectangles();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].state.brush.color, Palette(c.band));
    EXPECT_EQ(CRect(rects[0].rect), CRect(314, c.columnTop, 385, 640));
  }
}

TEST_F(BarGraph, ValueAboveEndShowsFullColumnAndTheRealValue) {
  DrawWithValue(150.0);
  const auto texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].text, "150.0");
  EXPECT_EQ(texts[0].at, (POINT{396, 313}));  // TH above the bar top
}

TEST_F(BarGraph, ValueBelowStartDrawsNoColumnAndFramesWithTheSurfacePen) {
  for (double v : {-0.5, -1e9, double(NAN)}) {
    SCOPED_TRACE(v);
    surface.Clear();
    SelectEntryPenAndBrush();
    DrawWithValue(v);
    const auto rects = Rectangles();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(CRect(rects[0].rect), kBar);
    EXPECT_EQ(rects[0].state.penHandle, entryPen.m_hObject);
    EXPECT_EQ(rects[0].state.brushHandle, entryBrush.m_hObject);
    // No value text: only the three scale texts.
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "0.0");
    // The strips still show, framed with the surface's pen.
    EXPECT_EQ(Of(Op::FillRect).size(), 4u);
    for (const RecordedPrimitive& line : Of(Op::LineTo)) EXPECT_EQ(line.state.penHandle, entryPen.m_hObject);
    EXPECT_EQ(dc.State().penHandle, entryPen.m_hObject);
    EXPECT_EQ(dc.State().brushHandle, Stock(WHITE_BRUSH));
  }
}

// A limit at Start gets no strip, one at End does; a disabled limit never does.
TEST_F(BarGraph, StripsNeedTheirFlagAndALimitAboveStartUpToEnd) {
  struct Case {
    double mhh, mh, ml, mll;
    BOOL mhhOn, mhOn, mlOn, mllOn;
    std::vector<CRect> strips;
  } cases[] = {
      {100.0, 90.0, 10.0, 0.0, TRUE, TRUE, TRUE, TRUE,
       {{314, 325, 331, 356}, {314, 325, 331, 325}, {314, 608, 331, 639}}},
      {95.0, 90.0, 10.0, 5.0, FALSE, TRUE, FALSE, TRUE, {{314, 325, 331, 356}, {314, 624, 331, 639}}},
      {150.0, 90.0, 10.0, -5.0, TRUE, FALSE, FALSE, TRUE, {}},
  };
  for (const Case& c : cases) {
    surface.Clear();
    wizard.MHH = c.mhh;
    wizard.MH = c.mh;
    wizard.ML = c.ml;
    wizard.MLL = c.mll;
    wizard.bMhhOn = c.mhhOn;
    wizard.bMhOn = c.mhOn;
    wizard.bMlOn = c.mlOn;
    wizard.bMllOn = c.mllOn;
    DrawWithValue(50.0);
    const auto fills = Of(Op::FillRect);
    ASSERT_EQ(fills.size(), c.strips.size());
    for (size_t i = 0; i < fills.size(); ++i) EXPECT_EQ(CRect(fills[i].rect), c.strips[i]) << i;
  }
}

TEST_F(BarGraph, UnboundPvShowsPvValueAsZeroHeightColumn) {
  wizard.Pv = "";
  wizard.Decimal = 0;
  wizard.DrawBarGraph(&dc, kBar);
  const auto reads = host.CallsOf("ReadVariable");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].texts[0], "");
  const auto rects = Rectangles();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(CRect(rects[0].rect), CRect(314, 640, 385, 640));
  const auto texts = Texts();
  EXPECT_EQ(texts[0].text, "0");
  EXPECT_EQ(texts[0].at, (POINT{396, 628}));
}

TEST_F(BarGraph, PvValueIsShownWhenTheHostHasNoValue) {
  wizard.PvValue = 42;
  wizard.DrawBarGraph(&dc, kBar);  // no value stored for the tag
  EXPECT_EQ(Texts()[0].text, "42.0");
}

TEST_F(BarGraph, EmptyUnitDrawsOnlyTheParentheses) {
  wizard.Unit = "";
  DrawWithValue(50.0);
  EXPECT_EQ(Texts().back().text, "()");
}

// An empty, inverted or non-finite range: no column, no value text and no strips; the frame
// and the three scale texts as usual, and nothing drawn at absurd coordinates.
TEST_F(BarGraph, UnusableRangeDrawsFrameAndScaleOnly) {
  struct Case {
    double start, end, v;
  } cases[] = {{50.0, 50.0, 50.0}, {50.0, 50.0, 80.0}, {100.0, 0.0, 50.0},
               {0.0, double(NAN), 50.0}, {double(-INFINITY), 100.0, 50.0}, {-1e308, 1e308, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.end));
    surface.Clear();
    dc.SelectObject(&entryPen);
    wizard.Start = c.start;
    wizard.End = c.end;
    wizard.MHH = wizard.MH = wizard.ML = wizard.MLL = c.end;
    DrawWithValue(c.v);
    ASSERT_EQ(Ops(), (std::vector<Op>{Op::Rectangle, Op::TextOut, Op::TextOut, Op::TextOut}));
    EXPECT_EQ(CRect(Rectangles()[0].rect), kBar);
    EXPECT_EQ(Rectangles()[0].state.penHandle, entryPen.m_hObject);
  }
}

// Limits out of order still give each value a band (the last test that holds wins); only a
// NaN limit can leave a value in none, and that column shows the normal colour.
TEST_F(BarGraph, LimitsOutOfOrderAndNanLimits) {
  struct Case {
    double mhh, mh, ml, mll, v;
    ColorIndex band;
  } cases[] = {
      {95.0, 90.0, 10.0, 50.0, 30.0, 3},   // below MLL, but ML <= v < MH holds later
      {60.0, 80.0, 10.0, 5.0, 70.0, 5},    // v >= MHH wins over the normal band
      {double(NAN), 90.0, 10.0, 5.0, 92.0, 3},  // no test holds
      {95.0, 90.0, 10.0, double(NAN), 2.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    surface.Clear();
    wizard.MHH = c.mhh;
    wizard.MH = c.mh;
    wizard.ML = c.ml;
    wizard.MLL = c.mll;
    DrawWithValue(c.v);
    EXPECT_EQ(Rectangles()[0].state.brush.color, Palette(c.band));
  }
}

TEST_F(BarGraph, HugeBarRectangleStaysDefined) {
  host.values["FIC101.PV"] = 55.5;
  for (const CRect& bar : {CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), CRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN),
                           CRect(0, INT_MIN, 10, INT_MAX)}) {
    surface.Clear();
    wizard.DrawBarGraph(&dc, bar);
    EXPECT_FALSE(surface.Primitives().empty());
  }
}

}  // namespace
