// The drawing pass: background, title bar, tag line, bar graph, editor font, the small buttons,
// the alarm-setting panel when open, the measured value and the border, in this order (the
// panel covers the upper bar and the left button). The same picture in the editor and at
// runtime; only bPanelOpen, the editors and the tag values differ.
#include "core/IndicationWizard.h"
#include "core/Layout.h"
#include "core/Numeric.h"
#include "core/ValueFormat.h"
#include "platform/DC.h"
#include "platform/Wnd.h"
#include "res/ResourceIds.h"

namespace {

int HeightOf(const CRect& r) { return WrapSub(r.bottom, r.top); }

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

int CIndicationWizard::Draw(CDC* dc) {
  if (dc) DrawFaceplate(dc, CRect(Rect));
  return 1;
}

void CIndicationWizard::DrawFaceplate(CDC* dc, CRect rect) {
  const FaceplateLayout f = ComputeFaceplateLayout(rect);

  // 1. Background, without an outline.
  {
    CBrush background;
    background.CreateSolidBrush(Host->GetPaletteColor(PanelColor));
    CBrush* previousBrush = dc->SelectObject(&background);
    dc->FillRect(&rect, &background);
    dc->SelectObject(previousBrush);
    background.DeleteObject();
  }

  // 2. Title bar, framed with the pen the surface came with.
  FillAndFrameRect(dc, TitleBkColor, f.TitleRect);
  FitFontHeight(f.TitleRect, TitleFont);
  DrawTextCentered(dc, TitleColor, f.TitleRect, Title, TitleFont);

  // 3. Tag line, no fill.
  FitFontHeight(f.DevNumRect, devNumFont);
  DrawTextCentered(dc, DevNumColor, f.DevNumRect, DevNum, devNumFont);

  // 4. Bar graph; from here on frames use what it leaves selected.
  DrawBarGraph(dc, f.BarRect);

  // 5. The editors' font follows the faceplate's size.
  EditorFont.DeleteObject();
  EditorLogFont.lfHeight = TruncToInt(f.D * 0.5);
  EditorFont.Attach(CreateFontIndirectHandle(&EditorLogFont));
  for (int row = 0; row < LimitRowCount; ++row)
    if (CWnd* editor = EditorWindow(row))
      editor->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(EditorFont.m_hObject), TRUE);

  // 6. The small buttons of a closed panel.
  if (!bPanelOpen) {
    DrawButtonGlyph(dc, f.LeftButtonRect, GlyphOpenPanel);
    if (bTrendOn) DrawButtonGlyph(dc, f.RightButtonRect, GlyphTrend);
  }

  // 7.
  const CString format = BuildValueFormat(Decimal);

  // 8. The alarm-setting panel.
  if (bPanelOpen) {
    FillAndFrameRect(dc, 200, f.PanelRect);

    ButtonFont.lfHeight = WrapMulDiv(HeightOf(f.PanelTitleRect), 9, 10);
    DrawTextCentered(dc, ButtonColor, f.PanelTitleRect, LoadText(IDS_PANEL_TITLE), ButtonFont);

    ButtonFont.lfHeight = WrapMulDiv(HeightOf(f.LimitLabelRect[RowMHH]), 9, 10);
    const double limits[LimitRowCount] = {MHH, MH, ML, MLL};
    for (int row = 0; row < LimitRowCount; ++row) {
      DrawTextAt(dc, ButtonColor, f.LimitLabelRect[row], LoadText(IDS_ROW_MHH + row), ButtonFont,
                 TA_LEFT | TA_TOP);
      FillAndFrameRect(dc, ButtonBkColor, f.LimitBoxRect[row]);
      DrawTextCentered(dc, ButtonColor, f.LimitBoxRect[row], FormatValue(format, limits[row]), ButtonFont);
    }

    FillAndFrameRect(dc, ButtonBkColor, f.OkRect);
    DrawTextCentered(dc, ButtonColor, f.OkRect, LoadText(IDS_OK), ButtonFont);
    FillAndFrameRect(dc, ButtonBkColor, f.CancelRect);
    DrawTextCentered(dc, ButtonColor, f.CancelRect, LoadText(IDS_CANCEL), ButtonFont);

    DrawButtonGlyph(dc, f.RightButtonRect, GlyphClosePanel);
  } else {
    // While the panel is open the editors keep their visibility; the runtime shows them.
    for (int row = 0; row < LimitRowCount; ++row)
      if (CWnd* editor = EditorWindow(row)) editor->ShowWindow(SW_HIDE);
  }

  // 9. Measured value: label, then the box, in the FAIL colour when that is shown and set.
  ButtonFont.lfHeight = HeightOf(f.PvLabelRect);
  DrawTextCentered(dc, ButtonColor, f.PvLabelRect, LoadText(IDS_PV_LABEL), ButtonFont);
  ButtonFont.lfHeight = HeightOf(f.PvBoxRect);
  const ColorIndex boxFill = (bFailOn && FailValue == 1) ? ColorIndex(0) : ButtonBkColor;
  FillAndFrameRect(dc, boxFill, f.PvBoxRect);
  double value = double(PvValue);
  Host->ReadVariable(Pv, &value);
  DrawTextCentered(dc, ButtonColor, f.PvBoxRect, FormatValue(format, value), ButtonFont);

  // 10.
  DrawBorder(dc, rect);
}
