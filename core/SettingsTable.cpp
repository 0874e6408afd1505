/*
 * Holds the settings as constant data and converts their values to and from document text. Saving,
 * loading and setting defaults walk the table and pick the conversion by the kind of member
 * pointer in each row, not by the row's type, so a compile-time check keeps the two in step.
 * Numbers are parsed here with fixed results for malformed or oversized text. Fonts pass through a
 * 60-byte buffer with fixed offsets, which is then written or read as hexadecimal digits.
 */
#include "core/SettingsTable.h"

#include <climits>
#include <cstring>
#include <iterator>

#include "core/IndicationWizard.h"
#include "platform/ByteOrder.h"
#include "platform/DecimalText.h"
#include "xml/XmlDocument.h"

namespace {

using W = CIndicationWizard;
using T = SettingType;

// Serves the Int, Short, Bool and Real rows alike; SetDefaultSettings casts the double to the
// member's type, so an integer default must fit that type.
constexpr SettingDefault Number(double n) { return SettingDefault{n, "", 0, 0}; }
constexpr SettingDefault Text(const char* text) { return SettingDefault{0, text, 0, 0}; }
// The row carries no face name: SetDefaultSettings adds DefaultFontFace, which the constructor
// therefore loads first.
constexpr SettingDefault Font(int32_t height, int32_t weight) { return SettingDefault{0, "", height, weight}; }

}  // namespace

// Row order is the order in which attributes are written, and so decides which key is reported
// first when several do not fit. The row count must equal kSettingKeyCount: an extra row does not
// compile, but a missing one leaves a zeroed entry that TypesFitMembers accepts (type Int, index
// 0) and whose null name would reach strcmp in FindSettingKey. The table is constexpr so that the
// static_assert below can read it.
constexpr SettingKey kSettingKeys[kSettingKeyCount] = {
    {"Version", T::Int, Number(1), &W::Version,
     "version of the settings record (the object writes 1)"},
    {"FColor", T::Int, Number(192), &W::FColor,
     "host property -1 (read and set by the host); not used otherwise"},
    {"LColor", T::Int, Number(300), &W::LColor,
     "host property -2 (read and set by the host); not used otherwise"},
    {"PulseTime", T::Int, Number(3000), &W::PulseTime,
     "pulse duration in milliseconds; edited and kept, not used otherwise"},
    {"TitleFont", T::Font, Font(90, 700), &W::TitleFont,
     "font of the title"},
    {"devNumFont", T::Font, Font(-20, 900), &W::devNumFont,
     "font of the tag name (device number)"},
    {"ButtonFont", T::Font, Font(0, 400), &W::ButtonFont,
     "font of the two buttons"},
    {"PanelColor", T::Short, Number(192), &W::PanelColor,
     "palette index of the faceplate background"},
    {"Title", T::Text, Text("Indication"), &W::Title,
     "title shown at the top"},
    {"TitleColor", T::Short, Number(224), &W::TitleColor,
     "palette index of the title text"},
    {"TitleBkColor", T::Short, Number(1024), &W::TitleBkColor,
     "palette index of the title background"},
    {"ButtonColor", T::Short, Number(224), &W::ButtonColor,
     "palette index of the button glyphs"},
    {"ButtonBkColor", T::Short, Number(192), &W::ButtonBkColor,
     "palette index of the button background"},
    {"NormalSafeArea", T::Text, Text(""), &W::NormalSafeArea,
     "safety area an operator must be in to act; empty for any"},
    {"NormalControl", T::Int, Number(0), &W::NormalControl,
     "rights level (0 to 4) an operator needs to act on the running faceplate"},
    {"DevNumColor", T::Short, Number(224), &W::DevNumColor,
     "palette index of the tag name"},
    {"DevNum", T::Text, Text("TagName"), &W::DevNum,
     "device tag number; base of the six derived limit tag names"},
    {"Fail", T::Text, Text(""), &W::Fail,
     "variable that signals a failed measurement"},
    {"Pv", T::Text, Text(""), &W::Pv,
     "variable of the process value"},
    {"MHH", T::Real, Number(95.0), &W::MHH,
     "high-high alarm limit"},
    {"MH", T::Real, Number(90.0), &W::MH,
     "high alarm limit"},
    {"ML", T::Real, Number(10.0), &W::ML,
     "low alarm limit"},
    {"MLL", T::Real, Number(5.0), &W::MLL,
     "low-low alarm limit"},
    {"Unit", T::Text, Text("%"), &W::Unit,
     "engineering unit shown with the value"},
    {"NormalBkColor", T::Short, Number(32), &W::NormalBkColor,
     "palette index of the value background without alarm"},
    {"MHBkColor", T::Short, Number(232), &W::MHBkColor,
     "palette index of the value background in high alarm"},
    {"MHHBkColor", T::Short, Number(0), &W::MHHBkColor,
     "palette index of the value background in high-high alarm"},
    {"MLBkColor", T::Short, Number(232), &W::MLBkColor,
     "palette index of the value background in low alarm"},
    {"MLLBkColor", T::Short, Number(0), &W::MLLBkColor,
     "palette index of the value background in low-low alarm"},
    {"Start", T::Real, Number(0.0), &W::Start,
     "low end of the range"},
    {"End", T::Real, Number(100.0), &W::End,
     "high end of the range"},
    {"Decimal", T::Short, Number(0), &W::Decimal,
     "number of decimals shown for values"},
    {"bTrendOn", T::Bool, Number(0), &W::bTrendOn,
     "the trend button is offered"},
    {"Trend", T::Text, Text(""), &W::Trend,
     "name the trend script is compiled and run under"},
    {"WndName", T::Text, Text(""), &W::WndName,
     "trend display the trend script opens"},
    {"bFailOn", T::Bool, Number(0), &W::bFailOn,
     "the failed indication is shown"},
    {"bMllOn", T::Bool, Number(0), &W::bMllOn,
     "the low-low limit is on"},
    {"bMlOn", T::Bool, Number(0), &W::bMlOn,
     "the low limit is on"},
    {"bMhhOn", T::Bool, Number(0), &W::bMhhOn,
     "the high-high limit is on"},
    {"bMhOn", T::Bool, Number(0), &W::bMhOn,
     "the high limit is on"},
    {"Rate", T::Real, Number(0.5), &W::Rate,
     "proportional parameter in per cent; edited and kept, not used otherwise"},
    {"csMHH", T::Text, Text(""), &W::csMHH,
     "variable that receives the high-high limit"},
    {"csMH", T::Text, Text(""), &W::csMH,
     "variable that receives the high limit"},
    {"csML", T::Text, Text(""), &W::csML,
     "variable that receives the low limit"},
    {"csMLL", T::Text, Text(""), &W::csMLL,
     "variable that receives the low-low limit"},
    {"csStart", T::Text, Text(""), &W::csStart,
     "variable that receives the range start"},
    {"csEnd", T::Text, Text(""), &W::csEnd,
     "variable that receives the range end"},
};

namespace {

// Each type with the member kind that stores it: the encoding follows the member.
constexpr bool TypesFitMembers() {
  for (const SettingKey& k : kSettingKeys) {
    // The numbers are positions in the SettingMember variant, so reordering its alternatives means
    // changing them here. Int and Bool share position 0 because both are held in 32-bit integers.
    // For example, MHH is Real and held in a double, which is position 2.
    size_t want = 0;
    switch (k.type) {
      case T::Int:
      case T::Bool: want = 0; break;
      case T::Short: want = 1; break;
      case T::Real: want = 2; break;
      case T::Text: want = 3; break;
      case T::Font: want = 4; break;
    }
    if (k.member.index() != want) return false;
  }
  return true;
}
static_assert(TypesFitMembers(), "a key's type does not match the member that holds it");

// Compares character codes directly, so the result does not depend on the locale and a negative
// char is simply not a digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Five 32-bit fields (20 bytes), eight single-byte fields and the 32-byte face name.
constexpr int kFontBytes = 60;

// Writes field by field so that the stored form depends on neither byte order nor structure
// padding. A height of -20 becomes the bytes EC FF FF FF. The offsets are part of the saved format
// and must match those in BytesToFont.
void FontToBytes(const LOGFONT& font, uint8_t (&out)[kFontBytes]) {
  PutLittleEndian<int32_t>(out + 0, font.lfHeight);
  PutLittleEndian<int32_t>(out + 4, font.lfWidth);
  PutLittleEndian<int32_t>(out + 8, font.lfEscapement);
  PutLittleEndian<int32_t>(out + 12, font.lfOrientation);
  PutLittleEndian<int32_t>(out + 16, font.lfWeight);
  out[20] = font.lfItalic;
  out[21] = font.lfUnderline;
  out[22] = font.lfStrikeOut;
  out[23] = font.lfCharSet;
  out[24] = font.lfOutPrecision;
  out[25] = font.lfClipPrecision;
  out[26] = font.lfQuality;
  out[27] = font.lfPitchAndFamily;
  // Copies the whole array, including whatever follows the name's terminator, so a font that is
  // saved and loaded keeps the same bytes.
  memcpy(out + 28, font.lfFaceName, LF_FACESIZE);
}

void BytesToFont(const uint8_t (&in)[kFontBytes], LOGFONT& font) {
  font.lfHeight = GetLittleEndian<int32_t>(in + 0);
  font.lfWidth = GetLittleEndian<int32_t>(in + 4);
  font.lfEscapement = GetLittleEndian<int32_t>(in + 8);
  font.lfOrientation = GetLittleEndian<int32_t>(in + 12);
  font.lfWeight = GetLittleEndian<int32_t>(in + 16);
  font.lfItalic = in[20];
  font.lfUnderline = in[21];
  font.lfStrikeOut = in[22];
  font.lfCharSet = in[23];
  font.lfOutPrecision = in[24];
  font.lfClipPrecision = in[25];
  font.lfQuality = in[26];
  font.lfPitchAndFamily = in[27];
  // The face name is taken as 32 bytes; it need not end in a zero.
  memcpy(font.lfFaceName, in + 28, LF_FACESIZE);
}

}  // namespace

// The result points into the static table, so it stays valid and is not to be freed. The match is
// exact: "devNumFont" is found, "DevNumFont" is not.
const SettingKey* FindSettingKey(const char* name) {
  if (!name) return nullptr;
  for (const SettingKey& k : kSettingKeys)
    if (strcmp(k.name, name) == 0) return &k;
  return nullptr;
}

// Leading white space, an optional sign, decimal digits; anything else ends the number.
// Values beyond the 32-bit range saturate at INT_MIN / INT_MAX, as the 32-bit C library's
// atoi does; atoi itself leaves that case undefined.
int32_t SettingTextToInt(const char* text) {
  // Null reads like an empty text and gives 0.
  const char* p = text ? text : "";
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  // Takes one sign at most, comparing the character before stepping past it. In "--5" the second
  // sign is no digit, so the result is 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;  // magnitude, stops growing once it is past the 32-bit range
  for (; IsDigit(*p); ++p) {
    // The bound is 2147483648, one above INT32_MAX, so that "-2147483648" is still read exactly. A
    // value at the bound can take one more digit, which fits easily in 64 bits; after that,
    // further digits are skipped. "99999999999" stops at 9999999999 and is then limited to
    // INT32_MAX.
    if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

int16_t SettingTextToShort(const char* text) {
  // The int is saturated first and cut to 16 bits afterwards: "70000" gives 4464, "40000" gives
  // -25536, and a text beyond the 32-bit range gives -1 because the low half of INT32_MAX is all
  // ones.
  return int16_t(uint16_t(uint32_t(SettingTextToInt(text)) & 0xFFFF));
}

// Finite whatever the text: an overflow saturates, so it saves as it loaded.
double SettingTextToReal(const char* text) { return DecimalTextToDouble(text ? text : ""); }

// Gives digits only, so a face name with quotes or markup characters needs no escaping in the
// attribute.
CString FontToHex(const LOGFONT& font) {
  uint8_t bytes[kFontBytes];
  FontToBytes(font, bytes);
  return CXmlDocument::BytesToHex(bytes, kFontBytes);
}

int HexToFont(const char* hex, LOGFONT& font) {
  uint8_t bytes[kFontBytes];
  // Fills the buffer from the current font first, because BytesToFont rewrites every field. With
  // the text "F4FFFFFF" only four bytes are replaced: the height becomes -12 and the other fields
  // get their own values back.
  FontToBytes(font, bytes);
  const int taken = CXmlDocument::HexToBytes(bytes, kFontBytes, hex ? hex : "");
  // A count of 0 or -1 leaves the font untouched. LoadSettings relies on this to keep the present
  // font when the attribute is missing.
  if (taken > 0) BytesToFont(bytes, font);
  return taken;
}
