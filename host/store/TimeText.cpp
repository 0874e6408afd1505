/*
 * Converts between text and milliseconds since 1970-01-01 UTC. Durations are summed from number
 * and unit pairs, while ISO-8601 times are checked field by field and turned into a day count plus
 * the time of day. FormatIsoTime runs the same calendar arithmetic backwards. Bad text comes back
 * as a HostError that quotes it.
 */
#include "host/store/TimeText.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>

namespace orv::store {

namespace {

constexpr int64_t kMaxMs = int64_t(1) << 52;  // far beyond any plant's history, far from overflow

// Reads exactly `digits` digits at *i and moves *i past them. On failure *i may already have moved
// and *out is not written, so callers must give up on the text.
bool ReadNumber(const std::string& s, size_t* i, size_t digits, int64_t* out) {
  int64_t v = 0;
  for (size_t k = 0; k < digits; ++k, ++*i) {
    if (*i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[*i]))) return false;
    v = v * 10 + (s[*i] - '0');
  }
  *out = v;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the year before, which puts the leap day last. For
  // 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The month must be 1..12, as it indexes the table; ParseIsoTime tests that first. 2000 is a leap
// year, 1900 is not.
int DaysInMonth(int64_t y, int64_t m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

HostError NotIso(const std::string& text) {
  return HostError{"'" + text + "' is not an ISO-8601 time (like 2024-05-01T12:00:00Z)"};
}

}  // namespace

TimeMs NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<int64_t> ParseDuration(const std::string& text) {
  const HostError bad{"'" + text + "' is not a duration (like 250ms, 90s, 10m, 2h, 1d or 1h30m)"};
  if (text.empty()) return bad;
  int64_t total = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return bad;
    int64_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      n = n * 10 + (text[i++] - '0');
      // Testing after each digit stops a long run of digits before `n` can overflow.
      if (n > kMaxMs) return HostError{"duration '" + text + "' is too long"};
    }
    int64_t unit = 0;
    // "ms" must be tried before "m", or 250ms would be read as 250 minutes followed by a stray
    // "s". A number without a unit is refused.
    if (text.compare(i, 2, "ms") == 0) unit = 1, i += 2;
    else if (i < text.size() && text[i] == 's') unit = 1000, ++i;
    else if (i < text.size() && text[i] == 'm') unit = 60'000, ++i;
    else if (i < text.size() && text[i] == 'h') unit = 3'600'000, ++i;
    else if (i < text.size() && text[i] == 'd') unit = 86'400'000, ++i;
    else return bad;
    // Dividing the room that is left avoids an overflow in n * unit. 1h30m passes as 3,600,000 +
    // 1,800,000 = 5,400,000.
    if (n > (kMaxMs - total) / unit) return HostError{"duration '" + text + "' is too long"};
    total += n * unit;
  }
  return total;
}

Result<TimeMs> ParseIsoTime(const std::string& s) {
  size_t i = 0;
  int64_t year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
  if (!ReadNumber(s, &i, 4, &year) || i >= s.size() || s[i++] != '-' || !ReadNumber(s, &i, 2, &month) ||
      i >= s.size() || s[i++] != '-' || !ReadNumber(s, &i, 2, &day))
    return NotIso(s);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return NotIso(s);
  int64_t offsetMin = 0;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return NotIso(s);
    ++i;
    if (!ReadNumber(s, &i, 2, &hour) || i >= s.size() || s[i++] != ':' || !ReadNumber(s, &i, 2, &minute))
      return NotIso(s);
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!ReadNumber(s, &i, 2, &second)) return NotIso(s);
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        int64_t scale = 100;
        size_t digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          // The first digit counts 100 ms, so .5 is 500. From the fourth digit on the scale is 0:
          // .1239 gives 123, cut and not rounded.
          ms += (s[i++] - '0') * scale;
          scale /= 10;
          ++digits;
        }
        if (digits == 0) return NotIso(s);
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return NotIso(s);
    if (i < s.size()) {
      if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i++] == '-' ? -1 : 1;
        int64_t oh, om = 0;
        if (!ReadNumber(s, &i, 2, &oh)) return NotIso(s);
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size() && !ReadNumber(s, &i, 2, &om)) return NotIso(s);
        if (oh > 23 || om > 59) return NotIso(s);
        offsetMin = sign * (oh * 60 + om);
      }
    }
    if (i != s.size()) return NotIso(s);
  }
  // The offset is taken away to reach UTC: 14:00+02:00 has an offset of 120 minutes and becomes
  // 12:00.
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetMin * 60;
  return seconds * 1000 + ms;
}

Result<TimeMs> ParseTimeOrAgo(const std::string& text, TimeMs now) {
  // The order cannot misread a date: in 2024-05-01 the digits are followed by "-", which is no
  // unit, so ParseDuration refuses it.
  if (Result<int64_t> ago = ParseDuration(text); ago.ok()) return now - ago.value();
  if (Result<TimeMs> at = ParseIsoTime(text); at.ok()) return at;
  return HostError{"'" + text + "' is neither a duration (like 10m, 2h or 1d) nor an ISO-8601 time (like " +
                   "2024-05-01T12:00:00Z)"};
}

std::string FormatIsoTime(TimeMs time) {
  int64_t ms = time % 1000, seconds = time / 1000;
  // Division truncates toward zero, so times before 1970 need a borrow here and again for the
  // days. -1 ms becomes 999 ms of second -1, which prints as 1969-12-31T23:59:59.999Z.
  if (ms < 0) ms += 1000, seconds -= 1;
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, days -= 1;
  // Civil date of a day count (the inverse of DaysFromCivil).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // `mp` counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next civil year.
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char out[96];
  snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", (long long)y, (long long)m,
           (long long)d, (long long)(rest / 3600), (long long)(rest / 60 % 60), (long long)(rest % 60),
           (long long)ms);
  return out;
}

}  // namespace orv::store
