#include "host/session/SettingsKeys.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/app/Spelling.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/Gdi.h"

namespace orv {

namespace {

using T = SettingType;

const std::vector<SettingKey> kKeys{
    {"Version", T::Int, "version of the settings record (the object writes 1)"},
    {"FColor", T::Int, "host property -1 (read and set by the host); not used otherwise"},
    {"LColor", T::Int, "host property -2 (read and set by the host); not used otherwise"},
    {"PulseTime", T::Int, "pulse duration in milliseconds; edited and kept, not used otherwise"},
    {"TitleFont", T::Font, "font of the title"},
    {"devNumFont", T::Font, "font of the tag name (device number)"},
    {"ButtonFont", T::Font, "font of the two buttons"},
    {"PanelColor", T::Short, "palette index of the faceplate background"},
    {"Title", T::Text, "title shown at the top"},
    {"TitleColor", T::Short, "palette index of the title text"},
    {"TitleBkColor", T::Short, "palette index of the title background"},
    {"ButtonColor", T::Short, "palette index of the button glyphs"},
    {"ButtonBkColor", T::Short, "palette index of the button background"},
    {"NormalSafeArea", T::Text, "safety area an operator must be in to act; empty for any"},
    {"NormalControl", T::Int, "rights level (0 to 4) an operator needs to act on the running faceplate"},
    {"DevNumColor", T::Short, "palette index of the tag name"},
    {"DevNum", T::Text, "device tag number; base of the six derived limit tag names"},
    {"Fail", T::Text, "variable that signals a failed measurement"},
    {"Pv", T::Text, "variable of the process value"},
    {"MHH", T::Real, "high-high alarm limit"},
    {"MH", T::Real, "high alarm limit"},
    {"ML", T::Real, "low alarm limit"},
    {"MLL", T::Real, "low-low alarm limit"},
    {"Unit", T::Text, "engineering unit shown with the value"},
    {"NormalBkColor", T::Short, "palette index of the value background without alarm"},
    {"MHBkColor", T::Short, "palette index of the value background in high alarm"},
    {"MHHBkColor", T::Short, "palette index of the value background in high-high alarm"},
    {"MLBkColor", T::Short, "palette index of the value background in low alarm"},
    {"MLLBkColor", T::Short, "palette index of the value background in low-low alarm"},
    {"Start", T::Real, "low end of the range"},
    {"End", T::Real, "high end of the range"},
    {"Decimal", T::Short, "number of decimals shown for values"},
    {"bTrendOn", T::Bool, "the trend button is offered"},
    {"Trend", T::Text, "name the trend script is compiled and run under"},
    {"WndName", T::Text, "trend display the trend script opens"},
    {"bFailOn", T::Bool, "the failed indication is shown"},
    {"bMllOn", T::Bool, "the low-low limit is on"},
    {"bMlOn", T::Bool, "the low limit is on"},
    {"bMhhOn", T::Bool, "the high-high limit is on"},
    {"bMhOn", T::Bool, "the high limit is on"},
    {"Rate", T::Real, "proportional parameter in per cent; edited and kept, not used otherwise"},
    {"csMHH", T::Text, "variable that receives the high-high limit"},
    {"csMH", T::Text, "variable that receives the high limit"},
    {"csML", T::Text, "variable that receives the low limit"},
    {"csMLL", T::Text, "variable that receives the low-low limit"},
    {"csStart", T::Text, "variable that receives the range start"},
    {"csEnd", T::Text, "variable that receives the range end"},
};

bool WholeNumber(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  const char* p = text.data();
  const char* end = p + text.size();
  if (p < end && *p == '+') ++p;
  if (p == end) return false;
  auto [next, ec] = std::from_chars(p, end, *out);
  return ec == std::errc() && next == end && *out >= lo && *out <= hi;
}

// Decimal digits with an optional sign, fraction and exponent; no hex, inf or nan.
bool DecimalNumber(const std::string& text, double* out) {
  size_t i = 0;
  const size_t n = text.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t count = digits();
  if (i < n && text[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != n) return false;
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  auto [next, ec] = std::from_chars(begin, text.data() + n, *out);
  return ec == std::errc() && next == text.data() + n && std::isfinite(*out);
}

std::string FontHex(const LOGFONT& font) {
  uint8_t b[60]{};
  PutLittleEndian<int32_t>(b + 0, font.lfHeight);
  PutLittleEndian<int32_t>(b + 4, font.lfWidth);
  PutLittleEndian<int32_t>(b + 8, font.lfEscapement);
  PutLittleEndian<int32_t>(b + 12, font.lfOrientation);
  PutLittleEndian<int32_t>(b + 16, font.lfWeight);
  b[20] = font.lfItalic;
  b[21] = font.lfUnderline;
  b[22] = font.lfStrikeOut;
  b[23] = font.lfCharSet;
  b[24] = font.lfOutPrecision;
  b[25] = font.lfClipPrecision;
  b[26] = font.lfQuality;
  b[27] = font.lfPitchAndFamily;
  memcpy(b + 28, font.lfFaceName, 32);
  std::string hex;
  char two[3];
  for (uint8_t byte : b) {
    snprintf(two, sizeof two, "%02X", byte);
    hex += two;
  }
  return hex;
}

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

const std::vector<SettingKey>& SettingKeys() { return kKeys; }

const SettingKey* FindSettingKey(const std::string& name) {
  for (const SettingKey& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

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
  const SettingKey* key = FindSettingKey(keyName);
  if (!key) {
    std::vector<std::string> names;
    for (const SettingKey& k : SettingKeys()) names.push_back(k.name);
    return HostError{"unknown settings key '" + keyName + "'" + DidYouMean(keyName, names) +
                     " (the keys are listed in docs/settings.md)"};
  }
  auto refuse = [&](const std::string& why) {
    return HostError{keyName + "=" + v + ": " + why};
  };
  switch (key->type) {
    case T::Int: {
      int64_t n = 0;
      if (!WholeNumber(v, INT32_MIN, INT32_MAX, &n)) return refuse("must be a whole number from -2147483648 to 2147483647");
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
      return v;
    }
    case T::Bool: {
      Result<bool> b = BoolOf(v);
      if (!b.ok()) return refuse(b.error().message);
      return std::string(b.value() ? "1" : "0");
    }
    case T::Text: {
      if (cp936::ToUtf8(cp936::FromUtf8(v)) != v) return refuse("has characters that code page 936 cannot hold");
      return v;
    }
    case T::Font: {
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
      if (face.size() > 31) return refuse("the face is longer than 31 bytes");
      int64_t height = 0, weight = 400;
      if (!WholeNumber(parts[1], -1000, 1000, &height)) return refuse("the height must be a whole number -1000..1000");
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
      return FontHex(lf);
    }
  }
  return refuse("unknown type");
}

}  // namespace orv
