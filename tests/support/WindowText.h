// The text a window holds, as its bytes (code page 936), for comparisons.
#pragma once

#include <string>

#include "platform/Wnd.h"

inline std::string WindowText(const CWnd& w) {
  CString text;
  w.GetWindowText(text);
  return text.str();
}
