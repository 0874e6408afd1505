// orvantide run DISPLAY --actions F [--profile F] [--frames DIR] [--palette F] [--level N] [--areas A,B]
#include <CLI/CLI.hpp>
#include <filesystem>

#include "host/cli/CliContext.h"
#include "host/session/Actions.h"
#include "host/session/RuntimeSession.h"

namespace orv {

namespace {

struct RunOptions {
  std::string display, actions, profile, frames, palette;
  int level = 0;
  std::string areas;
  // Given on the command line: they override the profile.
  CLI::Option* levelOption = nullptr;
  CLI::Option* areasOption = nullptr;
};

int RunRun(CliContext& c, const RunOptions& o) {
  Result<Json> actions = LoadActions(o.actions);
  if (!actions.ok()) return Fail(actions.error());
  if (Status s = Open(c, stdout); !s) return Fail(s.error());
  c.host->SetAuditPath(o.display + ".audit.jsonl");
  if (Status s = ApplyHostOptions(c, o.profile, o.palette, true); !s) return Fail(s.error());
  const bool level = o.levelOption->count() > 0, areas = o.areasOption->count() > 0;
  if (level || areas) {
    UserSession user = c.host->User();
    if (level) user.level = o.level;
    if (areas) user.SetAreasUtf8(SplitList(o.areas));
    c.host->SetUser(user);
  }
  if (!o.frames.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.frames, ec);
    if (ec) return Fail(HostError{"cannot create " + o.frames + ": " + ec.message()});
  }
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  RuntimeSession session(*c.display, *c.host, o.frames);
  if (Status s = session.Start(); !s) return Fail(s.error());
  if (Status s = session.RunAll(actions.value()); !s) return Fail(s.error());
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  PrintJsonLine(stdout, Json{{"event", "saved"}, {"file", o.display}, {"audit", c.host->AuditPath()}});
  return 0;
}

}  // namespace

void AddRunCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* sub = app.add_subcommand("run", "Run the display with scripted operator actions; save at the end");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("--actions", o->actions, "Runtime actions (JSON)")->required();
  sub->add_option("--profile", o->profile, "Host profile (JSON): user, tags, generators, audit log");
  sub->add_option("--frames", o->frames, "Folder for snapshots (default: the current folder)");
  sub->add_option("--palette", o->palette, "Palette file replacing the built-in one");
  o->levelOption = sub->add_option("--level", o->level, "Rights level of the logged-in user (overrides the profile)");
  o->areasOption = sub->add_option("--areas", o->areas, "Comma-separated safety areas of the user; * for all");
  sub->callback([&c, o] { c.exitCode = RunRun(c, *o); });
}

}  // namespace orv
