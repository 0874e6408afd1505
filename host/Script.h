// The host's script language: statements display("name"), separated by ';' or new lines.
// Inside a literal, \" stands for a quotation mark and \\ for a backslash. Texts stay in the
// ANSI code page (936); a trail byte of a two-byte character is never read as a quote.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/HostError.h"

namespace orv {

struct ScriptStatement {
  std::string function;  // "display"
  std::string argument;  // unescaped literal, 936 bytes
};

using Script = std::vector<ScriptStatement>;

// An error's offset is the byte in the source where parsing stopped.
Result<Script> ParseScript(const std::string& sourceAnsi);

// Compiled scripts kept under the name the module gave them.
class ScriptStore {
 public:
  Status Compile(const std::string& name, const std::string& sourceAnsi);
  const Script* Find(const std::string& name) const;

 private:
  std::map<std::string, Script> scripts_;
};

}  // namespace orv
