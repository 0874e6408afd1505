/*
 * Parses scripts made of display("...") calls and keeps the compiled ones by object and name.
 * ScriptStore::Compile stores source and parsed form together, Find looks a script up for running,
 * and Sources gives the texts back. RemoveObject and CopyObject keep the keys in step with the
 * objects of the display, whose indices shift when one is removed.
 */
#include "host/app/Script.h"

#include <cctype>

#include "platform/Codepage.h"

namespace orv {

namespace {

// A newline is left out because it ends a statement; skipBlank crosses it only when told to.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

Result<Script> ParseScript(const std::string& src) {
  Script script;
  size_t i = 0;
  const size_t n = src.size();
  // Captures i by reference, so the reported offset is wherever the scan stands at the moment of
  // failure.
  auto fail = [&](const std::string& what) { return HostError{"script: " + what, int64_t(i)}; };
  auto skipBlank = [&](bool newlines) {
    while (i < n && (IsSpace(src[i]) || (newlines && src[i] == '\n'))) ++i;
  };

  while (true) {
    skipBlank(true);
    // Separators may repeat or stand alone, so ";;" and a trailing ";" are accepted as empty
    // statements.
    while (i < n && src[i] == ';') {
      ++i;
      skipBlank(true);
    }
    if (i >= n) break;
    size_t nameStart = i;
    while (i < n && IsIdentChar(src[i])) ++i;
    if (i == nameStart) return fail("expected a function name");
    std::string function = src.substr(nameStart, i - nameStart);
    if (function != "display") {
      // Steps back so the error points at the start of the name, not past its end.
      i = nameStart;
      return fail("unknown function '" + function + "'");
    }
    skipBlank(false);
    if (i >= n || src[i] != '(') return fail("expected '(' after " + function);
    ++i;
    skipBlank(false);
    if (i >= n || src[i] != '"') return fail("expected a text in quotation marks");
    ++i;
    std::string argument;
    bool closed = false;
    while (i < n) {
      const char c = src[i];
      if (c == '\n') return fail("line ends inside a text");
      if (c == '"') {
        closed = true;
        ++i;
        break;
      }
      if (c == '\\') {
        if (i + 1 < n && (src[i + 1] == '"' || src[i + 1] == '\\')) {
          argument += src[i + 1];
          i += 2;
          continue;
        }
        return fail("unknown escape in a text (only \\\" and \\\\)");
      }
      // Copies a whole character at a time: the second byte of a double-byte cp936 character can
      // be 0x5C, which would otherwise be taken for a backslash.
      const int step = cp936::CharLength(src.data() + i, src.data() + n);
      argument.append(src, i, size_t(step));
      i += size_t(step);
    }
    if (!closed) return fail("text not closed");
    skipBlank(false);
    if (i >= n || src[i] != ')') return fail("expected ')'");
    ++i;
    skipBlank(false);
    // The separator is only checked here; the top of the loop consumes it. Two calls on one line
    // without a ';' are refused.
    if (i < n && src[i] != ';' && src[i] != '\n') return fail("expected ';' or a new line");
    script.push_back({function, argument});
  }
  return script;
}

Status ScriptStore::Compile(int object, const std::string& name, const std::string& sourceAnsi) {
  // Parsing comes first, so a source with an error leaves the script stored earlier under this key
  // in place.
  Result<Script> parsed = ParseScript(sourceAnsi);
  if (!parsed.ok()) return parsed.error();
  scripts_[ScriptKey{object, name}] = Compiled{sourceAnsi, std::move(parsed.value())};
  return Status::Ok();
}

const Script* ScriptStore::Find(int object, const std::string& name) const {
  auto found = scripts_.find(ScriptKey{object, name});
  // An object's own script wins; failing that, one stored under kNoObject with the same name is
  // used. The returned pointer refers into the map and must not be kept across a change to the
  // store.
  if (found == scripts_.end() && object != kNoObject) found = scripts_.find(ScriptKey{kNoObject, name});
  return found == scripts_.end() ? nullptr : &found->second.script;
}

std::map<ScriptKey, std::string> ScriptStore::Sources() const {
  std::map<ScriptKey, std::string> out;
  for (const auto& [key, compiled] : scripts_) out.emplace(key, compiled.source);
  return out;
}

void ScriptStore::RemoveObject(int index) {
  std::map<ScriptKey, Compiled> kept;
  for (auto& [key, compiled] : scripts_) {
    if (key.first == index) continue;
    // Objects behind the removed one move up: after removing 2, the scripts of 3 belong to 2. Map
    // keys cannot be changed in place, so a new map is built.
    const int object = key.first > index ? key.first - 1 : key.first;
    kept.emplace(ScriptKey{object, key.second}, std::move(compiled));
  }
  scripts_ = std::move(kept);
}

void ScriptStore::CopyObject(int from, int to) {
  // Collected first, because inserting while walking the map could make the loop meet its own
  // copies. Scripts of the same name at the target are replaced; its others stay.
  std::vector<std::pair<ScriptKey, Compiled>> copies;
  for (const auto& [key, compiled] : scripts_)
    if (key.first == from) copies.emplace_back(ScriptKey{to, key.second}, compiled);
  for (auto& [key, compiled] : copies) scripts_[key] = std::move(compiled);
}

}  // namespace orv
