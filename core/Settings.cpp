// Persistence: the archive record (version, then the settings document as one string) and the
// settings document itself, one XML element whose attributes are the settings.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "core/IndicationWizard.h"
#include "core/SettingsTable.h"
#include "platform/Archive.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

using W = CIndicationWizard;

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
  for (const SettingKey& k : kSettingKeys) {
    const bool stored = std::visit(
        Overloaded{
            [&](int32_t W::*m) { return doc.SetAttribute(e, k.name, int32_t(this->*m)); },
            [&](int16_t W::*m) { return doc.SetAttribute(e, k.name, int32_t(this->*m)); },
            [&](double W::*m) { return doc.SetAttribute(e, k.name, this->*m); },
            [&](CString W::*m) { return doc.SetAttribute(e, k.name, (this->*m).GetString()); },
            [&](LOGFONT W::*m) { return doc.SetAttribute(e, k.name, FontToHex(this->*m).GetString()); },
        },
        k.member);
    if (!stored) {
      if (failedKey) *failedKey = k.name;
      return false;
    }
  }
  if (text) *text = doc.GetDocumentText();
  return true;
}

void CIndicationWizard::SetDefaultSettings() {
  for (const SettingKey& k : kSettingKeys) {
    const SettingDefault& d = k.value;
    std::visit(Overloaded{
                   [&](int32_t W::*m) { this->*m = int32_t(d.number); },
                   [&](int16_t W::*m) { this->*m = int16_t(d.number); },
                   [&](double W::*m) { this->*m = d.number; },
                   [&](CString W::*m) { this->*m = d.text; },
                   [&](LOGFONT W::*m) { this->*m = MakeLogFont(d.fontHeight, d.fontWeight, DefaultFontFace); },
               },
               k.member);
  }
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
    std::array<const char*, kSettingKeyCount> names{};
    for (size_t k = 0; k < names.size(); ++k) names[k] = kSettingKeys[k].name;
    return names;
  }();
  CString values[kSettingKeyCount];
  SettingsDoc.GetAttributes(e, kNames.data(), int(kNames.size()), values);
  for (size_t i = 0; i < size_t(kSettingKeyCount); ++i) {
    const SettingKey& k = kSettingKeys[i];
    // A missing attribute reads as empty: 0 for numbers, an empty text, the font unchanged.
    const CString& value = values[i];
    std::visit(Overloaded{
                   [&](int32_t W::*m) { this->*m = SettingTextToInt(value); },
                   [&](int16_t W::*m) { this->*m = SettingTextToShort(value); },
                   [&](double W::*m) { this->*m = SettingTextToReal(value); },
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
