// The reference host on a display of 1,000 faceplates: loading the display file (container,
// objects created through the module, each record through its Serialize), one drawing pass of
// the whole display onto pixels, and one save (every Serialize, then temporary file and rename);
// at runtime, one frame after one tag change (the repaint of what changed, beside the full
// composition every action used to cost) and 100,000 run actions on a small display.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "host/app/Profile.h"
#include "host/session/Actions.h"
#include "host/session/Commands.h"
#include "host/display/Compositor.h"
#include "host/display/Display.h"
#include "host/session/RuntimeSession.h"
#include "raster/RasterSurface.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kColumns = 40;

struct Fixture {
  std::unique_ptr<orv::ModuleLibrary> module;
  std::string path;

  Fixture() {
    auto loaded = orv::ModuleLibrary::Load(ORV_MODULE_PATH);
    if (!loaded.ok()) return;
    module = std::move(loaded.value());
    path = (std::filesystem::temp_directory_path() / ("bench-host-" + std::to_string(getpid()) + ".orvd")).string();
    orv::HostApp host;
    orv::Display display(*module, host);
    for (int i = 0; i < kObjects; ++i) {
      CSuperWizard* object = display.Add();
      const int x = 10 + (i % kColumns) * 110, y = 10 + (i / kColumns) * 180;
      orv::Display::RestoreBounds(object, RECT{x, y, x + 100, y + 170});
      const std::string tag = "T" + std::to_string(i);
      orv::SetSettings(display, size_t(i), {{"DevNum", tag}, {"Pv", tag + "_MES.PV"}, {"bMhhOn", "1"}});
    }
    display.SaveFile(path);
  }
  ~Fixture() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_LoadDisplay1000(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.module) return state.SkipWithError("module not loaded");
  orv::HostApp host;
  for (auto _ : state) {
    orv::Display display(*f.module, host);
    if (!display.LoadFile(f.path)) return state.SkipWithError("load failed");
    benchmark::DoNotOptimize(display.Size());
  }
}
BENCHMARK(BM_LoadDisplay1000)->Unit(benchmark::kMillisecond);

void BM_RenderDisplay1000(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.module) return state.SkipWithError("module not loaded");
  orv::HostApp host;
  orv::Display display(*f.module, host);
  if (!display.LoadFile(f.path)) return state.SkipWithError("load failed");
  auto size = orv::CanvasSize(display);
  if (!size.ok()) return state.SkipWithError("canvas too large");
  RasterSurface canvas(size->cx, size->cy, orv::kCanvasBackground);
  for (auto _ : state) {
    orv::Compose(canvas, display, nullptr);
    benchmark::DoNotOptimize(canvas.Data());
  }
  state.counters["pixels"] = double(size->cx) * size->cy;
}
BENCHMARK(BM_RenderDisplay1000)->Unit(benchmark::kMillisecond);

void BM_SaveDisplay1000(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.module) return state.SkipWithError("module not loaded");
  orv::HostApp host;
  orv::Display display(*f.module, host);
  if (!display.LoadFile(f.path)) return state.SkipWithError("load failed");
  const std::string out = f.path + ".saved";
  for (auto _ : state) {
    if (!display.SaveFile(out)) return state.SkipWithError("save failed");
  }
  state.counters["bytes"] = double(std::filesystem::file_size(out));
  std::filesystem::remove(out);
}
BENCHMARK(BM_SaveDisplay1000)->Unit(benchmark::kMillisecond);

// A profile of n tags: its parse, the tags defined in the host, every tag written once and the
// changes taken as one notification batch. Linear in n: the three sizes take time in proportion.
void BM_ProfileTags(benchmark::State& state) {
  const int n = int(state.range(0));
  std::string text = "{\"tags\": {";
  for (int i = 0; i < n; ++i) text += std::string(i ? "," : "") + "\"TAG" + std::to_string(i) + ".PV\": " + std::to_string(i);
  text += "}}";
  for (auto _ : state) {
    orv::Result<orv::HostProfile> profile = orv::ParseProfile(text);
    if (!profile.ok()) {
      state.SkipWithError(profile.error().message.c_str());
      return;
    }
    orv::HostApp host;
    host.ApplyProfile(profile.value());
    for (const orv::TagDefinition& tag : profile->tags) host.Tags().Write(tag.name, tag.value + 1);
    for (const orv::TagDefinition& tag : profile->tags) host.Tags().Write(tag.name, tag.value + 2);
    benchmark::DoNotOptimize(host.Tags().TakeChanged());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProfileTags)->Arg(20000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A file of a million actions, one a line: read and checked, not run.
void BM_ParseMillionActions(benchmark::State& state) {
  std::string text = "[\n";
  for (int i = 0; i < 1000000; ++i)
    text += std::string(i ? ",\n" : "") + "{\"do\": \"tag\", \"name\": \"FIC101_MES.PV\", \"value\": " + std::to_string(i % 100) + "}";
  text += "\n]\n";
  for (auto _ : state) {
    orv::Result<orv::Json> actions = orv::ParseActions(text);
    if (!actions.ok()) {
      state.SkipWithError(actions.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(actions->size());
  }
}
BENCHMARK(BM_ParseMillionActions)->Unit(benchmark::kMillisecond);

// A running display with every faceplate's PV tag defined.
struct Running {
  orv::HostApp host;
  orv::Display display;
  std::unique_ptr<orv::RuntimeSession> session;
  explicit Running(Fixture& f, const std::string& path) : display(*f.module, host) {
    if (!display.LoadFile(path)) return;
    for (size_t i = 0; i < display.Size(); ++i) host.Tags().Define("T" + std::to_string(i) + "_MES.PV", 50.0);
    session = std::make_unique<orv::RuntimeSession>(display, host, "");
    if (!session->Start()) session.reset();
  }
};

// Arg 0: the repaint of what changed; arg 1: the same, then the full composition that every
// action used to cost (the figure before).
void BM_RuntimeFrameAfterTagChange1000(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.module) return state.SkipWithError("module not loaded");
  Running run(f, f.path);
  if (!run.session) return state.SkipWithError("no session");
  RasterSurface& canvas = const_cast<RasterSurface&>(*run.session->Canvas());
  double value = 10;
  size_t i = 0;
  for (auto _ : state) {
    value = value == 10 ? 90 : 10;
    const orv::Json action{{"do", "tag"}, {"name", "T" + std::to_string((i++ * 37) % kObjects) + "_MES.PV"}, {"value", value}};
    if (!run.session->Perform(action, 0)) return state.SkipWithError("tag action failed");
    if (state.range(0) == 1) orv::Compose(canvas, run.display, run.session->Window());
    benchmark::DoNotOptimize(canvas.Data());
  }
}
BENCHMARK(BM_RuntimeFrameAfterTagChange1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 100,000 actions (tag changes, presses that open and close a panel, typing, keys) on eight
// faceplates; arg 1 adds the full composition per action (the figure before).
void BM_RunActions100000(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.module) return state.SkipWithError("module not loaded");
  const std::string small = f.path + ".small";
  {
    orv::HostApp host;
    orv::Display copy(*f.module, host);
    orv::AddDefaultObjects(copy, 8);
    for (size_t i = 0; i < 8; ++i)
      orv::SetSettings(copy, i, {{"DevNum", "T" + std::to_string(i)}, {"Pv", "T" + std::to_string(i) + "_MES.PV"}, {"bMhhOn", "1"}});
    copy.SaveFile(small);
  }
  const orv::Json actions = orv::Json::array({
      {{"do", "tag"}, {"name", "T1_MES.PV"}, {"value", 20}},
      {{"do", "press"}, {"object", 2}, {"region", "LeftButtonRect"}},
      {{"do", "press"}, {"object", 2}, {"region", "LimitEditRect"}, {"row", 0}},
      {{"do", "type"}, {"text", "9"}},
      {{"do", "key"}, {"key", "backspace"}},
      {{"do", "tag"}, {"name", "T5_MES.PV"}, {"value", 70}},
      {{"do", "press"}, {"object", 2}, {"region", "CancelRect"}},
      {{"do", "tag"}, {"name", "T1_MES.PV"}, {"value", 40}},
  });
  for (auto _ : state) {
    Running run(f, small);
    if (!run.session) return state.SkipWithError("no session");
    RasterSurface& canvas = const_cast<RasterSurface&>(*run.session->Canvas());
    for (size_t i = 0; i < 100000; ++i) {
      if (!run.session->Perform(actions[i % actions.size()], i)) return state.SkipWithError("action failed");
      if (state.range(0) == 1) orv::Compose(canvas, run.display, run.session->Window());
    }
  }
  std::filesystem::remove(small);
}
BENCHMARK(BM_RunActions100000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
