// Persistence: the archive record (version, then the settings document as one string) and the
// settings document itself, one XML element whose attributes are the settings.
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>

#include "core/IndicationWizard.h"
#include "platform/Archive.h"
#include "platform/ByteOrder.h"
#include "platform/DecimalText.h"

// ---------------------------------------------------------------------------------------------
// Text to number, as the C library's atoi and atof read it, without their undefined corners
// ---------------------------------------------------------------------------------------------
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading white space, an optional sign, decimal digits; anything else ends the number.
// Values beyond the 32-bit range saturate at INT_MIN / INT_MAX, as the 32-bit C library's
// atoi does; atoi itself leaves that case undefined.
int32_t TextToInt(const char* text) {
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;  // magnitude, stops growing once it is past the 32-bit range
  for (; IsDigit(*p); ++p) {
    if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

// A short member keeps the low 16 bits of the int conversion.
int16_t TextToShort(const char* text) {
  return int16_t(uint16_t(uint32_t(TextToInt(text)) & 0xFFFF));
}

// ---------------------------------------------------------------------------------------------
// Fonts: the 60 bytes of the description, 32-bit fields little-endian, whatever the host order
// ---------------------------------------------------------------------------------------------
constexpr int kFontBytes = 60;

void PutLong(uint8_t* out, LONG v) { PutLittleEndian<int32_t>(out, v); }
LONG GetLong(const uint8_t* in) { return GetLittleEndian<int32_t>(in); }

void FontToBytes(const LOGFONT& font, uint8_t (&out)[kFontBytes]) {
  PutLong(out + 0, font.lfHeight);
  PutLong(out + 4, font.lfWidth);
  PutLong(out + 8, font.lfEscapement);
  PutLong(out + 12, font.lfOrientation);
  PutLong(out + 16, font.lfWeight);
  out[20] = font.lfItalic;
  out[21] = font.lfUnderline;
  out[22] = font.lfStrikeOut;
  out[23] = font.lfCharSet;
  out[24] = font.lfOutPrecision;
  out[25] = font.lfClipPrecision;
  out[26] = font.lfQuality;
  out[27] = font.lfPitchAndFamily;
  memcpy(out + 28, font.lfFaceName, LF_FACESIZE);
}

void BytesToFont(const uint8_t (&in)[kFontBytes], LOGFONT& font) {
  font.lfHeight = GetLong(in + 0);
  font.lfWidth = GetLong(in + 4);
  font.lfEscapement = GetLong(in + 8);
  font.lfOrientation = GetLong(in + 12);
  font.lfWeight = GetLong(in + 16);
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

CString FontToHex(const LOGFONT& font) {
  uint8_t bytes[kFontBytes];
  FontToBytes(font, bytes);
  return CXmlDocument::BytesToHex(bytes, kFontBytes);
}

// Overwrites as many leading bytes as the text holds; a text too long for the font changes
// nothing, an empty one leaves the font as it is.
void HexToFont(const char* hex, LOGFONT& font) {
  uint8_t bytes[kFontBytes];
  FontToBytes(font, bytes);
  if (CXmlDocument::HexToBytes(bytes, kFontBytes, hex) > 0) BytesToFont(bytes, font);
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The document's keys in document order, each with the member it holds; the member's type
// gives the encoding (ints, shorts widened with their sign, reals, texts, fonts).
using W = CIndicationWizard;
struct SettingKey {
  const char* key;
  std::variant<int32_t W::*, int16_t W::*, double W::*, CString W::*, LOGFONT W::*> member;
};
const SettingKey kKeys[] = {
    {"Version", &W::Version},
    {"FColor", &W::FColor},
    {"LColor", &W::LColor},
    {"PulseTime", &W::PulseTime},
    {"TitleFont", &W::TitleFont},
    {"devNumFont", &W::devNumFont},
    {"ButtonFont", &W::ButtonFont},
    {"PanelColor", &W::PanelColor},
    {"Title", &W::Title},
    {"TitleColor", &W::TitleColor},
    {"TitleBkColor", &W::TitleBkColor},
    {"ButtonColor", &W::ButtonColor},
    {"ButtonBkColor", &W::ButtonBkColor},
    {"NormalSafeArea", &W::NormalSafeArea},
    {"NormalControl", &W::NormalControl},
    {"DevNumColor", &W::DevNumColor},
    {"DevNum", &W::DevNum},
    {"Fail", &W::Fail},
    {"Pv", &W::Pv},
    {"MHH", &W::MHH},
    {"MH", &W::MH},
    {"ML", &W::ML},
    {"MLL", &W::MLL},
    {"Unit", &W::Unit},
    {"NormalBkColor", &W::NormalBkColor},
    {"MHBkColor", &W::MHBkColor},
    {"MHHBkColor", &W::MHHBkColor},
    {"MLBkColor", &W::MLBkColor},
    {"MLLBkColor", &W::MLLBkColor},
    {"Start", &W::Start},
    {"End", &W::End},
    {"Decimal", &W::Decimal},
    {"bTrendOn", &W::bTrendOn},
    {"Trend", &W::Trend},
    {"WndName", &W::WndName},
    {"bFailOn", &W::bFailOn},
    {"bMllOn", &W::bMllOn},
    {"bMlOn", &W::bMlOn},
    {"bMhhOn", &W::bMhhOn},
    {"bMhOn", &W::bMhOn},
    {"Rate", &W::Rate},
    {"csMHH", &W::csMHH},
    {"csMH", &W::csMH},
    {"csML", &W::csML},
    {"csMLL", &W::csMLL},
    {"csStart", &W::csStart},
    {"csEnd", &W::csEnd},
};
static_assert(std::size(kKeys) == 47);

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The archive record
// ---------------------------------------------------------------------------------------------
void CIndicationWizard::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // A document without one of the settings would lose it on the next load: the save fails
    // before anything is written instead.
    CString text, key;
    if (!TrySaveSettings(&text, &key))
      AfxThrowArchiveException(CArchiveException::generic,
                               "the setting " + key.str() + " does not fit in the settings record (its start tag " +
                                   "holds at most " + std::to_string(CXmlDocument::kMaxStartTagLength) + " bytes)");
    ar << int32_t(Version);
    ar << text;
  } else {
    // A short archive raises its exception here; what was read before it stays.
    ar >> Version;
    CString text;
    ar >> text;
    LoadSettings(text);
  }
}

// ---------------------------------------------------------------------------------------------
// The settings document
// ---------------------------------------------------------------------------------------------
bool CIndicationWizard::TrySaveSettings(CString* text, CString* failedKey) {
  CXmlDocument doc;
  doc.SetDocumentText(kDeclaration);  // "No root element" until the element goes in
  // A document without the element or without one of its settings is never handed out.
  if (!doc.AddElement("XML", "", 0)) {
    if (failedKey) *failedKey = "XML";
    return false;
  }
  const int e = doc.GetCurrentPosition();
  for (const SettingKey& k : kKeys) {
    const bool stored = std::visit(
        Overloaded{
            [&](int32_t W::*m) { return doc.SetAttribute(e, k.key, int32_t(this->*m)); },
            [&](int16_t W::*m) { return doc.SetAttribute(e, k.key, int32_t(this->*m)); },
            [&](double W::*m) { return doc.SetAttribute(e, k.key, this->*m); },
            [&](CString W::*m) { return doc.SetAttribute(e, k.key, (this->*m).GetString()); },
            [&](LOGFONT W::*m) { return doc.SetAttribute(e, k.key, FontToHex(this->*m).GetString()); },
        },
        k.member);
    if (!stored) {
      if (failedKey) *failedKey = k.key;
      return false;
    }
  }
  if (text) *text = doc.GetDocumentText();
  return true;
}

CString CIndicationWizard::SaveSettings() {
  CString text;
  TrySaveSettings(&text);
  return text;
}

void CIndicationWizard::LoadSettings(CString text) {
  SettingsDoc.SetDocumentText(text.GetString());  // a damaged text still yields its elements
  if (!SettingsDoc.FindNextElement("XML")) return;
  const int e = SettingsDoc.GetCurrentPosition();
  // Every key's value from one pass over the start tag, as GetAttribute gives each.
  static const auto kNames = [] {
    std::array<const char*, std::size(kKeys)> names{};
    for (size_t k = 0; k < names.size(); ++k) names[k] = kKeys[k].key;
    return names;
  }();
  CString values[std::size(kKeys)];
  SettingsDoc.GetAttributes(e, kNames.data(), int(kNames.size()), values);
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const SettingKey& k = kKeys[i];
    // A missing attribute reads as empty: 0 for numbers, an empty text, the font unchanged.
    const CString& value = values[i];
    std::visit(Overloaded{
                   [&](int32_t W::*m) { this->*m = TextToInt(value); },
                   [&](int16_t W::*m) { this->*m = TextToShort(value); },
                   // Finite whatever the text: an overflow saturates, so it saves as it loaded.
                   [&](double W::*m) { this->*m = DecimalTextToDouble(value); },
                   [&](CString W::*m) { this->*m = value; },
                   [&](LOGFONT W::*m) { HexToFont(value, this->*m); },
               },
               k.member);
  }

  // The loaded limits and range go to their variables, in the editor as at runtime.
  if (!Host) return;
  if (bMhhOn) Host->WriteVariable(csMHH, MHH);
  if (bMhOn) Host->WriteVariable(csMH, MH);
  if (bMlOn) Host->WriteVariable(csML, ML);
  if (bMllOn) Host->WriteVariable(csMLL, MLL);
  Host->WriteVariable(csStart, Start);
  Host->WriteVariable(csEnd, End);
}
