// The PV bar: a column in the colour of the value's alarm band, its frame, the scale texts to
// the left, the value beside the column top, and a strip for each enabled limit.
//
// What the pass leaves selected is part of its contract: after a drawn column the black stock
// pen stays selected, and the white stock brush in every case; everything the faceplate frames
// afterwards is drawn with them.
#include <cmath>

#include "core/IndicationWizard.h"
#include "core/Numeric.h"
#include "core/ValueFormat.h"
#include "platform/DC.h"

namespace {

// A range the column and the strip levels can be computed over. An empty, inverted or
// non-finite range gives no column, no value text and no strips; frame and scale still show.
bool UsableRange(double start, double end) { return end > start && std::isfinite(end - start); }

}  // namespace

void CIndicationWizard::DrawBarGraph(CDC* dc, CRect bar) {
  const int l = bar.left, t = bar.top, r = bar.right, b = bar.bottom;
  const int BW = WrapSub(r, l), BH = WrapSub(b, t);

  double v = double(PvValue);
  Host->ReadVariable(Pv, &v);
  const CString format = BuildValueFormat(Decimal);

  CFont scaleFont;
  scaleFont.CreateFont(TruncToInt(BW * 0.6), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                       FF_SWISS, "Arial");
  CFont* previousFont = dc->SelectObject(&scaleFont);
  TEXTMETRIC tm{};
  dc->GetTextMetrics(&tm);
  const int TH = tm.tmHeight;
  COLORREF previousColor = dc->SetTextColor(COLORREF(0));

  const bool rangeUsable = UsableRange(Start, End);

  // The column; a NaN value compares false and counts as below the range.
  if (v >= Start && rangeUsable) {
    dc->SelectStockObject(NULL_PEN);
    double f = (v - Start) / (End - Start);
    if (v > End) f = 1.0;

    // Each band test that holds replaces the earlier ones. With numeric limits one always
    // holds; a NaN limit can leave none, and the column then shows the normal colour.
    ColorIndex band = NormalBkColor;
    if (v < MLL) band = MLLBkColor;
    if (MLL <= v && v < ML) band = MLBkColor;
    if (ML <= v && v < MH) band = NormalBkColor;
    if (MH <= v && v < MHH) band = MHBkColor;
    if (v >= MHH) band = MHHBkColor;

    CBrush columnBrush;
    columnBrush.CreateSolidBrush(Host->GetPaletteColor(band));
    dc->SelectObject(&columnBrush);  // replaced below; the previous brush is not kept
    const CRect column(l, TruncToInt(b - BH * f), r, b);
    dc->Rectangle(column.left, column.top, column.right, column.bottom);

    dc->SelectStockObject(BLACK_PEN);
    dc->SelectStockObject(NULL_BRUSH);
    const int textX = WrapAdd(column.right, WrapSub(column.right, column.left) / 6);
    const int textY = WrapSub(column.top, TH);
    dc->TextOut(textX, textY, FormatValue(format, v));
    columnBrush.DeleteObject();
  }

  dc->Rectangle(l, t, r, b);
  dc->SelectStockObject(WHITE_BRUSH);

  UINT previousAlign = dc->SetTextAlign(TA_RIGHT);
  const int x0 = WrapSub(l, BW / 6);
  dc->TextOut(x0, WrapSub(b, TH), FormatValue(format, Start));

  if (rangeUsable) {
    const int stripRight = WrapAdd(l, BW / 4);
    auto level = [&](double x) { return TruncToInt(b - ((x - Start) / (End - Start)) * BH); };
    auto shown = [&](BOOL on, double x) { return on && Start < x && x <= End; };
    if (shown(bMhOn, MH)) FillAndFrameRect(dc, MHBkColor, CRect(l, t, stripRight, level(MH)));
    if (shown(bMhhOn, MHH)) FillAndFrameRect(dc, MHHBkColor, CRect(l, t, stripRight, level(MHH)));
    if (shown(bMlOn, ML)) FillAndFrameRect(dc, MLBkColor, CRect(l, level(ML), stripRight, WrapSub(b, 1)));
    if (shown(bMllOn, MLL))
      FillAndFrameRect(dc, MLLBkColor, CRect(l, level(MLL), stripRight, WrapSub(b, 1)));
  }

  dc->TextOut(x0, WrapSub(t, TH), FormatValue(format, End));
  dc->TextOut(x0, WrapSub(t, Wrap32(int64_t(2) * TH)), CString("(") + Unit + ")");

  dc->SetTextAlign(previousAlign);
  dc->SelectObject(previousFont);
  dc->SetTextColor(previousColor);
  scaleFont.DeleteObject();
}
