/*
 * Shares alarm leases, operators' actions and alarm states between stations through four
 * PostgreSQL objects. The caller's thread claims points and publishes on one connection, while a
 * listener thread on a second connection waits for notifications and fetches new rows. Fetched
 * rows pile up in two vectors under a mutex until the caller takes them. A notification is just a
 * hint to look: what is new is decided by comparing row ids with the highest ones already seen.
 * The tables and those two ids must be in place before the listener starts.
 */
#include "host/store/PgAlarmSync.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace orv::store {

namespace {

// Runs inside the caller's transaction, so the advisory lock is held until COMMIT or ROLLBACK.
// Without it, two stations creating the same table at once could collide despite IF NOT EXISTS.
// The id of alarm_state does not name a row: each publish gives the row a new number from
// alarm_state_change, which is why the index is on it.
constexpr const char* kAlarmTables = R"SQL(
SELECT pg_advisory_xact_lock(1330796104);
CREATE TABLE IF NOT EXISTS alarm_owner(point text PRIMARY KEY, station text NOT NULL, until_ms bigint NOT NULL);
CREATE TABLE IF NOT EXISTS alarm_actions(id bigserial PRIMARY KEY, t bigint NOT NULL, station text NOT NULL,
                                         "user" text NOT NULL, point text NOT NULL, kind text NOT NULL,
                                         action text NOT NULL, reason text NOT NULL, until_ms bigint NOT NULL);
CREATE SEQUENCE IF NOT EXISTS alarm_state_change;
CREATE TABLE IF NOT EXISTS alarm_state(point text NOT NULL, kind text NOT NULL, id bigint NOT NULL,
                                       state text NOT NULL, since bigint NOT NULL, acked_by text NOT NULL,
                                       shelved_until bigint NOT NULL, station text NOT NULL, detail text NOT NULL,
                                       PRIMARY KEY(point, kind));
CREATE INDEX IF NOT EXISTS alarm_state_by_change ON alarm_state(id);
)SQL";

// The database's clock in ms: leases of stations whose clocks differ are still compared fairly.
constexpr const char* kDbNow = "(extract(epoch from clock_timestamp()) * 1000)::bigint";

std::string Str(int64_t v) { return std::to_string(v); }

// Reads the columns by position, so the indexes here must follow the order of kStateColumns.
SharedAlarmState StateRow(const PgResult& r, int row) {
  SharedAlarmState s;
  s.id = r.Int(row, 0);
  s.point = r.Text(row, 1);
  s.kind = r.Text(row, 2);
  s.state = r.Text(row, 3);
  s.since = r.Int(row, 4);
  s.ackedBy = r.Text(row, 5);
  s.shelvedUntil = r.Int(row, 6);
  s.station = r.Text(row, 7);
  s.detail = r.Text(row, 8);
  return s;
}

// Used by both States() and Fetch(). A column added here needs its index in StateRow.
constexpr const char* kStateColumns = "id, point, kind, state, since, acked_by, shelved_until, station, detail";

}  // namespace

Status PreparePgAlarmTables(PgConnection& pg) {
  if (!pg.Exec("BEGIN")) return HostError{pg.Where() + ": " + pg.LastError()};
  if (!pg.Exec(kAlarmTables) || !pg.Exec("COMMIT")) {
    // Read before ROLLBACK, since a further command can replace the connection's error text.
    const std::string why = pg.LastError();
    pg.Exec("ROLLBACK");
    return HostError{pg.Where() + ": cannot create the shared alarm tables (" + why + ")"};
  }
  return Status::Ok();
}

PgAlarmSync::PgAlarmSync(std::string conninfo, std::string station)
    : conninfo_(std::move(conninfo)), station_(std::move(station)) {}

// The listener starts last, when both marks are set, so they can be written here without the
// mutex. It captures the raw pointer, which stays valid because the object lives on the heap and
// its destructor joins the thread.
Result<std::unique_ptr<PgAlarmSync>> PgAlarmSync::Open(const std::string& conninfo, std::string station) {
  std::unique_ptr<PgAlarmSync> sync(new PgAlarmSync(conninfo, std::move(station)));
  if (Status s = sync->pg_.Open(conninfo); !s) return s.error();
  if (Status s = PreparePgAlarmTables(sync->pg_); !s) return s.error();
  // Actions taken before this start are not replayed: the states their owners published are.
  Result<PgResult> last = sync->pg_.Query(
      "SELECT coalesce((SELECT max(id) FROM alarm_actions), 0), coalesce((SELECT max(id) FROM alarm_state), 0)");
  if (!last.ok()) return last.error();
  // An empty table gives 0, below the first id a sequence hands out, so the first row ever written
  // is still fetched.
  sync->lastAction_ = last->Int(0, 0);
  sync->lastState_ = last->Int(0, 1);
  sync->listener_ = std::thread([raw = sync.get()] { raw->ListenLoop(); });
  return sync;
}

// The listener looks at stop_ between polls of 200 ms or sleeps of 100 ms, so the join normally
// takes a moment; a query or connection attempt in progress has to end first.
PgAlarmSync::~PgAlarmSync() {
  stop_ = true;
  if (listener_.joinable()) listener_.join();
}

// RETURNING gives just the rows inserted or updated, so a point whose live lease is another
// station's is left out. With leaseMs 10000 at database time 1000000, until_ms becomes 1010000;
// another station gets the point from 1010001 on. The points must be distinct, because PostgreSQL
// refuses an upsert that touches one row twice.
Result<std::set<std::string>> PgAlarmSync::Claim(const std::vector<std::string>& points, int64_t leaseMs) {
  std::set<std::string> owned;
  if (points.empty()) return owned;
  const std::string sql =
      std::string("INSERT INTO alarm_owner(point, station, until_ms) SELECT unnest($1::text[]), $2, ") + kDbNow +
      " + $3 ON CONFLICT (point) DO UPDATE SET station = EXCLUDED.station, until_ms = EXCLUDED.until_ms "
      "WHERE alarm_owner.station = EXCLUDED.station OR alarm_owner.until_ms < " + kDbNow + " RETURNING point";
  Result<PgResult> r = Query(sql.c_str(), {PgTextArray(points), station_, Str(leaseMs)});
  if (!r.ok()) return r.error();
  for (int row = 0; row < r->Rows(); ++row) owned.insert(r->Text(row, 0));
  return owned;
}

// One query on the caller's connection; once more on a fresh connection when the old one was
// found broken (a restarted server), so a station does not need a call of its own to recover.
Result<PgResult> PgAlarmSync::Query(const char* sql, const PgParams& params) {
  Result<PgResult> r = pg_.Query(sql, params);
  // An error on a healthy connection is the statement's own, and sending it again would not help.
  if (r.ok() || pg_.Healthy()) return r;
  if (Status s = pg_.Reset(); !s) return s.error();
  return pg_.Query(sql, params);
}

Status PgAlarmSync::Release() {
  Result<PgResult> r = Query("DELETE FROM alarm_owner WHERE station = $1", {station_});
  return r.ok() ? Status::Ok() : Status(r.error());
}

// Insert and notification are one statement, so listeners hear of the action when its row is
// committed and can be read. The payload is not evaluated: Fetch() asks for both actions and
// states whatever it says.
Status PgAlarmSync::Publish(const SharedAlarmAction& a) {
  Result<PgResult> r = Query(
      "WITH ins AS (INSERT INTO alarm_actions(t, station, \"user\", point, kind, action, reason, until_ms) "
      "VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id) SELECT pg_notify('orv_alarms', 'action') FROM ins",
      {Str(a.time), a.station.empty() ? station_ : a.station, a.user, a.point, a.kind, a.action, a.reason,
       Str(a.until)});
  return r.ok() ? Status::Ok() : Status(r.error());
}

// Taking a new id on every publish makes a changed row look new. If an alarm's row has id 7 and is
// published again as 12, a listener whose mark is 9 finds it with id > 9. Two changes between
// fetches show up as the later one alone.
Status PgAlarmSync::Publish(const SharedAlarmState& s) {
  Result<PgResult> r = Query(
      "WITH up AS (INSERT INTO alarm_state(point, kind, id, state, since, acked_by, shelved_until, station, detail) "
      "VALUES($1, $2, nextval('alarm_state_change'), $3, $4, $5, $6, $7, $8) ON CONFLICT (point, kind) DO UPDATE SET "
      "id = EXCLUDED.id, state = EXCLUDED.state, since = EXCLUDED.since, acked_by = EXCLUDED.acked_by, "
      "shelved_until = EXCLUDED.shelved_until, station = EXCLUDED.station, detail = EXCLUDED.detail RETURNING id) "
      "SELECT pg_notify('orv_alarms', 'state') FROM up",
      {s.point, s.kind, s.state, Str(s.since), s.ackedBy, Str(s.shelvedUntil),
       s.station.empty() ? station_ : s.station, s.detail});
  return r.ok() ? Status::Ok() : Status(r.error());
}

// Does not move lastState_, so a state read here may also arrive through TakeStates().
Result<std::vector<SharedAlarmState>> PgAlarmSync::States() {
  const std::string sql = std::string("SELECT ") + kStateColumns + " FROM alarm_state ORDER BY point, kind";
  Result<PgResult> r = Query(sql.c_str());
  if (!r.ok()) return r.error();
  std::vector<SharedAlarmState> out;
  for (int row = 0; row < r->Rows(); ++row) out.push_back(StateRow(*r, row));
  return out;
}

std::vector<SharedAlarmAction> PgAlarmSync::TakeActions() {
  std::lock_guard lock(mutex_);
  return std::exchange(actions_, {});
}

std::vector<SharedAlarmState> PgAlarmSync::TakeStates() {
  std::lock_guard lock(mutex_);
  return std::exchange(states_, {});
}

void PgAlarmSync::Fetch(PgConnection& pg) {
  int64_t afterAction, afterState;
  {
    // The marks are copied so that the queries run without the mutex; a slow server then does not
    // hold up TakeActions() or TakeStates().
    std::lock_guard lock(mutex_);
    afterAction = lastAction_;
    afterState = lastState_;
  }
  Result<PgResult> a = pg.Query(
      "SELECT id, t, station, \"user\", point, kind, action, reason, until_ms FROM alarm_actions WHERE id > $1 "
      "ORDER BY id",
      {Str(afterAction)});
  const std::string stateSql = std::string("SELECT ") + kStateColumns + " FROM alarm_state WHERE id > $1 ORDER BY id";
  Result<PgResult> s = pg.Query(stateSql.c_str(), {Str(afterState)});
  std::lock_guard lock(mutex_);
  // Each result is handled by itself. If a query fails its mark stays, and the next fetch asks for
  // the same rows again.
  if (a.ok())
    for (int row = 0; row < a->Rows(); ++row) {
      SharedAlarmAction x;
      x.id = a->Int(row, 0);
      x.time = a->Int(row, 1);
      x.station = a->Text(row, 2);
      x.user = a->Text(row, 3);
      x.point = a->Text(row, 4);
      x.kind = a->Text(row, 5);
      x.action = a->Text(row, 6);
      x.reason = a->Text(row, 7);
      x.until = a->Int(row, 8);
      lastAction_ = std::max(lastAction_, x.id);
      actions_.push_back(std::move(x));
    }
  if (s.ok())
    for (int row = 0; row < s->Rows(); ++row) {
      SharedAlarmState x = StateRow(*s, row);
      lastState_ = std::max(lastState_, x.id);
      states_.push_back(std::move(x));
    }
}

void PgAlarmSync::ListenLoop() {
  using Clock = std::chrono::steady_clock;
  PgConnection pg;
  auto nextTry = Clock::now();
  auto nextFetch = Clock::now();
  while (!stop_) {
    if (!pg.Healthy()) {
      if (Clock::now() < nextTry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // Set before the attempt, so that failed attempts do not follow each other faster than one a
      // second.
      nextTry = Clock::now() + std::chrono::seconds(1);
      // LISTEN belongs to the session, so it is issued again after a reset as well as after the
      // first open.
      if (!(pg.IsOpen() ? pg.Reset() : pg.Open(conninfo_)) || !pg.Listen("orv_alarms")) continue;
      Fetch(pg);  // whatever came while the connection was down
    }
    pollfd fd{pg.Socket(), POLLIN, 0};
    // The result is not needed: after a timeout the loop still has to check stop_ and the fetch
    // timer.
    poll(&fd, 1, 200);
    const bool notified = !pg.Notifications().empty();
    // A fetch every second besides: nothing depends on a notification arriving.
    if (notified || Clock::now() >= nextFetch) {
      Fetch(pg);
      nextFetch = Clock::now() + std::chrono::seconds(1);
    }
  }
}

}  // namespace orv::store
