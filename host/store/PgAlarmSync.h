// Alarms shared by the stations of one PostgreSQL store. Each point is evaluated by one station
// at a time: the stations that can evaluate it (they read its value from a device) hold a lease
// on it in the database, renewed while they run and taken over when it runs out. Operators'
// actions (acknowledge, shelve, unshelve, out of service) at any station are rows of their own,
// announced with NOTIFY: the owner applies them to its alarm engine, and every station follows
// the states the owners publish.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/Postgres.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

// An operator's action on one alarm, at whichever station it was taken.
struct SharedAlarmAction {
  int64_t id = 0;  // the row's, in the order the database took them
  TimeMs time = 0;
  std::string station;
  std::string user;
  std::string point;
  std::string kind;    // AlarmKindName, or a condition of the engine's own
  std::string action;  // "ack", "shelve", "unshelve", ...
  std::string reason;  // comment or shelving reason
  TimeMs until = 0;    // end of a shelve, 0 when none
};

// The state of one alarm as its owner last published it.
struct SharedAlarmState {
  int64_t id = 0;  // of the change, increasing
  std::string point;
  std::string kind;
  std::string state;  // AlarmStateName, or a state of the engine's own
  TimeMs since = 0;
  std::string ackedBy;
  TimeMs shelvedUntil = 0;
  std::string station;  // its owner
  std::string detail;   // JSON text the engine keeps with it (value, limit, priority...)
};

class PgAlarmSync {
 public:
  static Result<std::unique_ptr<PgAlarmSync>> Open(const std::string& conninfo, std::string station);
  ~PgAlarmSync();
  PgAlarmSync(const PgAlarmSync&) = delete;
  PgAlarmSync& operator=(const PgAlarmSync&) = delete;

  // Claims or renews, for leaseMs, the points this station can evaluate; gives those it owns
  // now (a point another station holds a live lease on is not among them).
  Result<std::set<std::string>> Claim(const std::vector<std::string>& points, int64_t leaseMs);
  // Gives up this station's leases (a clean stop hands its points over at once).
  Status Release();

  Status Publish(const SharedAlarmAction& action);
  Status Publish(const SharedAlarmState& state);
  // Every published state, the newest per (point, kind).
  Result<std::vector<SharedAlarmState>> States();

  // What arrived since the last call, in order (a listener thread waits for NOTIFY). The
  // station's own actions are among them: the owner applies every action the same way.
  std::vector<SharedAlarmAction> TakeActions();
  std::vector<SharedAlarmState> TakeStates();
  const std::string& Station() const { return station_; }

 private:
  PgAlarmSync(std::string conninfo, std::string station);
  void ListenLoop();
  void Fetch(PgConnection& pg);
  Result<PgResult> Query(const char* sql, const PgParams& params = {});

  std::string conninfo_;
  std::string station_;
  PgConnection pg_;  // the caller's thread

  std::mutex mutex_;
  std::vector<SharedAlarmAction> actions_;
  std::vector<SharedAlarmState> states_;
  int64_t lastAction_ = 0;
  int64_t lastState_ = 0;
  std::atomic<bool> stop_{false};
  std::thread listener_;
};

// The tables the sync uses, made once under the schema lock (also by PreparePgSchema's caller).
Status PreparePgAlarmTables(PgConnection& pg);

}  // namespace orv::store
