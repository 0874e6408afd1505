// The standard controls, as thin fronts over their window classes: the behaviour lives in the
// class procedure of "EDIT", "BUTTON", "COMBOBOX" and "STATIC", so a control made from a dialog
// template and later bound to one of these objects behaves the same.
#pragma once

#include "platform/Wnd.h"

// Edit control messages.
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr DWORD ES_READONLY = 0x0800;

// Button messages and styles.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Combo box messages and styles.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_SORT = 0x0100;
constexpr int CB_ERR = -1;

// Single-line edit. Typing appends at the end (or replaces the selection, when one is set);
// backspace removes the last whole character (one or two bytes of code page 936). Every change
// of the text, SetWindowText included, sends EN_CHANGE to the parent. Gaining and losing the
// focus send EN_SETFOCUS and EN_KILLFOCUS.
class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)

 public:
  CEdit() = default;
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Byte offsets; end -1 is the end of the text. SetSel(0, -1) selects everything.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  void ReplaceSel(const char* textAnsi, BOOL canUndo = FALSE);
  void LimitText(int maxBytes = 0);  // 0: no limit
  using CWnd::Create;
};

// Push button, check box (auto or not), group box, owner-draw button. A click (BM_CLICK or a
// press through the input helpers) toggles an auto check box and sends BN_CLICKED to the parent.
// An owner-draw button asks its parent to draw it (WM_DRAWITEM) whenever it is painted.
class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)

 public:
  CButton() = default;
  virtual BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);
  void Click() { SendMessage(BM_CLICK); }
  // Paints the button now (owner-draw: WM_DRAWITEM to the parent with a context on it).
  void Paint() { RedrawWindow(); }
  // Reached when the parent reflects WM_DRAWITEM to the button.
  virtual void DrawItem(LPDRAWITEMSTRUCT item) {}
  using CWnd::Create;

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// Drop-down list: entries with item data and a current selection. Only Pick, the user's
// choice, sends CBN_SELCHANGE to the parent; SetCurSel and SelectString do not.
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)

 public:
  CComboBox() = default;
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* textAnsi);  // index of the new entry (sorted with CBS_SORT)
  int InsertString(int index, const char* textAnsi);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // -1 clears the selection; CB_ERR for an index out of range
  int GetLBText(int index, CString& textAnsi) const;
  int GetLBTextLen(int index) const;
  int SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;  // CB_ERR for an index out of range
  // First entry after `after` (-1: from the start) beginning with the text, case-insensitive
  // for ASCII letters; selected when found.
  int SelectString(int after, const char* textAnsi);
  int FindString(int after, const char* textAnsi) const;
  int FindStringExact(int after, const char* textAnsi) const;
  // The user picks an entry: selects it and sends CBN_SELCHANGE to the parent.
  void Pick(int index);
  using CWnd::Create;

 private:
  // The message's answer, or CB_ERR without a window.
  LRESULT Query(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)

 public:
  CStatic() = default;
  virtual BOOL Create(const char* textAnsi, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id = 0xFFFF);
  using CWnd::Create;
};
