// The one reader of JSON text for every file and body the host takes in. Errors never escape
// as exceptions: a syntax error, a number beyond a double and nesting deeper than
// kMaxJsonDepth all come back as "<what>: <why>, at line L column C".
#pragma once

#include <string>

#include "host/app/HostError.h"
#include "host/app/JsonFields.h"

namespace orv {

// Deep enough for any file a person writes; shallow enough that every recursive walk of the
// library (copy, dump, compare) stays far from the end of the stack.
constexpr int kMaxJsonDepth = 256;

// `what` begins the message, e.g. "profile is not valid JSON".
Result<Json> ParseJsonText(const std::string& text, const std::string& what);

// "line L column C" of a byte offset, both counted from 1.
std::string LineColumnOf(const std::string& text, size_t offset);

}  // namespace orv
