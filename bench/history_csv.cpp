// `history` printing a day of one point at 1 Hz (86,400 rows) as CSV, beside the sqlite3 shell
// printing the same rows from the same file: both are whole processes writing to a file, timed
// in the same run; the report gives our time as a ratio to the shell's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/store/HistoryStore.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::store;

constexpr TimeMs kStart = 1714564800000;  // 2024-05-01T12:00:00Z
constexpr int kRows = 86'400;

struct Fixture {
  std::string dir, store;
  Fixture() {
    dir = (fs::temp_directory_path() / ("orvbench-csv-" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    store = dir + "/day.sqlite";
    HistoryOptions options;
    options.retentionMs = 100LL * 365 * 86'400'000;
    auto opened = HistoryStore::Open(store, options);
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", opened.error().message.c_str());
      std::exit(1);
    }
    for (int i = 0; i < kRows; ++i)
      opened.value()->Record(Sample{"FIC101_MES.PV", kStart + TimeMs(i) * 1000, 50 + (i % 1000) * 0.01, Quality::Good});
    opened.value()->Record(Sample{"OTHER", kStart, 1, Quality::Good});
    (void)opened.value()->Close();
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Day() {
  static Fixture fixture;
  return fixture;
}

double Run(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string Ours() {
  return "'" ORV_CLI_PATH "' history '" + Day().store +
         "' --tag FIC101_MES.PV --since 2024-05-01T12:00:00Z --until 2024-05-02T12:00:00Z >'" + Day().dir +
         "/ours.csv'";
}

// The same columns and the same order, with the time formatted by SQLite itself.
std::string Shell() {
  return "sqlite3 -readonly -csv -header '" + Day().store +
         "' \"SELECT strftime('%Y-%m-%dT%H:%M:%fZ', s.t / 1000.0, 'unixepoch') AS time, g.name AS tag, s.value,"
         " CASE s.quality WHEN 0 THEN 'good' WHEN 1 THEN 'uncertain' ELSE 'bad' END AS quality"
         " FROM samples s JOIN tags g ON g.id = s.tag WHERE g.name = 'FIC101_MES.PV'"
         " AND s.t >= 1714564800000 AND s.t < 1714651200000 ORDER BY s.t, s.seq\" >'" + Day().dir + "/shell.csv'";
}

// One iteration runs both, alternating, so both see the same machine; the ratio is of the sums.
void BM_HistoryCsvBesideSqliteShell(benchmark::State& state) {
  double ours = 0, shell = 0;
  for (auto _ : state) {
    const double a = Run(Shell()), b = Run(Ours());
    if (a < 0 || b < 0) {
      state.SkipWithError("a command failed");
      return;
    }
    shell += a;
    ours += b;
    state.SetIterationTime(b);
  }
  // Both printed the header and every row.
  for (const char* file : {"/ours.csv", "/shell.csv"}) {
    std::FILE* f = std::fopen((Day().dir + file).c_str(), "rb");
    int64_t lines = 0;
    for (int c; f && (c = std::fgetc(f)) != EOF;) lines += c == '\n';
    if (f) std::fclose(f);
    if (lines != kRows + 1) state.SkipWithError((std::string(file + 1) + " has another number of rows").c_str());
  }
  state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
  state.counters["sqlite3_ms"] = 1000 * shell / double(state.iterations());
  state.counters["ratio"] = ours / shell;
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HistoryCsvBesideSqliteShell)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
