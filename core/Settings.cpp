// Persistence: the archive record (version, then the settings document as one string) and the
// settings document itself, one XML element whose attributes are the settings.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/IndicationWizard.h"
#include "platform/Archive.h"

// ---------------------------------------------------------------------------------------------
// Text to number, as the C library's atoi and atof read it, without their undefined corners
// ---------------------------------------------------------------------------------------------
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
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

// Leading white space, an optional sign, digits with an optional decimal point, an optional
// exponent: the decimal form every C library reads. Hexadecimal forms and the words inf and
// nan are not numbers here (the platform's own runtime never read them), so text cannot set a
// NaN; a decimal that overflows gives plus or minus infinity, as atof gives HUGE_VAL.
double TextToDouble(const char* text) {
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  const char* begin = p;
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  while (IsDigit(*p)) ++p;
  if (*p == '.') ++p;
  while (IsDigit(*p)) ++p;
  const char* digitsEnd = p;
  bool anyDigit = false;
  for (const char* q = mantissa; q < digitsEnd; ++q) anyDigit = anyDigit || IsDigit(*q);
  if (!anyDigit) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  // strtod on the checked prefix only, so that it cannot read a longer (hexadecimal) form.
  std::string number(begin, size_t(p - begin));
  return strtod(number.c_str(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Fonts: the 60 bytes of the description, 32-bit fields little-endian, whatever the host order
// ---------------------------------------------------------------------------------------------
constexpr int kFontBytes = 60;

void PutLong(uint8_t* out, LONG v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(u >> (8 * i));
}
LONG GetLong(const uint8_t* in) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(in[i]) << (8 * i);
  return LONG(int32_t(u));
}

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// The archive record
// ---------------------------------------------------------------------------------------------
void CIndicationWizard::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << int32_t(Version);
    ar << SaveSettings();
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
CString CIndicationWizard::SaveSettings() {
  CXmlDocument doc;
  doc.SetDocumentText(kDeclaration);  // "No root element" until the element goes in
  if (doc.AddElement("XML", "", 0)) {
    const int e = doc.GetCurrentPosition();
    auto Int = [&](const char* key, int32_t v) { doc.SetAttribute(e, key, v); };
    auto Real = [&](const char* key, double v) { doc.SetAttribute(e, key, v); };
    auto Text = [&](const char* key, const CString& v) { doc.SetAttribute(e, key, v.GetString()); };
    auto Font = [&](const char* key, const LOGFONT& v) {
      doc.SetAttribute(e, key, FontToHex(v).GetString());
    };
    Int("Version", Version);
    Int("FColor", FColor);
    Int("LColor", LColor);
    Int("PulseTime", PulseTime);
    Font("TitleFont", TitleFont);
    Font("devNumFont", devNumFont);
    Font("ButtonFont", ButtonFont);
    Int("PanelColor", PanelColor);
    Text("Title", Title);
    Int("TitleColor", TitleColor);
    Int("TitleBkColor", TitleBkColor);
    Int("ButtonColor", ButtonColor);
    Int("ButtonBkColor", ButtonBkColor);
    Text("NormalSafeArea", NormalSafeArea);
    Int("NormalControl", NormalControl);
    Int("DevNumColor", DevNumColor);
    Text("DevNum", DevNum);
    Text("Fail", Fail);
    Text("Pv", Pv);
    Real("MHH", MHH);
    Real("MH", MH);
    Real("ML", ML);
    Real("MLL", MLL);
    Text("Unit", Unit);
    Int("NormalBkColor", NormalBkColor);
    Int("MHBkColor", MHBkColor);
    Int("MHHBkColor", MHHBkColor);
    Int("MLBkColor", MLBkColor);
    Int("MLLBkColor", MLLBkColor);
    Real("Start", Start);
    Real("End", End);
    Int("Decimal", Decimal);
    Int("bTrendOn", bTrendOn);
    Text("Trend", Trend);
    Text("WndName", WndName);
    Int("bFailOn", bFailOn);
    Int("bMllOn", bMllOn);
    Int("bMlOn", bMlOn);
    Int("bMhhOn", bMhhOn);
    Int("bMhOn", bMhOn);
    Real("Rate", Rate);
    Text("csMHH", csMHH);
    Text("csMH", csMH);
    Text("csML", csML);
    Text("csMLL", csMLL);
    Text("csStart", csStart);
    Text("csEnd", csEnd);
  }
  return doc.GetDocumentText();
}

void CIndicationWizard::LoadSettings(CString text) {
  SettingsDoc.SetDocumentText(text.GetString());  // a damaged text still yields its elements
  if (!SettingsDoc.FindNextElement("XML")) return;
  const int e = SettingsDoc.GetCurrentPosition();
  auto Value = [&](const char* key) { return SettingsDoc.GetAttribute(e, key); };
  auto Int = [&](const char* key, int32_t& m) { m = TextToInt(Value(key)); };
  auto Short = [&](const char* key, int16_t& m) { m = TextToShort(Value(key)); };
  auto Real = [&](const char* key, double& m) { m = TextToDouble(Value(key)); };
  auto Text = [&](const char* key, CString& m) { m = Value(key); };
  auto Font = [&](const char* key, LOGFONT& m) { HexToFont(Value(key), m); };
  Int("Version", Version);
  Int("FColor", FColor);
  Int("LColor", LColor);
  Int("PulseTime", PulseTime);
  Font("TitleFont", TitleFont);
  Font("devNumFont", devNumFont);
  Font("ButtonFont", ButtonFont);
  Short("PanelColor", PanelColor);
  Text("Title", Title);
  Short("TitleColor", TitleColor);
  Short("TitleBkColor", TitleBkColor);
  Short("ButtonColor", ButtonColor);
  Short("ButtonBkColor", ButtonBkColor);
  Text("NormalSafeArea", NormalSafeArea);
  Int("NormalControl", NormalControl);
  Short("DevNumColor", DevNumColor);
  Text("DevNum", DevNum);
  Text("Fail", Fail);
  Text("Pv", Pv);
  Real("MHH", MHH);
  Real("MH", MH);
  Real("ML", ML);
  Real("MLL", MLL);
  Text("Unit", Unit);
  Short("NormalBkColor", NormalBkColor);
  Short("MHBkColor", MHBkColor);
  Short("MHHBkColor", MHHBkColor);
  Short("MLBkColor", MLBkColor);
  Short("MLLBkColor", MLLBkColor);
  Real("Start", Start);
  Real("End", End);
  Short("Decimal", Decimal);
  Int("bTrendOn", bTrendOn);
  Text("Trend", Trend);
  Text("WndName", WndName);
  Int("bFailOn", bFailOn);
  Int("bMllOn", bMllOn);
  Int("bMlOn", bMlOn);
  Int("bMhhOn", bMhhOn);
  Int("bMhOn", bMhOn);
  Real("Rate", Rate);
  Text("csMHH", csMHH);
  Text("csMH", csMH);
  Text("csML", csML);
  Text("csMLL", csMLL);
  Text("csStart", csStart);
  Text("csEnd", csEnd);

  // The loaded limits and range go to their variables, in the editor as at runtime.
  if (!Host) return;
  if (bMhhOn) Host->WriteVariable(csMHH, MHH);
  if (bMhOn) Host->WriteVariable(csMH, MH);
  if (bMlOn) Host->WriteVariable(csML, ML);
  if (bMllOn) Host->WriteVariable(csMLL, MLL);
  Host->WriteVariable(csStart, Start);
  Host->WriteVariable(csEnd, End);
}
