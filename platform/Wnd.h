// Windows: a tree of windows behind handles, with the class library's CWnd in front of them.
//
// A window (its handle) holds the state the window system keeps: class, styles, id, text,
// font, rectangle relative to its parent, children in creation order, and what was drawn on
// it. A CWnd is attached to at most one window and routes its messages through message maps;
// a window nobody attached gets a wrapper from FromHandle. Everything runs on one thread.
//
// Message flow: SendMessage calls WindowProc, which looks the message up in the message map
// chain and otherwise calls DefWindowProc, the procedure of the window's class ("EDIT",
// "BUTTON", "COMBOBOX", "STATIC", or any other name for a plain window). A control tells its
// parent about a change with WM_COMMAND (wParam = MAKEWPARAM(id, code), lParam = its handle);
// the parent's OnCommand first offers the notification back to the control (reflection,
// ON_CONTROL_REFLECT), and only when the control does not take it runs its own entries.
#pragma once

#include <memory>

#include "platform/CString.h"
#include "platform/DC.h"
#include "platform/Gdi.h"
#include "platform/Object.h"
#include "platform/RecordingSurface.h"

class CWnd;

constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return WPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}

// A queued input message, as handed to PreTranslateMessage.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// Owner-draw.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  CDC* pDC;      // draws on the item's own window, in its client coordinates
  RECT rcItem;   // the item's client rectangle
  uintptr_t itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// Virtual keys the input helpers send.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;

// --- message maps ----------------------------------------------------------------------------

#define afx_msg

// Calls one handler with the message's arguments unpacked; made by the entry macros.
using AFX_PMSG_THUNK = LRESULT (*)(CWnd* self, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message, WM_COMMAND for notifications, WM_REFLECT_BASE + ... reflected
  UINT nCode;     // notification code (WM_COMMAND and reflected WM_COMMAND)
  UINT nID;       // first control id (WM_COMMAND)
  UINT nLastID;   // last control id (WM_COMMAND)
  AFX_PMSG_THUNK pfn;  // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root of the chain
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                  \
 public:

// The entries are lambdas inside the class's own static function, so they reach protected
// handlers; each names the handler through a member pointer of the exact handler type, which
// is what makes a wrong signature fail to compile.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }     \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                     \
    using ThisClass = theClass;                                                         \
    using TheBaseClass = baseClass;                                                     \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                             \
  {0, 0, 0, 0, nullptr}                                                               \
  }                                                                                   \
  ;                                                                                   \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
  return &messageMap;                                                                 \
  }

#define AFX_MSG_THUNK_(type, member, call)                           \
  [](CWnd* self_, WPARAM wParam_, LPARAM lParam_) -> LRESULT {       \
    (void)wParam_;                                                   \
    (void)lParam_;                                                   \
    using Handler_ = type;                                           \
    Handler_ pfn_ = &ThisClass::member;                              \
    (static_cast<ThisClass*>(self_)->*pfn_) call;                    \
    return 0;                                                        \
  }

#define ON_WM_KILLFOCUS()                                                              \
  {WM_KILLFOCUS, 0, 0, 0,                                                              \
   AFX_MSG_THUNK_(void (ThisClass::*)(CWnd*), OnKillFocus,                             \
                  (CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))},

#define ON_WM_SETFOCUS()                                                               \
  {WM_SETFOCUS, 0, 0, 0,                                                               \
   AFX_MSG_THUNK_(void (ThisClass::*)(CWnd*), OnSetFocus,                              \
                  (CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))},

// OnChar(character, repeat count, flags); the repeat count is the low word of lParam.
#define ON_WM_CHAR()                                                                   \
  {WM_CHAR, 0, 0, 0,                                                                   \
   AFX_MSG_THUNK_(void (ThisClass::*)(UINT, UINT, UINT), OnChar,                       \
                  (UINT(wParam_), UINT(LOWORD(uintptr_t(lParam_))),                    \
                   UINT(HIWORD(uintptr_t(lParam_)))))},

#define ON_WM_DRAWITEM()                                                               \
  {WM_DRAWITEM, 0, 0, 0,                                                               \
   AFX_MSG_THUNK_(void (ThisClass::*)(int, DRAWITEMSTRUCT*), OnDrawItem,               \
                  (int(wParam_), reinterpret_cast<DRAWITEMSTRUCT*>(lParam_)))},

#define ON_WM_PAINT() \
  {WM_PAINT, 0, 0, 0, AFX_MSG_THUNK_(void (ThisClass::*)(), OnPaint, ())},

#define ON_WM_DESTROY() \
  {WM_DESTROY, 0, 0, 0, AFX_MSG_THUNK_(void (ThisClass::*)(), OnDestroy, ())},

// OnLButtonDown(key flags, point in client coordinates).
#define ON_WM_LBUTTONDOWN()                                                            \
  {WM_LBUTTONDOWN, 0, 0, 0,                                                            \
   AFX_MSG_THUNK_(void (ThisClass::*)(UINT, CPoint), OnLButtonDown,                    \
                  (UINT(wParam_), CPoint(int16_t(LOWORD(uintptr_t(lParam_))),          \
                                         int16_t(HIWORD(uintptr_t(lParam_))))))},

#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND, UINT(code), UINT(id), UINT(id), AFX_MSG_THUNK_(void (ThisClass::*)(), memberFxn, ())},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)

// A notification the parent sent back to the control that raised it.
#define ON_CONTROL_REFLECT(code, memberFxn)                      \
  {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0,               \
   AFX_MSG_THUNK_(void (ThisClass::*)(), memberFxn, ())},

// --- windows ---------------------------------------------------------------------------------

class CWnd : public CObject {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd();
  ~CWnd() override;  // destroys the window it is attached to
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // --- creation and destruction ---
  // FALSE, and no window, when this object already has one or when a WS_CHILD window gets no
  // parent window. Any class name other than the control classes makes a plain window.
  virtual BOOL Create(const char* className, const char* windowName, DWORD style,
                      const RECT& rect, CWnd* parent, UINT id);
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                const RECT& rect, CWnd* parent, UINT id);
  // Sends WM_DESTROY, destroys the children, drops the focus if it was inside, detaches.
  virtual BOOL DestroyWindow();
  // Called after the window is gone; the object may delete itself here.
  virtual void PostNcDestroy() {}

  // Binding an object to an existing window (dialog controls are created before their object).
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);

  // The object attached to the window, or a wrapper that lives as long as the window; null for
  // a null or destroyed handle. Do not keep a wrapper's pointer past its window's life.
  static CWnd* FromHandle(HWND hwnd);
  // Like FromHandle, but only an attached object, never a wrapper.
  static CWnd* FromHandlePermanent(HWND hwnd);
  static BOOL IsWindow(HWND hwnd);

  // --- tree, ids, styles ---
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;  // a direct child with that id
  int GetDlgCtrlID() const;
  void SetDlgCtrlID(int id);
  CWnd* GetWindow(int relation) const;  // GW_CHILD, GW_HWNDNEXT
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  CString GetClassName() const;

  // --- visibility and state ---
  // SW_HIDE hides; every show command shows. A child never takes the focus by being shown;
  // hiding the window that holds the focus (or a parent of it) gives the focus to its parent.
  BOOL ShowWindow(int command);  // nonzero when it was visible before
  BOOL IsWindowVisible() const;  // it and all its parents have WS_VISIBLE
  // Disabling the window that holds the focus (or a parent of it) leaves no focus.
  BOOL EnableWindow(BOOL enable = TRUE);  // nonzero when it was disabled before
  BOOL IsWindowEnabled() const;

  // --- text and font ---
  void SetWindowText(const char* textAnsi);
  void GetWindowText(CString& textAnsi) const;
  int GetWindowText(char* buffer, int size) const;
  int GetWindowTextLength() const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;

  // --- focus ---
  // WM_KILLFOCUS (wParam = the window gaining) goes to the window losing the focus, then
  // WM_SETFOCUS (wParam = the window losing) to the window gaining it. Returns the window that
  // had the focus.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  // Focus to nobody (WM_KILLFOCUS with wParam 0 to the window that had it).
  static void ClearFocus();

  // --- geometry: rectangles relative to the parent ---
  void GetClientRect(RECT* rect) const;   // (0, 0, width, height)
  void GetWindowRect(RECT* rect) const;   // in the parent's client coordinates
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT* rect, BOOL repaint = TRUE);

  // --- drawing ---
  // A context drawing on this window's record, in client coordinates; release it with ReleaseDC.
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  // Clears the window's record and sends WM_PAINT (owner-draw buttons ask their parent then).
  void RedrawWindow();
  void Invalidate(BOOL erase = TRUE) { RedrawWindow(); }
  void UpdateWindow() { RedrawWindow(); }
  // What was drawn on the window, for a compositor to replay at the window's position; null
  // without a window.
  const RecordingSurface* PaintRecord() const;

  // --- messages ---
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  static LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs PreTranslateMessage of the message's window and its parents, nearest first; TRUE
  // when one of them took the message.
  static BOOL WalkPreTranslateTree(MSG* msg);

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The window class's own behaviour.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The message being handled, to its default processing.
  LRESULT Default();
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The parent offers a control its own notification back; TRUE when the control took it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the message being handled back to the child window it came from.
  static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // Default handlers: each does the window's default processing of its message.
  afx_msg void OnKillFocus(CWnd* newWnd);
  afx_msg void OnSetFocus(CWnd* oldWnd);
  afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
  afx_msg void OnPaint();
  afx_msg void OnDestroy();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  // Gives the drawing request to the control it is for (its OnChildNotify).
  afx_msg void OnDrawItem(int id, DRAWITEMSTRUCT* item);

 private:
  friend LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnCmdMsgEntry(UINT code, UINT id);
};

constexpr int GW_HWNDNEXT = 2;
constexpr int GW_CHILD = 5;

// Hands a message to the object behind a window: records it as the message being handled, so
// that Default() finds it, and calls WindowProc.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Deletes the wrappers that FromHandle made for windows that are gone. Hosts may call it when
// idle, outside any message handling.
void AfxFlushTemporaryWindows();

// Windows still alive, for tests that check nothing leaks.
int AfxLiveWindowCount();

// --- input, as a host or a test delivers it --------------------------------------------------
//
// Press: the deepest visible, enabled window under the point (given in the root's client
// coordinates) gets WM_LBUTTONDOWN then WM_LBUTTONUP at the point in its own client
// coordinates, and the focus (a static text passes neither the press nor the focus on: the
// window under it takes both). Among siblings the one created first lies on top. A push button
// or check box under the point is clicked (a check box toggles, then BN_CLICKED goes to its
// parent); a combo box is only focused (use CComboBox::Pick to choose an entry).
//
// Typing goes to the window holding the focus: one WM_CHAR per byte of the code page 936 text,
// each first offered to PreTranslateMessage of the window and its parents. Keys send
// WM_KEYDOWN, then WM_CHAR for backspace, tab, enter and escape. Nothing happens without a
// focused window.
namespace input {

struct PressResult {
  CWnd* target;  // window that got the press; null when the point is outside the root
  POINT local;   // the point in the target's client coordinates
};

PressResult Press(CWnd* root, POINT point);
void Type(const char* textAnsi);
void Key(UINT virtualKey);
void Backspace(int times = 1);
// Moves the focus to a window, or to none with null.
void MoveFocus(CWnd* to);

}  // namespace input
