#include "platform/DecimalText.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

const char* ReadDecimal(const char* text, double* value) {
  if (!text) return nullptr;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  for (; IsDigit(*p); ++p) ++digits;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) ++digits;
  }
  if (digits == 0) return nullptr;
  // An exponent counts only with its digits: "1e" reads as 1, followed by "e".
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  // strtod on the checked form only, so that it cannot read a longer (hexadecimal) one.
  if (value) *value = std::strtod(std::string(text, p).c_str(), nullptr);
  return p;
}

double DecimalTextToDouble(const char* text) {
  if (!text) return 0.0;
  while (IsCSpace(*text)) ++text;
  double value = 0.0;
  if (!ReadDecimal(text, &value)) return 0.0;
  if (std::isinf(value)) return std::copysign(DBL_MAX, value);
  return value;
}
