/*
 * Keeps a registry from handles to window state and runs creation, destruction, focus, message
 * routing and simulated input on top of it. CWnd objects hold only a handle, so their methods look
 * the state up through WndFind and treat a failed lookup as "no window". A message goes from
 * SendMessage through AfxCallWndProc, WindowProc and OnWndMsg to a message map entry, or falls
 * through to WndClassProc. Handlers run synchronously and may destroy windows or move the focus,
 * which is why code here copies handles before sending and looks them up again afterwards. The
 * registry, the focus handle, the current message and the retired wrappers are shared, unlocked
 * globals.
 */
#include "platform/Wnd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/WndImpl.h"

// ============================================================================================
// Window registry
// ============================================================================================

namespace {

using Registry = std::unordered_map<HWND, std::unique_ptr<WindowImpl>>;

// The map owns each WindowImpl, so a pointer from WndFind is good until DestroyWindow erases the
// entry. Adding other windows does not move it.
Registry& Windows() {
  static auto* windows = new Registry;  // outlives static teardown of CWnd objects
  return *windows;
}

// Wrappers of windows that are gone, kept until flushed so that a pointer handed out by
// FromHandle during the same call stays valid. Never torn down: windows held by static objects
// may still be destroyed during static teardown.
struct Graveyard {
  std::vector<std::unique_ptr<CWnd>> wrappers;
};
Graveyard& DeadWrappers() {
  static auto* graveyard = new Graveyard;
  return *graveyard;
}

// The first window gets 0x10000 and the next 0x10004. Because a number is not handed out twice, a
// stale handle fails in WndFind instead of reaching a newer window.
uintptr_t g_nextHandle = 0x10000;
HWND g_focus = nullptr;
MSG g_lastMsg{};  // the message being handled, for Default()

HWND NewHandle() {
  HWND h = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 4;  // handles are never reused
  return h;
}

// The comparison ignores case, so "edit" and "EDIT" both give an Edit. A null or unknown name
// gives Plain.
WndKind KindOf(const char* className) {
  auto is = [&](const char* name) { return className && strcasecmp(className, name) == 0; };
  if (is("EDIT")) return WndKind::Edit;
  if (is("BUTTON")) return WndKind::Button;
  if (is("COMBOBOX")) return WndKind::ComboBox;
  if (is("STATIC")) return WndKind::Static;
  return WndKind::Plain;
}

// Clearing m_hWnd first matters: when the wrapper is finally deleted, its destructor sees no
// window and destroys nothing. Ownership passes to the graveyard here, and the window forgets the
// pointer so that it cannot be retired twice.
void RetireWrapper(WindowImpl* w) {
  if (!w->wrapper) return;
  w->wrapper->m_hWnd = nullptr;
  DeadWrappers().wrappers.emplace_back(w->wrapper);
  w->wrapper = nullptr;
}

// True when `inner` is `outer` or lies below it.
bool IsSelfOrDescendant(HWND outer, HWND inner) {
  // Climbs from the inner window through its parents, so the cost is the depth of the tree. A null
  // or dead handle ends the climb and gives false.
  for (WindowImpl* w = WndFind(inner); w; w = WndFind(w->parent)) {
    if (w->handle == outer) return true;
  }
  return false;
}

// Focus moves first, then the window losing it hears WM_KILLFOCUS and the window gaining it
// WM_SETFOCUS, each naming the other; a handler may move the focus again.
void SetFocusTo(HWND target) {
  if (target && !WndFind(target)) return;
  HWND old = g_focus;
  if (old == target) return;
  // g_focus changes before any message goes out, so a WM_KILLFOCUS handler that asks for the focus
  // already sees the new window.
  g_focus = target;
  if (old && WndFind(old)) CWnd::SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(target), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the target;
  // WM_SETFOCUS is then skipped. If it destroyed the old window, the target is told null instead
  // of a dead handle.
  if (target && g_focus == target && WndFind(target)) {
    CWnd::SendMessage(target, WM_SETFOCUS, reinterpret_cast<WPARAM>(WndFind(old) ? old : nullptr), 0);
  }
}

// Searches the most derived map first and then its bases, so a derived entry hides a base entry
// for the same message. With command set, the id must also lie in the entry's range from nID to
// nLastID; otherwise id is ignored. Within a table the first match wins.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id,
                                  bool command) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (e->nMessage != message) continue;
      if (command) {
        if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
      } else if (e->nCode == code) {
        return e;
      }
    }
  }
  return nullptr;
}

}  // namespace

WindowImpl* WndFind(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = Windows();
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// The id and the code share one wParam, 16 bits each: id 5 with code 0x0300 is sent as 0x03000005.
// A window without a parent notifies nobody.
void WndNotifyParent(HWND hwnd, UINT code) {
  WindowImpl* w = WndFind(hwnd);
  if (!w || !w->parent) return;
  CWnd::SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(int(w->id), int(code)),
                    reinterpret_cast<LPARAM>(hwnd));
}

void AfxFlushTemporaryWindows() { DeadWrappers().wrappers.clear(); }

int AfxLiveWindowCount() { return int(Windows().size()); }

// Handlers send further messages, so calls nest. The previous message is put back after WindowProc
// returns; without that, a handler that sent WM_SETTEXT and then called Default() would have the
// inner message processed instead of its own.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG saved = g_lastMsg;
  g_lastMsg = MSG{hwnd, message, wParam, lParam, 0, {0, 0}};
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  g_lastMsg = saved;
  return result;
}

// ============================================================================================
// CWnd: creation, destruction, binding
// ============================================================================================

IMPLEMENT_DYNAMIC(CWnd, CObject)

CWnd::CWnd() = default;

// By now the derived part of the object is gone, so WM_DESTROY and PostNcDestroy reach only CWnd's
// own versions. A derived class that needs its handlers to run must destroy the window earlier.
CWnd::~CWnd() {
  if (m_hWnd) {
    WindowImpl* w = WndFind(m_hWnd);
    if (w && w->wnd == this) DestroyWindow();
    else if (w && w->wrapper == this) w->wrapper = nullptr;
    m_hWnd = nullptr;
  }
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
  return CreateEx(0, className, windowName, style, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id) {
  if (m_hWnd) return FALSE;
  HWND parentHandle = parent ? parent->m_hWnd : nullptr;
  // A parent object that has no live window is refused even when WS_CHILD is not set.
  if (parent && !WndFind(parentHandle)) return FALSE;
  if ((style & WS_CHILD) && !parentHandle) return FALSE;

  auto impl = std::make_unique<WindowImpl>();
  HWND h = NewHandle();
  impl->handle = h;
  impl->className = className ? className : "";
  impl->kind = KindOf(className);
  impl->style = style;
  impl->exStyle = exStyle;
  impl->id = id;
  impl->text = windowName ? windowName : "";
  impl->rect = rect;
  impl->parent = parentHandle;
  impl->wnd = this;
  // The selection starts out empty, at the end of the initial text.
  impl->selStart = impl->selEnd = impl->text.GetLength();
  // The window is registered, linked to its parent and bound to this object before WM_CREATE is
  // sent, so the handler can already use it and create children in it.
  Windows().emplace(h, std::move(impl));
  if (WindowImpl* p = WndFind(parentHandle)) p->children.push_back(h);
  m_hWnd = h;

  // A handler vetoes creation by returning -1. DestroyWindow then runs in full, including
  // PostNcDestroy, so an object that deletes itself there is already gone when the caller gets
  // FALSE.
  if (SendMessage(WM_CREATE, 0, 0) == -1) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  HWND h = m_hWnd;
  WindowImpl* w = WndFind(h);
  // The flag stops a handler that calls DestroyWindow again on the same window during the teardown
  // below.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;

  // The focus is dropped while the window that holds it still exists, so that window can react to
  // WM_KILLFOCUS before WM_DESTROY arrives.
  if (g_focus && IsSelfOrDescendant(h, g_focus)) {
    HWND old = g_focus;
    g_focus = nullptr;
    SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  SendMessage(h, WM_DESTROY, 0, 0);

  // Works on a copy, because each child removes itself from the parent's list as it is destroyed.
  // Unattached children are destroyed through a wrapper.
  std::vector<HWND> children = WndFind(h) ? WndFind(h)->children : std::vector<HWND>{};
  for (HWND c : children) {
    if (CWnd* cw = FromHandle(c)) cw->DestroyWindow();
  }

  w = WndFind(h);
  if (!w) return TRUE;
  if (WindowImpl* p = WndFind(w->parent)) {
    auto& sib = p->children;
    sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
  }
  // A handler may have given the focus back to this window during the teardown.
  if (g_focus == h) g_focus = nullptr;
  // The owner is read before the erase frees w. It is null when nobody is attached, or when a
  // handler detached the object meanwhile; PostNcDestroy is then not called. If this object is
  // itself the wrapper, RetireWrapper keeps it alive until the next flush.
  CWnd* owner = w->wnd;
  RetireWrapper(w);
  Windows().erase(h);
  if (owner) {
    owner->m_hWnd = nullptr;
    owner->PostNcDestroy();  // may delete the object: nothing touches it afterwards
  }
  return TRUE;
}

// Fails when this object already has a window or another object owns the target. An earlier
// wrapper is retired, so code still holding its pointer sees an object with no window.
BOOL CWnd::Attach(HWND hwnd) {
  WindowImpl* w = WndFind(hwnd);
  if (!w || m_hWnd || (w->wnd && w->wnd != this)) return FALSE;
  RetireWrapper(w);
  w->wnd = this;
  m_hWnd = hwnd;
  return TRUE;
}

// The window lives on without an object, and destroying this CWnd later no longer destroys it. The
// caller gets the handle and with it the task of destroying the window or attaching it again.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (WindowImpl* w = WndFind(h)) {
    if (w->wnd == this) w->wnd = nullptr;
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) { return Attach(hwnd); }

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  CWnd* item = parent->GetDlgItem(int(id));
  return item ? Attach(item->m_hWnd) : FALSE;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  WindowImpl* w = WndFind(hwnd);
  if (!w) return nullptr;
  // An attached object takes precedence. Otherwise the same wrapper is returned on each call until
  // it is retired, so pointers for one window compare equal.
  if (w->wnd) return w->wnd;
  if (!w->wrapper) {
    w->wrapper = new CWnd;
    w->wrapper->m_hWnd = hwnd;
  }
  return w->wrapper;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  WindowImpl* w = WndFind(hwnd);
  return w ? w->wnd : nullptr;
}

BOOL CWnd::IsWindow(HWND hwnd) { return WndFind(hwnd) != nullptr; }

// ============================================================================================
// CWnd: tree, styles, state, text
// ============================================================================================

CWnd* CWnd::GetParent() const {
  WindowImpl* w = WndFind(m_hWnd);
  return w ? FromHandle(w->parent) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return nullptr;
  // Children are searched in creation order, so with duplicate ids the oldest one is found.
  for (HWND c : w->children) {
    WindowImpl* cw = WndFind(c);
    if (cw && int(cw->id) == id) return FromHandle(c);
  }
  return nullptr;
}

int CWnd::GetDlgCtrlID() const {
  WindowImpl* w = WndFind(m_hWnd);
  return w ? int(w->id) : 0;
}

void CWnd::SetDlgCtrlID(int id) {
  if (WindowImpl* w = WndFind(m_hWnd)) w->id = UINT(id);
}

CWnd* CWnd::GetWindow(int relation) const {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : FromHandle(w->children.front());
  if (relation == GW_HWNDNEXT) {
    WindowImpl* p = WndFind(w->parent);
    if (!p) return nullptr;
    auto it = std::find(p->children.begin(), p->children.end(), m_hWnd);
    // The test also advances the iterator, so past this line it points at the next sibling, which
    // is the one created after this window.
    if (it == p->children.end() || ++it == p->children.end()) return nullptr;
    return FromHandle(*it);
  }
  return nullptr;
}

DWORD CWnd::GetStyle() const {
  WindowImpl* w = WndFind(m_hWnd);
  return w ? w->style : 0;
}

DWORD CWnd::GetExStyle() const {
  WindowImpl* w = WndFind(m_hWnd);
  return w ? w->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return FALSE;
  // Bits are removed first and then added, so a bit named in both ends up set. For example, style
  // 6 with remove 2 and add 1 becomes 5. FALSE also means that nothing changed.
  DWORD next = (w->style & ~remove) | add;
  if (next == w->style) return FALSE;
  w->style = next;
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return FALSE;
  DWORD next = (w->exStyle & ~remove) | add;
  if (next == w->exStyle) return FALSE;
  w->exStyle = next;
  return TRUE;
}

CString CWnd::GetClassName() const {
  WindowImpl* w = WndFind(m_hWnd);
  return w ? w->className : CString();
}

BOOL CWnd::ShowWindow(int command) {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return FALSE;
  BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE) {
    if (!wasVisible) return FALSE;
    w->style &= ~WS_VISIBLE;
    // Copied before the message goes out, because the handler may destroy the window and free w.
    HWND parent = w->parent;
    SendMessage(WM_SHOWWINDOW, FALSE, 0);
    if (g_focus && IsSelfOrDescendant(m_hWnd, g_focus)) SetFocusTo(WndFind(parent) ? parent : nullptr);
  } else {
    // Showing a window that is already visible sends no message.
    if (wasVisible) return TRUE;
    w->style |= WS_VISIBLE;
    SendMessage(WM_SHOWWINDOW, TRUE, 0);
  }
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return FALSE;
  for (; w; w = WndFind(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
  }
  return TRUE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  // WM_ENABLE is sent only on a real change. Disabling an enabled window compares false with true
  // and proceeds; disabling it again compares true with true and stops.
  if (bool(wasDisabled) != !enable) {
    if (!enable && g_focus && IsSelfOrDescendant(m_hWnd, g_focus)) SetFocusTo(nullptr);
    // The WM_KILLFOCUS handler may have destroyed the window.
    if (WndFind(m_hWnd)) SendMessage(WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  // Looks at this window's own flag only, unlike IsWindowVisible, which also checks the parents.
  WindowImpl* w = WndFind(m_hWnd);
  return w && !(w->style & WS_DISABLED);
}

void CWnd::SetWindowText(const char* textAnsi) {
  // Goes through a message instead of writing the state directly, so an attached object can
  // intercept the change. Null becomes an empty string.
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(textAnsi ? textAnsi : ""));
}

void CWnd::GetWindowText(CString& textAnsi) const {
  int length = GetWindowTextLength();
  // One extra byte leaves room for the terminator: for "abc" the buffer is 4 bytes, WM_GETTEXT
  // reports 3, and the resize cuts the terminator off again. The clamp keeps a negative answer
  // from becoming a huge size.
  std::string buffer(size_t(length) + 1, '\0');
  int got = GetWindowText(buffer.data(), length + 1);
  buffer.resize(size_t(std::max(got, 0)));
  textAnsi = CString(std::move(buffer));
}

int CWnd::GetWindowText(char* buffer, int size) const {
  if (!m_hWnd) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return int(SendMessage(m_hWnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int CWnd::GetWindowTextLength() const {
  return m_hWnd ? int(SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // The message carries the font's handle, not the CFont object, so GetFont has to turn the handle
  // back into an object.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  if (!m_hWnd) return nullptr;
  auto h = reinterpret_cast<HGDIOBJ>(SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  return h ? CFont::FromHandle(h) : nullptr;
}

// ============================================================================================
// CWnd: focus, geometry, drawing
// ============================================================================================

CWnd* CWnd::SetFocus() {
  // Remembered as a handle, not a pointer: if a focus handler destroys the old window, FromHandle
  // returns null at the end.
  HWND old = g_focus;
  if (WndFind(m_hWnd)) SetFocusTo(m_hWnd);
  return FromHandle(old);
}

CWnd* CWnd::GetFocus() { return FromHandle(g_focus); }

void CWnd::ClearFocus() { SetFocusTo(nullptr); }

void CWnd::GetClientRect(RECT* rect) const {
  WindowImpl* w = WndFind(m_hWnd);
  if (!rect) return;
  *rect = w ? ClientRectOf(w) : RECT{};
}

void CWnd::GetWindowRect(RECT* rect) const {
  WindowImpl* w = WndFind(m_hWnd);
  if (rect) *rect = w ? w->rect : RECT{};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  // Turns width and height into edges: position (10, 20) with size 100 by 30 is stored as 10, 20,
  // 110, 50. No message is sent and nothing is redrawn.
  if (WindowImpl* w = WndFind(m_hWnd)) w->rect = RECT{x, y, x + width, y + height};
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
  if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

CDC* CWnd::GetDC() {
  WindowImpl* w = WndFind(m_hWnd);
  // The context is given the address of the window's own paint record, which dies with the window,
  // so release it before destroying the window.
  return w ? new CDC(&w->paint) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) {
  delete dc;
  return dc ? 1 : 0;
}

void CWnd::RedrawWindow() {
  WindowImpl* w = WndFind(m_hWnd);
  if (!w) return;
  // Clearing first keeps drawings of earlier paints from piling up in the record.
  w->paint.Clear();
  SendMessage(WM_PAINT, 0, 0);
}

const RecordingSurface* CWnd::PaintRecord() const {
  WindowImpl* w = WndFind(m_hWnd);
  // Points into the window's state, so it must not be used after the window is destroyed.
  return w ? &w->paint : nullptr;
}

// ============================================================================================
// CWnd: messages
// ============================================================================================

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowImpl* w = WndFind(hwnd);
  if (!w) return 0;
  // A window nobody attached still goes through a CWnd, so that it reflects notifications.
  CWnd* target = w->wnd ? w->wnd : FromHandle(hwnd);
  return AfxCallWndProc(target, hwnd, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(MSG* msg) {
  for (HWND h = msg->hwnd; h;) {
    WindowImpl* w = WndFind(h);
    if (!w) break;
    // The parent is read before PreTranslateMessage runs, since that call may destroy the window.
    // Windows without an attached object are passed over, but the walk still goes on to their
    // parents.
    HWND next = w->parent;
    if (CWnd* obj = w->wnd; obj && obj->PreTranslateMessage(msg)) return TRUE;
    h = next;
  }
  return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd ? WndClassProc(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() {
  // Uses the recorded message but this object's window, so it makes sense only while this object
  // is handling a message.
  return DefWindowProc(g_lastMsg.message, g_lastMsg.wParam, g_lastMsg.lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Commands are looked up by code and id in OnCommand, not by message number alone. One that
  // nobody takes returns FALSE and so reaches DefWindowProc.
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (result) *result = 1;
    return TRUE;
  }
  if (message == WM_REFLECT_BASE + WM_COMMAND) {
    return ReflectChildNotify(WM_COMMAND, wParam, lParam, result);
  }
  const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, 0, 0, false);
  if (!e) return FALSE;
  LRESULT r = e->pfn(this, wParam, lParam);
  if (result) *result = r;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Undoes MAKEWPARAM: 0x03000005 gives id 5 and code 0x0300.
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  auto control = reinterpret_cast<HWND>(lParam);
  if (control) {
    // The control has the first word on its own notification.
    if (CWnd* child = FromHandlePermanent(control)) {
      // A TRUE here ends the matter, and the parent's own entry for this notification does not
      // run. An unattached control has no map of its own, so it is not asked.
      if (child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
    }
  }
  return OnCmdMsgEntry(code, id);
}

BOOL CWnd::OnCmdMsgEntry(UINT code, UINT id) {
  const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, code, id, true);
  if (!e) return FALSE;
  // The handlers made by ON_CONTROL take no arguments, so zeros are passed.
  e->pfn(this, 0, 0);
  return TRUE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // Reflected entries are stored under a shifted message number, so a control's reflected
    // handlers cannot be confused with its handlers for notifications from its own children. No id
    // is needed, as the control is the sender.
    const AFX_MSGMAP_ENTRY* e =
        FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, false);
    if (!e) return FALSE;
    e->pfn(this, wParam, lParam);
    if (result) *result = 0;
    return TRUE;
  }
  // Drawing requests are taken by the button's own OnChildNotify; nothing else is reflected.
  return FALSE;
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  CWnd* c = FromHandlePermanent(child);
  if (!c) return FALSE;
  // Passes on the recorded message, so call it only from the parent's handler for that message,
  // before anything replaces the record.
  return c->OnChildNotify(g_lastMsg.message, g_lastMsg.wParam, g_lastMsg.lParam, result);
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  using ThisClass = CWnd;
  static const AFX_MSGMAP_ENTRY entries[] = {
      ON_WM_DRAWITEM()
      {0, 0, 0, 0, nullptr},
  };
  // The null base ends the search in FindEntry. Messages with no entry in any map fall through to
  // DefWindowProc.
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

// These handlers ignore their arguments and replay the recorded message. A derived OnChar that
// passes a different character to the base version still gets the original one processed.
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }

void CWnd::OnDrawItem(int, DRAWITEMSTRUCT* item) {
  // The control draws itself if its OnChildNotify accepts the request; otherwise the default
  // processing gets it.
  if (item && ReflectLastMsg(item->hwndItem)) return;
  Default();
}

// ============================================================================================
// Input
// ============================================================================================

namespace input {
namespace {

// Deepest visible, enabled, non-static window under a point in `h`'s client coordinates.
HWND HitTest(HWND h, POINT& p) {
  WindowImpl* w = WndFind(h);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    WindowImpl* cw = WndFind(c);
    // A hidden or disabled child is skipped with its whole subtree, and the siblings after it get
    // their chance.
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
    if (cw->kind == WndKind::Static) continue;
    if (!PtInRect(&cw->rect, p)) continue;
    // Shifts the point into the child's coordinates: (50, 40) in a child placed at (10, 20)
    // becomes (40, 20). The recursion shifts it again at each level, and the result is handed back
    // through p.
    POINT local{p.x - cw->rect.left, p.y - cw->rect.top};
    HWND hit = HitTest(c, local);
    p = local;
    return hit;
  }
  return h;
}

void Deliver(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!WndFind(h)) return;
  MSG msg{h, message, wParam, lParam, 0, {0, 0}};
  // If PreTranslateMessage takes the message, the window does not see it. If it destroyed the
  // window instead, SendMessage finds nothing and returns 0.
  if (!CWnd::WalkPreTranslateTree(&msg)) CWnd::SendMessage(h, message, wParam, lParam);
}

}  // namespace

PressResult Press(CWnd* root, POINT point) {
  WindowImpl* r = root ? WndFind(root->m_hWnd) : nullptr;
  if (!r) return {nullptr, point};
  RECT client = ClientRectOf(r);
  if (!PtInRect(&client, point)) return {nullptr, point};
  POINT local = point;
  HWND target = HitTest(r->handle, local);
  // The focus moves before the press, so the old window's WM_KILLFOCUS handling is finished when
  // the button goes down. Handlers may destroy the target at each step; Deliver then does nothing
  // and the returned target is null.
  SetFocusTo(target);
  LPARAM at = MAKELPARAM(local.x, local.y);
  Deliver(target, WM_LBUTTONDOWN, 0x0001 /* MK_LBUTTON */, at);
  Deliver(target, WM_LBUTTONUP, 0, at);
  return {CWnd::FromHandle(target), local};
}

void Type(const char* textAnsi) {
  if (!textAnsi) return;
  for (const char* p = textAnsi; *p; ++p) {
    // The focus is read again for each byte, so a handler that moves it sends the rest of the text
    // to the new window, and one that clears it ends the typing.
    if (!g_focus) return;
    // The cast through unsigned char keeps bytes above 0x7F from being sign-extended: 0xB0 arrives
    // as 0xB0.
    Deliver(g_focus, WM_CHAR, WPARAM(static_cast<unsigned char>(*p)), 1);
  }
}

void Key(UINT virtualKey) {
  if (!g_focus) return;
  Deliver(g_focus, WM_KEYDOWN, virtualKey, 1);
  bool hasChar = virtualKey == VK_BACK || virtualKey == VK_TAB || virtualKey == VK_RETURN ||
                 virtualKey == VK_ESCAPE;
  // WM_CHAR goes to whichever window has the focus after WM_KEYDOWN was handled. For these four
  // keys the virtual key equals the character code, for example 0x0D for enter, so no translation
  // is needed.
  if (hasChar && g_focus) Deliver(g_focus, WM_CHAR, virtualKey, 1);
}

void Backspace(int times) {
  for (int i = 0; i < times; ++i) Key(VK_BACK);
}

void MoveFocus(CWnd* to) { SetFocusTo(to ? to->m_hWnd : nullptr); }

}  // namespace input
