// The history store: samples written per second in batched transactions, and the time to draw
// a trend of one point from a day at 1 Hz, each also at ten times the data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "host/store/HistoryStore.h"
#include "host/store/TrendView.h"
#include "raster/RasterSurface.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::store;

// The process id keeps parallel runs apart and the name keeps the benchmarks of one run apart.
// SQLite's -wal and -shm companions are removed with the database, so that a leftover log is not
// paired with a new file.
std::string TempStore(const char* name) {
  const fs::path path = fs::temp_directory_path() / ("orvbench-" + std::to_string(getpid()) + "-" + name + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
  return path.string();
}

void RemoveStore(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

// Samples of 100 tags, recorded and committed (Close waits for the last batch).
void BM_WriteSamples(benchmark::State& state) {
  const int64_t count = state.range(0);
  // Starting a day back keeps the stamps in the past: 1,000,000 samples a millisecond apart span
  // 1,000 seconds.
  const TimeMs base = NowMs() - 86'400'000;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = TempStore("write");
    state.ResumeTiming();
    auto store = HistoryStore::Open(path);
    if (!store.ok()) {
      state.SkipWithError(store.error().message.c_str());
      return;
    }
    for (int64_t i = 0; i < count; ++i)
      store.value()->Record(Sample{"TAG" + std::to_string(i % 100), base + i, double(i), Quality::Good});
    if (orv::Status s = store.value()->Close(); !s) state.SkipWithError(s.error().message.c_str());
    state.PauseTiming();
    // The store is destroyed before its files are deleted, and both happen with the clock stopped.
    store.value().reset();
    RemoveStore(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// Wall time sets the rate, since the CPU time of this thread would leave out waiting for the disk.
BENCHMARK(BM_WriteSamples)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Spreads count samples evenly over the 24 hours before end: 86,400 give a step of 1,000 ms and
// 864,000 one of 100 ms. The last stamp falls one step before end. The sine swings between 20 and
// 180, with a period of about 3,142 samples.
std::vector<Sample> Day(int64_t count, TimeMs end) {
  std::vector<Sample> samples;
  samples.reserve(size_t(count));
  const double step = 86'400'000.0 / double(count);
  for (int64_t i = 0; i < count; ++i)
    samples.push_back(Sample{"P", end - 86'400'000 + TimeMs(double(i) * step), 100 + 80 * std::sin(double(i) / 500.0),
                             Quality::Good});
  return samples;
}

// The range of 0 to 200 holds the whole curve of Day, which crosses the limit at 150 again and
// again. Width and height keep their defaults, and callers size the surface from them.
TrendViewInput DayInput(TimeMs end) {
  TrendViewInput in;
  in.titleAnsi = "FIC101";
  in.rangeStart = 0;
  in.rangeEnd = 200;
  in.limits[0] = {true, 180};
  in.limits[1] = {true, 150};
  in.windowMs = 86'400'000;
  in.endTime = end;
  return in;
}

// Drawing alone: 86,400 samples (1 Hz) and 864,000.
void BM_DrawDayTrend(benchmark::State& state) {
  const TimeMs end = NowMs();
  const std::vector<Sample> samples = Day(state.range(0), end);
  const TrendViewInput in = DayInput(end);
  RasterSurface surface(in.width, in.height);
  for (auto _ : state) {
    DrawTrend(surface, in, samples);
    benchmark::DoNotOptimize(surface.Data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawDayTrend)->Arg(86'400)->Arg(864'000)->Unit(benchmark::kMillisecond);

// As the trend command does it: the day's samples read from the store, then drawn.
void BM_QueryAndDrawDayTrend(benchmark::State& state) {
  const TimeMs end = NowMs();
  const std::string path = TempStore("trend");
  {
    // The writer goes out of scope before the reader opens the same file, and the filling is not
    // timed.
    HistoryOptions options;
    options.batchSize = 50'000;
    auto store = HistoryStore::Open(path, options);
    if (!store.ok()) {
      state.SkipWithError(store.error().message.c_str());
      return;
    }
    for (const Sample& s : Day(state.range(0), end)) store.value()->Record(s);
  }
  auto reader = HistoryReader::Open(path);
  const TrendViewInput in = DayInput(end);
  RasterSurface surface(in.width, in.height);
  for (auto _ : state) {
    // The query runs anew in every iteration. Day's last stamp lies before end, so the upper bound
    // cuts off no sample.
    auto samples = reader.value()->Samples("P", end - 86'400'000, end + 1);
    DrawTrend(surface, in, samples.value());
    benchmark::DoNotOptimize(surface.Data());
  }
  reader.value().reset();
  RemoveStore(path);
}
BENCHMARK(BM_QueryAndDrawDayTrend)->Arg(86'400)->Arg(864'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
