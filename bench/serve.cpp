// The live runtime under load: 100 faceplates, 10 of their tags changing 10 times a second,
// 1, 10 and 50 clients. Measured: time from the tag write to the frame patch being ready in each
// client's event queue (median, 99th percentile) and the bytes of one patch against a full frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "host/session/Commands.h"
#include "host/display/Display.h"
#include "host/app/ModuleLibrary.h"
#include "host/web/LiveRuntime.h"
#include "raster/RasterSurface.h"

using namespace orv;
using Clock = std::chrono::steady_clock;

namespace {

// Writes two files into `dir`: the display, whose object i is bound to tag "P" + i, and
// plant.json, which defines P0 to P99 at 50. Only the display's path is returned; `main` builds
// the name plant.json again itself, so the two spellings must stay the same.
std::string MakeDisplay(const std::filesystem::path& dir) {
  auto module = ModuleLibrary::Load(ORV_MODULE_PATH);
  if (!module.ok()) {
    fprintf(stderr, "%s\n", module.error().Describe().c_str());
    exit(1);
  }
  const std::string path = (dir / "plant.orvd").string();
  {
    HostApp host;
    Display display(*module.value(), host);
    AddDefaultObjects(display, 100);
    for (size_t i = 0; i < display.Size(); ++i) SetSettings(display, i, {{"Pv", "P" + std::to_string(i)}});
    display.SaveFile(path);
  }
  Json tags = Json::object();
  for (int i = 0; i < 100; ++i) tags["P" + std::to_string(i)] = 50.0;
  // The temporary stream closes at the end of this statement, so the profile is on disk before a
  // runtime reads it.
  std::ofstream((dir / "plant.json").string()) << Json{{"tick", 3600}, {"tags", tags}}.dump();
  return path;
}

// Messages handed over by the same `Take` share one `at`.
struct Arrival {
  Clock::time_point at;
  size_t bytes;
};

void Run(const std::string& display, const std::string& profile, int clients) {
  LiveRuntime runtime(LiveConfig{display, ORV_MODULE_PATH, profile, "", ""});
  if (Status s = runtime.Start(); !s) {
    fprintf(stderr, "%s\n", s.error().Describe().c_str());
    exit(1);
  }
  std::vector<std::shared_ptr<Outbox>> boxes;
  // Sized before a thread starts and never resized. Reader c touches only element c of `arrivals`
  // and `fullBytes`, which is why neither has a lock.
  std::vector<std::vector<Arrival>> arrivals(static_cast<size_t>(clients));
  std::vector<size_t> fullBytes(size_t(clients), 0);
  std::vector<std::thread> readers;
  for (int c = 0; c < clients; ++c) {
    auto box = std::make_shared<Outbox>();
    Result<ClientStart> started = runtime.AddClient(UserSession{}, box);
    if (!started.ok()) exit(1);
    runtime.Resync(started->id);
    boxes.push_back(box);
  }
  for (int c = 0; c < clients; ++c)
    readers.emplace_back([&, c] {
      bool first = true;
      std::deque<std::string> got;
      // Ends only when `Take` returns false and has left nothing in `got`; messages that come with
      // a false return are still counted.
      while (boxes[size_t(c)]->Take(&got, std::chrono::milliseconds(200)) || !got.empty()) {
        // Read once, before the messages are searched, so the string work below adds nothing to
        // the latency.
        const auto now = Clock::now();
        for (const std::string& m : got) {
          if (m.rfind("event: frame", 0) != 0) continue;
          // A client's first frame event sets the size of a full frame and is not recorded as an
          // update.
          if (first) fullBytes[size_t(c)] = std::max(fullBytes[size_t(c)], m.size());
          else arrivals[size_t(c)].push_back(Arrival{now, m.size()});
          if (m.find("\"full\":true") != std::string::npos) fullBytes[size_t(c)] = m.size();
          first = false;
        }
        got.clear();
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The fixed seed repeats the same tags and values for each number of clients, so the printed
  // rows compare like with like.
  std::mt19937 rng(7);
  std::vector<Clock::time_point> writes;
  const int updates = 50;  // 5 s at 10 Hz
  auto next = Clock::now();
  for (int u = 0; u < updates; ++u) {
    std::vector<std::pair<std::string, double>> batch;
    // Tags are drawn with repetition, so a batch may name one twice; values run from 0.0 to 99.9.
    for (int k = 0; k < 10; ++k) batch.emplace_back("P" + std::to_string(rng() % 100), double(rng() % 1000) / 10.0);
    // Taken before the call, so the time spent inside `WriteTags` is part of the latency.
    writes.push_back(Clock::now());
    runtime.WriteTags(batch);
    // Advances from the planned time, not from now, so delays do not add up: after a write of 30
    // ms the sleep is 70 ms.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  // Gives the patches of the last batch time to reach the readers before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  runtime.Stop();
  // The joins must come before the loops below, which read `arrivals` and `fullBytes` without a
  // lock.
  for (auto& r : readers) r.join();
  std::vector<double> ms;
  double bytes = 0;
  size_t count = 0;
  for (int c = 0; c < clients; ++c)
    for (const Arrival& a : arrivals[size_t(c)]) {
      // Finds the first write later than the arrival, so `w - 1` is the last one at or before it.
      // With writes at 0, 100 and 200 ms, an arrival at 112 ms stops at 200 and counts 12 ms from
      // 100.
      auto w = std::upper_bound(writes.begin(), writes.end(), a.at);
      // Nothing was written before this arrival, so there is no time to measure from; stepping
      // back from `begin()` would be invalid.
      if (w == writes.begin()) continue;
      ms.push_back(std::chrono::duration<double, std::milli>(a.at - *(w - 1)).count());
      bytes += double(a.bytes);
      ++count;
    }
  std::sort(ms.begin(), ms.end());
  // The index is cut to a whole number: of 250 sorted samples, 0.99 picks index 247. It needs `ms`
  // sorted, and gives 0 when there are no samples.
  auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
  const double perUpdate = count ? bytes / double(count) : 0;
  printf("clients %2d: updates %zu, latency median %.2f ms, p99 %.2f ms; bytes per update %.0f, full frame %zu (%.1fx fewer)\n",
         clients, count, pct(0.5), pct(0.99), perUpdate, fullBytes[0], perUpdate > 0 ? double(fullBytes[0]) / perUpdate : 0.0);
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("orv-bench-serve-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string display = MakeDisplay(dir);
  RasterSurface::ReleaseFontCache();
  for (int clients : {1, 10, 50}) Run(display, (dir / "plant.json").string(), clients);
  std::filesystem::remove_all(dir);
  return 0;
}
