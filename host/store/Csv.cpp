#include "host/store/Csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orv::store {

std::string CsvText(const std::string& text) {
  std::string value = text;
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' ||
                         value[0] == '\t' || value[0] == '\r'))
    value.insert(value.begin(), '\'');
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The fewest significant digits that read back as the same double (at least 6), written as
  // %g writes them: the shortest round trip gives the count, one formatting gives the text.
  char digits[40];
  const std::to_chars_result shortest = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
  int significant = 0;
  for (const char* c = digits; c < shortest.ptr && *c != 'e'; ++c) significant += *c >= '0' && *c <= '9';
  char text[40];
  snprintf(text, sizeof text, "%.*g", std::clamp(significant, 6, 17), value);
  return text;
}

std::string CsvNumber(std::optional<double> value) {
  if (!value || std::isnan(*value)) return "";
  return NumberText(*value);
}

}  // namespace orv::store
