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

// Attribute values of the document's root element (raw, still escaped), in document order.
std::vector<std::pair<std::string, std::string>> DocumentAttributes(const std::string& documentAnsi);
// Replaces the value of key with the escaped text; an error when the key is not there.
Status SetDocumentAttribute(std::string& documentAnsi, const std::string& key, const std::string& valueAnsi);
std::string EscapeMarkup(const std::string& text);
std::string UnescapeMarkup(const std::string& text);

}  // namespace orv
