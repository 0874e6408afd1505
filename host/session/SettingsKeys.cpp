/*
 * Checks the values that `set` is given for the faceplate's settings keys and writes the keys'
 * documentation page, both driven by the one key table. A value goes through two stages:
 * CheckSettingValue judges it alone by its key's type and returns the text to store, while
 * CheckAsThePagesDo judges a whole document, because the alarm limits depend on one another. Texts
 * arrive and leave as UTF-8 and are converted to code page 936 where the module's own functions or
 * limits apply. Refusals travel back as HostError values carrying a message for the user. The only
 * state touched outside a call is the message box service, replaced while the limits are checked
 * and then put back.
 */
#include "host/session/SettingsKeys.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include "core/AlarmLimits.h"
#include "host/app/Spelling.h"
#include "host/display/SettingsRecord.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "platform/Gdi.h"

namespace orv {

namespace {

using T = SettingType;

// Parses into 64 bits and compares afterwards, so a value just past a 32-bit limit is seen as too
// large instead of wrapping. *out may be written even when the result is false: "40000" checked as
// a Short leaves 40000 there, so callers use it only after true.
bool WholeNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  // from_chars takes a leading minus but not a plus, so the plus is stepped over here. The test
  // after it refuses an empty text and a lone "+".
  if (p < end && *p == '+') ++p;
  if (p == end) return false;
  auto [next, ec] = std::from_chars(p, end, *out);
  // Requiring next == end refuses trailing characters: "12abc" parses as 12 but stops before the
  // end.
  return ec == std::errc() && next == end && *out >= lo && *out <= hi;
}

// Decimal digits with an optional sign, fraction and exponent; no hex, inf or nan.
bool DecimalNumber(const std::string& text, double* out) {
  // The grammar is walked by hand first, because from_chars would also accept words such as "inf"
  // and "nan". The number is converted only once the whole text has passed.
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" have a count of 0 and fail.
  size_t count = digits();
  if (i < n && text[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent mark needs at least one digit after it: "2e3" passes, "2e" and "2e+" do not.
    if (digits() == 0) return false;
  }
  if (i != n) return false;
  // Reading text[0] is valid because a counted digit means the text is not empty. The plus is
  // skipped since from_chars does not take one.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  auto [next, ec] = std::from_chars(begin, text.data() + n, *out);
  // Well-formed text can still be out of range: "1e999" passes the walk above and is refused here
  // through ec.
  return ec == std::errc() && next == text.data() + n && std::isfinite(*out);
}

// Empty parts are kept, so "a,,b" gives three parts and an empty text gives one. The font check
// relies on this to notice a missing field.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

Result<bool> BoolOf(const std::string& v) {
  if (v == "1" || v == "true") return true;
  if (v == "0" || v == "false") return false;
  return HostError{"must be 0, 1, true or false"};
}

}  // namespace

const char* SettingTypeName(SettingType type) {
  switch (type) {
    case T::Int: return "whole number (32 bits)";
    case T::Short: return "whole number -32768..32767";
    case T::Real: return "decimal number";
    case T::Bool: return "0, 1, true or false";
    case T::Text: return "text (code page 936)";
    case T::Font: return "font: face,height[,weight[,italic]] or 120 hexadecimal digits";
  }
  return "?";
}

Result<std::string> CheckSettingValue(const std::string& keyName, const std::string& v) {
  const SettingKey* key = FindSettingKey(keyName.c_str());
  if (!key) {
    std::vector<std::string> names;
    for (const SettingKey& k : kSettingKeys) names.push_back(k.name);
    return HostError{"unknown settings key '" + keyName + "'" + DidYouMean(keyName, names) +
                     " (the keys are listed in docs/settings.md)"};
  }
  // Puts the key and the value as typed before each reason, so every refusal about a known key
  // reads the same way.
  auto refuse = [&](const std::string& why) {
    return HostError{keyName + "=" + v + ": " + why};
  };
  switch (key->type) {
    case T::Int: {
      int64_t n = 0;
      if (!WholeNumber(v, INT32_MIN, INT32_MAX, &n)) return refuse("must be a whole number from -2147483648 to 2147483647");
      // Printing the parsed number normalises the spelling: "+007" is stored as "7".
      return std::to_string(n);
    }
    case T::Short: {
      int64_t n = 0;
      if (!WholeNumber(v, INT16_MIN, INT16_MAX, &n)) return refuse("must be a whole number from -32768 to 32767");
      return std::to_string(n);
    }
    case T::Real: {
      double d = 0;
      if (!DecimalNumber(v, &d)) return refuse("must be a finite decimal number such as 95 or -1.5");
      // Unlike whole numbers, the text is returned as typed; d only serves the check.
      return v;
    }
    case T::Bool: {
      Result<bool> b = BoolOf(v);
      if (!b.ok()) return refuse(b.error().message);
      return std::string(b.value() ? "1" : "0");
    }
    case T::Text: {
      // A character that code page 936 lacks does not survive the trip there and back, so any
      // difference means the stored text would not be what was typed.
      if (cp936::ToUtf8(cp936::FromUtf8(v)) != v) return refuse("has characters that code page 936 cannot hold");
      return v;
    }
    case T::Font: {
      // The stored form is tried first. It contains no comma, so it cannot be mistaken for
      // face,height. Upper case gives one spelling for the same bytes.
      if (v.size() == 120 && v.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos) {
        std::string upper = v;
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        return upper;
      }
      const std::vector<std::string> parts = Split(v, ',');
      const char* form = "must be face,height[,weight[,italic]] or 120 hexadecimal digits";
      if (parts.size() < 2 || parts.size() > 4 || parts[0].empty()) return refuse(form);
      const std::string face = cp936::FromUtf8(parts[0]);
      if (cp936::ToUtf8(face) != parts[0]) return refuse("the face has characters that code page 936 cannot hold");
      // Counted in code page 936 bytes, not characters: a LOGFONT face holds 32 including the
      // closing zero. Sixteen Chinese characters take 32 bytes and are refused.
      if (face.size() > 31) return refuse("the face is longer than 31 bytes");
      int64_t height = 0, weight = 400;
      if (!WholeNumber(parts[1], -1000, 1000, &height)) return refuse("the height must be a whole number -1000..1000");
      // A field that is present must be valid: "Arial,90" keeps weight 400, but "Arial,90," has an
      // empty third part and is refused.
      if (parts.size() > 2 && !WholeNumber(parts[2], 0, 1000, &weight))
        return refuse("the weight must be a whole number 0..1000");
      bool italic = false;
      if (parts.size() > 3) {
        Result<bool> b = BoolOf(parts[3]);
        if (!b.ok()) return refuse("italic " + b.error().message);
        italic = b.value();
      }
      LOGFONT lf = MakeLogFont(LONG(height), LONG(weight), face.c_str());
      lf.lfItalic = italic ? 1 : 0;
      return FontToHex(lf).str();
    }
  }
  return refuse("unknown type");
}

namespace {

// The message boxes shown while it lives, kept instead of shown.
class MessageCapture : public CMessageBoxService {
 public:
  // previous_ is initialised before the body installs this object, so it holds the earlier
  // service. Captures must end in reverse order of creation for the right one to be restored.
  MessageCapture() : previous_(AfxGetMessageBoxService()) { AfxSetMessageBoxService(this); }
  ~MessageCapture() override { AfxSetMessageBoxService(previous_); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  // Answers IDOK at once, so the code that raised the box carries on without waiting for an
  // operator.
  int Show(const CString& textAnsi, const CString&, UINT) override {
    texts.push_back(textAnsi.str());
    return IDOK;
  }
  std::vector<std::string> texts;

 private:
  CMessageBoxService* previous_;
};

}  // namespace

Status CheckAsThePagesDo(const std::string& documentAnsi) {
  std::map<std::string, std::string> values;
  // If a key occurs twice, the later value wins. A key the document lacks is read by the lambdas
  // below as an empty text.
  for (auto& [key, value] : DocumentSettings(documentAnsi)) values[key] = std::move(value);
  auto real = [&](const char* key) { return SettingTextToReal(values[key].c_str()); };
  auto on = [&](const char* key) { return int(SettingTextToInt(values[key].c_str())); };
  // Must exist before CheckAlarmLimits runs, since that call reports a refusal through a message
  // box; the destructor restores the service on both return paths.
  MessageCapture capture;
  if (CheckAlarmLimits(real("MHH"), real("MH"), real("ML"), real("MLL"), on("bMhhOn"), on("bMhOn"), on("bMlOn"),
                       on("bMllOn"), real("Start"), real("End")))
    return Status::Ok();
  // Only the first message is passed on, converted from code page 936 because HostError messages
  // here are UTF-8.
  const std::string message = capture.texts.empty() ? std::string("(no message)") : cp936::ToUtf8(capture.texts.front());
  return HostError{"the property pages refuse these settings: " + message};
}

namespace {

// Short names for the page's key rows; they must match the first column of the type table in
// SettingsKeysMarkdown, where the reader looks them up.
const char* DocTypeName(SettingType type) {
  switch (type) {
    case T::Int: return "int";
    case T::Short: return "short";
    case T::Real: return "real";
    case T::Bool: return "bool";
    case T::Text: return "text";
    case T::Font: return "font";
  }
  return "?";
}

// A default as the user reads it: numbers and texts as the new object's document holds them,
// fonts by height and weight (their face is the module's default face).
std::string DocDefault(const SettingKey& key) {
  const SettingDefault& d = key.value;
  char number[64];
  switch (key.type) {
    case T::Int:
    case T::Short:
    case T::Bool: snprintf(number, sizeof number, "`%d`", int(d.number)); return number;
    case T::Real: snprintf(number, sizeof number, "`%f`", d.number); return number;
    // An empty default is spelled out, as a pair of backticks with nothing between them would not
    // show as code.
    case T::Text: return *d.text ? "`" + cp936::ToUtf8(d.text) + "`" : "(empty)";
    case T::Font:
      return "height `" + std::to_string(d.fontHeight) + "`, weight `" + std::to_string(d.fontWeight) + "`";
  }
  return "?";
}

}  // namespace

std::string SettingsKeysMarkdown() {
  std::ostringstream out;
  // The ranges and forms in this text are literals, not taken from the checks. A changed bound in
  // CheckSettingValue has to be changed here too, and the page written again, or `--check` will
  // still pass on a page that misdescribes the check.
  out << "# Settings keys of a faceplate\n"
         "\n"
         "Every faceplate keeps its settings in one settings document (`orvantide show` prints it). These\n"
         "are its " << kSettingKeyCount << " keys, in document order, with the type `orvantide set` and `orvantide add` check a\n"
         "value against, the default of a new faceplate and what the key does. Keys are case-sensitive.\n"
         "This page is made from the module's key table (core/SettingsTable.cpp): after a change there,\n"
         "`cmake --build --preset default --target settings-doc` writes it again.\n"
         "\n"
         "| type | `set` takes | stored as |\n"
         "|---|---|---|\n"
         "| int | a whole number -2147483648..2147483647 | the number |\n"
         "| short | a whole number -32768..32767 (colour keys: a palette index) | the number |\n"
         "| real | a finite decimal number: digits with an optional sign, fraction and exponent (`95`, `-1.5`, "
         "`2e3`); no `0x`, `inf` or `nan` | six decimals, `95.000000` |\n"
         "| bool | `0`, `1`, `true` or `false` | `0` or `1` |\n"
         "| text | any text whose characters code page 936 holds (`°C` yes, `m³/h` no) | the text, markup escaped |\n"
         "| font | `face,height[,weight[,italic]]` (height in logical units, negative for the character height; "
         "weight 0..1000, default 400; italic 0/1/true/false), or the 120 hexadecimal digits of the stored form | "
         "120 hexadecimal digits: the 60 bytes of the font description |\n"
         "\n"
         "A value that does not fit is refused with the reason, and nothing is changed: the display\n"
         "file stays as it was, also for the other keys of the same command. So are settings that the\n"
         "faceplate's own property pages would refuse: the four limits must keep the order\n"
         "`MHH` > `MH` > `ML` > `MLL` (whether they are on or not), and each limit that is on must lie in\n"
         "the range `Start`..`End`. The refusal carries the pages' own message.\n"
         "\n"
         "| key | type | default | meaning |\n"
         "|---|---|---|---|\n";
  // Rows follow the table's order. The meaning is inserted unescaped, so a vertical bar in it
  // would split the row into extra cells.
  for (const SettingKey& key : kSettingKeys)
    out << "| `" << key.name << "` | " << DocTypeName(key.type) << " | " << DocDefault(key) << " | " << key.meaning
        << " |\n";
  out << "\n"
         "The default fonts are in the module's default face 宋体 (code page 936 `CBCECCE5`), with\n"
         "width, escapement and orientation 0, not italic, character set 1 (`set` takes them as\n"
         "`宋体,90,700` and so on).\n"
         "\n"
         "Limits: a runtime change of a limit by an operator is written to the limit's variable and kept\n"
         "in the object's `MHH`, `MH`, `ML` or `MLL`, so `orvantide run` saves it into the display file\n"
         "(the settings are where the limits live); loading the display writes every enabled limit and the\n"
         "range to their variables (`csMHH` ... `csEnd`) again.\n";
  return out.str();
}

}  // namespace orv
