// The keys of a faceplate's settings document with their types, so that `set` can refuse a
// value the object would silently read as something else (atoi of "abc" is 0).
#pragma once

#include <string>
#include <vector>

#include "host/app/HostError.h"

namespace orv {

enum class SettingType { Int, Short, Real, Bool, Text, Font };

struct SettingKey {
  const char* name;
  SettingType type;
  const char* meaning;
};

// Every key, in document order.
const std::vector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(const std::string& name);
const char* SettingTypeName(SettingType type);

// Checks a value (UTF-8) against its key's type and gives the text to store (UTF-8): booleans
// as 0 or 1, fonts given as face,height[,weight[,italic]] as their 120 hexadecimal digits.
Result<std::string> CheckSettingValue(const std::string& key, const std::string& valueUtf8);

}  // namespace orv
