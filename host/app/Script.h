// The host's script language: statements display("name"), separated by ';' or new lines.
// Inside a literal, \" stands for a quotation mark and \\ for a backslash. Texts stay in the
// ANSI code page (936); a trail byte of a two-byte character is never read as a quote.
#pragma once

#include <map>
#include <string>
#include <utility>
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

// Which object a script belongs to (its index on the display) and the name the module gave it.
// Object -1 is a script of the whole display (files of format 2 knew no objects).
using ScriptKey = std::pair<int, std::string>;
inline constexpr int kNoObject = -1;

// Compiled scripts kept per object under the name the module gave them, with their sources, so
// that a display file can carry them to the runtime (the module compiles only on its page's OK).
// Objects must not share one name: every trend name starts out empty.
class ScriptStore {
 public:
  Status Compile(int object, const std::string& name, const std::string& sourceAnsi);
  Status Compile(const std::string& name, const std::string& sourceAnsi) { return Compile(kNoObject, name, sourceAnsi); }
  // The object's own script, else the display's one of that name.
  const Script* Find(int object, const std::string& name) const;
  const Script* Find(const std::string& name) const { return Find(kNoObject, name); }
  // (object, name) to source, in that order.
  std::map<ScriptKey, std::string> Sources() const;
  // Object `index` left the display: its scripts go, later objects move down one.
  void RemoveObject(int index);
  // Object `to` (a new one at the end) is a copy of `from`: so are its scripts.
  void CopyObject(int from, int to);

 private:
  struct Compiled {
    std::string source;
    Script script;
  };
  std::map<ScriptKey, Compiled> scripts_;
};

}  // namespace orv
