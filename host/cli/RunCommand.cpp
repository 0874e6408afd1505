// orvantide run DISPLAY --actions F [--profile F] [--frames DIR] [--palette F] [--level N] [--areas A,B] [--store F]
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "host/app/JsonRead.h"
#include "host/cli/CliContext.h"
#include "host/session/Actions.h"
#include "host/session/RuntimeSession.h"
#include "host/session/Runtime.h"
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
    if (OutputClosed()) return Status::Ok();
  }
  if (std::cin.bad()) return HostError{"cannot read the actions from standard input"};
  return Status::Ok();
}

int RunRun(CliContext& c, const RunOptions& o) {
  const bool fromStdin = o.actions == "-";
  Result<Json> actions = fromStdin ? Result<Json>(Json::array()) : LoadActions(o.actions);
  if (!actions.ok()) return Fail(actions.error());
  for (const std::string& kind : SplitList(o.events)) c.eventKinds.insert(kind);
  Result<RuntimeOptions> options = CliRuntimeOptions(c, stdout, o.display, o.profile, o.palette);
  if (!options.ok()) return Fail(options.error());
  RuntimeOptions& ro = options.value();
  if (o.levelOption->count() > 0) ro.level = o.level;
  if (o.areasOption->count() > 0) ro.areasUtf8 = SplitList(o.areas);
  if (!o.frames.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.frames, ec);
    if (ec) return Fail(HostError{"cannot create " + o.frames + ": " + ec.message()});
  }
  ro.framesDir = o.frames;
  ro.store = true;
  ro.storePath = o.store;
  // Times in the store follow the simulation, so that a run gives the same alarms and trend
  // every time; it starts early enough to end now, so nothing it keeps lies in the future. The
  // tick length is the profile's, known once the host has it.
  auto startMs = std::make_shared<store::TimeMs>(store::NowMs());
  auto tags = std::make_shared<TagStore*>(nullptr);
  ro.clock = [startMs, tags] {
    return *startMs + store::TimeMs(std::llround((*tags ? (*tags)->Time() : 0.0) * 1000.0));
  };
  // The clock is read first when the store opens, after the host has the profile's tick.
  const Json& all = actions.value();
  ro.beforeStore = [startMs, tags, &all](HostApp& host) {
    *tags = &host.Tags();
    *startMs = store::NowMs() - store::TimeMs(std::llround(SimulatedSeconds(all, host.TickSeconds()) * 1000.0));
  };
  Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(ro));
  if (!built.ok()) return Fail(built.error());
  Runtime& runtime = *built.value();
  RuntimeSession& session = *runtime.Session();
  Status s = Status::Ok();
  if (fromStdin) {
    s = RunFromStdin(session);
  } else {
    // A closed output ends the run after the action under way; what it did is saved.
    for (size_t i = 0; s && i < actions->size() && !OutputClosed(); ++i) s = session.Perform((*actions)[i], i);
  }
  // Writes still on their way to a device end first: the audit and the display then say how they went.
  runtime.DrainWrites();
  if (s) s = runtime.Shown().SaveFile(o.display);
  const std::string audit = runtime.AuditPath();
  const std::string store = runtime.Store()->Path();
  const Status closed = runtime.Close();
  if (!s) return Fail(s.error());
  if (!closed) return Fail(closed.error());
  PrintJsonLine(stdout, Json{{"event", "saved"}, {"file", o.display}, {"audit", audit}, {"store", store}});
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
