/*
 * Keeps the selected pen, brush and font, the colours and the modes in state_, and passes that
 * state to the current surface with each drawing call. Selection goes through SelectHandle, which
 * the typed SelectObject overloads wrap. Without a surface the drawing calls skip the output, but
 * MoveTo and LineTo still track the position. Text is measured on attrib_ when it is set,
 * otherwise on surface_.
 */
#include "platform/DC.h"

#include <cstring>

#include "platform/Module.h"

CDC::CDC() { Reset(); }

CDC::CDC(Surface* surface) : surface_(surface) { Reset(); }

CDC::~CDC() = default;

// A fresh context holds the black pen, the white brush and the system font.
void CDC::Reset() {
  // The clear must come first: SelectHandle writes into state_, so clearing afterwards would drop
  // the three stock selections.
  state_ = DrawState{};
  SelectHandle(GetStockObject(BLACK_PEN));
  SelectHandle(GetStockObject(WHITE_BRUSH));
  SelectHandle(GetStockObject(SYSTEM_FONT));
  pos_ = {0, 0};
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  created_ = true;
  // attrib_ is left as it was, so text can still be measured here if an attribute surface is set.
  surface_ = nullptr;
  Reset();
  return TRUE;
}

BOOL CDC::DeleteDC() {
  // Succeeds only for a context marked by CreateCompatibleDC, and only once until it is created
  // again.
  if (!created_) return FALSE;
  created_ = false;
  return TRUE;
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX: return AfxGetScreenDpiX();
    case LOGPIXELSY: return AfxGetScreenDpiY();
    default: return 0;
  }
}

HGDIOBJ CDC::SelectHandle(HGDIOBJ handle) {
  // An unknown handle changes nothing and returns null. Otherwise the object's kind picks the
  // slot, so selecting a brush returns the old brush and leaves pen and font alone. Handle and
  // description are stored together because text measuring reads the description while the getters
  // return the handle.
  const GdiObjectData* d = GdiData(handle);
  if (!d) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (d->kind) {
    case GdiKind::Pen:
      previous = state_.penHandle;
      state_.penHandle = handle;
      state_.pen = d->pen;
      break;
    case GdiKind::Brush:
      previous = state_.brushHandle;
      state_.brushHandle = handle;
      state_.brush = d->brush;
      break;
    case GdiKind::Font:
      previous = state_.fontHandle;
      state_.fontHandle = handle;
      state_.font = d->font;
      break;
  }
  return previous;
}

CPen* CDC::SelectObject(CPen* pen) {
  return pen ? CPen::FromHandle(SelectHandle(pen->m_hObject)) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return brush ? CBrush::FromHandle(SelectHandle(brush->m_hObject)) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) {
  return font ? CFont::FromHandle(SelectHandle(font->m_hObject)) : nullptr;
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return object ? CGdiObject::FromHandle(SelectHandle(object->m_hObject)) : nullptr;
}
CGdiObject* CDC::SelectStockObject(int stockId) {
  return CGdiObject::FromHandle(SelectHandle(GetStockObject(stockId)));
}

COLORREF CDC::SetTextColor(COLORREF color) {
  COLORREF old = state_.textColor;
  state_.textColor = color;
  return old;
}
COLORREF CDC::SetBkColor(COLORREF color) {
  COLORREF old = state_.bkColor;
  state_.bkColor = color;
  return old;
}
int CDC::SetBkMode(int mode) {
  int old = state_.bkMode;
  state_.bkMode = mode;
  return old;
}
UINT CDC::SetTextAlign(UINT align) {
  UINT old = state_.textAlign;
  state_.textAlign = align;
  return old;
}

CPoint CDC::MoveTo(int x, int y) {
  CPoint old(pos_);
  pos_ = {x, y};
  if (surface_) surface_->MoveTo(pos_, state_);
  return old;
}

BOOL CDC::LineTo(int x, int y) {
  // The start is saved before pos_ moves on. After MoveTo(10, 10), LineTo(50, 10) and LineTo(50,
  // 40), the last line runs from (50, 10) to (50, 40).
  POINT from = pos_;
  pos_ = {x, y};
  if (surface_) surface_->LineTo(from, pos_, state_);
  return TRUE;
}

void CDC::FillRect(const RECT* r, CBrush* brush) {
  if (!r || !brush) return;
  const GdiObjectData* d = GdiData(brush->m_hObject);
  // The brush passed in is used, not the selected one; a handle of another kind draws nothing.
  if (!d || d->kind != GdiKind::Brush) return;
  if (surface_) surface_->FillRect(*r, d->brush, state_);
}

void CDC::FillSolidRect(const RECT* r, COLORREF color) {
  if (r && surface_) surface_->FillRect(*r, BrushDesc{false, color}, state_);
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  if (surface_) surface_->Rectangle(RECT{l, t, r, b}, state_);
  return TRUE;
}

BOOL CDC::Polygon(const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  if (surface_) surface_->Polygon(pts, count, state_);
  return TRUE;
}

BOOL CDC::TextOut(int x, int y, const char* textAnsi, int length) {
  if (!textAnsi || length < 0) return FALSE;
  if (surface_) surface_->TextOut(x, y, textAnsi, length, state_);
  return TRUE;
}

int CDC::DrawText(const CString& textAnsi, RECT* r, UINT format) {
  if (!r) return 0;
  if (surface_) surface_->DrawText(textAnsi.GetString(), textAnsi.GetLength(), *r, format, state_);
  // GetTextMetrics zeroes tm when there is no surface to ask, so the result is then 0.
  TEXTMETRIC tm{};
  GetTextMetrics(&tm);
  return tm.tmHeight;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  if (!tm) return FALSE;
  Surface* s = attrib_ ? attrib_ : surface_;
  if (!s) {
    *tm = TEXTMETRIC{};
    return FALSE;
  }
  s->GetTextMetrics(state_.font, tm);
  return TRUE;
}

SIZE CDC::GetTextExtent(const CString& textAnsi) const {
  Surface* s = attrib_ ? attrib_ : surface_;
  if (!s) return SIZE{0, 0};
  return s->GetTextExtent(state_.font, textAnsi.GetString(), textAnsi.GetLength());
}
