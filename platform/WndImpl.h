// What the window system keeps per window; shared by the window core and the control classes.
// Not for use outside platform/.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Wnd.h"

enum class WndKind { Plain, Edit, Button, ComboBox, Static };

struct WindowImpl {
  HWND handle = nullptr;
  CString className;
  WndKind kind = WndKind::Plain;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT id = 0;
  CString text;
  HGDIOBJ font = nullptr;  // not owned
  RECT rect{};             // in the parent's client coordinates
  HWND parent = nullptr;
  std::vector<HWND> children;  // creation order
  CWnd* wnd = nullptr;         // attached object
  CWnd* wrapper = nullptr;     // made by FromHandle while no object is attached
  bool destroying = false;
  RecordingSurface paint;

  // Edit: selection [selStart, selEnd), caret at selEnd; a lead byte waiting for its trail.
  // Typing and EM_REPLACESEL stop at `limit` bytes: 32,767 until EM_LIMITTEXT sets another
  // (0 there: no limit), as a new edit control takes; WM_SETTEXT is not limited.
  int selStart = 0;
  int selEnd = 0;
  int limit = 32767;
  int pendingLead = -1;

  // Button.
  int check = 0;

  // Combo box.
  std::vector<std::pair<CString, uintptr_t>> items;
  int curSel = -1;
};

// The window's client area: (0, 0, width, height).
inline RECT ClientRectOf(const WindowImpl* w) {
  return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
}

// The live window behind a handle, or null.
WindowImpl* WndFind(HWND hwnd);
// Sends WM_COMMAND with the code to the window's parent.
void WndNotifyParent(HWND hwnd, UINT code);
// The class procedure of the standard classes (everything a window does by default).
LRESULT WndClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
