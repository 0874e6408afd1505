/*
 * Turns a decimal count into a printf format and prints values through one, checking the text
 * again at print time because FormatValue accepts a string from any caller.
 */
#include "core/ValueFormat.h"

#include <cctype>

int ClampValueDecimals(int decimals) {
  if (decimals < 0) return 0;
  if (decimals > kMaxValueDecimals) return kMaxValueDecimals;
  return decimals;
}

CString BuildValueFormat(int decimals) {
  CString format;
  format.Format("%s%d%s", "%0.", ClampValueDecimals(decimals), "f");
  return format;
}

namespace {

// True for "%0.<1 or 2 digits>f" with at most kMaxValueDecimals decimals.
bool IsValueFormat(const CString& format) {
  const std::string& s = format.str();
  // Five characters hold one digit and six hold two: "%0.3f" passes, "%0.f" is too short.
  if (s.size() < 5 || s.size() > 6 || s.compare(0, 3, "%0.") != 0 || s.back() != 'f') return false;
  int decimals = 0;
  for (size_t i = 3; i + 1 < s.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    decimals = decimals * 10 + (s[i] - '0');
  }
  // "%0.21f" has the right shape but fails here.
  return decimals <= kMaxValueDecimals;
}

}  // namespace

CString FormatValue(const CString& format, double value) {
  CString text;
  if (IsValueFormat(format))
    text.Format(format.GetString(), value);
  else
    text.Format("%0.0f", value);
  return text;
}
