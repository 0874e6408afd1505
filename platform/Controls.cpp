/*
 * Gives edit, button, combo box and static windows their behaviour by answering window messages.
 * WndClassProc finds the WindowImpl record of a handle, deals with the messages the kinds share,
 * then passes the rest on by kind. The text, selection, items and check state live in that record,
 * and the control classes at the end mostly just pack their arguments into messages for it.
 * Changes that a parent should hear of go out through WndNotifyParent after the record has been
 * updated, so a handler reads the new state.
 */
#include "platform/Controls.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/Codepage.h"
#include "platform/WndImpl.h"

// ============================================================================================
// Class procedures
// ============================================================================================

namespace {

// Message parameters are unsigned; going through a signed type of the same width brings back
// negative indexes such as -1.
int ToIndex(WPARAM w) { return int(intptr_t(w)); }

// size counts the terminating zero: "abcdef" with size 4 stores "abc" and returns 3. A missing
// buffer or a size of zero or less stores nothing.
LRESULT CopyText(const CString& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char*>(buffer);
  int capacity = int(intptr_t(size));
  if (!out || capacity <= 0) return 0;
  int n = std::min(text.GetLength(), capacity - 1);
  memcpy(out, text.GetString(), size_t(n));
  out[n] = '\0';
  return n;
}

// The combo type is a number in the two low bits, not a set of flags, so the whole field is
// compared.
bool IsDropDownList(const WindowImpl* w) { return (w->style & 0x3) == CBS_DROPDOWNLIST; }

// The text itself, without a copy: reading a long text's length must not cost its length.
const CString& ShownText(const WindowImpl* w) {
  // Callers get a reference, so the empty result needs an object that outlives the call.
  static const CString kNone;
  if (w->kind == WndKind::ComboBox && IsDropDownList(w)) {
    return (w->curSel >= 0 && w->curSel < int(w->items.size())) ? w->items[size_t(w->curSel)].first : kNone;
  }
  return w->text;
}

// --- edit ---

void ClampSelection(WindowImpl* w) {
  // EM_SETSEL stores the caller's raw positions, so they are bounded and put in order here: 8 and
  // 2 in a text of 5 bytes become 2 and 5.
  int n = w->text.GetLength();
  w->selStart = std::clamp(w->selStart, 0, n);
  w->selEnd = std::clamp(w->selEnd, 0, n);
  if (w->selStart > w->selEnd) std::swap(w->selStart, w->selEnd);
}

// Replaces the selection; false when the text limit leaves no room.
bool EditReplace(WindowImpl* w, const std::string& bytes) {
  ClampSelection(w);
  std::string& s = w->text.str();
  // The limit applies to what remains plus what comes in. With a limit of 10, 9 bytes of text and
  // 2 of them selected, 7 remain and 3 more still fit. An insertion that is too long is refused
  // whole, and text and selection stay; a limit of 0 means none.
  size_t keep = s.size() - size_t(w->selEnd - w->selStart);
  if (w->limit > 0 && keep + bytes.size() > size_t(w->limit)) return false;
  s.replace(size_t(w->selStart), size_t(w->selEnd - w->selStart), bytes);
  w->selStart = w->selEnd = w->selStart + int(bytes.size());
  return true;
}

// Start of the whole character that ends at `end` (code page 936 aware).
int PreviousCharStart(const std::string& s, int end) {
  // Walks from the start of the text because a trail byte can look like a lead byte when read
  // backwards. For the bytes 41 B0 A1 and end 3 the characters start at 0 and 1, so the result is
  // 1.
  const char* begin = s.data();
  const char* stop = begin + end;
  const char* p = begin;
  const char* last = begin;
  while (p < stop) {
    last = p;
    p += cp936::CharLength(p, stop);
  }
  return int(last - begin);
}

LRESULT EditChar(HWND h, WindowImpl* w, UINT ch) {
  if (w->style & ES_READONLY) return 0;
  bool changed = false;
  if (ch == VK_BACK) {
    w->pendingLead = -1;
    ClampSelection(w);
    // With nothing selected, backspace selects the whole character before the caret, so both bytes
    // of a two-byte character go together.
    if (w->selStart == w->selEnd && w->selStart > 0) w->selStart = PreviousCharStart(w->text.str(), w->selEnd);
    if (w->selStart != w->selEnd) changed = EditReplace(w, std::string());
  } else if (ch < 0x20 || ch > 0xFF) {
    return 0;  // single-line: enter, tab, escape and other controls insert nothing
  } else if (w->pendingLead >= 0) {
    // Both bytes go in with one call, so the text limit takes or refuses the character as a whole
    // and the parent hears of one change. B0 then A1 inserts nothing at first, then B0 A1.
    std::string bytes{char(w->pendingLead), char(ch)};
    w->pendingLead = -1;
    changed = EditReplace(w, bytes);
  } else if (cp936::IsLeadByte(static_cast<unsigned char>(ch))) {
    w->pendingLead = int(ch);  // the character is complete with its trail byte
  } else {
    changed = EditReplace(w, std::string(1, char(ch)));
  }
  // A refused insertion, or a backspace at the start of the text with nothing selected, sends
  // nothing.
  if (changed) WndNotifyParent(h, EN_CHANGE);
  return 0;
}

// --- button ---

void ButtonClick(HWND h, WindowImpl* w) {
  if (w->style & WS_DISABLED) return;
  // Button types are numbers within the mask, so they are compared whole, not tested bit by bit.
  DWORD type = w->style & BS_TYPEMASK;
  if (type == BS_GROUPBOX) return;
  // The check changes before BN_CLICKED goes out, so the parent's handler already reads the new
  // value.
  if (type == BS_AUTOCHECKBOX) w->check = w->check ? BST_UNCHECKED : BST_CHECKED;
  if (type == 0x0009 /* BS_AUTORADIOBUTTON */) w->check = BST_CHECKED;
  WndNotifyParent(h, BN_CLICKED);
}

// The look of a standard control, drawn into its record in client coordinates.
void PaintDefault(HWND h, WindowImpl* w) {
  RECT client = ClientRectOf(w);
  if (w->kind == WndKind::Button && (w->style & BS_TYPEMASK) == BS_OWNERDRAW) {
    // An owner-drawn button paints nothing itself: the parent gets WM_DRAWITEM with this dc,
    // already holding the button's font. Both dc and item are locals, so the receiver must not
    // keep pointers to them.
    CDC dc(&w->paint);
    if (w->font) dc.SelectHandle(w->font);
    UINT state = 0;
    if (w->style & WS_DISABLED) state |= ODS_DISABLED;
    if (CWnd::GetFocus() && CWnd::GetFocus()->m_hWnd == h) state |= ODS_FOCUS;
    if (w->check) state |= ODS_CHECKED;
    DRAWITEMSTRUCT item{ODT_BUTTON, w->id, 0, ODA_DRAWENTIRE, state, h, &dc, client, 0};
    if (w->parent) CWnd::SendMessage(w->parent, WM_DRAWITEM, WPARAM(w->id), reinterpret_cast<LPARAM>(&item));
    return;
  }
  if (w->kind == WndKind::Plain) return;
  CDC dc(&w->paint);
  if (w->font) dc.SelectHandle(w->font);
  dc.SetBkMode(TRANSPARENT);
  CString text = ShownText(w);
  switch (w->kind) {
    case WndKind::Edit:
    case WndKind::ComboBox: {
      CBrush white(RGB(255, 255, 255));
      dc.FillRect(&client, &white);
      dc.TextOut(1, 1, text);
      break;
    }
    case WndKind::Static:
      dc.TextOut(0, 0, text);
      break;
    case WndKind::Button: {
      DWORD type = w->style & BS_TYPEMASK;
      if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
        // The box shrinks with a control lower than 13. At full size the strokes of the mark start
        // at (2,2) and (10,2), and the caption begins at x = 17.
        int box = std::min<int>(13, client.bottom);
        dc.Rectangle(0, 0, box, box);
        if (w->check) {
          dc.MoveTo(2, 2);
          dc.LineTo(box - 2, box - 2);
          dc.MoveTo(box - 3, 2);
          dc.LineTo(1, box - 2);
        }
        dc.TextOut(box + 4, 0, text);
      } else {
        if (type != BS_GROUPBOX) dc.Rectangle(&client);
        dc.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
      break;
    }
    default:
      break;
  }
}

// --- combo box ---

bool StartsWithNoCase(const CString& text, const char* prefix) {
  // The length test comes first, so an item shorter than the prefix cannot match; an empty prefix
  // matches any item.
  size_t n = strlen(prefix);
  return size_t(text.GetLength()) >= n && strncasecmp(text.GetString(), prefix, n) == 0;
}

int ComboFind(const WindowImpl* w, int after, const char* text, bool exact) {
  int n = int(w->items.size());
  if (n == 0 || !text) return CB_ERR;
  // The search starts behind `after` and wraps, so that item is tried last: with 3 items and after
  // = 1 the order is 2, 0, 1. -1 or an index out of range starts at 0.
  int first = (after < -1 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    const CString& item = w->items[size_t(i)].first;
    bool match = exact ? strcasecmp(item.GetString(), text) == 0 : StartsWithNoCase(item, text);
    if (match) return i;
  }
  return CB_ERR;
}

int ComboInsert(WindowImpl* w, int index, const char* text) {
  int n = int(w->items.size());
  // An index out of range, -1 included, appends.
  if (index < 0 || index > n) index = n;
  w->items.insert(w->items.begin() + index, {CString(text ? text : ""), 0});
  // Keeps the same item selected: inserting at 1 while 2 is selected moves the selection to 3.
  // With no selection, curSel is -1 and stays so.
  if (w->curSel >= index) ++w->curSel;
  return index;
}

LRESULT ComboProc(WindowImpl* w, UINT message, WPARAM wParam, LPARAM lParam) {
  int n = int(w->items.size());
  int index = ToIndex(wParam);
  // Messages that take an item index rely on this test before they touch items; inserting and
  // searching handle a bad index in their own way.
  bool valid = index >= 0 && index < n;
  auto* text = reinterpret_cast<const char*>(lParam);
  switch (message) {
    case CB_ADDSTRING: {
      int at = n;
      // Places the new text after entries that compare equal without regard to case, so equals
      // stay in the order they were added. This expects a list already in order, which
      // CB_INSERTSTRING does not look after.
      if (w->style & CBS_SORT) {
        at = 0;
        while (at < n && strcasecmp(w->items[size_t(at)].first.GetString(), text ? text : "") <= 0) ++at;
      }
      return ComboInsert(w, at, text);
    }
    case CB_INSERTSTRING:
      return ComboInsert(w, index, text);
    case CB_DELETESTRING:
      if (!valid) return CB_ERR;
      w->items.erase(w->items.begin() + index);
      // Deleting the selected item leaves no selection; deleting one before it moves the index
      // down so that it still names the same item.
      if (w->curSel == index) w->curSel = -1;
      else if (w->curSel > index) --w->curSel;
      return LRESULT(w->items.size());
    case CB_RESETCONTENT:
      w->items.clear();
      w->curSel = -1;
      return 0;
    case CB_GETCOUNT:
      return n;
    case CB_GETCURSEL:
      return w->curSel;
    case CB_SETCURSEL:
      // An index out of range, usually -1, clears the selection and still answers CB_ERR. The
      // parent is not notified; Pick does that.
      w->curSel = valid ? index : -1;
      // Combos with an edit field keep their own text, so the choice is copied into it; a
      // drop-down list takes its text from the selected item in ShownText.
      if (valid && !IsDropDownList(w)) w->text = w->items[size_t(index)].first;
      return valid ? index : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid) return CB_ERR;
      // The message carries no buffer size, so the caller must provide the length from
      // CB_GETLBTEXTLEN plus one byte for the zero.
      return CopyText(w->items[size_t(index)].first, WPARAM(w->items[size_t(index)].first.GetLength() + 1), lParam);
    case CB_GETLBTEXTLEN:
      return valid ? w->items[size_t(index)].first.GetLength() : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid) return CB_ERR;
      w->items[size_t(index)].second = uintptr_t(lParam);
      return 0;
    case CB_GETITEMDATA:
      // Item data with all bits set cannot be told from the CB_ERR of a bad index.
      return valid ? LRESULT(w->items[size_t(index)].second) : CB_ERR;
    case CB_FINDSTRING:
      return ComboFind(w, index, text, false);
    case CB_FINDSTRINGEXACT:
      return ComboFind(w, index, text, true);
    case CB_SELECTSTRING: {
      int found = ComboFind(w, index, text, false);
      // Unlike CB_SETCURSEL, a search that finds nothing leaves the selection alone.
      if (found != CB_ERR) {
        w->curSel = found;
        if (!IsDropDownList(w)) w->text = w->items[size_t(found)].first;
      }
      return found;
    }
    default:
      return 0;
  }
}

}  // namespace

LRESULT WndClassProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowImpl* w = WndFind(h);
  // A handle without a record answers 0 to any message, and output buffers stay untouched.
  if (!w) return 0;
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_SETTEXT:
      // Replaces the whole text without applying the limit of EM_LIMITTEXT, which only EditReplace
      // checks.
      w->text = reinterpret_cast<const char*>(lParam);
      if (w->kind == WndKind::Edit) {
        // A lead byte still waiting belongs to the old text; kept, it would be joined to the next
        // byte typed.
        w->pendingLead = -1;
        w->selStart = w->selEnd = w->text.GetLength();
        WndNotifyParent(h, EN_CHANGE);
      }
      return TRUE;
    case WM_GETTEXT:
      return CopyText(ShownText(w), wParam, lParam);
    case WM_GETTEXTLENGTH:
      return ShownText(w).GetLength();
    case WM_SETFONT:
      w->font = reinterpret_cast<HGDIOBJ>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_SETFOCUS:
      if (w->kind == WndKind::Edit) WndNotifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (w->kind == WndKind::Edit) {
        // A half-typed character does not survive the loss of focus.
        w->pendingLead = -1;
        WndNotifyParent(h, EN_KILLFOCUS);
      }
      return 0;
    case WM_PAINT:
      PaintDefault(h, w);
      return 0;
    default:
      break;
  }
  switch (w->kind) {
    case WndKind::Edit:
      switch (message) {
        case WM_CHAR:
          return EditChar(h, w, UINT(wParam));
        case EM_SETSEL: {
          int start = ToIndex(wParam);
          int end = int(lParam);
          int n = w->text.GetLength();
          if (start < 0) {  // -1 removes the selection, the caret stays
            w->selStart = w->selEnd;
            return 0;
          }
          // A negative end means the end of the text, so SetSel(0, -1) selects everything.
          if (end < 0) end = n;
          w->selStart = start;
          w->selEnd = end;
          ClampSelection(w);
          return 0;
        }
        case EM_GETSEL: {
          ClampSelection(w);
          // Either pointer may be null. The return value has only 16 bits for each position, so
          // positions above 65535 come back whole only through the pointers.
          if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(w->selStart);
          if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(w->selEnd);
          return MAKELPARAM(w->selStart, w->selEnd);
        }
        case EM_REPLACESEL: {
          auto* text = reinterpret_cast<const char*>(lParam);
          // Null text counts as empty and so deletes the selection.
          if (EditReplace(w, text ? text : "")) WndNotifyParent(h, EN_CHANGE);
          return 0;
        }
        case EM_LIMITTEXT:
          // Text already longer than the new limit is kept; a negative value becomes 0, which
          // EditReplace reads as no limit.
          w->limit = std::max(0, int(intptr_t(wParam)));
          return 0;
        default:
          return 0;
      }
    case WndKind::Button:
      switch (message) {
        case BM_GETCHECK:
          return w->check;
        case BM_SETCHECK:
          // Setting the check from code sends no BN_CLICKED, unlike a click.
          w->check = int(intptr_t(wParam));
          return 0;
        case BM_CLICK:
        case WM_LBUTTONUP:
          ButtonClick(h, w);
          return 0;
        default:
          return 0;
      }
    case WndKind::ComboBox:
      return ComboProc(w, message, wParam, lParam);
    default:
      return 0;
  }
}

// ============================================================================================
// Control classes
// ============================================================================================

IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("EDIT", nullptr, style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL) { SendMessage(EM_SETSEL, WPARAM(intptr_t(start)), end); }

void CEdit::GetSel(int& start, int& end) const {
  // The zeros are the answer when the handle has no record, since nothing is written then.
  DWORD s = 0, e = 0;
  CWnd::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = int(s);
  end = int(e);
}

void CEdit::ReplaceSel(const char* textAnsi, BOOL canUndo) {
  SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(textAnsi ? textAnsi : ""));
}

void CEdit::LimitText(int maxBytes) { SendMessage(EM_LIMITTEXT, WPARAM(intptr_t(maxBytes)), 0); }

BOOL CButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("BUTTON", caption, style, rect, parent, id);
}

int CButton::GetCheck() const { return int(CWnd::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)); }

void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(intptr_t(check)), 0); }

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  // The drawing request comes back to the button itself, so a derived class can paint in DrawItem;
  // TRUE marks the message as handled.
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("COMBOBOX", nullptr, style, rect, parent, id);
}

namespace {
const char* Text(const char* s) { return s ? s : ""; }
// Null becomes an empty string, so a prefix search for null matches the first item it tries.
LPARAM TextParam(const char* s) { return reinterpret_cast<LPARAM>(Text(s)); }
WPARAM IndexParam(int index) { return WPARAM(intptr_t(index)); }
}  // namespace

LRESULT CComboBox::Query(UINT message, WPARAM wParam, LPARAM lParam) const {
  // Without a window the calls built on this return CB_ERR, GetCount included, so a count of -1 is
  // possible.
  return m_hWnd ? CWnd::SendMessage(m_hWnd, message, wParam, lParam) : CB_ERR;
}

int CComboBox::AddString(const char* textAnsi) { return int(Query(CB_ADDSTRING, 0, TextParam(textAnsi))); }

int CComboBox::InsertString(int index, const char* textAnsi) {
  return int(Query(CB_INSERTSTRING, IndexParam(index), TextParam(textAnsi)));
}

int CComboBox::DeleteString(int index) { return int(Query(CB_DELETESTRING, IndexParam(index))); }

void CComboBox::ResetContent() { Query(CB_RESETCONTENT); }

int CComboBox::GetCount() const { return int(Query(CB_GETCOUNT)); }

int CComboBox::GetCurSel() const { return int(Query(CB_GETCURSEL)); }

int CComboBox::SetCurSel(int index) { return int(Query(CB_SETCURSEL, IndexParam(index))); }

int CComboBox::GetLBText(int index, CString& textAnsi) const {
  int length = GetLBTextLen(index);
  if (length == CB_ERR) return CB_ERR;
  // One byte more for the zero that CopyText writes; the resize below drops it again. A bad index
  // has returned before this, with textAnsi unchanged.
  std::string buffer(size_t(length) + 1, '\0');
  Query(CB_GETLBTEXT, IndexParam(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(size_t(length));
  textAnsi = CString(std::move(buffer));
  return length;
}

int CComboBox::GetLBTextLen(int index) const { return int(Query(CB_GETLBTEXTLEN, IndexParam(index))); }

int CComboBox::SetItemData(int index, uintptr_t data) {
  return int(Query(CB_SETITEMDATA, IndexParam(index), LPARAM(data)));
}

uintptr_t CComboBox::GetItemData(int index) const {
  return uintptr_t(Query(CB_GETITEMDATA, IndexParam(index)));
}

int CComboBox::SelectString(int after, const char* textAnsi) {
  return int(Query(CB_SELECTSTRING, IndexParam(after), TextParam(textAnsi)));
}

int CComboBox::FindString(int after, const char* textAnsi) const {
  return int(Query(CB_FINDSTRING, IndexParam(after), TextParam(textAnsi)));
}

int CComboBox::FindStringExact(int after, const char* textAnsi) const {
  return int(Query(CB_FINDSTRINGEXACT, IndexParam(after), TextParam(textAnsi)));
}

void CComboBox::Pick(int index) {
  // Acts as a user's choice: SetCurSel is silent, so the notification is added here, even if the
  // item was already selected. A bad index clears the selection and notifies nobody.
  if (!m_hWnd || SetCurSel(index) == CB_ERR) return;
  WndNotifyParent(m_hWnd, CBN_SELCHANGE);
}

BOOL CStatic::Create(const char* textAnsi, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("STATIC", textAnsi, style, rect, parent, id);
}
