// Device context: owns the drawing state and funnels every drawing call into a Surface.
#pragma once

#include "platform/CString.h"
#include "platform/Surface.h"

// The surfaces are borrowed raw pointers that the class never deletes, so they must outlive their
// use here.
class CDC : public CObject {
 public:
  CDC();
  explicit CDC(Surface* surface);
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory context like the screen's: no surface, the screen's resolution.
  BOOL CreateCompatibleDC(CDC* reference);
  BOOL DeleteDC();
  int GetDeviceCaps(int index) const;

  // Only the output changes: selections, colours and the current position carry over, and the new
  // surface is not told the position until the next MoveTo or LineTo.
  void SetSurface(Surface* surface) { surface_ = surface; }
  Surface* GetSurface() const { return surface_; }
  // Text metrics come from the attribute surface; by default the output surface.
  void SetAttribSurface(Surface* surface) { attrib_ = surface; }

  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CGdiObject* SelectObject(CGdiObject* object);
  CGdiObject* SelectStockObject(int stockId);
  HGDIOBJ SelectHandle(HGDIOBJ handle);  // returns the previous handle of that kind
  CPen* GetCurrentPen() const { return CPen::FromHandle(state_.penHandle); }
  CBrush* GetCurrentBrush() const { return CBrush::FromHandle(state_.brushHandle); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(state_.fontHandle); }

  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return state_.textColor; }
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return state_.bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return state_.bkMode; }
  UINT SetTextAlign(UINT align);
  UINT GetTextAlign() const { return state_.textAlign; }

  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  CPoint GetCurrentPosition() const { return CPoint(pos_); }

  void FillRect(const RECT* r, CBrush* brush);
  void FillSolidRect(const RECT* r, COLORREF color);
  BOOL Rectangle(int l, int t, int r, int b);
  // Reads r unchecked, so it must not be null, unlike in FillRect, which ignores a null rectangle.
  BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL Polygon(const POINT* pts, int count);
  BOOL TextOut(int x, int y, const char* textAnsi, int length);
  BOOL TextOut(int x, int y, const CString& textAnsi) {
    return TextOut(x, y, textAnsi.GetString(), textAnsi.GetLength());
  }
  int DrawText(const CString& textAnsi, RECT* r, UINT format);
  BOOL GetTextMetrics(TEXTMETRIC* tm) const;
  SIZE GetTextExtent(const CString& textAnsi) const;

  // A reference to the live state: later selections and colour changes show through it.
  const DrawState& State() const { return state_; }

 private:
  void Reset();
  Surface* surface_ = nullptr;
  Surface* attrib_ = nullptr;
  // Holds each selected handle beside its description; change them through SelectHandle so that
  // the two stay in step.
  DrawState state_;
  POINT pos_{0, 0};
  // Set by CreateCompatibleDC and cleared by DeleteDC, which refuses when it is false.
  bool created_ = false;
};

// Restores the selection it changed when it goes out of scope.
class CScopedSelect {
 public:
  // The object must not be null. Its kind decides what is saved, so a pen and a brush need one
  // scope each; nested scopes are undone in reverse order.
  CScopedSelect(CDC& dc, CGdiObject* object) : dc_(dc), previous_(dc.SelectHandle(object->m_hObject)) {}
  ~CScopedSelect() { dc_.SelectHandle(previous_); }
  CScopedSelect(const CScopedSelect&) = delete;
  CScopedSelect& operator=(const CScopedSelect&) = delete;

 private:
  // Held by reference, so the context must outlive the scope.
  CDC& dc_;
  HGDIOBJ previous_;
};
