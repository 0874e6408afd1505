// orvantide set DISPLAY [--object N] [--rect L,T,R,B] KEY=VALUE...
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"
#include "host/session/SettingsKeys.h"

namespace orv {

namespace {

// Changes settings, the rectangle or both of one object in a display file. RunSet parses every
// argument before it opens the module, applies the changes in memory, saves, and then prints the
// result. An error at any step returns before the printing, so output means that the save
// succeeded.
struct SetOptions {
  std::string display;
  int object = 0;
  std::string rect;
  std::vector<std::string> assignments;
};

int RunSet(CliContext& c, const SetOptions& o) {
  const int index = o.object;
  Result<std::vector<std::pair<std::string, std::string>>> changes = ParseAssignments(o.assignments);
  if (!changes.ok()) return Fail(changes.error());
  // Without this test, a call with neither kind of change would rewrite the file for nothing.
  if (changes->empty() && o.rect.empty()) return Fail(HostError{"nothing to set: give KEY=VALUE or --rect"});
  // Stays empty without --rect; the later steps use that to leave the bounds alone and print no
  // rect line.
  std::optional<RECT> rect;
  if (!o.rect.empty()) {
    Result<RECT> parsed = ParseObjectRect(o.rect);
    if (!parsed.ok()) return Fail(parsed.error());
    rect = parsed.value();
  }
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  // Guards the casts to size_t below against negative and too large numbers.
  if (Status s = CheckObjectIndex(*c.display, index); !s) return Fail(s.error());
  std::vector<std::pair<std::string, std::string>> stored;
  if (!changes->empty()) {
    auto result = SetSettings(*c.display, size_t(index), changes.value());
    if (!result.ok()) return Fail(result.error());
    // Keeps what SetSettings reports back, not the text as typed, for printing after the save.
    stored = result.value();
  }
  CSuperWizard* object = c.display->At(size_t(index));
  // SetBounds works on the object, which keeps its own shape and so may settle on a rectangle
  // other than the requested one.
  if (rect) object->SetBounds(&*rect);
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  // Only now: what is printed is what the file holds.
  for (const auto& [key, value] : stored) std::cout << key << "=" << value << "\n";
  // Read back from the object for that reason, instead of repeating the value of --rect.
  if (rect) std::cout << "rect=" << RectText(object->GetBounds()) << "\n";
  return 0;
}

}  // namespace

void AddSetCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<SetOptions>();
  CLI::App* sub = app.add_subcommand("set", "Change settings by document key, move or resize an object");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  AddObjectOption(sub, o->object, ObjectDefault::First);
  sub->add_option("--rect", o->rect, "New rectangle L,T,R,B (the object keeps its 10:17 shape)");
  sub->add_option("ASSIGNMENTS", o->assignments,
                  "KEY=VALUE pairs; each value is checked against its key's type first (docs/settings.md)");
  Document(sub, "orvantide set plant.orvd --object 0 Title=FIC101 DevNum=FIC101", "The keys, their types, defaults and meanings are in /usr/share/doc/orvantide/docs/settings.md.");
  sub->callback([&c, o] { c.exitCode = RunSet(c, *o); });
}

}  // namespace orv
