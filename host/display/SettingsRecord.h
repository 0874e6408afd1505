// An object's archive record as the host sees it: the version integer and the settings
// document text (ANSI code page) in the class library's string encoding. The host edits a
// setting by its document key in that text and hands the record back to the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/app/HostError.h"

namespace orv {

struct SettingsRecord {
  int32_t version = 0;
  std::string documentAnsi;
};

Result<SettingsRecord> DecodeSettingsRecord(const std::vector<uint8_t>& record);
std::vector<uint8_t> EncodeSettingsRecord(const SettingsRecord& record);

// The settings document is read and edited through the module's XML document, as the object
// reads it: the element XML, the keys of the module's key table.
// Every key of the table with its decoded value (empty when missing), in document order; no
// entries when the document has no settings element.
std::vector<std::pair<std::string, std::string>> DocumentSettings(const std::string& documentAnsi);
// One key's decoded value; empty when it is missing.
std::string DocumentSetting(const std::string& documentAnsi, const std::string& key);
// Sets the key (a key of the table) to the text, escaped as the object escapes it; an error,
// and the document unchanged, when the key is unknown or the element could not hold the value.
Status SetDocumentAttribute(std::string& documentAnsi, const std::string& key, const std::string& valueAnsi);

}  // namespace orv
