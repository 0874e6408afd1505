// The live runtime while one device is slow: 20 faceplates, 9 clients watching 10 tags change
// 10 times a second, and an operator whose OK writes a limit to a Modbus device that answers
// each write after 2 s. Measured: time from the tag write to each watching client's frame patch
// (median, 99th percentile), without the operator and with the slow writes going on, in the same
// run; the ratio of the two p99 is the figure (1 means the slow device costs the others nothing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "RawModbus.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"
#include "host/session/Commands.h"
#include "host/web/LiveRuntime.h"
#include "raster/RasterSurface.h"

using namespace orv;
using Clock = std::chrono::steady_clock;

namespace {

// Objects 0 to 19 read tags P0 to P19. Object 0 is the operator's faceplate, so the random writes
// in Measure leave P0 alone.
constexpr int kObjects = 20;
constexpr int kWatchers = 9;

// Writes the two files the runtime loads, the saved display and the profile naming its tags, and
// returns the display's path. A module that fails to load ends the process.
std::string MakeDisplay(const std::filesystem::path& dir, int devicePort) {
  auto module = ModuleLibrary::Load(ORV_MODULE_PATH);
  if (!module.ok()) {
    fprintf(stderr, "%s\n", module.error().Describe().c_str());
    exit(1);
  }
  const std::string path = (dir / "plant.orvd").string();
  {
    HostApp host;
    Display display(*module.value(), host);
    AddDefaultObjects(display, kObjects);
    for (size_t i = 0; i < display.Size(); ++i) SetSettings(display, i, {{"Pv", "P" + std::to_string(i)}});
    // Object 0 alone gets a device name and an enabled MHH. Its 90 differs from the 80 that main
    // puts in the device's register.
    SetSettings(display, 0, {{"DevNum", "D0"}, {"bMhhOn", "1"}, {"MHH", "90"}});
    display.SaveFile(path);
  }
  Json tags = Json::object();
  for (int i = 0; i < kObjects; ++i) tags["P" + std::to_string(i)] = 50.0;
  // The one tag with a source: it maps to register 7 of the Modbus device, while the P tags are
  // plain starting values of 50.
  tags["D0.HH"] = Json{{"source", "dev"}, {"address", 7}, {"type", "uint16"}, {"writable", true}};
  // The timeout of 3 is longer than the write delay of 2.0 that main sets later, so a delayed
  // answer still falls within it.
  const Json profile{{"tick", 3600},
                     {"user", {{"name", "op"}, {"level", 5}}},
                     {"sources", Json::array({Json{{"name", "dev"}, {"kind", "modbus"}, {"host", "127.0.0.1"},
                                                   {"port", devicePort}, {"poll", 0.5}, {"timeout", 3}}})},
                     {"tags", tags}};
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the runtime opens it.
  std::ofstream((dir / "plant.json").string()) << profile.dump();
  return path;
}

struct Result2 {
  double median = 0, p99 = 0;
  size_t count = 0;
};

// Runs one load and reduces it to percentiles. Each call adds its own nine clients and removes
// them again, so the calm and busy runs start alike; operatorId is used only when slowWrites is
// set.
Result2 Measure(LiveRuntime& runtime, bool slowWrites, int operatorId) {
  std::vector<std::shared_ptr<Outbox>> boxes;
  std::vector<int> ids;
  for (int c = 0; c < kWatchers; ++c) {
    auto box = std::make_shared<Outbox>();
    auto started = runtime.AddClient(UserSession{}, box);
    if (!started.ok()) exit(1);
    runtime.Resync(started->id);
    boxes.push_back(box);
    ids.push_back(started->id);
  }
  // Sized before the threads start, so each reader appends only to its own list and needs no lock.
  // The lists are read after the joins.
  std::vector<std::vector<Clock::time_point>> arrivals(kWatchers);
  std::vector<std::thread> readers;
  for (int c = 0; c < kWatchers; ++c)
    readers.emplace_back([&, c] {
      bool first = true;
      std::deque<std::string> got;
      while (boxes[size_t(c)]->Take(&got, std::chrono::milliseconds(200)) || !got.empty()) {
        // One time stamp serves the whole batch and is taken before the messages are examined, so
        // the string tests add nothing to the latency.
        const auto now = Clock::now();
        for (const std::string& m : got) {
          // Searching backwards from position 0 can match only at the start, so this is a prefix
          // test.
          if (m.rfind("event: frame", 0) != 0) continue;
          // The first frame a client receives is left out of the arrivals.
          if (!first) arrivals[size_t(c)].push_back(now);
          first = false;
        }
        got.clear();
        if (boxes[size_t(c)]->Closed()) break;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::atomic<bool> done{false};
  std::thread op;
  if (slowWrites)
    op = std::thread([&] {
      // Open the panel and confirm, again and again: each OK writes MHH to the slow device.
      while (!done) {
        runtime.Input(operatorId, Json{{"do", "press"}, {"object", 0}, {"region", "LeftButtonRect"}});
        runtime.Input(operatorId, Json{{"do", "press"}, {"object", 0}, {"region", "OkRect"}});
        // The pause of about 500 ms is cut into 10 ms steps so that the thread notices done
        // quickly and the join below is not held up by it.
        for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  // The fixed seed is set anew in each call, so both runs write the same sequence of tags and
  // values.
  std::mt19937 rng(7);
  std::vector<Clock::time_point> writes;
  auto next = Clock::now();
  for (int u = 0; u < 60; ++u) {  // 6 s at 10 Hz
    std::vector<std::pair<std::string, double>> batch;
    // The index runs from 1 to 19: a draw of 20 gives 1 + 20 % 19 = 2, so P2. Values lie between
    // 0.0 and 99.9, and a tag may occur twice in a batch.
    for (int k = 0; k < 10; ++k) batch.emplace_back("P" + std::to_string(1 + rng() % (kObjects - 1)), double(rng() % 1000) / 10.0);
    // Stamped before the call, so time spent inside WriteTags counts as latency. The stamps
    // ascend, which the binary search below relies on.
    writes.push_back(Clock::now());
    runtime.WriteTags(batch);
    // Sleeping until an absolute time keeps the 10 Hz rate from drifting: a late round is followed
    // by a shorter sleep.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  // The operator stops first, then the last patches get 300 ms to arrive. Clients are removed
  // before their boxes close, and closing lets the readers leave their loops to be joined.
  done = true;
  if (op.joinable()) op.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int id : ids) runtime.RemoveClient(id);
  for (auto& b : boxes) b->Close();
  for (auto& r : readers) r.join();
  std::vector<double> ms;
  for (const auto& list : arrivals)
    for (const Clock::time_point& at : list) {
      // Pairs an arrival with the latest write at or before it: with writes at 0, 100 and 200 ms,
      // an arrival at 130 finds 200, steps back to 100 and yields 30 ms.
      auto w = std::upper_bound(writes.begin(), writes.end(), at);
      if (w == writes.begin()) continue;
      ms.push_back(std::chrono::duration<double, std::milli>(at - *(w - 1)).count());
    }
  std::sort(ms.begin(), ms.end());
  // Picks a sample by truncated index, without interpolation: of 540 samples, p99 is index 534.
  // The clamp keeps p = 1 inside the list, and an empty list gives 0.
  auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
  return Result2{pct(0.5), pct(0.99), ms.size()};
}

}  // namespace

int main() {
  // The process id keeps simultaneous runs out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("orv-bench-slow-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  test::RawModbusServer device;
  device.SetHolding(7, 80);
  if (!device.Start()) return 1;
  const std::string display = MakeDisplay(dir, device.Port());
  RasterSurface::ReleaseFontCache();
  // The runtime's log (unbound limit tags of the default faceplates) is not the figure.
  if (!freopen("/dev/null", "w", stderr)) return 1;
  LiveRuntime runtime(LiveConfig{display, ORV_MODULE_PATH, (dir / "plant.json").string(), "", ""});
  if (Status s = runtime.Start(); !s) {
    fprintf(stderr, "%s\n", s.error().Describe().c_str());
    return 1;
  }
  auto opBox = std::make_shared<Outbox>();
  auto op = runtime.AddClient(runtime.ProfileUser(), opBox);
  if (!op.ok()) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the device answers its first poll
  const Result2 calm = Measure(runtime, false, op->id);
  // The delay is switched on only after the calm run, so both runs use the same runtime and device
  // and differ in the operator's slow writes.
  test::RawModbusServer::Mode slow;
  slow.writeDelay = 2.0;
  device.SetMode(slow);
  // Taking the difference leaves out the requests made before the busy run.
  const uint64_t before = device.Requests();
  const Result2 busy = Measure(runtime, true, op->id);
  const uint64_t requests = device.Requests() - before;
  runtime.Stop();
  device.Stop();
  printf("watching clients %d: frame latency without the operator: median %.2f ms, p99 %.2f ms (%zu patches)\n",
         kWatchers, calm.median, calm.p99, calm.count);
  printf("with OK writes to a device answering after 2 s (%llu device requests): median %.2f ms, p99 %.2f ms (%zu patches)\n",
         (unsigned long long)requests, busy.median, busy.p99, busy.count);
  // Without calm samples p99 is 0, and the guard prints 0.00 instead of dividing by it. For
  // example, 4 ms calm and 5 ms busy give 1.25.
  printf("p99 ratio slow device / none: %.2f\n", calm.p99 > 0 ? busy.p99 / calm.p99 : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
