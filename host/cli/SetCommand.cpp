// orvantide set DISPLAY [--object N] [--rect L,T,R,B] KEY=VALUE...
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"

namespace orv {

namespace {

struct SetOptions {
  std::string display;
  int object = 0;
  std::string rect;
  std::vector<std::string> assignments;
};

int RunSet(CliContext& c, const SetOptions& o) {
  const int index = o.object;
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& a : o.assignments) {
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return Fail(HostError{"'" + a + "' is not KEY=VALUE"});
    changes.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  if (changes.empty() && o.rect.empty()) return Fail(HostError{"nothing to set: give KEY=VALUE or --rect"});
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  if (Status s = CheckObjectIndex(*c.display, index); !s) return Fail(s.error());
  if (!changes.empty()) {
    auto result = SetSettings(*c.display, size_t(index), changes);
    if (!result.ok()) return Fail(result.error());
    for (const auto& [key, value] : result.value()) std::cout << key << "=" << value << "\n";
  }
  if (!o.rect.empty()) {
    Result<RECT> rect = ParseRect(o.rect);
    if (!rect.ok()) return Fail(rect.error());
    CSuperWizard* object = c.display->At(size_t(index));
    object->SetBounds(&rect.value());
    std::cout << "rect=" << RectText(object->GetBounds()) << "\n";
  }
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  return 0;
}

}  // namespace

void AddSetCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<SetOptions>();
  CLI::App* sub = app.add_subcommand("set", "Change settings by document key, move or resize an object");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("--object", o->object, "Object index (default 0)");
  sub->add_option("--rect", o->rect, "New rectangle L,T,R,B (the object keeps its 10:17 shape)");
  sub->add_option("ASSIGNMENTS", o->assignments, "KEY=VALUE pairs (keys as in the settings document)");
  sub->callback([&c, o] { c.exitCode = RunSet(c, *o); });
}

}  // namespace orv
