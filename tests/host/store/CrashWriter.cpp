// Test helper: writes samples 0, 1, 2, ... of the tag "seq" to a store in batches of the given
// size until it is killed, printing the number committed after each batch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/store/HistoryStore.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  orv::store::HistoryOptions options;
  options.batchSize = size_t(std::atol(argv[2]));
  options.flushPeriodMs = 3'600'000;  // only full batches are written
  auto store = orv::store::HistoryStore::Open(argv[1], options);
  if (!store.ok()) {
    fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  // Recent times: the store prunes what is older than its retention when it opens.
  const int64_t base = orv::store::NowMs() - 3'600'000;
  int64_t reported = -1;
  for (int64_t i = 0;; ++i) {
    store.value()->Record(orv::store::Sample{"seq", base + i, double(i), orv::store::Quality::Good});
    if (i % 100 == 99) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const int64_t committed = store.value()->Stats().committedSamples;
      if (committed != reported) {
        printf("%lld\n", static_cast<long long>(committed));
        fflush(stdout);
        reported = committed;
      }
    }
  }
}
