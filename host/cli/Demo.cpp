#include "host/cli/Demo.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/session/Actions.h"
#include "host/session/RuntimeSession.h"
#include "host/session/Commands.h"
#include "host/session/StoreLink.h"

namespace orv {

namespace {

// Object 0 is configured through its property pages, as an engineer would.
constexpr const char* kConfigureFlow = R"JSON([
  {"do": "set", "control": 3074, "text": "FIC101"},
  {"do": "press", "control": 3075},
  {"do": "check", "control": 3086, "value": true},
  {"do": "check", "control": 3087, "value": true},
  {"do": "check", "control": 3090, "value": true},
  {"do": "check", "control": 3091, "value": true},
  {"do": "check", "control": 3094, "value": true},
  {"do": "set", "control": 3088, "text": "90"},
  {"do": "set", "control": 3089, "text": "80"},
  {"do": "set", "control": 3092, "text": "20"},
  {"do": "set", "control": 3093, "text": "10"},
  {"do": "set", "control": 3025, "text": "m3/h"},
  {"do": "tab", "page": 1},
  {"do": "set", "control": 3024, "text": "进料流量"},
  {"do": "ok"}
])JSON";

// The others through their settings documents, as `orvantide set` does.
struct Preset {
  const char* title;
  const char* tag;
  std::vector<std::pair<std::string, std::string>> settings;
};

const Preset kPresets[] = {
    {"反应器温度", "TIC102",
     {{"Unit", "°C"}, {"Start", "0"}, {"End", "200"}, {"MHH", "190"}, {"MH", "150"}, {"ML", "40"}, {"MLL", "20"},
      {"bMhhOn", "1"}, {"bMhOn", "1"}, {"bMlOn", "1"}, {"bMllOn", "1"}}},
    {"塔顶压力", "PIC103",
     {{"Unit", "kPa"}, {"bFailOn", "1"}, {"bMhOn", "1"}, {"bMhhOn", "1"}}},
    {"液位", "LIC104",
     {{"Unit", "%"}, {"bMhhOn", "1"}, {"bMhOn", "1"}, {"bMlOn", "1"}, {"bMllOn", "1"}, {"NormalControl", "1"}}},
};

constexpr const char* kProfile = R"JSON({
  "user": {"name": "张工", "level": 2, "areas": ["*"]},
  "seed": 7,
  "tags": {
    "FIC101_MES.PV": {"value": 55, "generator": {"kind": "sine", "offset": 55, "amplitude": 15, "period": 40}},
    "TIC102_MES.PV": {"value": 162, "generator": {"kind": "random_walk", "step": 1.5, "min": 155, "max": 170}},
    "PIC103_MES.PV": 47,
    "PIC103_AOL.PV": 1,
    "LIC104_MES.PV": {"value": 62, "generator": {"kind": "ramp", "rate": 0.5, "min": 0, "max": 100}}
  }
})JSON";

// The operator lowers the high-high limit of FIC101, opens its trend display, then opens the level
// panel of LIC104 and starts typing into its high-high editor.
constexpr const char* kRunFlow = R"JSON([
  {"do": "tick", "count": 5, "dt": 1.0},
  {"do": "snapshot", "file": "runtime-1-normal.png"},
  {"do": "press", "object": 0, "region": "LeftButtonRect"},
  {"do": "press", "object": 0, "region": "LimitEditRect", "row": "MHH"},
  {"do": "press", "object": 0, "region": "LimitEditRect", "row": "MHH"},
  {"do": "type", "text": "85", "replace": true},
  {"do": "snapshot", "file": "runtime-2-editing.png"},
  {"do": "press", "object": 0, "region": "OkRect"},
  {"do": "tick", "count": 2, "dt": 1.0},
  {"do": "press", "object": 0, "region": "RightButtonRect"},
  {"do": "press", "object": 3, "region": "LeftButtonRect"},
  {"do": "press", "object": 3, "region": "LimitEditRect", "row": "MHH"},
  {"do": "press", "object": 3, "region": "LimitEditRect", "row": "MHH"},
  {"do": "type", "text": "92", "replace": true},
  {"do": "snapshot", "file": "runtime-3-panel-open.png"}
])JSON";

// After the operator's session the plant runs on for two minutes, and the trend of FIC101 is
// drawn from the store that session filled.
constexpr double kHistorySeconds = 113;
constexpr const char* kHistoryFlow = R"JSON([
  {"do": "tick", "count": 113, "dt": 1.0},
  {"do": "snapshot", "view": "trend", "object": 0, "file": "trend-FIC101.png"}
])JSON";
constexpr double kRunSeconds = 7;  // the ticks of kRunFlow

}  // namespace

int RunDemo(const std::string& modulePath, const std::string& outDir) {
  namespace fs = std::filesystem;
  auto fail = [](const HostError& e) {
    std::cerr << "orvantide demo: error: " << e.Describe() << "\n";
    return 1;
  };
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) return fail(HostError{"cannot create " + outDir + ": " + ec.message()});
  const fs::path out(outDir);
  const std::string displayPath = (out / "demo.orvd").string();
  const std::string eventsPath = (out / "events.jsonl").string();
  const std::string auditPath = (out / "audit.jsonl").string();
  fs::remove(auditPath, ec);

  Result<std::unique_ptr<ModuleLibrary>> module = ModuleLibrary::Load(modulePath);
  if (!module.ok()) return fail(module.error());
  std::ofstream events(eventsPath, std::ios::binary | std::ios::trunc);
  auto sink = [&events](const Json& e) { events << JsonLine(e) << "\n"; };

  // 1. Build and configure the display in the editor, then save it.
  {
    HostApp host;
    host.SetEventSink(sink);
    Display display(*module.value(), host);
    if (Status s = AddDefaultObjects(display, 4); !s) return fail(s.error());
    Result<Json> flow = ParseActions(kConfigureFlow);
    if (!flow.ok()) return fail(flow.error());
    bool ok = false;
    if (Status s = ConfigureObject(display, 0, flow.value(), &ok); !s) return fail(s.error());
    if (!ok) return fail(HostError{"the property sheet of object 0 was not confirmed"});
    for (size_t i = 0; i < std::size(kPresets); ++i) {
      const Preset& p = kPresets[i];
      auto settings = p.settings;
      settings.emplace_back("Title", p.title);
      settings.emplace_back("DevNum", p.tag);
      settings.emplace_back("Pv", std::string(p.tag) + "_MES.PV");
      settings.emplace_back("Fail", std::string(p.tag) + "_AOL.PV");
      auto result = SetSettings(display, i + 1, settings);
      if (!result.ok()) return fail(result.error());
    }
    if (Status s = display.SaveFile(displayPath); !s) return fail(s.error());
  }

  // 2. Load it again and draw the editor picture.
  Result<Json> runFlow = ParseActions(kRunFlow);
  if (!runFlow.ok()) return fail(runFlow.error());
  Result<HostProfile> profile = ParseProfile(kProfile);
  if (!profile.ok()) return fail(profile.error());
  const std::string editorPng = (out / "editor.png").string();
  {
    HostApp host;
    host.SetEventSink(sink);
    Display display(*module.value(), host);
    if (Status s = display.LoadFile(displayPath); !s) return fail(s.error());
    if (Status s = RenderEditorPng(display, editorPng); !s) return fail(s.error());
  }

  // 3. Run it: simulated tags, an operator session, snapshots; save at the end.
  Result<Json> historyFlow = ParseActions(kHistoryFlow);
  if (!historyFlow.ok()) return fail(historyFlow.error());
  const std::string storePath = displayPath + ".history.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath + suffix, ec);  // each demo its own history
  std::vector<std::string> frames;
  std::string trendPng;
  {
    HostApp host;
    host.SetEventSink(sink);
    HostProfile withHistory = profile.value();
    withHistory.history.trendMinutes = 2;  // the whole simulated run fills the trend
    host.ApplyProfile(withHistory);
    host.SetAuditPath(auditPath);
    // Store times follow the simulation and end now, as in `run`.
    const store::TimeMs startMs = store::NowMs() - store::TimeMs((kRunSeconds + kHistorySeconds) * 1000.0);
    Result<std::unique_ptr<StoreLink>> link = StoreLink::Open(StoreLinkConfig{
        storePath, displayPath, host.HistorySettings(),
        [startMs, &host] { return startMs + store::TimeMs(std::llround(host.Tags().Time() * 1000.0)); }});
    if (!link.ok()) return fail(link.error());
    StoreLink& history = *link.value();
    history.SetTags(&host.Tags());
    host.SetChangeObserver([&history](const std::vector<int>& ids) { history.RecordChanges(ids); });
    Status status = Status::Ok();
    {
      Display display(*module.value(), host);
      status = display.LoadFile(displayPath);
      if (status) history.SetPoints(PointSettingsOf(display));
      RuntimeSession session(display, host, outDir);
      session.SetStore(&history);
      if (status) status = session.Start();
      if (status) status = session.RunAll(runFlow.value());
      if (status) status = display.SaveFile(displayPath);
      if (status) frames = session.Frames();
      // The plant running on is history, not part of the operator's events.
      host.SetEventSink([](const Json&) {});
      if (status) status = session.RunAll(historyFlow.value());
      if (status) trendPng = session.Frames().back();
    }
    host.SetChangeObserver(nullptr);
    host.SetAuditObserver(nullptr);
    host.SetDisplayOpener(nullptr);
    if (Status s = history.Close(); !s && status) status = s;
    if (!status) return fail(status.error());
  }
  events.close();

  std::cout << "demo: display file     " << displayPath << "\n"
            << "demo: editor picture   " << editorPng << "\n";
  for (const std::string& frame : frames) std::cout << "demo: runtime frame    " << frame << "\n";
  std::cout << "demo: trend picture    " << trendPng << "\n"
            << "demo: history store    " << storePath << "\n";
  std::cout << "demo: audit log        " << auditPath << "\n"
            << "demo: host events      " << eventsPath << "\n";
  return 0;
}

}  // namespace orv
