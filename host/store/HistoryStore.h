// The history store: one SQLite file (WAL) of samples, audit records and alarm transitions.
// Writers hand records to a queue; one writer thread commits them in batched transactions, so
// the notification path never waits for the disk. A file of another schema version, or one
// that is damaged or not a store at all, is refused with a clear error and never written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/Sqlite.h"
#include "host/store/Store.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

inline constexpr int kSchemaVersion = 3;
inline constexpr int kOldestSchemaVersion = 1;  // upgraded in place when a writer opens it
inline constexpr int32_t kApplicationId = 0x4F525648;  // "ORVH"

struct HistoryOptions {
  size_t batchSize = 5000;                      // records per transaction at most
  int64_t flushPeriodMs = 1000;                 // queued records wait at most this long
  int64_t retentionMs = 30LL * 86'400'000;      // samples older than this are pruned
  int64_t pruneEveryMs = 10LL * 60'000;         // how often the writer prunes
  double defaultDeadband = 0.0;                 // absolute; a tag's own deadband overrides it
  size_t maxQueued = 1'000'000;                 // beyond this, writers wait for the disk
  bool checkOnOpen = true;                      // PRAGMA quick_check before anything is written
  int64_t maxBytes = 0;                         // the file grows no larger (0: as the disk allows)
};

struct HistoryStats {
  int64_t committedSamples = 0;
  int64_t committedAudits = 0;
  int64_t committedAlarmEvents = 0;
  int64_t batches = 0;
  int64_t droppedByDeadband = 0;
  int64_t lostOnError = 0;  // records given up after the disk kept failing
  int64_t lostAudits = 0;   // of those, audit records and alarm transitions (only when closing)
  int64_t busyRetries = 0;  // batches written again after another program held the store
  int64_t prunedSamples = 0;
};

// A store is a regular file (a FIFO given as one would block); a missing one only when allowed.
Status CheckStoreFile(const std::string& path, bool mayBeMissing);

// Checks an existing file is a store of a version this program reads and not damaged; writes
// nothing. Gives the file's schema version.
Result<int> CheckStore(Database& db, const std::string& path, bool quickCheck);

class HistoryStore : public StoreWriter {
 public:
  // Opens or creates the store and starts its writer thread.
  static Result<std::unique_ptr<HistoryStore>> Open(const std::string& path, HistoryOptions options = {});
  ~HistoryStore() override;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Absolute deadband of one tag; a change of no more than this is not recorded.
  void SetDeadband(const std::string& tag, double deadband) override;
  // Queues a sample unless the deadband drops it (a change of quality is always kept).
  bool Record(const Sample& sample) override;
  void Record(const AuditRecord& audit) override;
  void Record(const AlarmEvent& event) override;
  // Removes samples older than now - retention (done by the writer on its own period too).
  void Prune(TimeMs now);
  // Waits until everything queued before the call is committed; the writer's error, if any.
  Status Flush() override;
  // Commits the rest, stops the writer and closes the file.
  Status Close() override;

  // What is queued or being written and not yet committed, so a reader of the committed data
  // can show it too without waiting for the disk; `commits` counts the batches committed so far
  // (a reader that saw it change between its query and this call asks again).
  std::vector<Sample> Uncommitted(const std::string& tag, TimeMs since, TimeMs until, uint64_t* commits) const override;
  std::vector<AlarmEvent> UncommittedAlarms(TimeMs since, TimeMs until, uint64_t* commits) const override;
  uint64_t Commits() const override;

  HistoryStats Stats() const;
  // The writer's last error, cleared by a later commit; once records were given up, an error
  // that says so stays.
  Status Error() const override;
  const std::string& Path() const { return path_; }

 private:
  struct PruneRequest {
    TimeMs now;
  };
  using Item = std::variant<Sample, AuditRecord, AlarmEvent, PruneRequest>;
  struct Last {
    double value;
    Quality quality;
  };

  HistoryStore(std::string path, HistoryOptions options);
  void Enqueue(Item item);
  void WriterLoop();
  Status Reported() const;  // with mutex_ held
  Status WriteBatch(std::vector<Item>& items);
  Result<int64_t> TagId(const std::string& name);
  Result<int64_t> NextSeq(int64_t tagId, TimeMs time);

  std::string path_;
  HistoryOptions options_;
  Database db_;  // used by the writer thread only, once it runs

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the writer: work, flush or stop
  std::condition_variable progress_;  // flushers and waiting writers
  std::deque<Item> queue_;
  const std::vector<Item>* inflight_ = nullptr;  // the batch the writer is committing
  uint64_t commits_ = 0;
  uint64_t enqueued_ = 0;   // records queued so far
  uint64_t committed_ = 0;  // of those, committed (or given up)
  uint64_t flushTarget_ = 0;
  bool stop_ = false;
  Status error_;
  Status lost_;         // records were given up: stays
  bool stalled_ = false;  // the writer keeps failing and holds what it must not give up
  int lastCode_ = SQLITE_OK;  // writer thread: SQLite's code of the last failure
  HistoryStats stats_;
  std::map<std::string, double> deadbands_;
  std::map<std::string, Last> last_;

  std::map<std::string, int64_t> tagIds_;  // writer thread only
  struct Newest {
    TimeMs time;
    int64_t seq;
  };
  std::map<int64_t, Newest> newest_;  // writer thread only: the last key of each tag's samples
  std::thread writer_;
};

// Read-only queries of a store (the CLI's history, alarms, audit and trend).
class HistoryReader : public StoreReader {
 public:
  static Result<std::unique_ptr<HistoryReader>> Open(const std::string& path);

  // Samples of one tag with since <= time < until, in time order.
  Result<std::vector<Sample>> Samples(const std::string& tag, TimeMs since, TimeMs until) const override;
  // The newest sample of a tag before `time`, if any.
  Result<std::optional<Sample>> LastBefore(const std::string& tag, TimeMs time) const override;
  Result<std::vector<AuditRecord>> Audits(TimeMs since, TimeMs until) const override;
  Result<std::vector<AlarmEvent>> AlarmEvents(TimeMs since, TimeMs until) const override;
  Result<std::vector<std::string>> Tags() const override;
  // What each alarm's last transition left it as (every alarm the store has seen).
  Result<std::vector<ActiveAlarm>> AlarmStates() const override;
  // The newest time of anything kept; the lowest time when the store is empty.
  Result<TimeMs> LatestTime() const override;

  // Stores up to this size are checked whole when opened for reading.
  static constexpr uintmax_t kWholeCheckBytes = 16u << 20;

 private:
  std::string path_;
  Database db_;
  int version_ = kSchemaVersion;  // a v1 file read as it is orders equal times by rowid
};

}  // namespace orv::store
