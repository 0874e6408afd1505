#include "platform/DecimalText.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// More significant digits than any double's correct rounding can depend on: every value halfway
// between two doubles has at most 767 of them, so beyond that only whether a non-zero digit
// follows matters.
constexpr size_t kKeptDigits = 800;

// The value of the checked decimal form [text, end), as strtod gives it. strtod reads only the
// checked form, so that it cannot read a longer (hexadecimal) one. A long form (text typed
// into an editor may run to thousands of digits) is first written shorter with the same value:
// "0.", its first kKeptDigits significant digits, a 1 when a non-zero digit was dropped, and the
// exponent that puts the point back where it was.
double Convert(const char* text, const char* end) {
  if (size_t(end - text) <= kKeptDigits) return std::strtod(std::string(text, end).c_str(), nullptr);
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const char* intBegin = p;
  while (*intBegin == '0') ++intBegin;  // leading zeros say nothing
  const char* intEnd = intBegin;
  while (IsDigit(*intEnd)) ++intEnd;
  const char* fracBegin = intEnd;
  const char* fracEnd = intEnd;
  if (*intEnd == '.') {
    fracBegin = fracEnd = intEnd + 1;
    while (IsDigit(*fracEnd)) ++fracEnd;
  }
  int64_t pointAt = intEnd - intBegin;  // the point's place after "0." and the significant digits
  const char* sigBegin = fracBegin;     // where the fraction's significant digits begin
  if (pointAt == 0) {
    while (sigBegin < fracEnd && *sigBegin == '0') ++sigBegin;
    pointAt = -(sigBegin - fracBegin);
  }
  // The significant digits: the integer part's, then the fraction's.
  std::string form = negative ? "-0." : "0.";
  form.reserve(kKeptDigits + 32);
  const size_t fromInt = std::min<size_t>(size_t(intEnd - intBegin), kKeptDigits);
  form.append(intBegin, fromInt);
  const size_t fromFrac = std::min<size_t>(size_t(fracEnd - sigBegin), kKeptDigits - fromInt);
  form.append(sigBegin, fromFrac);
  if (form.size() == (negative ? 3u : 2u)) return negative ? -0.0 : 0.0;
  auto nonZero = [](const char* a, const char* b) {
    for (; a < b; ++a)
      if (*a != '0') return true;
    return false;
  };
  if (nonZero(intBegin + fromInt, intEnd) || nonZero(sigBegin + fromFrac, fracEnd)) form += '1';
  int64_t exponent = 0;
  p = fracEnd;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool down = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < end && IsDigit(*p); ++p)
      if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (*p - '0');
    if (down) exponent = -exponent;
  }
  form += 'e' + std::to_string(pointAt + exponent);
  return std::strtod(form.c_str(), nullptr);
}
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
  if (value) *value = Convert(text, p);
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
