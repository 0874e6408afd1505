// GDI objects: pens, brushes and fonts behind handles, stock objects, and the class wrappers.
#pragma once

#include "platform/Object.h"

enum class GdiKind { Pen, Brush, Font };

struct PenDesc {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct BrushDesc {
  bool hollow = false;
  COLORREF color = 0;
};

// What a handle points to. Stock objects are never freed.
struct GdiObjectData {
  GdiKind kind;
  int stockId = -1;  // StockObject value, or -1
  PenDesc pen;
  BrushDesc brush;
  LOGFONT font{};
};

// Handles created and not yet deleted (stock objects excluded): lets tests prove nothing leaks.
int GdiLiveObjectCount();
HGDIOBJ GetStockObject(int stockId);  // null for an unknown id
const GdiObjectData* GdiData(HGDIOBJ handle);

class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  ~CGdiObject() override;  // deletes the object it holds, as the class library does
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  BOOL Attach(HGDIOBJ handle);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  BOOL CreateStockObject(int stockId);
  // A wrapper for a handle that nobody wraps; it lives until the handle is deleted.
  static CGdiObject* FromHandle(HGDIOBJ handle);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  static CPen* FromHandle(HGDIOBJ h) { return static_cast<CPen*>(CGdiObject::FromHandle(h)); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  static CBrush* FromHandle(HGDIOBJ h) { return static_cast<CBrush*>(CGdiObject::FromHandle(h)); }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONT* lf);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                  BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, const char* faceName);
  int GetLogFont(LOGFONT* lf) const;
  static CFont* FromHandle(HGDIOBJ h) { return static_cast<CFont*>(CGdiObject::FromHandle(h)); }
};

// A font description with the fields the faceplate's fonts share: default character set,
// stroke output precision and clipping, draft quality, variable pitch. The face is cut to 31
// bytes; the rest of the name stays zero.
LOGFONT MakeLogFont(LONG height, LONG weight, const char* faceAnsi);

// Raw handle calls, for code that works with handles.
HGDIOBJ CreateFontIndirectHandle(const LOGFONT* lf);
BOOL DeleteGdiObject(HGDIOBJ handle);
