// `set`'s view of the faceplate's settings keys (the module's key table, core/SettingsTable.h):
// a value is checked against its key's type so that `set` can refuse one the object would
// silently read as something else (atoi of "abc" is 0), and the keys' documentation is made
// from the same table.
#pragma once

#include <string>

#include "core/SettingsTable.h"
#include "host/app/HostError.h"

namespace orv {

const char* SettingTypeName(SettingType type);

// Checks a value (UTF-8) against its key's type and gives the text to store (UTF-8): booleans
// as 0 or 1, fonts given as face,height[,weight[,italic]] as their 120 hexadecimal digits.
Result<std::string> CheckSettingValue(const std::string& key, const std::string& valueUtf8);

// What the faceplate's property pages would refuse in a settings document, refused with the
// pages' own message (from the module's string table): the module's rule for the four alarm
// limits, applied to the values the document holds as the object reads them.
Status CheckAsThePagesDo(const std::string& documentAnsi);

// docs/settings.md, made from the key table.
std::string SettingsKeysMarkdown();

}  // namespace orv
