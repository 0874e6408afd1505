// How test failures and traces print the platform's value types (CRect and CPoint too).
#pragma once

#include <ostream>

#include "platform/Types.h"

inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& os, const POINT& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

#include <cstdio>
#include <string>
#include <string_view>

// A text as a table row's name: printable ASCII as it is, every other byte (and ';', which
// CTest reads as a list separator) as \xNN; "(empty)" for nothing.
inline std::string CaseName(std::string_view text) {
  if (text.empty()) return "(empty)";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != ';' && c != '\\') {
      out += char(c);
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
