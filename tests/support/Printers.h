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
