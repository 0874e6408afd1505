/*
 * Keeps samples, audit records and alarm transitions in PostgreSQL and falls back to a local
 * SQLite spool while the database cannot be written. Callers put records in a queue under a mutex;
 * one writer thread takes them in batches and commits each in a transaction. A batch that fails is
 * spooled under its key, and later batches line up behind it until the spool is drained. The key
 * is stored with the rows, so a batch sent twice is written once. Once the writer runs, both
 * connections belong to it until Close() has joined it. A separate reader class queries the same
 * tables.
 */
#include "host/store/PgStore.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace orv::store {

namespace {

using Json = nlohmann::json;

// Held while the schema or the partitions change, so stations starting together queue up.
constexpr const char* kLockSchema = "SELECT pg_advisory_xact_lock(1330796104)";

// Run once, in the transaction that holds the schema lock. The samples table starts with no
// partitions, and PostgreSQL refuses a row that has none, so EnsurePartitions() must come before
// any COPY. Its id column orders samples of equal time. Table and column names are repeated in the
// COPY and SELECT statements below.
constexpr const char* kPgSchema = R"SQL(
CREATE TABLE orv_meta(key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE tags(id bigserial PRIMARY KEY, name text NOT NULL UNIQUE);
CREATE TABLE samples(tag bigint NOT NULL, t bigint NOT NULL, id bigserial, value double precision,
                     quality smallint NOT NULL) PARTITION BY RANGE (t);
CREATE INDEX samples_by_tag_time ON samples(tag, t, id);
CREATE TABLE audit(id bigserial PRIMARY KEY, t bigint NOT NULL, "user" text NOT NULL, level integer NOT NULL,
                   tag text NOT NULL, old double precision, new double precision, success boolean NOT NULL,
                   reason text NOT NULL, display text NOT NULL, object integer, station text NOT NULL);
CREATE INDEX audit_by_time ON audit(t);
CREATE TABLE alarm_events(id bigserial PRIMARY KEY, t bigint NOT NULL, point text NOT NULL, kind text NOT NULL,
                          event text NOT NULL, state text NOT NULL, value double precision,
                          limit_value double precision, "user" text NOT NULL, reason text NOT NULL,
                          priority integer NOT NULL, area text NOT NULL, title text NOT NULL,
                          first_out boolean NOT NULL, station text NOT NULL);
CREATE TABLE alarm_current(point text NOT NULL, kind text NOT NULL, alarm jsonb NOT NULL, PRIMARY KEY(point, kind));
CREATE INDEX alarm_events_by_time ON alarm_events(t);
CREATE TABLE orv_batches(key text PRIMARY KEY, t timestamptz NOT NULL DEFAULT now());
INSERT INTO orv_meta VALUES ('application', 'orvantide-history'), ('schema_version', '1');
)SQL";

HostError PgError(const std::string& where, const std::string& what) { return HostError{where + ": " + what}; }

std::string Str(int64_t v) { return std::to_string(v); }

// Rounds towards minus infinity, where C++ division rounds towards zero. With b = 86400000, a = -1
// gives 0 - 1 = -1, while plain division would put it in day 0 together with a = 1. An exact
// multiple such as -86400000 has no remainder and stays -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A minus sign cannot stand in an unquoted SQL name, so day -3 becomes samples_m3 and day 3
// samples_3. DropOldPartitions() parses these names back.
std::string PartitionName(int64_t day) { return day < 0 ? "samples_m" + Str(-day) : "samples_" + Str(day); }

// Finds the enumerator by comparing the text with the name nameOf gives each entry, so text and
// enum cannot drift apart.
template <typename E, size_t N>
E FromName(const std::string& name, const E (&all)[N], const char* (*nameOf)(E)) {
  for (E e : all)
    if (name == nameOf(e)) return e;
  // An unknown name becomes the first entry of the array: HH, Normal or Raise for the three arrays
  // below.
  return all[0];
}
// An enumerator missing from these arrays would be written under its name but read back as the
// first entry. Adding one to the enum means adding it here, not in first place.
constexpr AlarmKind kKinds[] = {AlarmKind::HH, AlarmKind::HI, AlarmKind::LO, AlarmKind::LL, AlarmKind::Fail, AlarmKind::Bad};
constexpr AlarmState kStates[] = {AlarmState::Normal, AlarmState::ActiveUnacked, AlarmState::ActiveAcked,
                                  AlarmState::ReturnedUnacked};
constexpr AlarmEventKind kEvents[] = {AlarmEventKind::Raise, AlarmEventKind::Return, AlarmEventKind::Acknowledge,
                                      AlarmEventKind::Shelve, AlarmEventKind::Unshelve, AlarmEventKind::OutOfService,
                                      AlarmEventKind::InService};

// A double in JSON that keeps NaN (the spool must give back exactly what it took).
Json Real(double v) { return std::isfinite(v) ? Json(v) : Json(PgReal(v)); }
// The way back from the function above. Text other than the two infinities becomes NaN. A JSON
// null would throw here, so callers test for it where a field may be null.
double Real(const Json& j) {
  if (j.is_number()) return j.get<double>();
  const std::string s = j.get<std::string>();
  if (s == "Infinity") return HUGE_VAL;
  if (s == "-Infinity") return -HUGE_VAL;
  return std::nan("");
}


// This object is stored in alarm_current and, inside an event, in the spool. Its keys are
// therefore a storage format: renaming one makes AlarmFromJson() fall back to the default for rows
// already written.
Json AlarmJson(const ActiveAlarm& a) {
  return {{"point", a.point}, {"kind", AlarmKindName(a.kind)}, {"state", AlarmStateName(a.state)},
          {"since", a.since}, {"value", Real(a.value)}, {"limit", a.limit ? Real(*a.limit) : Json()},
          {"shelved_until", a.shelvedUntil}, {"shelve_reason", a.shelveReason}, {"priority", a.priority},
          {"area", a.area}, {"title", a.title}, {"first_out", a.firstOut}, {"raised_at", a.raisedAt},
          {"returned_at", a.returnedAt}, {"acked_by", a.ackedBy}, {"acked_at", a.ackedAt}, {"comment", a.comment},
          {"out_of_service", a.outOfService}, {"out_of_service_by", a.outOfServiceBy},
          {"out_of_service_reason", a.outOfServiceReason}};
}

// A missing key gives a default instead of an error, so objects with fewer fields still load. A
// limit that is null or absent leaves a.limit empty, which differs from a limit of 0.
ActiveAlarm AlarmFromJson(const Json& j) {
  ActiveAlarm a;
  a.point = j.value("point", "");
  a.kind = FromName(j.value("kind", ""), kKinds, AlarmKindName);
  a.state = FromName(j.value("state", ""), kStates, AlarmStateName);
  a.since = j.value("since", int64_t(0));
  if (j.contains("value")) a.value = Real(j.at("value"));
  if (j.contains("limit") && !j.at("limit").is_null()) a.limit = Real(j.at("limit"));
  a.shelvedUntil = j.value("shelved_until", int64_t(0));
  a.shelveReason = j.value("shelve_reason", "");
  a.priority = j.value("priority", 3);
  a.area = j.value("area", "");
  a.title = j.value("title", "");
  a.firstOut = j.value("first_out", false);
  a.raisedAt = j.value("raised_at", int64_t(0));
  a.returnedAt = j.value("returned_at", int64_t(0));
  a.ackedBy = j.value("acked_by", "");
  a.ackedAt = j.value("acked_at", int64_t(0));
  a.comment = j.value("comment", "");
  a.outOfService = j.value("out_of_service", false);
  a.outOfServiceBy = j.value("out_of_service_by", "");
  a.outOfServiceReason = j.value("out_of_service_reason", "");
  return a;
}

// Carries the whole alarm under "after", because WriteToDatabase() needs it for alarm_current when
// the event comes back from the spool.
Json EventJson(const AlarmEvent& e) {
  return {{"t", e.time}, {"point", e.point}, {"kind", AlarmKindName(e.kind)}, {"event", AlarmEventName(e.event)},
          {"state", AlarmStateName(e.state)}, {"v", Real(e.value)}, {"limit", e.limit ? Real(*e.limit) : Json()},
          {"user", e.user}, {"reason", e.reason}, {"priority", e.priority}, {"area", e.area}, {"title", e.title},
          {"first_out", e.firstOut}, {"after", AlarmJson(e.after)}};
}

// Keys read with at() must be present and throw when they are not; those read with value() have
// defaults.
AlarmEvent EventFromJson(const Json& j) {
  AlarmEvent e;
  e.time = j.at("t").get<int64_t>();
  e.point = j.at("point").get<std::string>();
  e.kind = FromName(j.at("kind").get<std::string>(), kKinds, AlarmKindName);
  e.event = FromName(j.at("event").get<std::string>(), kEvents, AlarmEventName);
  e.state = FromName(j.at("state").get<std::string>(), kStates, AlarmStateName);
  e.value = Real(j.at("v"));
  if (!j.at("limit").is_null()) e.limit = Real(j.at("limit"));
  e.user = j.at("user").get<std::string>();
  e.reason = j.at("reason").get<std::string>();
  e.priority = j.value("priority", 3);
  e.area = j.value("area", "");
  e.title = j.value("title", "");
  e.firstOut = j.value("first_out", false);
  if (j.contains("after")) e.after = AlarmFromJson(j.at("after"));
  return e;
}

}  // namespace

// Creates the schema in an empty database or checks the version of an existing one. The lock is
// taken before the first look: of two stations starting on an empty database, the second waits and
// then finds orv_meta already made.
Result<int> PreparePgSchema(PgConnection& pg) {
  if (Status s = pg.Exec("BEGIN"); !s) return s.error();
  const auto fail = [&](const std::string& what) -> HostError {
    // The message is built before ROLLBACK, which can replace the connection's error text.
    const HostError e = PgError(pg.Where(), what + " (" + pg.LastError() + ")");
    pg.Exec("ROLLBACK");
    return e;
  };
  if (!pg.Exec(kLockSchema)) return fail("cannot lock the schema");
  Result<PgResult> meta = pg.Query("SELECT to_regclass('orv_meta') IS NOT NULL");
  if (!meta.ok()) return fail("cannot read the catalog");
  // Booleans arrive as the text "t" or "f".
  if (meta->Text(0, 0) != "t") {
    // Without orv_meta, tables of these names cannot be from this store, and nothing has been
    // created yet when they are found.
    Result<PgResult> taken = pg.Query("SELECT to_regclass('samples') IS NOT NULL OR to_regclass('tags') IS NOT NULL");
    if (taken.ok() && taken->Text(0, 0) == "t") {
      pg.Exec("ROLLBACK");
      return PgError(pg.Where(), "the database holds tables of another application (samples, tags); use a database of its own");
    }
    if (!pg.Exec(kPgSchema)) return fail("cannot create the history store");
    if (!pg.Exec("COMMIT")) return fail("cannot create the history store");
    return kPgSchemaVersion;
  }
  Result<PgResult> rows = pg.Query("SELECT key, value FROM orv_meta");
  if (!rows.ok()) return fail("cannot read the store's version");
  std::string app, version;
  for (int r = 0; r < rows->Rows(); ++r) {
    if (rows->Text(r, 0) == "application") app = rows->Text(r, 1);
    if (rows->Text(r, 0) == "schema_version") version = rows->Text(r, 1);
  }
  // Nothing was changed on this path; the commit ends the transaction and releases the lock before
  // the values are judged.
  pg.Exec("COMMIT");
  if (app != "orvantide-history") return PgError(pg.Where(), "not a history store (orv_meta of another application)");
  // Missing or non-numeric text gives 0, which the v < 1 test below refuses.
  const int v = std::atoi(version.c_str());
  if (v > kPgSchemaVersion)
    return PgError(pg.Where(), "the history store has schema version " + version + ", newer than this program reads (" +
                                   Str(kPgSchemaVersion) + "); it is left as it is");
  if (v < 1) return PgError(pg.Where(), "the history store has unknown schema version " + version + "; it is left as it is");
  return v;
}

// --- the writer ------------------------------------------------------------------------------

PgStore::PgStore(std::string conninfo, PgStoreOptions options)
    : conninfo_(std::move(conninfo)), where_(DescribeConnection(conninfo_)), options_(std::move(options)) {
  // With a size of 0 the writer would take min(queue, 0) = 0 records each time and the queue would
  // never empty.
  if (options_.batchSize == 0) options_.batchSize = 1;
  // The partition width is a divisor in FloorDiv(), so it must not be 0; the fallback is one day.
  if (options_.partitionMs <= 0) options_.partitionMs = 86'400'000;
  if (options_.station.empty()) {
    char host[256] = {};
    // The buffer is zeroed and its last byte is kept out of the call, so a name cut short still
    // ends in a null.
    gethostname(host, sizeof host - 1);
    options_.station = host;
  }
  // Batch keys of this run: station, start time and process, then a counter.
  run_ = options_.station + "/" +
         Str(std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count()) +
         "/" + Str(getpid()) + "/";
}

// The spool is opened first and must work even when the database is up, since any later batch may
// need it. The writer starts last, when the connection, error_ and the spool count are set, so
// these need no lock here.
Result<std::unique_ptr<PgStore>> PgStore::Open(const std::string& conninfo, PgStoreOptions options, bool startOffline) {
  if (options.spoolPath.empty()) return HostError{"store: a PostgreSQL store needs a spool file"};
  std::unique_ptr<PgStore> store(new PgStore(conninfo, options));
  Database& spool = store->spool_;
  if (Status s = spool.Open(store->options_.spoolPath, false, true); !s)
    return HostError{store->options_.spoolPath + ": cannot open the spool (" + s.error().message + ")"};
  if (Status s = spool.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;"
                            "CREATE TABLE IF NOT EXISTS spool(id INTEGER PRIMARY KEY, batch TEXT NOT NULL, "
                            "kind INTEGER NOT NULL, body TEXT NOT NULL)");
      !s)
    return HostError{store->options_.spoolPath + ": not a spool (" + s.error().message + ")"};
  // Records left by an earlier run. They also decide below whether a start without the database is
  // accepted.
  const int64_t spooled = store->SpoolCount();
  Status opened = store->pg_.Open(conninfo);
  if (opened.ok()) {
    Result<int> version = PreparePgSchema(store->pg_);
    // A database that answers but holds a wrong schema stops the start even if records are
    // spooled; waiting would not change it.
    if (!version.ok()) return version.error();
    store->stats_.connected = true;
  } else {
    // A refused connection string is never a reason to spool.
    if (opened.error().message.find("refused (it would show") != std::string::npos) return opened.error();
    if (spooled == 0 && !startOffline) return opened.error();
    store->pg_.Close();
    // Kept so that Error() tells from the start why records are going to the spool.
    store->error_ = opened;
  }
  store->stats_.spooledRecords = spooled;
  store->writer_ = std::thread([raw = store.get()] { raw->WriterLoop(); });
  return store;
}

PgStore::~PgStore() { Close(); }

// NaN, infinity, zero and negative widths all become 0, which drops only samples whose value and
// quality did not change. The entry also overrides the default deadband for this tag.
void PgStore::SetDeadband(const std::string& tag, double deadband) {
  std::lock_guard lock(mutex_);
  deadbands_[tag] = std::isfinite(deadband) && deadband > 0 ? deadband : 0.0;
}

// Compares with the last sample kept, not the last one seen, so a slow drift is still recorded.
// With a deadband of 0.5 and 10.0 kept, 10.4 is dropped and 10.6 is kept; from then on 10.6 is the
// reference. False means the sample was not queued.
bool PgStore::Record(const Sample& sample) {
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  // The same deadband rule as the file store: a change of quality is always kept.
  auto found = deadbands_.find(sample.tag);
  const double deadband = found != deadbands_.end() ? found->second : options_.defaultDeadband;
  auto last = last_.find(sample.tag);
  if (last != last_.end() && last->second.quality == sample.quality) {
    const double before = last->second.value, now = sample.value;
    // NaN never compares equal, so two NaNs in a row are tested for explicitly and count as no
    // change. A step between NaN and a number is kept whatever the deadband.
    if ((std::isnan(before) && std::isnan(now)) ||
        (!std::isnan(before) && !std::isnan(now) && std::fabs(now - before) <= deadband))
      return false;
  }
  last_[sample.tag] = Last{sample.value, sample.quality};
  queue_.push_back(sample);
  ++enqueued_;
  // The first record lets the writer start its flush period, and a full batch makes it write at
  // once. Between the two it would wake for nothing.
  if (queue_.size() == 1 || queue_.size() >= options_.batchSize) wake_.notify_one();
  return true;
}

// The mutex must be held, since the writer swaps the in-flight pointer and empties the queue under
// it. In-flight items left the queue earlier, so visiting them first gives the order of recording.
template <typename Visit>
static void Visit2(const std::deque<std::variant<Sample, AuditRecord, AlarmEvent>>& queue,
                   const std::vector<std::variant<Sample, AuditRecord, AlarmEvent>>* inflight, Visit visit) {
  if (inflight)
    for (const auto& item : *inflight) visit(item);
  for (const auto& item : queue) visit(item);
}

std::vector<Sample> PgStore::Uncommitted(const std::string& tag, TimeMs since, TimeMs until, uint64_t* commits) const {
  std::vector<Sample> out;
  std::lock_guard lock(mutex_);
  Visit2(queue_, inflight_, [&](const Item& item) {
    if (const Sample* s = std::get_if<Sample>(&item); s && s->tag == tag && s->time >= since && s->time < until)
      out.push_back(*s);
  });
  // Read under the same lock as the records, so the count and the list describe the same moment.
  if (commits) *commits = commits_;
  return out;
}

std::vector<AlarmEvent> PgStore::UncommittedAlarms(TimeMs since, TimeMs until, uint64_t* commits) const {
  std::vector<AlarmEvent> out;
  std::lock_guard lock(mutex_);
  Visit2(queue_, inflight_, [&](const Item& item) {
    if (const AlarmEvent* e = std::get_if<AlarmEvent>(&item); e && e->time >= since && e->time < until)
      out.push_back(*e);
  });
  if (commits) *commits = commits_;
  return out;
}

uint64_t PgStore::Commits() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

// The figure from the writer's last pass, so no caller touches the spool's database from another
// thread.
int64_t PgStore::Behind() const {
  std::lock_guard lock(mutex_);
  return stats_.spooledRecords;
}

// No deadband applies to audit records or alarm transitions. The wake makes the writer start its
// flush period if none is running; it does not force a write by itself.
void PgStore::Record(const AuditRecord& audit) {
  std::lock_guard lock(mutex_);
  if (stop_) return;
  queue_.push_back(audit);
  ++enqueued_;
  wake_.notify_one();
}

void PgStore::Record(const AlarmEvent& event) {
  std::lock_guard lock(mutex_);
  if (stop_) return;
  queue_.push_back(event);
  ++enqueued_;
  wake_.notify_one();
}

// Waits by count: with enqueued_ at 120 and done_ at 100 it returns once done_ reaches 120, and
// records queued meanwhile do not prolong it. A batch that went to the spool counts as done, so
// this can return while the database is down, with the error that caused it.
Status PgStore::Flush() {
  std::unique_lock lock(mutex_);
  if (stop_) return error_;
  const uint64_t target = enqueued_;
  // Another caller may already wait for a higher count, so the target never goes down.
  flushTarget_ = std::max(flushTarget_, target);
  wake_.notify_one();
  progress_.wait(lock, [&] { return done_ >= target; });
  return error_;
}

Status PgStore::Close() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return error_;
    // From here on Record() refuses, so the queue can only shrink and the writer's last rounds
    // come to an end.
    stop_ = true;
  }
  wake_.notify_one();
  // Joined without the mutex, which the writer needs to finish. The connections are closed after
  // it, because the writer uses them without a lock.
  if (writer_.joinable()) writer_.join();
  pg_.Close();
  spool_.Close();
  std::lock_guard lock(mutex_);
  return error_;
}

PgStoreStats PgStore::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

Status PgStore::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Called from the writer thread. The schema is checked after every reconnect, since the server
// behind the same address may by then hold another database or a newer store.
bool PgStore::Connect() {
  if (pg_.Healthy()) return true;
  Status s = pg_.IsOpen() ? pg_.Reset() : pg_.Open(conninfo_);
  if (s.ok()) {
    Result<int> version = PreparePgSchema(pg_);
    if (!version.ok()) s = version.error();
  }
  // Taken after the network calls, so recording goes on while a connection attempt hangs.
  std::lock_guard lock(mutex_);
  stats_.connected = s.ok();
  if (!s.ok()) error_ = s;
  return s.ok();
}

// Each round waits for a reason to write, moves up to batchSize records out of the queue, and
// works on them with the mutex released. It then publishes the outcome under the mutex. At a stop
// it repeats until the queue is empty, tries the spool in each of those rounds, and leaves what
// the database still does not take on disk.
void PgStore::WriterLoop() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto nextRetry = Clock::now();
  auto nextPrune = Clock::now();
  auto oldestSince = Clock::now();
  bool waiting = false;
  for (;;) {
    // The flush period starts when the writer first sees a queued record; later records join it
    // without extending it.
    if (!queue_.empty() && !waiting) {
      waiting = true;
      oldestSince = Clock::now();
    }
    const bool spooled = stats_.spooledRecords > 0;
    auto deadline = waiting ? oldestSince + std::chrono::milliseconds(options_.flushPeriodMs) : Clock::time_point::max();
    if (spooled) deadline = std::min(deadline, nextRetry);
    // The last condition ends an open-ended wait when the first record arrives. That round writes
    // nothing yet; it goes back to the top, where the period starts and gives the next wait its
    // deadline.
    wake_.wait_until(lock, deadline, [&] {
      return stop_ || queue_.size() >= options_.batchSize || flushTarget_ > done_ || (!queue_.empty() && !waiting);
    });
    const auto now = Clock::now();
    // With a period of 1000 ms and oldestSince at 5000 ms, a partly filled batch is written from
    // 6000 ms on.
    const bool due = waiting && now >= oldestSince + std::chrono::milliseconds(options_.flushPeriodMs);
    const bool write = stop_ || due || queue_.size() >= options_.batchSize || flushTarget_ > done_;
    Batch batch;
    if (write && !queue_.empty()) {
      const size_t n = std::min(queue_.size(), options_.batchSize);
      batch.items.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        batch.items.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      // The key stays with the batch in the spool as well, so the database can recognise it on
      // every later attempt.
      batch.key = run_ + Str(int64_t(nextBatch_++));
    }
    // A stop counts as a retry even before nextRetry, which gives the spool a last attempt.
    const bool retry = stats_.spooledRecords > 0 && (now >= nextRetry || stop_);
    if (batch.items.empty() && !retry) {
      if (stop_ && queue_.empty()) break;
      if (queue_.empty()) waiting = false;
      continue;
    }
    // Lets Uncommitted() still find these records while they are being written. Other threads read
    // them under the mutex, so the batch must not be changed until the pointer is cleared.
    inflight_ = &batch.items;
    lock.unlock();
    // Order is kept: while anything waits in the spool, new batches join it behind.
    bool sent = false;
    Status status;
    // Read without the mutex: once running, this thread is the only one that changes
    // spooledRecords.
    if (retry || stats_.spooledRecords > 0) {
      if (Connect()) DrainSpool();
      nextRetry = Clock::now() + std::chrono::milliseconds(options_.retryMs);
    }
    if (!batch.items.empty()) {
      // Counted again after the drain. Anything left means the drain stopped early, and sending
      // this batch now would overtake older records.
      if (SpoolCount() == 0 && Connect()) {
        status = WriteToDatabase(batch);
        sent = status.ok();
      }
      // Also taken when the commit went through but its reply was lost. The spooled copy has the
      // same key, so sending it later writes nothing twice.
      if (!sent) {
        Status spooledStatus = Spool(batch);
        if (!spooledStatus.ok()) status = spooledStatus;  // neither database nor disk: reported
        nextRetry = Clock::now() + std::chrono::milliseconds(options_.retryMs);
      }
    }
    // Retention runs at most every ten minutes, and only in rounds that had a batch or a retry,
    // because idle rounds go back to the top earlier.
    if (pg_.Healthy() && Clock::now() >= nextPrune) {
      DropOldPartitions(NowMs());
      nextPrune = Clock::now() + std::chrono::minutes(10);
    }
    const int64_t inSpool = SpoolCount();
    const bool connected = pg_.Healthy();
    lock.lock();
    // Cleared under the mutex before the batch goes out of scope, so no reader follows a pointer
    // to a destroyed vector.
    inflight_ = nullptr;
    ++commits_;  // the batch left the queue: in the database, or in the spool
    stats_.spooledRecords = inSpool;
    stats_.connected = connected;
    // A batch that reached the database directly clears the error. One that was spooled leaves the
    // reason visible, so Error() keeps telling that the database is behind.
    if (sent) {
      ++stats_.batches;
      error_ = Status::Ok();
    } else if (!status.ok()) {
      error_ = status;
    }
    // Counts the records as handled wherever they ended up; otherwise Flush() would wait as long
    // as the database is down.
    done_ += batch.items.size();
    waiting = !queue_.empty();
    oldestSince = Clock::now();
    progress_.notify_all();
    // At a stop the spool was tried once more above; what is left stays on disk for the next start.
    if (stop_ && queue_.empty()) break;
  }
  progress_.notify_all();
}

// The ids of the batch's new tags, all in one round trip (a station's first batch names
// every tag it has).
Status PgStore::TagIds(const std::vector<Item>& items) {
  // A set, because a batch often names the same tag many times and each name should be asked for
  // once.
  std::set<std::string> missing;
  for (const Item& item : items)
    if (const Sample* s = std::get_if<Sample>(&item))
      if (!tagIds_.count(s->tag)) missing.insert(s->tag);
  if (missing.empty()) return Status::Ok();
  // Both parts of the statement see the table as it was at the start. New names therefore come
  // from the insert alone and existing ones from the join alone.
  Result<PgResult> r = pg_.Query(
      "WITH names AS (SELECT unnest($1::text[]) AS name), "
      "ins AS (INSERT INTO tags(name) SELECT name FROM names ON CONFLICT (name) DO NOTHING RETURNING id, name) "
      "SELECT id, name FROM ins UNION ALL SELECT t.id, t.name FROM tags t JOIN names n ON n.name = t.name",
      {PgTextArray(std::vector<std::string>(missing.begin(), missing.end()))});
  if (!r.ok()) return r.error();
  for (int row = 0; row < r->Rows(); ++row) tagIds_[r->Text(row, 1)] = r->Int(row, 0);
  // A name another station inserted while this statement ran can be in neither part. The batch
  // then fails and is spooled, and a later attempt finds the name in the table.
  for (const std::string& name : missing)
    if (!tagIds_.count(name)) return PgError(where_, "cannot record the tag " + name);
  return Status::Ok();
}

// With a width of 86400000, a sample at 90000000 is in day 1, whose partition runs from 86400000
// up to but not including 172800000. A sample at -1 is in day -1, stored in samples_m1 from
// -86400000 to 0. Days already in partitions_ cost no round trip.
Status PgStore::EnsurePartitions(const std::vector<Item>& items) {
  std::set<int64_t> missing;
  for (const Item& item : items)
    if (const Sample* s = std::get_if<Sample>(&item)) {
      const int64_t day = FloorDiv(s->time, options_.partitionMs);
      if (!partitions_.count(day)) missing.insert(day);
    }
  if (missing.empty()) return Status::Ok();
  if (!pg_.Exec("BEGIN") || !pg_.Exec(kLockSchema)) {
    pg_.Exec("ROLLBACK");
    return PgError(where_, "cannot lock the partitions (" + pg_.LastError() + ")");
  }
  for (int64_t day : missing) {
    // Names and bounds are numbers of ours, never outside text.
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + PartitionName(day) + " PARTITION OF samples FOR VALUES FROM (" +
                            Str(day * options_.partitionMs) + ") TO (" + Str((day + 1) * options_.partitionMs) + ")";
    if (!pg_.Exec(sql.c_str())) {
      const std::string why = pg_.LastError();
      pg_.Exec("ROLLBACK");
      return PgError(where_, "cannot create the partition " + PartitionName(day) + " (" + why + ")");
    }
  }
  if (!pg_.Exec("COMMIT")) return PgError(where_, "cannot create partitions (" + pg_.LastError() + ")");
  // Remembered only after the commit; a day noted earlier could be missing from the database after
  // a failure, and its samples would be refused.
  partitions_.insert(missing.begin(), missing.end());
  return Status::Ok();
}

// Drops whole partitions instead of deleting rows, so a sample can outlive the retention by up to
// one partition width. A retention of 0 or less keeps everything.
Status PgStore::DropOldPartitions(TimeMs now) {
  if (options_.retentionMs <= 0) return Status::Ok();
  // Asks the catalog instead of partitions_, which knows only the days this run has written to.
  Result<PgResult> r = pg_.Query(
      "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
      "WHERE i.inhparent = 'samples'::regclass");
  if (!r.ok()) return r.error();
  const int64_t before = now - options_.retentionMs;
  int64_t dropped = 0;
  for (int row = 0; row < r->Rows(); ++row) {
    const std::string name = r->Text(row, 0);
    int64_t day = 0;
    // The longer prefix is tested first because samples_m5 also begins with samples_. The offsets
    // 9 and 8 skip the prefixes.
    if (name.rfind("samples_m", 0) == 0) day = -std::atoll(name.c_str() + 9);
    else if (name.rfind("samples_", 0) == 0) day = std::atoll(name.c_str() + 8);
    else continue;
    // Building the name again catches what atoll lets pass: samples_7x parses as 7, gives
    // samples_7 and is left alone. A name that passes has the exact form PartitionName() makes, so
    // it can be put into the statement.
    if (PartitionName(day) != name) continue;  // not one of ours
    // Compares the partition's end. With daily partitions, 30 days of retention and now at the
    // start of day 100, the limit is the start of day 70: day 69 ends exactly there and goes, day
    // 70 stays.
    if ((day + 1) * options_.partitionMs > before) continue;
    const std::string sql = "DROP TABLE IF EXISTS " + name;
    // One transaction for each partition, so a failure leaves the others dropped and this one for
    // the next run.
    if (pg_.Exec("BEGIN") && pg_.Exec(kLockSchema) && pg_.Exec(sql.c_str()) && pg_.Exec("COMMIT")) {
      // Forgotten here so that a late sample for that day has its partition created again.
      partitions_.erase(day);
      ++dropped;
    } else {
      pg_.Exec("ROLLBACK");
    }
  }
  std::lock_guard lock(mutex_);
  stats_.partitionsDropped += dropped;
  return Status::Ok();
}

// Writes a batch completely or not at all. The COPY texts are built before BEGIN, which keeps the
// transaction short.
Status PgStore::WriteToDatabase(const Batch& batch) {
  // Tag ids and partitions first, each committed on its own: a failed batch then leaves no
  // cached id or partition that the database does not have.
  if (Status s = TagIds(batch.items); !s) return s;
  if (Status s = EnsurePartitions(batch.items); !s) return s;

  CopyRows samples, audits, alarms;
  // Later transitions of an alarm overwrite earlier ones, so a batch with a raise and then an
  // acknowledge updates alarm_current once, with the acknowledged state.
  std::map<std::pair<std::string, std::string>, std::string> current;  // each alarm as the batch leaves it
  int64_t nSamples = 0, nAudits = 0, nAlarms = 0;
  for (const Item& item : batch.items) {
    if (const Sample* s = std::get_if<Sample>(&item)) {
      // TagIds() has filled in every tag of the batch, so this lookup does not create an entry.
      samples.Field(Str(tagIds_[s->tag]));
      samples.Field(Str(s->time));
      // NaN is stored as NULL, and SampleRow() turns it back into NaN.
      samples.Field(std::isnan(s->value) ? std::nullopt : std::optional<std::string>(PgReal(s->value)));
      samples.Field(Str(int64_t(s->quality)));
      samples.EndRow();
      ++nSamples;
    } else if (const AuditRecord* a = std::get_if<AuditRecord>(&item)) {
      audits.Field(Str(a->time));
      audits.Field(a->user);
      audits.Field(Str(a->level));
      audits.Field(a->tag);
      audits.Field(a->oldValue ? std::optional<std::string>(PgReal(*a->oldValue)) : std::nullopt);
      audits.Field(PgReal(a->newValue));
      audits.Field(std::string(a->success ? "t" : "f"));
      audits.Field(a->reason);
      audits.Field(a->display);
      // A negative index means no object and is stored as NULL; PgReader::Audits() gives it back
      // as -1.
      audits.Field(a->objectIndex >= 0 ? std::optional<std::string>(Str(a->objectIndex)) : std::nullopt);
      audits.Field(options_.station);
      audits.EndRow();
      ++nAudits;
    } else if (const AlarmEvent* e = std::get_if<AlarmEvent>(&item)) {
      alarms.Field(Str(e->time));
      alarms.Field(e->point);
      alarms.Field(std::string(AlarmKindName(e->kind)));
      alarms.Field(std::string(AlarmEventName(e->event)));
      alarms.Field(std::string(AlarmStateName(e->state)));
      alarms.Field(std::isnan(e->value) ? std::nullopt : std::optional<std::string>(PgReal(e->value)));
      alarms.Field(e->limit ? std::optional<std::string>(PgReal(*e->limit)) : std::nullopt);
      alarms.Field(e->user);
      alarms.Field(e->reason);
      alarms.Field(Str(e->priority));
      alarms.Field(e->area);
      alarms.Field(e->title);
      alarms.Field(std::string(e->firstOut ? "t" : "f"));
      alarms.Field(options_.station);
      alarms.EndRow();
      current[{e->point, AlarmKindName(e->kind)}] = AlarmJson(e->after).dump();
      ++nAlarms;
    }
  }
  const auto fail = [&](const std::string& what) {
    const HostError e = PgError(where_, what + " (" + pg_.LastError() + ")");
    pg_.Exec("ROLLBACK");
    return e;
  };
  if (!pg_.Exec("BEGIN")) return fail("cannot begin a transaction");
  // The key is inserted in the same transaction as the rows, so it exists exactly when they do. A
  // conflict returns no row, which tells that this batch was committed before.
  Result<PgResult> fresh =
      pg_.Query("INSERT INTO orv_batches(key) VALUES($1) ON CONFLICT (key) DO NOTHING RETURNING key", {batch.key});
  if (!fresh.ok()) return fail("cannot record the batch");
  if (fresh->Rows() == 0) {
    // Committed before the connection broke: written once only.
    pg_.Exec("ROLLBACK");
    return Status::Ok();
  }
  // The fields above must be added in the order of each COPY's column list. Ids are left to the
  // database.
  if (nSamples && !pg_.Copy("COPY samples(tag, t, value, quality) FROM STDIN", samples.Text()))
    return fail("cannot write samples");
  if (nAudits && !pg_.Copy("COPY audit(t, \"user\", level, tag, old, new, success, reason, display, object, station) "
                           "FROM STDIN",
                           audits.Text()))
    return fail("cannot write audit records");
  if (nAlarms && !pg_.Copy("COPY alarm_events(t, point, kind, event, state, value, limit_value, \"user\", reason, "
                           "priority, area, title, first_out, station) FROM STDIN",
                           alarms.Text()))
    return fail("cannot write alarm transitions");
  for (const auto& [key, alarm] : current) {
    Result<PgResult> up = pg_.Query(
        "INSERT INTO alarm_current(point, kind, alarm) VALUES($1, $2, $3::jsonb) "
        "ON CONFLICT (point, kind) DO UPDATE SET alarm = EXCLUDED.alarm",
        {key.first, key.second, alarm});
    if (!up.ok()) return fail("cannot keep an alarm's state");
  }
  // If the connection breaks here the outcome is unknown, and the caller treats it as a failure.
  // The key settles it on the next attempt.
  if (!pg_.Exec("COMMIT")) return fail("cannot commit");
  std::lock_guard lock(mutex_);
  stats_.committedSamples += nSamples;
  stats_.committedAudits += nAudits;
  stats_.committedAlarmEvents += nAlarms;
  return Status::Ok();
}

// --- the spool -------------------------------------------------------------------------------

int64_t PgStore::SpoolCount() {
  Statement s = spool_.Prepare("SELECT count(*) FROM spool");
  return s.ok() && s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

// One transaction holds the whole batch, so a drain never finds part of a batch that is still
// being spooled.
Status PgStore::Spool(const Batch& batch) {
  const auto fail = [&](const std::string& what) {
    // Read before ROLLBACK, which can change SQLite's last error.
    const std::string why = spool_.LastError();
    spool_.Exec("ROLLBACK");
    return HostError{options_.spoolPath + ": " + what + " (" + why + ")"};
  };
  if (!spool_.Exec("BEGIN IMMEDIATE")) return fail("cannot begin");
  Statement insert = spool_.Prepare("INSERT INTO spool(batch, kind, body) VALUES(?1, ?2, ?3)");
  if (!insert.ok()) return fail("cannot prepare");
  for (const Item& item : batch.items) {
    Json j;
    // 0 is a sample, 1 an audit record and 2 an alarm transition. DrainSpool() and the count of
    // samples below rely on these numbers.
    int kind = 0;
    if (const Sample* s = std::get_if<Sample>(&item)) {
      j = {{"tag", s->tag}, {"t", s->time}, {"v", Real(s->value)}, {"q", int(s->quality)}};
    } else if (const AuditRecord* a = std::get_if<AuditRecord>(&item)) {
      kind = 1;
      j = {{"t", a->time}, {"user", a->user}, {"level", a->level}, {"tag", a->tag},
           {"old", a->oldValue ? Real(*a->oldValue) : Json()}, {"new", Real(a->newValue)}, {"ok", a->success},
           {"reason", a->reason}, {"display", a->display}, {"object", a->objectIndex}};
    } else if (const AlarmEvent* e = std::get_if<AlarmEvent>(&item)) {
      kind = 2;
      j = EventJson(*e);
    }
    insert.Reset();
    insert.Bind(1, batch.key).Bind(2, int64_t(kind)).Bind(3, j.dump());
    if (insert.Step() != SQLITE_DONE) return fail("cannot keep a record for later");
  }
  // Past the bound the oldest samples go; audit records and alarm transitions always stay.
  int64_t dropped = 0;
  Statement count = spool_.Prepare("SELECT count(*) FROM spool WHERE kind = 0");
  if (count.ok() && count.Step() == SQLITE_ROW) {
    // With a bound of 1000 and 1010 samples spooled, the ten with the lowest ids are deleted.
    // Those may belong to several batches, which are then sent with what remains of them.
    const int64_t over = count.Int(0) - int64_t(options_.spoolMaxSamples);
    if (over > 0) {
      Statement drop = spool_.Prepare(
          "DELETE FROM spool WHERE id IN (SELECT id FROM spool WHERE kind = 0 ORDER BY id LIMIT ?1)");
      drop.Bind(1, over);
      if (!drop.ok() || drop.Step() != SQLITE_DONE) return fail("cannot bound the spool");
      dropped = over;
    }
  }
  if (!spool_.Exec("COMMIT")) return fail("cannot commit");
  std::lock_guard lock(mutex_);
  stats_.droppedSamples += dropped;
  return Status::Ok();
}

// Sends the spooled batches oldest first, each under the key it was given at first. It stops at
// the first failure, so no later batch overtakes one that is still waiting.
bool PgStore::DrainSpool() {
  for (;;) {
    Statement first = spool_.Prepare("SELECT batch FROM spool ORDER BY id LIMIT 1");
    if (!first.ok() || first.Step() != SQLITE_ROW) return true;
    Batch batch;
    batch.key = first.Text(0);
    Statement rows = spool_.Prepare("SELECT kind, body FROM spool WHERE batch = ?1 ORDER BY id");
    rows.Bind(1, batch.key);
    while (rows.Step() == SQLITE_ROW) {
      const int kind = int(rows.Int(0));
      // Parsing without exceptions gives a discarded value for a damaged body; that row is passed
      // over so it does not hold up the batches behind it.
      const Json j = Json::parse(rows.Text(1), nullptr, false);
      if (j.is_discarded()) continue;
      if (kind == 0) {
        batch.items.push_back(Sample{j.at("tag").get<std::string>(), j.at("t").get<int64_t>(), Real(j.at("v")),
                                     static_cast<Quality>(j.at("q").get<int>())});
      } else if (kind == 1) {
        AuditRecord a;
        a.time = j.at("t").get<int64_t>();
        a.user = j.at("user").get<std::string>();
        a.level = j.at("level").get<int>();
        a.tag = j.at("tag").get<std::string>();
        if (!j.at("old").is_null()) a.oldValue = Real(j.at("old"));
        a.newValue = Real(j.at("new"));
        a.success = j.at("ok").get<bool>();
        a.reason = j.at("reason").get<std::string>();
        a.display = j.at("display").get<std::string>();
        a.objectIndex = j.at("object").get<int>();
        batch.items.push_back(a);
      } else {
        batch.items.push_back(EventFromJson(j));
      }
    }
    if (Status s = WriteToDatabase(batch); !s) {
      std::lock_guard lock(mutex_);
      error_ = s;
      return false;
    }
    // Deleted only after the database has the batch. If the program ends in between, the batch is
    // sent again and its key keeps it from being written twice.
    Statement remove = spool_.Prepare("DELETE FROM spool WHERE batch = ?1");
    remove.Bind(1, batch.key);
    if (!remove.ok() || remove.Step() != SQLITE_DONE) return false;  // sent again later, once only (keyed)
    std::lock_guard lock(mutex_);
    ++stats_.batches;
  }
}

// --- the reader ------------------------------------------------------------------------------

Result<std::unique_ptr<PgReader>> PgReader::Open(const std::string& conninfo) {
  // The reader creates nothing and takes no schema lock; a database without orv_meta is an error
  // here, where the writer would set it up.
  auto reader = std::make_unique<PgReader>();
  if (Status s = reader->pg_.Open(conninfo); !s) return s.error();
  Result<PgResult> meta = reader->pg_.Query("SELECT to_regclass('orv_meta') IS NOT NULL");
  if (!meta.ok()) return meta.error();
  if (meta->Text(0, 0) != "t") return PgError(reader->pg_.Where(), "no history store in this database");
  Result<PgResult> version = reader->pg_.Query("SELECT value FROM orv_meta WHERE key = 'schema_version'");
  if (!version.ok() || version->Rows() != 1) return PgError(reader->pg_.Where(), "not a history store");
  if (std::atoi(version->Text(0, 0).c_str()) > kPgSchemaVersion)
    return PgError(reader->pg_.Where(), "the history store has schema version " + version->Text(0, 0) +
                                            ", newer than this program reads (" + Str(kPgSchemaVersion) + ")");
  return reader;
}

namespace {

// Expects the columns t, value and quality in this order, as both queries below select them.
Sample SampleRow(const PgResult& r, int row, const std::string& tag) {
  Sample s;
  s.tag = tag;
  s.time = r.Int(row, 0);
  s.value = r.IsNull(row, 1) ? std::nan("") : r.Real(row, 1);
  s.quality = static_cast<Quality>(r.Int(row, 2));
  return s;
}

}  // namespace

// An unknown tag makes the subquery NULL, which matches no row, so the result is an empty list and
// not an error. Samples of equal time come in the order of their ids.
Result<std::vector<Sample>> PgReader::Samples(const std::string& tag, TimeMs since, TimeMs until) const {
  Result<PgResult> r = pg_.Query(
      "SELECT t, value, quality FROM samples WHERE tag = (SELECT id FROM tags WHERE name = $1) "
      "AND t >= $2 AND t < $3 ORDER BY t, id",
      {tag, Str(since), Str(until)});
  if (!r.ok()) return r.error();
  std::vector<Sample> out;
  out.reserve(size_t(r->Rows()));
  for (int row = 0; row < r->Rows(); ++row) out.push_back(SampleRow(*r, row, tag));
  return out;
}

// Orders by the same two columns as Samples(), reversed, so it gives the sample that would come
// last in a range ending at this time.
Result<std::optional<Sample>> PgReader::LastBefore(const std::string& tag, TimeMs time) const {
  Result<PgResult> r = pg_.Query(
      "SELECT t, value, quality FROM samples WHERE tag = (SELECT id FROM tags WHERE name = $1) "
      "AND t < $2 ORDER BY t DESC, id DESC LIMIT 1",
      {tag, Str(time)});
  if (!r.ok()) return r.error();
  if (r->Rows() == 0) return std::optional<Sample>();
  return std::optional<Sample>(SampleRow(*r, 0, tag));
}

Result<std::vector<AuditRecord>> PgReader::Audits(TimeMs since, TimeMs until) const {
  Result<PgResult> r = pg_.Query(
      "SELECT t, \"user\", level, tag, old, new, success, reason, display, object FROM audit "
      "WHERE t >= $1 AND t < $2 ORDER BY t, id",
      {Str(since), Str(until)});
  if (!r.ok()) return r.error();
  std::vector<AuditRecord> out;
  for (int row = 0; row < r->Rows(); ++row) {
    AuditRecord a;
    a.time = r->Int(row, 0);
    a.user = r->Text(row, 1);
    a.level = int(r->Int(row, 2));
    a.tag = r->Text(row, 3);
    if (!r->IsNull(row, 4)) a.oldValue = r->Real(row, 4);
    a.newValue = r->IsNull(row, 5) ? std::nan("") : r->Real(row, 5);
    a.success = r->Text(row, 6) == "t";
    a.reason = r->Text(row, 7);
    a.display = r->Text(row, 8);
    a.objectIndex = r->IsNull(row, 9) ? -1 : int(r->Int(row, 9));
    out.push_back(std::move(a));
  }
  return out;
}

// Events come back without their "after" alarm, which alarm_events does not hold; AlarmStates()
// gives the latest one of each alarm.
Result<std::vector<AlarmEvent>> PgReader::AlarmEvents(TimeMs since, TimeMs until) const {
  Result<PgResult> r = pg_.Query(
      "SELECT t, point, kind, event, state, value, limit_value, \"user\", reason, priority, area, title, first_out "
      "FROM alarm_events "
      "WHERE t >= $1 AND t < $2 ORDER BY t, id",
      {Str(since), Str(until)});
  if (!r.ok()) return r.error();
  std::vector<AlarmEvent> out;
  for (int row = 0; row < r->Rows(); ++row) {
    AlarmEvent e;
    e.time = r->Int(row, 0);
    e.point = r->Text(row, 1);
    e.kind = FromName(r->Text(row, 2), kKinds, AlarmKindName);
    e.event = FromName(r->Text(row, 3), kEvents, AlarmEventName);
    e.state = FromName(r->Text(row, 4), kStates, AlarmStateName);
    e.value = r->IsNull(row, 5) ? std::nan("") : r->Real(row, 5);
    if (!r->IsNull(row, 6)) e.limit = r->Real(row, 6);
    e.user = r->Text(row, 7);
    e.reason = r->Text(row, 8);
    e.priority = int(r->Int(row, 9));
    e.area = r->Text(row, 10);
    e.title = r->Text(row, 11);
    e.firstOut = r->Text(row, 12) == "t";
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<ActiveAlarm>> PgReader::AlarmStates() const {
  Result<PgResult> r = pg_.Query("SELECT alarm::text FROM alarm_current ORDER BY point, kind");
  if (!r.ok()) return r.error();
  std::vector<ActiveAlarm> out;
  for (int row = 0; row < r->Rows(); ++row) {
    const Json j = Json::parse(r->Text(row, 0), nullptr, false);
    // Text that does not parse is not an object either, so one test covers both cases and the
    // other alarms are still given.
    if (j.is_object()) out.push_back(AlarmFromJson(j));
  }
  return out;
}

Result<TimeMs> PgReader::LatestTime() const {
  Result<PgResult> r = pg_.Query(
      "SELECT greatest((SELECT max(t) FROM samples), (SELECT max(t) FROM audit), (SELECT max(t) FROM alarm_events))");
  if (!r.ok()) return r.error();
  // PostgreSQL's greatest() ignores NULLs, so it is NULL only when all three tables are empty. A
  // store with audit records alone still gives their newest time.
  if (r->Rows() == 0 || r->IsNull(0, 0)) return std::numeric_limits<TimeMs>::min();
  return TimeMs(r->Int(0, 0));
}

// Dropping old partitions leaves the tags table alone, so a tag stays listed after its samples are
// gone.
Result<std::vector<std::string>> PgReader::Tags() const {
  Result<PgResult> r = pg_.Query("SELECT name FROM tags ORDER BY name");
  if (!r.ok()) return r.error();
  std::vector<std::string> out;
  for (int row = 0; row < r->Rows(); ++row) out.push_back(r->Text(row, 0));
  return out;
}

}  // namespace orv::store
