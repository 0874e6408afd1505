// The few primitives a device context hands to whatever it draws on. Each call carries the
// device-context state it is drawn with; coordinates are device pixels.
#pragma once

#include "platform/Gdi.h"

struct DrawState {
  HGDIOBJ penHandle = nullptr;    // identity of the selected pen (stock or created)
  PenDesc pen;
  HGDIOBJ brushHandle = nullptr;
  BrushDesc brush;
  HGDIOBJ fontHandle = nullptr;
  LOGFONT font{};
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // Fills left..right-1 by top..bottom-1 with the brush.
  virtual void FillRect(const RECT& r, const BrushDesc& brush, const DrawState& s) = 0;
  // Frame with the pen, inside filled with the brush.
  virtual void Rectangle(const RECT& r, const DrawState& s) = 0;
  // Moves the current position; draws nothing.
  virtual void MoveTo(POINT to, const DrawState& s) = 0;
  // Line with the pen from the current position, last pixel left out.
  virtual void LineTo(POINT from, POINT to, const DrawState& s) = 0;
  // Filled with the brush (alternate rule), outlined with the pen.
  virtual void Polygon(const POINT* pts, int count, const DrawState& s) = 0;
  // Text in the ANSI code page at a reference point placed by s.textAlign.
  virtual void TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) = 0;
  // Text formatted in a rectangle (DT_* flags).
  virtual void DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                        const DrawState& s) = 0;
  virtual void GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) = 0;
  virtual SIZE GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) = 0;
};
