// orvantide run DISPLAY --actions F [--profile F] [--frames DIR] [--palette F] [--level N] [--areas A,B] [--store F]
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "host/app/JsonRead.h"
#include "host/cli/CliContext.h"
#include "host/session/Actions.h"
#include "host/session/RuntimeSession.h"
#include "host/session/StoreLink.h"
#include "host/sources/HostSources.h"

namespace orv {

namespace {

struct RunOptions {
  std::string display, actions, profile, frames, palette, store;
  int level = 0;
  std::string areas;
  std::string events;
  // Given on the command line: they override the profile.
  CLI::Option* levelOption = nullptr;
  CLI::Option* areasOption = nullptr;
};

// Seconds the ticks of the actions advance the simulation (shapes the actions check themselves).
double SimulatedSeconds(const Json& actions, double defaultTick) {
  double total = 0;
  for (const Json& a : actions) {
    if (!a.is_object() || a.value("do", "") != "tick") continue;
    const Json count = a.value("count", Json(1)), dt = a.value("dt", Json(defaultTick));
    if (count.is_number() && dt.is_number() && count.get<double>() > 0) total += count.get<double>() * dt.get<double>();
  }
  return std::isfinite(total) && total > 0 ? total : 0.0;
}

// Actions from standard input, one JSON object a line, each done as soon as its line is there
// (another program can drive the session).
Status RunFromStdin(RuntimeSession& session) {
  std::string line;
  for (size_t index = 0, number = 1; std::getline(std::cin, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = "standard input, line " + std::to_string(number) + ": ";
    Result<Json> parsed = ParseJsonText(line, "not valid JSON");
    if (!parsed.ok()) return HostError{where + parsed.error().message};
    Json one = std::move(parsed.value());
    if (!one.is_object()) return HostError{where + "one action object {\"do\": ...} a line"};
    Result<Json> action = ParseActions(Json::array({std::move(one)}).dump());
    if (!action.ok()) return HostError{where + action.error().message};
    if (Status s = session.Perform((*action)[0], index++); !s) return s;
  }
  if (std::cin.bad()) return HostError{"cannot read the actions from standard input"};
  return Status::Ok();
}

int RunRun(CliContext& c, const RunOptions& o) {
  const bool fromStdin = o.actions == "-";
  Result<Json> actions = fromStdin ? Result<Json>(Json::array()) : LoadActions(o.actions);
  if (!actions.ok()) return Fail(actions.error());
  for (const std::string& kind : SplitList(o.events)) c.eventKinds.insert(kind);
  if (Status s = Open(c, stdout); !s) return Fail(s.error());
  c.host->SetAuditPath(o.display + ".audit.jsonl");
  c.host->SetDisplayFile(o.display);
  if (Status s = ApplyHostOptions(c, o.profile, o.palette, true); !s) return Fail(s.error());
  // No session without its audit log: every runtime write is recorded first.
  if (Status s = c.host->CheckAuditLog(); !s) return Fail(s.error());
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
  // Times in the store follow the simulation, so that a run gives the same alarms and trend
  // every time; it starts early enough to end now, so nothing it keeps lies in the future.
  HostApp& host = *c.host;
  const store::TimeMs startMs =
      store::NowMs() - store::TimeMs(std::llround(SimulatedSeconds(actions.value(), host.TickSeconds()) * 1000.0));
  StoreLinkConfig config{o.store.empty() ? o.display + ".history.sqlite" : o.store, o.display, host.HistorySettings(),
                         [startMs, &host] { return startMs + store::TimeMs(std::llround(host.Tags().Time() * 1000.0)); }};
  Result<std::unique_ptr<StoreLink>> link = StoreLink::Open(config);
  if (!link.ok()) return Fail(link.error());
  StoreLink& history = *link.value();
  history.SetTags(&host.Tags());
  host.SetChangeObserver([&history](const std::vector<int>& ids) { history.RecordChanges(ids); });
  int code = 0;
  {
    if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
    history.SetPoints(PointSettingsOf(*c.display));
    RuntimeSession session(*c.display, host, o.frames);
    session.SetStore(&history);
    Status s = session.Start();
    if (s) s = fromStdin ? RunFromStdin(session) : session.RunAll(actions.value());
    // Writes still on their way to a device end first: the audit and the display then say how they went.
    if (c.hub) {
      c.hub->Drain(WriteWaitSeconds(c.hub->Config()));
      session.Refresh();
    }
    if (s) s = c.display->SaveFile(o.display);
    if (!s) code = Fail(s.error());
  }
  host.SetChangeObserver(nullptr);
  host.SetHistorySink(nullptr);
  host.SetDisplayOpener(nullptr);
  if (Status s = history.Close(); !s) return Fail(s.error());
  if (code) return code;
  PrintJsonLine(stdout, Json{{"event", "saved"}, {"file", o.display}, {"audit", c.host->AuditPath()},
                             {"store", history.Path()}});
  return 0;
}

}  // namespace

void AddRunCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<RunOptions>();
  CLI::App* sub = app.add_subcommand("run", "Run the display with scripted operator actions; save at the end");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("--actions", o->actions,
                  "Runtime actions (JSON); - reads one action object a line from standard input as they come")
      ->required();
  sub->add_option("--profile", o->profile, "Host profile (JSON): user, tags, generators, audit log");
  sub->add_option("--frames", o->frames, "Folder for snapshots (default: the current folder)");
  sub->add_option("--palette", o->palette, "Palette file replacing the built-in one");
  o->levelOption = sub->add_option("--level", o->level, "Rights level of the logged-in user (overrides the profile)");
  o->areasOption = sub->add_option("--areas", o->areas, "Comma-separated safety areas of the user; * for all");
  sub->add_option("--store", o->store, "History store (SQLite; default DISPLAY.history.sqlite)");
  sub->add_option("--events", o->events,
                  "Comma-separated event kinds to print (e.g. write,audit,message,warning); default all");
  Document(sub, "orvantide run plant.orvd --actions ok.json --profile plant.json --events write,audit", "The runtime action language and the profile are in /usr/share/doc/orvantide/README.md. Host events are JSON lines on standard output.");
  sub->callback([&c, o] { c.exitCode = RunRun(c, *o); });
}

}  // namespace orv
