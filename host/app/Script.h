// The host's script language: statements display("name"), separated by ';' or new lines.
// Inside a literal, \" stands for a quotation mark and \\ for a backslash. Texts stay in the
// ANSI code page (936); a trail byte of a two-byte character is never read as a quote.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/app/HostError.h"

namespace orv {

struct ScriptStatement {
  std::string function;  // "display"
  std::string argument;  // unescaped literal, 936 bytes
};

using Script = std::vector<ScriptStatement>;

// An error's offset is the byte in the source where parsing stopped.
Result<Script> ParseScript(const std::string& sourceAnsi);

// Compiled scripts kept under the name the module gave them, with their sources, so that a
// display file can carry them to the runtime (the module compiles only on its page's OK).
class ScriptStore {
 public:
  Status Compile(const std::string& name, const std::string& sourceAnsi);
  const Script* Find(const std::string& name) const;
  // Name to source, in name order.
  std::map<std::string, std::string> Sources() const;

 private:
  struct Compiled {
    std::string source;
    Script script;
  };
  std::map<std::string, Compiled> scripts_;
};

}  // namespace orv
