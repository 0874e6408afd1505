// The shared PostgreSQL store on a real server started for the run: three stations of 10,000
// tags at 1 Hz writing into one database, against a bare COPY of the same rows over three
// connections (the floor); and a day of one point at 1 Hz read back, against a bare SELECT.
// Each pair runs in the same process, one after the other, in rounds; the ratio is printed.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/store/PgStore.h"
#include "tests/host/store/PgServer.h"

namespace {

using namespace orv::store;
using Clock = std::chrono::steady_clock;

constexpr int kStations = 3;
constexpr int kTags = 10'000;
constexpr int kSeconds = 10;  // of plant time per round: 300,000 samples
constexpr TimeMs kDay = 86'400'000;

test::PgServer* g_server = nullptr;

void Reset() {
  g_server->Psql("DROP TABLE IF EXISTS samples, tags, audit, alarm_events, alarm_current, orv_batches, orv_meta CASCADE;");
}

// Ours: each station records its tags every second and the store is closed (all committed).
double OursSeconds(TimeMs t0) {
  Reset();
  // The schema and the day's partition exist before timing, as they would on a running plant.
  {
    PgStoreOptions o;
    o.station = "setup";
    o.spoolPath = "/tmp/orv-bench-pg-setup.spool";
    auto store = PgStore::Open(g_server->Conninfo(), o);
    if (!store.ok()) return -1;
    (*store)->Record(Sample{"warm", t0, 0, Quality::Good});
    (*store)->Close();
  }
  const auto start = Clock::now();
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s)
    stations.emplace_back([s, t0] {
      PgStoreOptions o;
      o.station = "st" + std::to_string(s);
      o.spoolPath = "/tmp/orv-bench-pg-" + std::to_string(s) + ".spool";
      std::remove(o.spoolPath.c_str());
      auto store = PgStore::Open(g_server->Conninfo(), o);
      if (!store.ok()) return;
      std::vector<std::string> names;
      for (int tag = 0; tag < kTags; ++tag) names.push_back("S" + std::to_string(s) + ".T" + std::to_string(tag));
      for (int second = 0; second < kSeconds; ++second)
        for (int tag = 0; tag < kTags; ++tag)
          (*store)->Record(Sample{names[size_t(tag)], t0 + second * 1000, std::sin(tag + second), Quality::Good});
      (*store)->Close();
    });
  for (auto& t : stations) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: the same rows, already as COPY text, sent by three connections.
double FloorSeconds(TimeMs t0) {
  Reset();
  g_server->Psql(
      "CREATE TABLE samples(tag bigint NOT NULL, t bigint NOT NULL, id bigserial, value double precision, "
      "quality smallint NOT NULL) PARTITION BY RANGE (t);"
      "CREATE INDEX ON samples(tag, t, id);"
      "CREATE TABLE samples_day PARTITION OF samples FOR VALUES FROM (" +
      std::to_string(t0 - kDay) + ") TO (" + std::to_string(t0 + kDay) + ");");
  std::vector<std::string> rows(kStations);
  for (int s = 0; s < kStations; ++s)
    for (int second = 0; second < kSeconds; ++second)
      for (int tag = 0; tag < kTags; ++tag)
        rows[size_t(s)] += std::to_string(s * kTags + tag) + "\t" + std::to_string(t0 + second * 1000) + "\t" +
                           PgReal(std::sin(tag + second)) + "\t0\n";
  const auto start = Clock::now();
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s)
    stations.emplace_back([&, s] {
      PgConnection pg;
      if (!pg.Open(g_server->Conninfo())) return;
      pg.Copy("COPY samples(tag, t, value, quality) FROM STDIN", rows[size_t(s)]);
    });
  for (auto& t : stations) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ThreeStationsWrite(benchmark::State& state) {
  const TimeMs t0 = NowMs();
  double ours = 0, floor = 0;
  for (auto _ : state) {
    const double f = FloorSeconds(t0);
    const double o = OursSeconds(t0);
    if (o < 0 || f < 0) {
      state.SkipWithError("cannot reach the server");
      return;
    }
    ours += o;
    floor += f;
    state.SetIterationTime(o);
  }
  const double samples = double(kStations) * kTags * kSeconds * double(state.iterations());
  state.counters["ours_samples_per_s"] = samples / ours;
  state.counters["copy_samples_per_s"] = samples / floor;
  state.counters["ratio_ours_to_copy_time"] = ours / floor;
}
BENCHMARK(BM_ThreeStationsWrite)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A day of one point at 1 Hz among other tags, read back as the trend does.
void BM_DayTrendRead(benchmark::State& state) {
  Reset();
  const TimeMs end = NowMs();
  {
    PgStoreOptions o;
    o.station = "st";
    o.spoolPath = "/tmp/orv-bench-pg-read.spool";
    auto store = PgStore::Open(g_server->Conninfo(), o);
    if (!store.ok()) {
      state.SkipWithError(store.error().message.c_str());
      return;
    }
    for (TimeMs t = end - kDay; t < end; t += 1000) {
      (*store)->Record(Sample{"P", t, 100 + 80 * std::sin(double(t) / 5e5), Quality::Good});
      (*store)->Record(Sample{"OTHER", t, 1.0, Quality::Good});
    }
    (*store)->Close();
  }
  g_server->Psql("ANALYZE;");
  auto reader = PgReader::Open(g_server->Conninfo());
  PGconn* bare = PQconnectdb(g_server->Conninfo().c_str());
  double ours = 0, floor = 0;
  size_t rows = 0;
  for (auto _ : state) {
    auto t1 = Clock::now();
    PGresult* r = PQexecParams(bare,
                               "SELECT t, value, quality FROM samples WHERE tag = (SELECT id FROM tags WHERE name = "
                               "'P') AND t >= $1 AND t < $2 ORDER BY t, id",
                               2, nullptr,
                               std::vector<const char*>{std::to_string(end - kDay).c_str(), std::to_string(end).c_str()}
                                   .data(),
                               nullptr, nullptr, 0);
    benchmark::DoNotOptimize(PQntuples(r));
    PQclear(r);
    auto t2 = Clock::now();
    auto samples = (*reader)->Samples("P", end - kDay, end);
    auto t3 = Clock::now();
    rows = samples.ok() ? samples->size() : 0;
    floor += std::chrono::duration<double>(t2 - t1).count();
    ours += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
  }
  PQfinish(bare);
  state.counters["rows"] = double(rows);
  state.counters["ratio_ours_to_select_time"] = ours / floor;
}
BENCHMARK(BM_DayTrendRead)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  test::PgServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench_history_pg: no PostgreSQL server here: %s\n", server.Why().c_str());
    return 0;
  }
  g_server = &server;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
