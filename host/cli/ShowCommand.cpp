// orvantide show DISPLAY [--object N]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"

namespace orv {

namespace {

struct ShowOptions {
  std::string display;
  int object = -1;  // every object
};

int RunShow(CliContext& c, const ShowOptions& o) {
  const int only = o.object;
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  if (only >= 0)
    if (Status s = CheckObjectIndex(*c.display, only); !s) return Fail(s.error());
  for (size_t i = 0; i < c.display->Size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    CSuperWizard* object = c.display->At(i);
    Result<SettingsRecord> settings = c.display->Settings(i);
    if (!settings.ok()) return Fail(settings.error());
    std::cout << "object " << i << ": " << Utf8(object->GetTypeName().str()) << " " << RectText(object->GetBounds())
              << " version " << settings->version << "\n"
              << Utf8(settings->documentAnsi);
    if (settings->documentAnsi.empty() || settings->documentAnsi.back() != '\n') std::cout << "\n";
  }
  return 0;
}

}  // namespace

void AddShowCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* sub = app.add_subcommand("show", "Print type name, rectangle and settings document of each object");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("--object", o->object, "Only this object (index from 0)");
  sub->callback([&c, o] { c.exitCode = RunShow(c, *o); });
}

}  // namespace orv
