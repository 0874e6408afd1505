/*
 * Turns an object's archive bytes into a version number and a settings text and back, and reads or
 * edits single settings inside that text. The document functions each parse the text into a
 * CXmlDocument of their own, find its XML element through FindSettingsElement and work on that
 * element's attributes, so no state passes from one call to the next.
 */
#include "host/display/SettingsRecord.h"

#include <array>

#include "core/SettingsTable.h"
#include "platform/Archive.h"
#include "xml/XmlDocument.h"

namespace orv {

Result<SettingsRecord> DecodeSettingsRecord(const std::vector<uint8_t>& bytes) {
  CArchive ar(CArchive::load, bytes);
  SettingsRecord record;
  try {
    CString text;
    // The version comes first and the text second, in the order EncodeSettingsRecord writes them;
    // changing one side alone would make stored records unreadable.
    ar >> record.version;
    ar >> text;
    record.documentAnsi = text.str();
  } catch (const CArchiveException& e) {
    return HostError{std::string("settings record damaged: ") + e.what(), int64_t(ar.Position())};
  }
  return record;
}

std::vector<uint8_t> EncodeSettingsRecord(const SettingsRecord& record) {
  CArchive ar(CArchive::store);
  ar << record.version;
  ar << CString(record.documentAnsi);
  return ar.TakeBuffer();
}

namespace {

// The document's settings element, found as the object finds it.
bool FindSettingsElement(CXmlDocument& xml, const std::string& doc, int* element) {
  xml.SetDocumentText(doc.c_str());  // a damaged text still yields its elements
  if (!xml.FindNextElement("XML")) return false;
  *element = xml.GetCurrentPosition();
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DocumentSettings(const std::string& doc) {
  CXmlDocument xml;
  int element = 0;
  if (!FindSettingsElement(xml, doc, &element)) return {};
  // Built once, on the first call. The same index k runs through kNames, values and kSettingKeys,
  // and that alone pairs a value with its key, so the result follows the order of the key table.
  static const auto kNames = [] {
    std::array<const char*, kSettingKeyCount> names{};
    for (size_t k = 0; k < names.size(); ++k) names[k] = kSettingKeys[k].name;
    return names;
  }();
  CString values[kSettingKeyCount];
  xml.GetAttributes(element, kNames.data(), kSettingKeyCount, values);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(kSettingKeyCount);
  for (int k = 0; k < kSettingKeyCount; ++k) out.emplace_back(kSettingKeys[k].name, values[k].str());
  return out;
}

std::string DocumentSetting(const std::string& doc, const std::string& key) {
  CXmlDocument xml;
  int element = 0;
  if (!FindSettingsElement(xml, doc, &element)) return {};
  return xml.GetAttribute(element, key.c_str()).str();
}

Status SetDocumentAttribute(std::string& doc, const std::string& key, const std::string& valueAnsi) {
  if (!FindSettingKey(key.c_str())) return HostError{"unknown settings key '" + key + "'"};
  CXmlDocument xml;
  int element = 0;
  if (!FindSettingsElement(xml, doc, &element)) return HostError{"the settings document has no XML element"};
  // The object would not find an element whose start tag the record cannot hold.
  if (!xml.SetAttribute(element, key.c_str(), valueAnsi.c_str()))
    return HostError{"the value of '" + key + "' is too long: the settings element would pass the record's " +
                     std::to_string(CXmlDocument::kMaxStartTagLength) + " bytes"};
  // Reached only after SetAttribute has accepted the value, so the error returns above leave doc
  // as the caller passed it.
  doc = xml.DocumentText().str();
  return Status::Ok();
}

}  // namespace orv
