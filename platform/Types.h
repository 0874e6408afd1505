// Fixed-width Windows types, structures and message numbers the module is written against.
// Linux `long` is 64-bit, so LONG is spelled out as int32_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using COLORREF = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HANDLE = void*;
using HGDIOBJ = void*;
using HINSTANCE = void*;
using HWND = void*;

#ifndef TRUE
// Only TRUE is tested, so a header that defines it earlier must define FALSE too.
#define TRUE 1
#define FALSE 0
#endif

// Red is in the lowest byte: RGB(1, 2, 3) is 0x00030201. BitmapResource pixels have red and blue
// the other way round, so they cannot be used as a COLORREF unconverted. Each part is cut to 8
// bits: 256 becomes 0 and -1 becomes 255.
constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
// Bits above the low 32 are ignored. The result is unsigned, so a signed coordinate has to be cast
// to int16_t to get -1 back from 0xFFFF.
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// Going through uint16_t stops a negative lo from spilling into the high half: MAKELPARAM(-1, 2)
// is 0x0002FFFF. The halves are joined unsigned, so a 64-bit LPARAM is not sign-extended when hi
// is negative.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Point inside when left <= x < right and top <= y < bottom.
inline BOOL PtInRect(const RECT* r, POINT p) {
  // With left 0 and right 10, x = 9 is inside and x = 10 is not, so rectangles that share an edge
  // never both contain a point. An empty rectangle contains none.
  return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

// Adds constructors but no data to POINT, so copying one into a plain POINT loses nothing.
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(LONG px, LONG py) : POINT{px, py} {}
  CPoint(POINT p) : POINT(p) {}
};

inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Also adds no data to its base. Edges are stored as given and never swapped into order, so Width
// and Height can be negative.
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  // One collapsed or reversed axis is enough: (5, 0, 5, 10) is empty although its height is 10.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  // The :: is needed because the member's name hides the free function.
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  void SetRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
  // These conversions let a CRect be passed without & where a RECT pointer is expected.
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }
};

constexpr int LF_FACESIZE = 32;

// The 60-byte ANSI font description, in the Windows field order.
struct LOGFONT {
  // In the Windows convention a positive height is that of the cell, a negative one that of the
  // characters without internal leading, and zero asks for a default.
  LONG lfHeight;
  LONG lfWidth;
  // Both angles are in tenths of a degree, so 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];  // may fill all 32 bytes without a terminating zero
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT must be exactly 60 bytes");

// The face name's bytes: up to its terminating zero, or all 32 when it has none.
inline std::string_view FaceName(const LOGFONT& lf) {
  // The search stops at 32 bytes, where strlen could run past an unterminated name. The returned
  // view points into lf and must not outlive it.
  const void* zero = std::memchr(lf.lfFaceName, 0, LF_FACESIZE);
  return std::string_view(lf.lfFaceName,
                          zero ? size_t(static_cast<const char*>(zero) - lf.lfFaceName) : LF_FACESIZE);
}
// The size check alone would miss reordered fields. Five LONGs take bytes 0 to 19, eight BYTEs end
// at 28, and the 32 name bytes end at 60.
static_assert(offsetof(LOGFONT, lfItalic) == 20 && offsetof(LOGFONT, lfFaceName) == 28);
using LOGFONTA = LOGFONT;

// Holds the first eight fields of the Windows structure, so its size differs from the full one.
struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};

// Font weights and families.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;
constexpr int FF_SWISS = 0x20;

// Pens, brushes, stock objects.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
enum StockObject {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  // Shares the value of NULL_BRUSH, so a switch cannot have a case for both.
  HOLLOW_BRUSH = NULL_BRUSH,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  // The numbers have gaps, from 8 to 13 and from 13 to 17, so they do not suit a dense array
  // index.
  SYSTEM_FONT = 13,
  DEFAULT_GUI_FONT = 17,
};

// Text alignment (TextOut) and DrawText flags.
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
// 6 includes the TA_RIGHT bit, so mask and compare, as in (align & TA_CENTER) == TA_CENTER, before
// testing for TA_RIGHT. TA_BASELINE contains TA_BOTTOM in the same way, 24 being 16 + 8.
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT DT_TOP = 0;
// A zero flag cannot be found with &; left means that neither DT_CENTER nor DT_RIGHT is set.
constexpr UINT DT_LEFT = 0;
constexpr UINT DT_CENTER = 1;
constexpr UINT DT_RIGHT = 2;
// In Windows, vertical centring and DT_BOTTOM take effect only together with DT_SINGLELINE.
constexpr UINT DT_VCENTER = 4;
constexpr UINT DT_BOTTOM = 8;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Device capabilities.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Window messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
// Marks the inclusive start of the mouse range and equals WM_MOUSEMOVE, so a range test up to
// WM_MOUSELAST covers moves as well as buttons.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELAST = 0x0209;
constexpr UINT WM_USER = 0x0400;
// Reflected notifications arrive at the child as WM_REFLECT_BASE + message.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

// Control notifications.
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT EN_UPDATE = 0x0400;
constexpr UINT BN_CLICKED = 0;
// Notification codes are unique only within one kind of control, so the sender must be known
// before a code is read.
constexpr UINT CBN_SELCHANGE = 1;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Has the same value as WS_GROUP but belongs in the extended style; in the normal style it would
// start a group.
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
// Button kinds are numbers in the low four bits, not separate flags: BS_GROUPBOX (7) contains all
// bits of BS_AUTOCHECKBOX (3). Mask with 0x0F and compare.
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD SS_LEFT = 0x0000;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;

// Message box.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNO = 0x0004;
// The icon uses the second hex digit and the buttons the first, so one of each can be combined:
// with MB_OKCANCEL the value is 0x31.
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
// Both results are nonzero, which leaves 0 free for CPropertySheetRunner to mean no result yet.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Font dialog flags.
constexpr DWORD CF_SCREENFONTS = 0x00000001;
// Asks the font dialog to start from the font in the caller's LOGFONT.
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
