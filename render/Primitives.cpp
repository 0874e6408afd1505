// The small drawing operations the faceplate and the bar graph are built from. Each selects
// what it needs and puts back what it selected; only the current position and the pixels
// drawn remain. Every colour is a palette index the host turns into RGB on each use.
#include "core/IndicationWizard.h"
#include "core/Numeric.h"
#include "platform/DC.h"

// --- text --------------------------------------------------------------------------------

void CIndicationWizard::DrawTextAt(CDC* dc, ColorIndex color, CRect rect, CString text, LOGFONT font,
                                   UINT align) {
  CFont textFont;
  textFont.CreateFontIndirect(&font);
  CFont* previousFont = dc->SelectObject(&textFont);
  UINT previousAlign = dc->SetTextAlign(align);
  COLORREF previousColor = dc->SetTextColor(Host->GetPaletteColor(color));

  // Horizontal middle, a quarter of the height below the top.
  const int x = WrapAdd(rect.left, rect.right) / 2;
  const int y = WrapAdd(rect.top, WrapSub(rect.bottom, rect.top) / 4);
  dc->TextOut(x, y, text);

  dc->SetTextAlign(previousAlign);
  dc->SelectObject(previousFont);
  dc->SetTextColor(previousColor);
  textFont.DeleteObject();
}

void CIndicationWizard::DrawTextCentered(CDC* dc, ColorIndex color, CRect rect, CString text,
                                         LOGFONT font) {
  CFont textFont;
  textFont.CreateFontIndirect(&font);
  CFont* previousFont = dc->SelectObject(&textFont);
  COLORREF previousColor = dc->SetTextColor(Host->GetPaletteColor(color));

  dc->DrawText(text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  dc->SelectObject(previousFont);
  dc->SetTextColor(previousColor);
  textFont.DeleteObject();
}

void CIndicationWizard::FitFontHeight(CRect rect, LOGFONT& font) {
  font.lfHeight = WrapMulDiv(WrapSub(rect.bottom, rect.top), 6, 8);
  font.lfWeight = FW_DONTCARE;
}

// --- rectangles ----------------------------------------------------------------------------

// The frame runs on the right and bottom coordinates themselves, one pixel outside the fill,
// and is drawn with whatever pen the surface holds.
void CIndicationWizard::FillAndFrameRect(CDC* dc, ColorIndex fill, CRect rect) {
  CBrush brush;
  brush.CreateSolidBrush(Host->GetPaletteColor(fill));
  CBrush* previousBrush = dc->SelectObject(&brush);
  dc->FillRect(&rect, &brush);
  dc->SelectObject(previousBrush);
  brush.DeleteObject();

  dc->MoveTo(rect.left, rect.top);
  dc->LineTo(rect.right, rect.top);
  dc->LineTo(rect.right, rect.bottom);
  dc->LineTo(rect.left, rect.bottom);
  dc->LineTo(rect.left, rect.top);
}

void CIndicationWizard::DrawBorder(CDC* dc, CRect rect) {
  CPen pen;
  pen.CreatePen(PS_SOLID, 1, COLORREF(7));  // near black
  CPen* previousPen = dc->SelectObject(&pen);
  CGdiObject* previousBrush = dc->SelectStockObject(NULL_BRUSH);
  dc->Rectangle(rect.left, rect.top, rect.right, rect.bottom);
  dc->SelectObject(previousBrush);
  dc->SelectObject(previousPen);
  pen.DeleteObject();
}

// --- button glyphs -------------------------------------------------------------------------

void CIndicationWizard::DrawButtonGlyph(CDC* dc, CRect rect, int kind) {
  const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const int w = WrapSub(r, l), h = WrapSub(b, t);
  // Offsets into the rectangle: l + (n * w) / d and t + (n * h) / d.
  auto X = [&](int n, int d) { return WrapAdd(l, WrapMulDiv(w, n, d)); };
  auto Y = [&](int n, int d) { return WrapAdd(t, WrapMulDiv(h, n, d)); };

  if (kind == GlyphOpenPanel || kind == GlyphClosePanel) {
    // A page with its top right corner folded; the cut is w / 4 deep both ways.
    const int foldX = X(3, 4), foldY = WrapAdd(t, w / 4);
    const POINT page[6] = {{l, t}, {foldX, t}, {foldX, foldY}, {r, foldY}, {r, b}, {l, b}};
    dc->Polygon(page, 6);
    dc->MoveTo(foldX, t);
    dc->LineTo(r, foldY);

    CGdiObject* previousBrush = dc->SelectStockObject(BLACK_BRUSH);
    if (kind == GlyphOpenPanel) {
      const POINT down[3] = {{X(1, 4), Y(1, 2)}, {X(3, 4), Y(1, 2)}, {X(1, 2), Y(3, 4)}};
      dc->Polygon(down, 3);
    } else {
      const POINT up[3] = {{X(3, 4), Y(2, 3)}, {X(1, 4), Y(2, 3)}, {X(1, 2), Y(1, 3)}};
      dc->Polygon(up, 3);
    }
    dc->SelectObject(previousBrush);
    return;
  }

  if (kind == GlyphTrend) {
    CGdiObject* previousPen = dc->SelectStockObject(NULL_PEN);
    CBrush grey;
    grey.CreateSolidBrush(RGB(192, 192, 192));
    CBrush* previousBrush = dc->SelectObject(&grey);
    dc->Rectangle(l, t, r, b);
    dc->SelectObject(previousBrush);
    dc->SelectObject(previousPen);

    const int axisX = X(1, 6), axisY = WrapSub(b, h / 4);
    dc->MoveTo(axisX, Y(1, 6));
    dc->LineTo(axisX, axisY);
    dc->LineTo(WrapSub(r, w / 6), axisY);

    dc->MoveTo(X(1, 6), Y(1, 2));
    dc->LineTo(X(1, 3), Y(1, 3));
    dc->LineTo(X(1, 2), Y(1, 2));
    dc->LineTo(X(2, 3), Y(1, 6));
    dc->LineTo(X(5, 6), Y(1, 3));
    grey.DeleteObject();
  }
  // Any other kind draws nothing.
}
