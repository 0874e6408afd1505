// orvantide configure DISPLAY [--object N] --actions F [--profile F]
// orvantide configure DISPLAY [--object N] --list
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/session/Actions.h"
#include "host/session/Commands.h"

namespace orv {

namespace {

// CLI11 writes into these fields while it parses, and RunConfigure reads them afterwards. An empty
// actions string counts as --actions not given.
struct ConfigureOptions {
  std::string display, actions, profile;
  int object = 0;
  bool list = false;
};

int RunList(CliContext& c, const ConfigureOptions& o) {
  // Open is handed stderr here and stdout in RunConfigure; in this path stdout carries the control
  // list, one JSON line per control.
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = ApplyHostOptions(c, o.profile, ""); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  // This check has to come before the cast to size_t on the next step, which would turn a negative
  // index into a huge one.
  if (Status s = CheckObjectIndex(*c.display, o.object); !s) return Fail(s.error());
  Result<std::vector<Json>> controls = ListControls(*c.display, size_t(o.object));
  if (!controls.ok()) return Fail(controls.error());
  for (const Json& control : controls.value()) PrintJsonLine(stdout, control);
  return 0;
}

int RunConfigure(CliContext& c, const ConfigureOptions& o) {
  if (o.list) {
    if (!o.actions.empty()) return UsageError("configure: --list and --actions do not go together");
    return RunList(c, o);
  }
  if (o.actions.empty()) return UsageError("configure: give --actions F (or --list)");
  const int index = o.object;
  // The actions are loaded before Open, so a bad actions file ends the command before the display
  // is read.
  Result<Json> actions = LoadActions(o.actions);
  if (!actions.ok()) return Fail(actions.error());
  if (Status s = Open(c, stdout); !s) return Fail(s.error());
  if (Status s = ApplyHostOptions(c, o.profile, ""); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  if (Status s = CheckObjectIndex(*c.display, index); !s) return Fail(s.error());
  bool ok = false;
  // Two results come back: the Status tells whether the run worked, and ok tells whether the sheet
  // was confirmed.
  if (Status s = ConfigureObject(*c.display, size_t(index), actions.value(), &ok); !s) return Fail(s.error());
  // Cancelling is a normal outcome: the display file is left as it was, a not_saved event is
  // printed and the exit code is 0.
  if (!ok) {
    PrintJsonLine(stdout, Json{{"event", "not_saved"}, {"reason", "the property sheet was cancelled"}});
    return 0;
  }
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  PrintJsonLine(stdout, Json{{"event", "saved"}, {"file", o.display}});
  return 0;
}

}  // namespace

void AddConfigureCommand(CLI::App& app, CliContext& c) {
  // The callback's copy of this shared_ptr keeps the options alive after this function returns;
  // CLI11 holds references to the fields until parsing.
  auto o = std::make_shared<ConfigureOptions>();
  CLI::App* sub = app.add_subcommand("configure", "Run the property pages with scripted actions; save on OK");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  AddObjectOption(sub, o->object, ObjectDefault::First);
  sub->add_option("--actions", o->actions,
                  "Page actions (JSON): tab, set, check, pick, press, read, answer, apply, ok, cancel");
  sub->add_flag("--list", o->list, "Print every control of every page (page, id, kind, caption, value, enabled)");
  sub->add_option("--profile", o->profile, "Host profile (JSON): tags and chooser answers");
  Document(sub, "orvantide configure plant.orvd --object 0 --actions pages.json", "The page action language is in /usr/share/doc/orvantide/README.md, section \"Page actions (configure)\"; --list shows the control ids to use.");
  sub->callback([&c, o] { c.exitCode = RunConfigure(c, *o); });
}

}  // namespace orv
