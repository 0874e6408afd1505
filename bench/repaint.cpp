// Times are the thread's CPU time. A running display after tag changes, beside its floor: drawing the faceplate that changed once
// onto the same canvas, clipped to its rectangle, as a full composition draws it. Ours and the
// floor run in turns within one benchmark, the order swapped every round; the counter
// `per_draw` is (time of ours) / (time of the floor).
//   BM_RunTagActions: 10,000 tag actions on a display of eight faceplates, each action what
//     `run` does for it (the tag written, the change delivered, the repaint).
//   BM_FrameAfterTagChange: one tag change on a display of 1,000 faceplates, then its frame.
// And BM_RenderPng100: the PNG of `render` beside libpng's default settings.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "host/app/Profile.h"
#include "host/display/Compositor.h"
#include "host/display/Display.h"
#include "host/session/Commands.h"
#include "host/session/RuntimeSession.h"
#include "raster/RasterSurface.h"

namespace {

// The thread's CPU time: on a shared machine, time waiting for a core is not the work's.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

struct Running {
  std::unique_ptr<orv::ModuleLibrary> module;
  std::string path;
  orv::HostApp host;
  std::unique_ptr<orv::Display> display;
  std::unique_ptr<orv::RuntimeSession> session;
  std::unique_ptr<RasterSurface> floorCanvas;

  explicit Running(int objects) {
    auto loaded = orv::ModuleLibrary::Load(ORV_MODULE_PATH);
    if (!loaded.ok()) return;
    module = std::move(loaded.value());
    path = (std::filesystem::temp_directory_path() /
            ("bench-repaint-" + std::to_string(getpid()) + "-" + std::to_string(objects) + ".orvd"))
               .string();
    {
      orv::HostApp maker;
      orv::Display made(*module, maker);
      // A few: default faceplates in rows of eight. Many: forty to a row, each 100 x 170
      // pixels, so that 1,000 fit one canvas.
      if (objects <= 8) orv::AddDefaultObjects(made, objects);
      for (int i = 0; i < objects; ++i) {
        if (objects > 8) {
          CSuperWizard* object = made.Add();
          const int x = 10 + (i % 40) * 110, y = 10 + (i / 40) * 180;
          orv::Display::RestoreBounds(object, RECT{x, y, x + 100, y + 170});
        }
        orv::SetSettings(made, size_t(i),
                         {{"DevNum", "T" + std::to_string(i)}, {"Pv", "T" + std::to_string(i) + "_MES.PV"}, {"bMhhOn", "1"}});
      }
      made.SaveFile(path);
    }
    display = std::make_unique<orv::Display>(*module, host);
    if (!display->LoadFile(path)) return;
    for (int i = 0; i < objects; ++i) host.Tags().Define("T" + std::to_string(i) + "_MES.PV", 50.0);
    session = std::make_unique<orv::RuntimeSession>(*display, host, "");
    if (!session->Start()) {
      session.reset();
      return;
    }
    floorCanvas = std::make_unique<RasterSurface>(session->Canvas()->Width(), session->Canvas()->Height(),
                                                  orv::kCanvasBackground);
  }
  ~Running() {
    session.reset();
    display.reset();
    if (!path.empty()) std::filesystem::remove(path);
  }

  // The floor: the object drawn once, clipped to its rectangle.
  void DrawOnce(size_t object) {
    RasterSurface& canvas = *floorCanvas;
    const RECT device = orv::ObjectPaintRect(display->At(object));
    canvas.SetClip(&device);
    orv::DrawObject(canvas, display->At(object));
    canvas.SetClip(nullptr);
    benchmark::DoNotOptimize(canvas.Data());
  }
};

orv::Json TagAction(size_t object, double value) {
  return orv::Json{{"do", "tag"}, {"name", "T" + std::to_string(object) + "_MES.PV"}, {"value", value}};
}

// `actions` tag actions per round on `objects` faceplates, each changing the tag of the object
// `pick(i)` between 10 and 90.
template <typename Pick>
void Interleaved(benchmark::State& state, int objects, int actions, Pick pick) {
  Running run(objects);
  if (!run.session) return state.SkipWithError("no session");
  std::vector<orv::Json> list;
  for (int i = 0; i < 2 * actions; ++i) list.push_back(TagAction(pick(i), (i / 2) % 2 ? 90.0 : 10.0));
  double ours = 0, floor = 0;
  bool flip = false;
  size_t round = 0;
  for (auto _ : state) {
    const size_t first = (round++ % 2) * size_t(actions);
    for (int turn = 0; turn < 2; ++turn) {
      const auto t0 = Clock::now();
      if ((turn == 0) != flip) {
        for (int i = 0; i < actions; ++i)
          if (!run.session->Perform(list[first + size_t(i)], size_t(i))) return state.SkipWithError("tag action failed");
        benchmark::DoNotOptimize(run.session->Canvas()->Data());
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        for (int i = 0; i < actions; ++i) run.DrawOnce(pick(int(first) + i));
        floor += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    flip = !flip;
  }
  const double n = double(state.iterations()) * actions;
  state.counters["per_draw"] = ours / floor;
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["draw_us"] = floor / n * 1e6;
}

void BM_RunTagActions(benchmark::State& state) {
  Interleaved(state, 8, 10000, [](int i) { return size_t((i * 3) % 8); });
}
BENCHMARK(BM_RunTagActions)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_FrameAfterTagChange(benchmark::State& state) {
  Interleaved(state, 1000, 1, [](int i) { return size_t((i * 37) % 1000); });
}
BENCHMARK(BM_FrameAfterTagChange)->Unit(benchmark::kMicrosecond);

// Typing into a limit editor: one "type" action of 10,000 characters and one of 100,000, each
// into a freshly focused editor, in turns. per_char_ratio: time per character of the long text
// over that of the short one (1 when typing is linear in the length).
void BM_TypeIntoLimitEditor(benchmark::State& state) {
  Running run(1);
  if (!run.session) return state.SkipWithError("no session");
  const orv::Json open{{"do", "press"}, {"object", 0}, {"region", "LeftButtonRect"}};
  const orv::Json focus{{"do", "press"}, {"object", 0}, {"region", "LimitEditRect"}, {"row", 0}};
  if (!run.session->Perform(open, 0)) return state.SkipWithError("panel did not open");
  auto type = [&](size_t n) {
    if (!run.session->Perform(focus, 0)) return -1.0;
    const orv::Json action{{"do", "type"}, {"text", std::string(n, '7')}, {"replace", true}};
    const auto t0 = Clock::now();
    if (!run.session->Perform(action, 0)) return -1.0;
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  double shortTime = 0, longTime = 0;
  bool flip = false;
  for (auto _ : state) {
    const double a = flip ? type(100000) : type(10000);
    const double b = flip ? type(10000) : type(100000);
    if (a < 0 || b < 0) return state.SkipWithError("typing failed");
    (flip ? longTime : shortTime) += a;
    (flip ? shortTime : longTime) += b;
    flip = !flip;
  }
  state.counters["per_char_ratio"] = (longTime / 100000) / (shortTime / 10000);
  state.counters["long_ms"] = longTime / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_TypeIntoLimitEditor)->Unit(benchmark::kMillisecond)->Iterations(2);

// `render` of a display of 100 default faceplates: the display drawn, then its PNG written at
// the default speed and with libpng's default settings (every filter tried on every row), in
// turns. png_speedup: libpng's defaults / ours for the PNG alone (above 1: ours is faster);
// render_speedup: the same for drawing plus PNG; size_ratio: our file / theirs.
void BM_RenderPng100(benchmark::State& state) {
  auto loaded = orv::ModuleLibrary::Load(ORV_MODULE_PATH);
  if (!loaded.ok()) return state.SkipWithError("module not loaded");
  orv::HostApp host;
  orv::Display display(*loaded.value(), host);
  orv::AddDefaultObjects(display, 100);
  auto size = orv::CanvasSize(display);
  if (!size.ok()) return state.SkipWithError("canvas too large");
  RasterSurface canvas(size->cx, size->cy, orv::kCanvasBackground);
  const std::string base = (std::filesystem::temp_directory_path() / ("bench-render-" + std::to_string(getpid()))).string();
  const std::string ours = base + "-default.png", theirs = base + "-libpng.png";
  double draw = 0, tOurs = 0, tTheirs = 0;
  bool flip = false;
  std::string error;
  for (auto _ : state) {
    auto t0 = Clock::now();
    orv::Compose(canvas, display, nullptr);
    draw += std::chrono::duration<double>(Clock::now() - t0).count();
    for (int turn = 0; turn < 2; ++turn) {
      t0 = Clock::now();
      if ((turn == 0) != flip) {
        if (!canvas.WritePng(ours, &error)) return state.SkipWithError(error.c_str());
        tOurs += std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        if (!canvas.WritePng(theirs, &error, RasterSurface::PngSpeed::kSmall)) return state.SkipWithError(error.c_str());
        tTheirs += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    flip = !flip;
  }
  state.counters["png_speedup"] = tTheirs / tOurs;
  state.counters["render_speedup"] = (draw + tTheirs) / (draw + tOurs);
  state.counters["size_ratio"] = double(std::filesystem::file_size(ours)) / double(std::filesystem::file_size(theirs));
  state.counters["png_bytes"] = double(std::filesystem::file_size(ours));
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}
BENCHMARK(BM_RenderPng100)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
