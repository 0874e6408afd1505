// The history store in a PostgreSQL database shared by several stations: samples in a table
// partitioned by day (retention drops whole partitions), audit records and alarm transitions
// with the station that made them. Samples are written with COPY in batches by one writer thread.
//
// While the database cannot be reached, each batch goes to a local spool (a SQLite file, so a
// restart of the station loses nothing either) and is sent, in order, when it is back. The spool
// is bounded in samples: past the bound the oldest samples are dropped and counted; audit records
// and alarm transitions are never dropped. Every batch carries a key, so one that reached the
// database before the connection broke is not written twice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/Postgres.h"
#include "host/store/Sqlite.h"
#include "host/store/Store.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

inline constexpr int kPgSchemaVersion = 1;

struct PgStoreOptions {
  std::string station;                          // who writes; recorded with audit and alarms
  std::string spoolPath;                        // the local spool file
  size_t batchSize = 20000;                     // records per transaction at most
  int64_t flushPeriodMs = 1000;                 // queued records wait at most this long
  int64_t retentionMs = 30LL * 86'400'000;      // partitions wholly older than this are dropped
  int64_t partitionMs = 86'400'000;             // one partition a day
  int64_t retryMs = 1000;                       // how often a lost database is tried again
  size_t spoolMaxSamples = 5'000'000;           // samples the spool keeps at most
  double defaultDeadband = 0.0;                 // absolute; a tag's own deadband overrides it
};

struct PgStoreStats {
  int64_t committedSamples = 0;
  int64_t committedAudits = 0;
  int64_t committedAlarmEvents = 0;
  int64_t batches = 0;
  int64_t spooledRecords = 0;   // in the spool now, waiting for the database
  int64_t droppedSamples = 0;   // oldest samples given up past the spool's bound
  int64_t partitionsDropped = 0;
  bool connected = false;
};

class PgStore : public StoreWriter {
 public:
  // Connects, creates or checks the schema and starts the writer. A database that cannot be
  // reached at start is an error unless the spool already holds records or `startOffline`.
  static Result<std::unique_ptr<PgStore>> Open(const std::string& conninfo, PgStoreOptions options,
                                               bool startOffline = false);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  void SetDeadband(const std::string& tag, double deadband) override;
  bool Record(const Sample& sample) override;
  void Record(const AuditRecord& audit) override;
  void Record(const AlarmEvent& event) override;
  // Waits until everything queued before the call is in the database or in the spool.
  Status Flush() override;
  // Sends what it can, keeps the rest in the spool, stops the writer.
  Status Close() override;
  // Queued or being sent; what waits in the spool is not among them.
  std::vector<Sample> Uncommitted(const std::string& tag, TimeMs since, TimeMs until,
                                  uint64_t* commits) const override;
  std::vector<AlarmEvent> UncommittedAlarms(TimeMs since, TimeMs until, uint64_t* commits) const override;
  uint64_t Commits() const override;
  int64_t Behind() const override;

  PgStoreStats Stats() const;
  // The writer's last error, cleared by a later commit.
  Status Error() const override;
  const std::string& Where() const { return where_; }

 private:
  using Item = std::variant<Sample, AuditRecord, AlarmEvent>;
  struct Batch {
    std::string key;
    std::vector<Item> items;
  };

  PgStore(std::string conninfo, PgStoreOptions options);
  void WriterLoop();
  Status WriteToDatabase(const Batch& batch);
  Status EnsurePartitions(const std::vector<Item>& items);
  Status DropOldPartitions(TimeMs now);
  Status TagIds(const std::vector<Item>& items);
  bool Connect();
  Status Spool(const Batch& batch);
  // Sends the spool's oldest batches while the database takes them; false when it stopped.
  bool DrainSpool();
  int64_t SpoolCount();

  std::string conninfo_;
  std::string where_;
  PgStoreOptions options_;
  PgConnection pg_;  // the writer thread's once it runs
  Database spool_;   // the writer thread's once it runs
  std::map<std::string, int64_t> tagIds_;
  std::set<int64_t> partitions_;  // day numbers known to exist
  uint64_t nextBatch_ = 0;
  std::string run_;  // this run's part of batch keys

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable progress_;
  std::deque<Item> queue_;
  const std::vector<Item>* inflight_ = nullptr;  // the batch the writer is sending
  uint64_t commits_ = 0;
  std::map<std::string, double> deadbands_;
  struct Last {
    double value;
    Quality quality;
  };
  std::map<std::string, Last> last_;
  uint64_t enqueued_ = 0;
  uint64_t done_ = 0;
  uint64_t flushTarget_ = 0;
  bool stop_ = false;
  Status error_;
  PgStoreStats stats_;
  std::thread writer_;
};

// Read-only queries of the shared store, with the same meaning as HistoryReader's.
class PgReader : public StoreReader {
 public:
  static Result<std::unique_ptr<PgReader>> Open(const std::string& conninfo);

  Result<std::vector<Sample>> Samples(const std::string& tag, TimeMs since, TimeMs until) const override;
  Result<std::optional<Sample>> LastBefore(const std::string& tag, TimeMs time) const override;
  Result<std::vector<AuditRecord>> Audits(TimeMs since, TimeMs until) const override;
  Result<std::vector<AlarmEvent>> AlarmEvents(TimeMs since, TimeMs until) const override;
  Result<std::vector<std::string>> Tags() const override;
  Result<std::vector<ActiveAlarm>> AlarmStates() const override;
  Result<TimeMs> LatestTime() const override;

 private:
  mutable PgConnection pg_;
};

// Creates the schema or checks the one there (whole or not at all, under a lock, so stations
// starting together do not race); the schema version found.
Result<int> PreparePgSchema(PgConnection& pg);

}  // namespace orv::store
