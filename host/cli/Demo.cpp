#include "host/cli/Demo.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "host/session/Actions.h"
#include "host/session/Runtime.h"
#include "host/session/RuntimeSession.h"
#include "host/session/Commands.h"
#include "host/session/StoreLink.h"
#include "host/sources/HostSources.h"
#include "host/sources/PlcSim.h"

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

// The plant: a PLC (plc-sim, in this process) runs the generators into its holding registers;
// the host reads the measurements and writes FIC101's limits over Modbus TCP.
constexpr const char* kPlcTags = R"JSON({
    "FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "float32", "value": 55,
                      "generator": {"kind": "sine", "offset": 55, "amplitude": 15, "period": 40}},
    "TIC102_MES.PV": {"source": "plc1", "address": 2, "type": "float32", "value": 162,
                      "generator": {"kind": "random_walk", "step": 1.5, "min": 155, "max": 170}},
    "PIC103_MES.PV": {"source": "plc1", "address": 4, "type": "float32", "value": 47},
    "LIC104_MES.PV": {"source": "plc1", "address": 6, "type": "float32", "value": 62,
                      "generator": {"kind": "ramp", "rate": 0.5, "min": 0, "max": 100}},
    "FIC101.HH": {"source": "plc1", "address": 10, "type": "float32", "writable": true, "value": 90},
    "FIC101.HI": {"source": "plc1", "address": 12, "type": "float32", "writable": true, "value": 80},
    "FIC101.LO": {"source": "plc1", "address": 14, "type": "float32", "writable": true, "value": 20},
    "FIC101.LL": {"source": "plc1", "address": 16, "type": "float32", "writable": true, "value": 10},
    "FIC101_AOL.PV": {"quality_of": "plc1"}
  })JSON";

std::string PlcProfile(int port) {
  return R"JSON({"seed": 7, "sources": [{"name": "plc1", "kind": "modbus", "host": "127.0.0.1", "port": )JSON" +
         std::to_string(port) + R"JSON(, "poll": 0.1, "timeout": 0.5}], "tags": )JSON" + kPlcTags + "}";
}

// The host's profile: the operator, the PLC's tags, and PIC103 whose transmitter has failed.
std::string HostProfileText(int port) {
  Json profile = Json::parse(PlcProfile(port));
  for (auto& [name, tag] : profile["tags"].items()) {
    tag.erase("value");
    tag.erase("generator");
  }
  profile["user"] = Json{{"name", "张工"}, {"level", 2}, {"areas", {"*"}}};
  profile["tags"]["PIC103_AOL.PV"] = 1;
  return profile.dump();
}

// plc-sim on a thread of its own, on a free loopback port, for as long as the demo runs.
class DemoPlc {
 public:
  Status Start() {
    std::promise<int> listening;
    std::future<int> port = listening.get_future();
    thread_ = std::thread([this, &listening] {
      PlcSimOptions o;
      o.port = 0;
      o.profileText = PlcProfile(1);  // the profile's port is the clients'; the server takes o.port
      o.tickSeconds = 0.1;
      o.stop = &stop_;
      bool told = false;
      o.onListening = [&](int p) {
        told = true;
        listening.set_value(p);
      };
      status_ = RunPlcSim(o);
      if (!told) listening.set_value(-1);
    });
    port_ = port.get();
    if (port_ < 0) {
      thread_.join();
      return status_.ok() ? HostError{"plc-sim did not start"} : status_;
    }
    return Status::Ok();
  }
  ~DemoPlc() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
  Status status_ = Status::Ok();
  int port_ = -1;
};

// The operator lowers the high-high limit of FIC101, opens its trend display, then opens the level
// panel of LIC104 and starts typing into its high-high editor.
constexpr const char* kRunFlow = R"JSON([
  {"do": "wait", "seconds": 10, "tag": "FIC101_AOL.PV", "value": 0},
  {"do": "wait", "seconds": 1},
  {"do": "snapshot", "file": "runtime-1-normal.png"},
  {"do": "press", "object": 0, "region": "LeftButtonRect"},
  {"do": "press", "object": 0, "region": "LimitEditRect", "row": "MHH"},
  {"do": "press", "object": 0, "region": "LimitEditRect", "row": "MHH"},
  {"do": "type", "text": "85", "replace": true},
  {"do": "snapshot", "file": "runtime-2-editing.png"},
  {"do": "press", "object": 0, "region": "OkRect"},
  {"do": "wait", "seconds": 0.5},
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
  DemoPlc plc;
  if (Status s = plc.Start(); !s) return fail(s.error());
  Result<ProfileWithSources> profile = ParseProfileWithSources(HostProfileText(plc.Port()));
  if (!profile.ok()) return fail(profile.error());
  const std::string editorPng = (out / "editor.png").string();
  {
    HostApp host;
    host.SetEventSink(sink);
    Display display(*module.value(), host);
    if (Status s = display.LoadFile(displayPath); !s) return fail(s.error());
    if (Status s = RenderEditorPng(display, editorPng); !s) return fail(s.error());
  }

  // 3. Run it: tags from the PLC over Modbus TCP, an operator session, snapshots; save at the end.
  Result<Json> historyFlow = ParseActions(kHistoryFlow);
  if (!historyFlow.ok()) return fail(historyFlow.error());
  const std::string storePath = displayPath + ".history.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(storePath + suffix, ec);  // each demo its own history
  std::vector<std::string> frames;
  std::string trendPng;
  {
    RuntimeOptions o;
    o.displayPath = displayPath;
    o.module = module.value().get();
    o.events = EventListener{EventFilter::All(), [&sink](const HostEvent& e) { sink(e.ToJson()); }};
    o.profile = profile.value();
    o.trendMinutes = 2;  // the whole simulated run fills the trend
    o.auditPath = auditPath;
    o.store = true;
    o.storePath = storePath;
    o.framesDir = outDir;
    // Store times follow the simulation and end now, as in `run`.
    const store::TimeMs startMs = store::NowMs() - store::TimeMs((kRunSeconds + kHistorySeconds) * 1000.0);
    auto tags = std::make_shared<TagStore*>(nullptr);
    o.beforeStore = [tags](HostApp& host) { *tags = &host.Tags(); };
    o.clock = [startMs, tags] { return startMs + store::TimeMs(std::llround((*tags)->Time() * 1000.0)); };
    Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
    if (!built.ok()) return fail(built.error());
    Runtime& runtime = *built.value();
    RuntimeSession& session = *runtime.Session();
    Status status = session.RunAll(runFlow.value());
    runtime.DrainWrites();
    if (status) status = runtime.Shown().SaveFile(displayPath);
    if (status) frames = session.Frames();
    // The plant running on is history, not part of the operator's events. Its two minutes are
    // simulated here so they take no time: the device's tags follow the PLC's own generators.
    HostApp& host = runtime.Host();
    host.SetEventListener(EventListener{});
    runtime.StopSources();
    if (Result<HostProfile> plant = ParseProfile(WithoutSources(Json::parse(PlcProfile(1))).dump()); plant.ok())
      for (const TagDefinition& tag : plant->tags) {
        if (!tag.generator) continue;
        double now = tag.value;
        host.Tags().Read(Ansi(tag.name), &now);
        host.Tags().Define(Ansi(tag.name), now, tag.generator);
      }
    if (status) status = session.RunAll(historyFlow.value());
    if (status) trendPng = session.Frames().back();
    if (Status s = runtime.Close(); !s && status) status = s;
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
