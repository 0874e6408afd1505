// Readers of one JSON field, each with the error a user sees when the field has the wrong type.
// The profile and the action files read their fields through these, so the wording is one.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orv {

using Json = nlohmann::ordered_json;

// What the readers throw; `message` starts with the name of the field.
struct JsonFieldError {
  std::string message;
};

inline int JsonInt(const Json& j, const std::string& what) {
  if (!j.is_number_integer()) throw JsonFieldError{what + " must be a whole number"};
  const int64_t v = j.get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) throw JsonFieldError{what + " is out of range"};
  return int(v);
}

inline double JsonNumber(const Json& j, const std::string& what) {
  if (!j.is_number()) throw JsonFieldError{what + " must be a number"};
  return j.get<double>();
}

inline std::string JsonText(const Json& j, const std::string& what) {
  if (!j.is_string()) throw JsonFieldError{what + " must be a text"};
  return j.get<std::string>();
}

}  // namespace orv
