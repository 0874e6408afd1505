// What the runtime and the query commands need of a history store, whichever engine keeps it:
// a SQLite file of one machine (the default) or a PostgreSQL database that several stations
// share (a store named postgresql://...).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

struct HistoryOptions;

class StoreWriter {
 public:
  virtual ~StoreWriter() = default;
  virtual void SetDeadband(const std::string& tag, double deadband) = 0;
  // Queues a sample unless the deadband drops it.
  virtual bool Record(const Sample& sample) = 0;
  virtual void Record(const AuditRecord& audit) = 0;
  virtual void Record(const AlarmEvent& event) = 0;
  virtual Status Flush() = 0;
  virtual Status Close() = 0;
  // Queued and not yet committed, for readers of the committed data (see HistoryStore).
  virtual std::vector<Sample> Uncommitted(const std::string& tag, TimeMs since, TimeMs until,
                                          uint64_t* commits) const = 0;
  virtual std::vector<AlarmEvent> UncommittedAlarms(TimeMs since, TimeMs until, uint64_t* commits) const = 0;
  virtual uint64_t Commits() const = 0;
  virtual Status Error() const = 0;
  // Records kept locally because the store cannot take them now (a shared store that is away).
  virtual int64_t Behind() const { return 0; }
};

class StoreReader {
 public:
  virtual ~StoreReader() = default;
  virtual Result<std::vector<Sample>> Samples(const std::string& tag, TimeMs since, TimeMs until) const = 0;
  virtual Result<std::optional<Sample>> LastBefore(const std::string& tag, TimeMs time) const = 0;
  virtual Result<std::vector<AuditRecord>> Audits(TimeMs since, TimeMs until) const = 0;
  virtual Result<std::vector<AlarmEvent>> AlarmEvents(TimeMs since, TimeMs until) const = 0;
  virtual Result<std::vector<std::string>> Tags() const = 0;
  virtual Result<std::vector<ActiveAlarm>> AlarmStates() const = 0;
  virtual Result<TimeMs> LatestTime() const = 0;
};

// Where a shared store keeps what it cannot send yet, and who this station is.
struct SharedStoreOptions {
  std::string station;    // empty: the host name
  std::string spoolPath;  // empty: beside the display (the caller decides)
};

// A store name: a file path, or a libpq connection URI (postgresql://...).
Result<std::unique_ptr<StoreWriter>> OpenStoreWriter(const std::string& store, const HistoryOptions& options,
                                                     const SharedStoreOptions& shared);
Result<std::unique_ptr<StoreReader>> OpenStoreReader(const std::string& store);

}  // namespace orv::store
