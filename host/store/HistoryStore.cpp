/*
 * Samples, audit records and alarm transitions are filtered and queued in memory by the callers,
 * written to a SQLite file by one background thread, and read back over a separate read-only
 * connection. The queue, the counters and the error texts are shared under mutex_, while the write
 * connection belongs to the writer thread from the end of Open until Close has joined it. Records
 * move from the queue to the batch in hand and then into a transaction, and Flush follows them by
 * comparing enqueued_ with committed_. The reader accepts older schema versions and adapts its
 * queries instead of upgrading the file.
 */
#include "host/store/HistoryStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace orv::store {

// --- names ---------------------------------------------------------------------------------

const char* QualityName(Quality quality) {
  switch (quality) {
    case Quality::Good: return "good";
    case Quality::Uncertain: return "uncertain";
    case Quality::Bad: return "bad";
  }
  // Reached only by a value that is no enumerator, such as one cast from a stray number; the worst
  // quality is then the answer.
  return "bad";
}

// These names are what the alarm tables hold as text, and FromName turns them back by comparing
// strings. Changing a name here makes rows already stored under the old one read back as the first
// entry of the matching list.
const char* AlarmKindName(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::HH: return "HH";
    case AlarmKind::HI: return "HI";
    case AlarmKind::LO: return "LO";
    case AlarmKind::LL: return "LL";
    case AlarmKind::Fail: return "FAIL";
    case AlarmKind::Bad: return "BAD";
  }
  return "FAIL";
}

const char* AlarmStateName(AlarmState state) {
  switch (state) {
    case AlarmState::Normal: return "normal";
    case AlarmState::ActiveUnacked: return "active_unacked";
    case AlarmState::ActiveAcked: return "active_acked";
    case AlarmState::ReturnedUnacked: return "returned_unacked";
  }
  return "normal";
}

const char* AlarmEventName(AlarmEventKind event) {
  switch (event) {
    case AlarmEventKind::Raise: return "raise";
    case AlarmEventKind::Return: return "return";
    case AlarmEventKind::Acknowledge: return "ack";
    case AlarmEventKind::Shelve: return "shelve";
    case AlarmEventKind::Unshelve: return "unshelve";
    case AlarmEventKind::OutOfService: return "out_of_service";
    case AlarmEventKind::InService: return "in_service";
  }
  return "raise";
}

namespace {

// Finds the enumerator by running the forward name function over the list, so both directions
// share one set of strings. A name that matches nothing gives the first entry: an unknown kind
// reads as HH, an unknown state as normal and an unknown event as raise.
template <typename E, size_t N>
E FromName(const std::string& name, const E (&all)[N], const char* (*nameOf)(E)) {
  for (E e : all)
    if (name == nameOf(e)) return e;
  return all[0];
}

// A new enumerator has to be added to its list as well as to its name function. Left out here it
// would still be written under its own name, but read back as the first entry.
constexpr AlarmKind kKinds[] = {AlarmKind::HH, AlarmKind::HI, AlarmKind::LO, AlarmKind::LL, AlarmKind::Fail, AlarmKind::Bad};
constexpr AlarmState kStates[] = {AlarmState::Normal, AlarmState::ActiveUnacked, AlarmState::ActiveAcked,
                                  AlarmState::ReturnedUnacked};
constexpr AlarmEventKind kEvents[] = {AlarmEventKind::Raise,   AlarmEventKind::Return,       AlarmEventKind::Acknowledge,
                                      AlarmEventKind::Shelve,  AlarmEventKind::Unshelve,     AlarmEventKind::OutOfService,
                                      AlarmEventKind::InService};

// --- schema ----------------------------------------------------------------------------------

// The state of each alarm as its last transition left it, so a later run takes it up.
#define kAlarmStateTable \
  "CREATE TABLE alarm_state(point TEXT NOT NULL, kind TEXT NOT NULL, state TEXT NOT NULL, since INTEGER NOT NULL," \
  " value REAL, limit_value REAL, shelved_until INTEGER NOT NULL DEFAULT 0, shelve_reason TEXT NOT NULL DEFAULT ''," \
  " priority INTEGER NOT NULL DEFAULT 3, area TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT ''," \
  " first_out INTEGER NOT NULL DEFAULT 0, raised_at INTEGER NOT NULL DEFAULT 0," \
  " returned_at INTEGER NOT NULL DEFAULT 0, acked_by TEXT NOT NULL DEFAULT ''," \
  " acked_at INTEGER NOT NULL DEFAULT 0, comment TEXT NOT NULL DEFAULT ''," \
  " out_of_service INTEGER NOT NULL DEFAULT 0, out_of_service_by TEXT NOT NULL DEFAULT ''," \
  " out_of_service_reason TEXT NOT NULL DEFAULT '', PRIMARY KEY(point, kind)) WITHOUT ROWID;"

// Samples are keyed (tag, time, seq) in a table without rowids, so a trend's range read walks
// one b-tree in key order; seq keeps samples of the same time in the order they were recorded.
constexpr const char* kSchema = R"SQL(
CREATE TABLE tags(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE samples(tag INTEGER NOT NULL REFERENCES tags(id), t INTEGER NOT NULL, seq INTEGER NOT NULL,
                     value REAL, quality INTEGER NOT NULL, PRIMARY KEY(tag, t, seq)) WITHOUT ROWID;
CREATE TABLE audit(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, user TEXT NOT NULL, level INTEGER NOT NULL,
                   tag TEXT NOT NULL, old REAL, new REAL, success INTEGER NOT NULL, reason TEXT NOT NULL,
                   display TEXT NOT NULL, object INTEGER);
CREATE INDEX audit_by_time ON audit(t);
CREATE TABLE alarm_events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, point TEXT NOT NULL, kind TEXT NOT NULL,
                          event TEXT NOT NULL, state TEXT NOT NULL, value REAL, limit_value REAL,
                          user TEXT NOT NULL, reason TEXT NOT NULL, priority INTEGER NOT NULL DEFAULT 3,
                          area TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',
                          first_out INTEGER NOT NULL DEFAULT 0);
CREATE INDEX alarm_events_by_time ON alarm_events(t);
)SQL" kAlarmStateTable R"SQL(
PRAGMA application_id = 1330796104;
PRAGMA user_version = 3;
)SQL";
// SQL text cannot use the C++ constants, so both numbers stand twice. Raising kSchemaVersion
// without editing the schema's user_version stops the build here, before new files could be
// stamped with the old version. The upgrade scripts set user_version themselves and are not
// covered by this check.
static_assert(kApplicationId == 1330796104 && kSchemaVersion == 3, "the schema text carries both");

// Version 2 had no alarm state: each alarm's last transition gives it.
constexpr const char* kUpgradeFrom2 = R"SQL(
ALTER TABLE alarm_events ADD COLUMN priority INTEGER NOT NULL DEFAULT 3;
ALTER TABLE alarm_events ADD COLUMN area TEXT NOT NULL DEFAULT '';
ALTER TABLE alarm_events ADD COLUMN title TEXT NOT NULL DEFAULT '';
ALTER TABLE alarm_events ADD COLUMN first_out INTEGER NOT NULL DEFAULT 0;
)SQL" kAlarmStateTable R"SQL(
INSERT INTO alarm_state(point, kind, state, since, value, limit_value, raised_at)
  SELECT point, kind, state, t, value, limit_value, t FROM alarm_events e
  WHERE id = (SELECT max(id) FROM alarm_events WHERE point = e.point AND kind = e.kind);
PRAGMA user_version = 3;
)SQL";

// Version 1 kept samples in a rowid table with a (tag, t) index; rowid gave the order of equal times.
constexpr const char* kUpgradeFrom1 = R"SQL(
CREATE TABLE samples_v2(tag INTEGER NOT NULL REFERENCES tags(id), t INTEGER NOT NULL, seq INTEGER NOT NULL,
                        value REAL, quality INTEGER NOT NULL, PRIMARY KEY(tag, t, seq)) WITHOUT ROWID;
INSERT INTO samples_v2(tag, t, seq, value, quality)
  SELECT tag, t, row_number() OVER (PARTITION BY tag, t ORDER BY rowid) - 1, value, quality FROM samples;
DROP TABLE samples;
ALTER TABLE samples_v2 RENAME TO samples;
PRAGMA user_version = 2;
)SQL";

// The "path: " prefix is relied on elsewhere: Reported cuts path_.size() + 2 characters off lost_
// when it joins two messages. Any text stored in lost_ must therefore be built by this function.
HostError StoreError(const std::string& path, const std::string& what) { return HostError{path + ": " + what}; }

// One integer pragma; the error says what kind of file this is.
Result<int64_t> ReadPragma(Database& db, const std::string& path, const char* sql) {
  // SQLite reads a file's header only when a statement first needs it, so a file that is no
  // database can fail at the prepare as well as at the step. Both failures are brought into rc and
  // sorted by the same tests below.
  Statement s = db.Prepare(sql);
  const int rc = s.ok() ? s.Step() : sqlite3_extended_errcode(db.Handle());
  if (rc == SQLITE_ROW) return s.Int(0);
  // Extended codes carry the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xFF is 10, which is SQLITE_IOERR. Without the mask a specific kind of corruption would not
  // match SQLITE_CORRUPT.
  const int primary = rc & 0xFF;
  if (primary == SQLITE_NOTADB) return StoreError(path, "not a history store (the file is not a SQLite database)");
  if (primary == SQLITE_CORRUPT) return StoreError(path, "the history store is damaged (" + db.LastError() + ")");
  return StoreError(path, "cannot read the history store (" + db.LastError() + ")");
}

}  // namespace

Status CheckStoreFile(const std::string& path, bool mayBeMissing) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // The missing file is handled before ec is looked at, because status() can set ec for a missing
  // path too. Tested the other way round, a writer could not create a new store.
  if (st.type() == std::filesystem::file_type::not_found) {
    if (mayBeMissing) return Status::Ok();
    return StoreError(path, "no such history store");
  }
  if (ec) return StoreError(path, "cannot read the history store (" + ec.message() + ")");
  // A FIFO or a device would block or never end: a store is a regular file.
  if (st.type() != std::filesystem::file_type::regular)
    return StoreError(path, "not a history store (not a regular file)");
  return Status::Ok();
}

// Returns the schema version found, so the caller can choose an upgrade or a query form. The
// application id is judged first, since another program's user_version says nothing about this
// schema. Nothing is changed in the file by these checks.
Result<int> CheckStore(Database& db, const std::string& path, bool quickCheck) {
  Result<int64_t> app = ReadPragma(db, path, "PRAGMA application_id");
  if (!app.ok()) return app.error();
  Result<int64_t> version = ReadPragma(db, path, "PRAGMA user_version");
  if (!version.ok()) return version.error();
  if (app.value() != kApplicationId)
    return StoreError(path, "not a history store (a SQLite database of another application)");
  if (version.value() > kSchemaVersion)
    return StoreError(path, "the history store has schema version " + std::to_string(version.value()) +
                                ", newer than this program reads (" + std::to_string(kSchemaVersion) +
                                "); it is left as it is");
  if (version.value() < kOldestSchemaVersion)
    return StoreError(path, "the history store has unknown schema version " + std::to_string(version.value()) +
                                "; it is left as it is");
  if (quickCheck) {
    // The argument 1 stops the check at the first problem found, which is enough to refuse the
    // file and becomes the text of the error. A sound database answers with the single row "ok".
    Statement s = db.Prepare("PRAGMA quick_check(1)");
    const int rc = s.ok() ? s.Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW) return StoreError(path, "the history store is damaged (" + db.LastError() + ")");
    const std::string verdict = s.Text(0);
    if (verdict != "ok") return StoreError(path, "the history store is damaged (" + verdict + ")");
  }
  return int(version.value());
}

// --- the writer ------------------------------------------------------------------------------

HistoryStore::HistoryStore(std::string path, HistoryOptions options)
    : path_(std::move(path)), options_(options) {
  // A batch size of zero would let the writer loop take nothing off the queue and never get
  // further.
  if (options_.batchSize == 0) options_.batchSize = 1;
  // The queue must have room for one full batch, or the size trigger could never be reached. With
  // batchSize 500 and maxQueued 100, the limit becomes 500.
  if (options_.maxQueued < options_.batchSize) options_.maxQueued = options_.batchSize;
}

// Any early return destroys the half-opened store, whose Close then finds no writer thread and
// just closes the connection. The steps run in a fixed order: check, take the write lock, create
// or upgrade, commit, set the journal mode and limits, and start the thread last.
Result<std::unique_ptr<HistoryStore>> HistoryStore::Open(const std::string& path, HistoryOptions options) {
  if (Status s = CheckStoreFile(path, true); !s) return s.error();
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, options));
  if (Status s = store->db_.Open(path, false, true); !s)
    return StoreError(path, "cannot open the history store (" + s.error().message + ")");
  Database& db = store->db_;
  std::error_code ec;
  // A file with content is checked before the write lock is asked for, so a foreign database is
  // refused without being locked. An empty file counts as new and goes on. The ec test is needed
  // because file_size returns the largest possible number on failure, which would pass as a size
  // above zero.
  if (std::filesystem::file_size(path, ec) > 0 && !ec)
    if (Result<int> version = CheckStore(db, path, false); !version.ok()) return version.error();
  // Created, checked and upgraded under the write lock: of two programs that open a new file
  // at once, one creates the store and the other finds it made.
  if (Status s = db.Exec("BEGIN IMMEDIATE"); !s) return StoreError(path, "cannot open the history store (" + s.error().message + ")");
  // The error is passed by value and so built before the rollback runs. The rollback would
  // otherwise replace the connection's last message with its own outcome.
  const auto abandon = [&](HostError error) {
    db.Exec("ROLLBACK");
    return error;
  };
  Statement objects = db.Prepare("SELECT count(*) FROM sqlite_master");
  const int counted = objects.ok() ? objects.Step() : SQLITE_ERROR;
  // If the count itself fails, fresh is false and the failure is reported by CheckStore in the
  // other branch. A store is created only when the database is known to hold no objects.
  const bool fresh = counted == SQLITE_ROW && objects.Int(0) == 0;
  // Lets go of the count query, which still stands on its row, before the schema is changed and
  // the transaction committed.
  objects = Statement();
  if (fresh) {
    // A database without tables may still carry another application's id. Only an id of 0,
    // SQLite's default, lets the schema be written.
    if (Result<int64_t> app = ReadPragma(db, path, "PRAGMA application_id"); !app.ok() || app.value() != 0)
      return abandon(app.ok() ? StoreError(path, "not a history store (a SQLite database of another application)")
                              : app.error());
    if (Status s = db.Exec(kSchema); !s)
      return abandon(StoreError(path, "cannot create the history store (" + s.error().message + ")"));
  } else {
    // The version is read again under the lock because another program may have created or
    // upgraded the store since the first check. The optional whole-file check also runs here,
    // once.
    Result<int> version = CheckStore(db, path, options.checkOnOpen);
    if (!version.ok()) return abandon(version.error());
    // An older store of ours is upgraded whole or not at all.
    if (version.value() == 1)
      if (Status s = db.Exec(kUpgradeFrom1); !s)
        return abandon(StoreError(path, "cannot upgrade the history store from schema version 1 (" + s.error().message + ")"));
    // A version 1 store arrives here straight after the first script, so it goes from 1 to 2 to 3
    // in the same transaction. A version 2 store runs only this script, and a version 3 store runs
    // neither.
    if (version.value() <= 2)
      if (Status s = db.Exec(kUpgradeFrom2); !s)
        return abandon(StoreError(path, "cannot upgrade the history store from schema version 2 (" + s.error().message + ")"));
  }
  if (Status s = db.Exec("COMMIT"); !s) return abandon(StoreError(path, "cannot open the history store (" + s.error().message + ")"));
  // Only now, with a store of ours, is anything changed in the file.
  for (int attempt = 0;; ++attempt) {
    Statement wal = db.Prepare("PRAGMA journal_mode=WAL");
    if (wal.ok() && wal.Step() == SQLITE_ROW && wal.Text(0) == "wal") break;
    // Only a busy database is worth another try, as another connection may be using the file.
    // Fifty waits of 100 ms give it about five seconds; any other result ends the opening at once.
    if (attempt >= 50 || (sqlite3_errcode(db.Handle()) & 0xFF) != SQLITE_BUSY)
      return StoreError(path, "cannot switch the history store to write-ahead logging (" + db.LastError() + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // finished before the writer thread takes the connection
  // With write-ahead logging this level syncs at checkpoints and not at each commit. A power cut
  // may undo the last commits, but it leaves the database consistent.
  if (Status s = db.Exec("PRAGMA synchronous=NORMAL"); !s) return StoreError(path, s.error().message);
  if (options.maxBytes > 0) {
    // A cap on the file's size: beyond it a write fails as on a full disk.
    Result<int64_t> page = ReadPragma(db, path, "PRAGMA page_size");
    if (!page.ok()) return page.error();
    // The limit is counted in whole pages, rounded down: 10,000,000 bytes with pages of 4096 give
    // 2441 pages. A limit smaller than one page becomes 1, because 0 would not set a limit.
    const std::string sql = "PRAGMA max_page_count = " + std::to_string(std::max<int64_t>(1, options.maxBytes / page.value()));
    if (Status s = db.Exec(sql.c_str()); !s) return StoreError(path, s.error().message);
  }
  // From here on db_, tagIds_, newest_ and lastCode_ are used by the writer thread without a lock.
  // Other methods must leave them alone until the thread has been joined.
  store->writer_ = std::thread([raw = store.get()] { raw->WriterLoop(); });
  return store;
}

// Close does nothing more on a second call, so closing explicitly beforehand is fine.
HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::SetDeadband(const std::string& tag, double deadband) {
  std::lock_guard lock(mutex_);
  // A negative, infinite or NaN deadband is stored as 0, which drops only exact repeats. The entry
  // also overrides options_.defaultDeadband, so setting 0 is how one tag opts out of a wider
  // default.
  deadbands_[tag] = std::isfinite(deadband) && deadband > 0 ? deadband : 0.0;
}

// Returns false when the deadband swallowed the sample. A tag's first sample and any change of
// quality get through whatever the value is, and so does a change between NaN and a number.
bool HistoryStore::Record(const Sample& sample) {
  {
    std::lock_guard lock(mutex_);
    auto found = deadbands_.find(sample.tag);
    const double deadband = found != deadbands_.end() ? found->second : options_.defaultDeadband;
    auto last = last_.find(sample.tag);
    if (last != last_.end() && last->second.quality == sample.quality) {
      const double before = last->second.value, now = sample.value;
      const bool bothNan = std::isnan(before) && std::isnan(now);
      // The comparison is with the last sample let through, not the last one seen, so a slow drift
      // cannot slip past. With a deadband of 0.5 after 10.0, a 10.4 is dropped (0.4 away) and a
      // following 10.6 is kept (0.6 away).
      const bool small = !std::isnan(before) && !std::isnan(now) && std::fabs(now - before) <= deadband;
      if (bothNan || small) {
        ++stats_.droppedByDeadband;
        return false;
      }
    }
    // Updated only for samples that pass the filter; updating it for dropped ones would let the
    // reference creep along with the drift. It lies in the inner block because Enqueue takes
    // mutex_ itself, so the lock must be released first.
    last_[sample.tag] = Last{sample.value, sample.quality};
  }
  Enqueue(sample);
  return true;
}

void HistoryStore::Record(const AuditRecord& audit) { Enqueue(audit); }
void HistoryStore::Record(const AlarmEvent& event) { Enqueue(event); }
void HistoryStore::Prune(TimeMs now) { Enqueue(PruneRequest{now}); }

void HistoryStore::Enqueue(Item item) {
  std::unique_lock lock(mutex_);
  if (stop_) {
    ++stats_.lostOnError;  // closing or closed: nothing will write it
    if (!std::holds_alternative<Sample>(item)) ++stats_.lostAudits;
    lost_ = StoreError(path_, std::to_string(stats_.lostOnError) + " records came after the store was closed");
    return;
  }
  // A slow disk holds the producer back; a failing one loses the oldest samples, counted.
  // Audit records and alarm transitions are never given up for room.
  while (queue_.size() >= options_.maxQueued) {
    if (error_) {
      auto sample = std::find_if(queue_.begin(), queue_.end(),
                                 [](const Item& i) { return std::holds_alternative<Sample>(i); });
      if (sample != queue_.end()) {
        queue_.erase(sample);
        ++committed_;
        ++stats_.lostOnError;
        lost_ = StoreError(path_, std::to_string(stats_.lostOnError) + " samples could not be written (" +
                                      error_.error().message + ")");
        break;
      }
    }
    wake_.notify_one();
    progress_.wait_for(lock, std::chrono::milliseconds(100));
  }
  queue_.push_back(std::move(item));
  ++enqueued_;
  // The first record starts the writer's period; a full batch is written at once.
  if (queue_.size() == 1 || queue_.size() >= options_.batchSize) wake_.notify_one();
}

Status HistoryStore::Flush() {
  std::unique_lock lock(mutex_);
  if (stop_) return error_;
  // Records queued by other threads after this moment are not waited for, so a steady stream of
  // producers cannot keep a flush from ending.
  const uint64_t target = enqueued_;
  // Several threads may flush at once, and the maximum keeps a smaller target from lowering a
  // larger one. While flushTarget_ is above committed_ the writer does not wait for a full batch
  // or for its period.
  flushTarget_ = std::max(flushTarget_, target);
  wake_.notify_one();
  // The writer always moves on: a batch is committed, or given up after repeated failures, or
  // (audit records and alarm transitions) held while the disk keeps failing, said by the error.
  progress_.wait(lock, [&] { return committed_ >= target || stalled_; });
  return Reported();
}

// Setting stop_ turns later records away, and the writer then empties the queue before it ends.
// The first caller does the work; another call returns the present status at once, even if the
// first is still joining.
Status HistoryStore::Close() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return Reported();
    stop_ = true;
  }
  wake_.notify_one();
  // Without a writer the file was refused: it is closed without a word written to it.
  if (writer_.joinable()) {
    // Joined without holding mutex_, since the writer needs it to finish the queue.
    writer_.join();
    // The connection is free for this thread only after the join. The checkpoint moves the log's
    // content into the database file and cuts the log to zero length.
    db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  db_.Close();
  std::lock_guard lock(mutex_);
  return Reported();
}

// The writer's error and what was given up, together when both hold.
Status HistoryStore::Reported() const {
  if (error_ && lost_) return Status::Ok();
  if (!error_ && !lost_) {
    // The text of lost_ often already quotes the writer's error in brackets, and then it is
    // returned alone. Otherwise the two are joined and the second path prefix is cut: for the path
    // "h.db", substr(6) removes "h.db: ".
    if (lost_.error().message.find(error_.error().message) != std::string::npos) return lost_;
    return HostError{error_.error().message + "; " + lost_.error().message.substr(path_.size() + 2)};
  }
  return !error_ ? error_ : lost_;
}

Status HistoryStore::Error() const {
  std::lock_guard lock(mutex_);
  return Reported();
}

namespace {

// The caller must hold mutex_. T is deduced as the prune request, the fourth alternative of the
// queue's items. The batch in hand is visited first because its records left the queue earlier,
// which keeps the order in which they were queued.
template <typename T, typename Keep>
void Collect(const std::deque<std::variant<Sample, AuditRecord, AlarmEvent, T>>& queue,
             const std::vector<std::variant<Sample, AuditRecord, AlarmEvent, T>>* inflight, Keep keep) {
  if (inflight)
    for (const auto& item : *inflight) keep(item);
  for (const auto& item : queue) keep(item);
}

}  // namespace

std::vector<Sample> HistoryStore::Uncommitted(const std::string& tag, TimeMs since, TimeMs until,
                                              uint64_t* commits) const {
  // Gives the samples of one tag with since <= time < until that the writer has not yet finished
  // with. A batch being written is included, so a sample does not vanish between leaving the queue
  // and being committed.
  std::vector<Sample> out;
  std::lock_guard lock(mutex_);
  Collect(queue_, inflight_, [&](const Item& item) {
    if (const Sample* s = std::get_if<Sample>(&item); s && s->tag == tag && s->time >= since && s->time < until)
      out.push_back(*s);
  });
  // Read under the same lock as the copy. A caller that afterwards queries the file can compare
  // this number with Commits() to learn whether a batch was finished in between, which could make
  // a record appear in both results.
  if (commits) *commits = commits_;
  return out;
}

std::vector<AlarmEvent> HistoryStore::UncommittedAlarms(TimeMs since, TimeMs until, uint64_t* commits) const {
  // Works as Uncommitted does, over the transitions of all alarms in the half-open time range.
  std::vector<AlarmEvent> out;
  std::lock_guard lock(mutex_);
  Collect(queue_, inflight_, [&](const Item& item) {
    if (const AlarmEvent* e = std::get_if<AlarmEvent>(&item); e && e->time >= since && e->time < until)
      out.push_back(*e);
  });
  if (commits) *commits = commits_;
  return out;
}

uint64_t HistoryStore::Commits() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

HistoryStats HistoryStore::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void HistoryStore::WriterLoop() {
  using Clock = std::chrono::steady_clock;
  // The first prune is due at once, so a store opened after a long pause sheds its expired samples
  // straight away. Periods are measured on the steady clock and are unaffected by changes of the
  // system time.
  auto nextPrune = Clock::now();
  std::unique_lock lock(mutex_);
  auto oldestSince = Clock::now();
  bool waiting = false;  // the queue holds records since oldestSince
  int failures = 0, busyFailures = 0;
  for (;;) {
    // Starts the flush period when the queue goes from empty to filled. At the default of an idle
    // writer there is no flush deadline, only the next prune.
    if (!queue_.empty() && !waiting) {
      waiting = true;
      oldestSince = Clock::now();
    }
    const auto deadline = std::min(waiting ? oldestSince + std::chrono::milliseconds(options_.flushPeriodMs)
                                           : Clock::time_point::max(),
                                   nextPrune);
    // The last condition lets a first record end the idle wait. The loop then finds nothing due,
    // comes round again, sets waiting and sleeps until the flush period has passed.
    wake_.wait_until(lock, deadline, [&] {
      return stop_ || queue_.size() >= options_.batchSize || flushTarget_ > committed_ ||
             (!queue_.empty() && !waiting);
    });
    const auto now = Clock::now();
    const bool due = waiting && now >= oldestSince + std::chrono::milliseconds(options_.flushPeriodMs);
    if (now >= nextPrune) {
      // Put at the front so that the prune is not held up by waiting records, and counted in
      // enqueued_ because committed_ will count it too. The request carries wall-clock time, since
      // sample times are compared with it.
      queue_.push_front(PruneRequest{NowMs()});
      ++enqueued_;
      nextPrune = now + std::chrono::milliseconds(std::max<int64_t>(options_.pruneEveryMs, 1));
    }
    const bool write = stop_ || due || queue_.size() >= options_.batchSize || flushTarget_ > committed_ ||
                       (!queue_.empty() && queue_.front().index() == 3);
    if (!write || queue_.empty()) {
      // The thread ends only when closing was asked for and the queue is empty, so records queued
      // before Close still get their attempts.
      if (stop_ && queue_.empty()) break;
      if (queue_.empty()) waiting = false;
      continue;
    }
    // A prune is a transaction of its own, so batches of records stay whole.
    std::vector<Item> batch;
    const size_t n = std::min(queue_.size(), options_.batchSize);
    batch.reserve(n);
    const bool pruning = queue_.front().index() == 3;
    // Item index 3 is a prune request. At the front it forms a batch by itself; further back it
    // ends the batch before it. With the queue sample, sample, prune, sample, three batches
    // follow: two samples, the prune, one sample. Front is never read on an empty queue, because n
    // is no larger than the queue.
    while (batch.size() < n && (pruning ? batch.empty() : queue_.front().index() != 3)) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    // Published before the lock is released, so Uncommitted can read the records while they are
    // being written. WriteBatch must not alter them, as other threads may be copying them at the
    // same time.
    inflight_ = &batch;
    // The disk work runs without the lock so that producers and status calls go on. WriteBatch
    // also takes mutex_ itself at its end, which would block forever if it were still held here.
    lock.unlock();
    Status status = WriteBatch(batch);
    lock.lock();
    inflight_ = nullptr;
    if (status) ++commits_;
    if (!status) {
      error_ = status;
      const int code = lastCode_ & 0xFF;
      const auto requeue = [&](std::vector<Item>& items) {
        // Going backwards with push_front restores the old order: from a, b, c it pushes c, then
        // b, then a, so a is first again. It happens under the same lock that cleared inflight_,
        // so no reader finds the records in neither place.
        for (auto it = items.rbegin(); it != items.rend(); ++it) queue_.push_front(std::move(*it));
        oldestSince = Clock::now();
        progress_.notify_all();
      };
      // Another program writing the same store: its transaction ends, this batch waits for it.
      if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && busyFailures++ < 600) {
        // Up to 600 such retries do not count as failures; with pauses of up to 50 ms that is
        // about 30 seconds, besides the time SQLite itself waits. After that a busy store is
        // treated like any other failing write.
        ++stats_.busyRetries;
        requeue(batch);
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        continue;
      }
      // Kept for the next attempts; after a few the samples are given up (counted, and the
      // error stays), while audit records and alarm transitions wait for the disk.
      if (++failures < 3) {
        // The first two failures pause for up to 100 and 200 ms, and the third falls through to
        // giving up. The counter is reset only by a successful batch, so while the disk keeps
        // failing each later batch gets one attempt.
        requeue(batch);
        wake_.wait_for(lock, std::chrono::milliseconds(100 * failures));
        continue;
      }
      // Sorts the batch into what is held and what is given up. A prune that keeps failing ends up
      // in neither and is dropped without counting as a loss; the next period queues a new one.
      std::vector<Item> keep;
      int64_t given = 0;
      for (Item& item : batch) {
        if (std::holds_alternative<AuditRecord>(item) || std::holds_alternative<AlarmEvent>(item))
          keep.push_back(std::move(item));
        else if (std::holds_alternative<Sample>(item))
          ++given;
      }
      stats_.lostOnError += given;
      // Records given up count as committed, or a Flush waiting for them would never end. Of ten
      // records with three audits, seven are counted now and the three go back to the queue, to be
      // counted once they are settled.
      committed_ += batch.size() - keep.size();
      if (given)
        lost_ = StoreError(path_, std::to_string(stats_.lostOnError) + " samples could not be written (" +
                                      status.error().message + ")");
      if (!keep.empty() && !(stop_ && failures >= 6)) {
        // Releases callers waiting in Flush, who then get the error. It stays set until a batch
        // succeeds, so later flushes do not hang on the held records either.
        stalled_ = true;
        requeue(keep);
        wake_.wait_for(lock, std::chrono::milliseconds(stop_ ? 200 : 1000));
        continue;
      }
      // Closing with a disk that never came back: nothing more can be done than to say so.
      stats_.lostOnError += int64_t(keep.size());
      stats_.lostAudits += int64_t(keep.size());
      committed_ += keep.size();
      if (!keep.empty())
        lost_ = StoreError(path_, std::to_string(stats_.lostAudits) +
                                      " audit records and alarm transitions could not be written (" +
                                      status.error().message + ")");
      // The records are already counted in committed_ above; emptying the batch keeps the common
      // line below from counting them twice.
      batch.clear();
    } else {
      failures = busyFailures = 0;
      stalled_ = false;
      error_ = Status::Ok();  // the disk works again; what was lost stays said in lost_
      ++stats_.batches;
    }
    committed_ += batch.size();
    waiting = !queue_.empty();
    oldestSince = Clock::now();
    progress_.notify_all();
  }
  // Wakes threads still waiting on progress_, so they look at the final counts without waiting for
  // a timeout.
  progress_.notify_all();
}

// The insert does nothing when the name is already there, so the select finds the id in both
// cases. The cache saves both statements for a known tag; it may hold ids from the open
// transaction, which is why a rollback clears it.
Result<int64_t> HistoryStore::TagId(const std::string& name) {
  auto found = tagIds_.find(name);
  if (found != tagIds_.end()) return found->second;
  Statement insert = db_.Prepare("INSERT OR IGNORE INTO tags(name) VALUES(?1)");
  Statement select = db_.Prepare("SELECT id FROM tags WHERE name = ?1");
  if (!insert.ok() || !select.ok()) return HostError{db_.LastError()};
  insert.Bind(1, name);
  if (insert.Step() != SQLITE_DONE) return HostError{db_.LastError()};
  select.Bind(1, name);
  if (select.Step() != SQLITE_ROW) return HostError{db_.LastError()};
  return tagIds_[name] = select.Int(0);
}

// Samples mostly arrive in time order per tag: then the next key is known without a query.
Result<int64_t> HistoryStore::NextSeq(int64_t tagId, TimeMs time) {
  // Gives the seq that makes (tag, t, seq) unique while keeping arrival order. With the newest key
  // at time 1000 and seq 2, a sample at 1000 gets 3 and one at 2000 gets 0. One at 900, where seq
  // 0 and 1 are stored, gets 2 from the query below and leaves newest_ as it is.
  auto found = newest_.find(tagId);
  if (found == newest_.end()) {
    Statement last = db_.Prepare("SELECT t, seq FROM samples WHERE tag = ?1 ORDER BY t DESC, seq DESC LIMIT 1");
    if (!last.ok()) return HostError{db_.LastError()};
    last.Bind(1, tagId);
    const int rc = last.Step();
    if (rc == SQLITE_ROW) found = newest_.emplace(tagId, Newest{last.Int(0), last.Int(1)}).first;
    else if (rc != SQLITE_DONE) return HostError{db_.LastError()};
    else return (newest_[tagId] = Newest{time, 0}).seq;
  }
  Newest& newest = found->second;
  if (time > newest.time) return (newest = Newest{time, 0}).seq;
  if (time == newest.time) return ++newest.seq;
  // Older than the newest (a clock stepped back): after whatever that time already holds.
  Statement at = db_.Prepare("SELECT coalesce(max(seq) + 1, 0) FROM samples WHERE tag = ?1 AND t = ?2");
  if (!at.ok()) return HostError{db_.LastError()};
  at.Bind(1, tagId).Bind(2, int64_t(time));
  if (at.Step() != SQLITE_ROW) return HostError{db_.LastError()};
  return at.Int(0);
}

// Writes the whole batch in one transaction or nothing of it, so the caller can queue the same
// records again after a failure. It runs on the writer thread, which must not hold mutex_.
Status HistoryStore::WriteBatch(std::vector<Item>& items) {
  const auto fail = [&](const std::string& what) {
    // The code and the message are taken before the rollback, which would overwrite them.
    // WriterLoop reads lastCode_ to tell a busy store from a failing one.
    lastCode_ = sqlite3_extended_errcode(db_.Handle());
    const std::string why = what + " (" + db_.LastError() + ")";
    db_.Exec("ROLLBACK");
    tagIds_.clear();  // ids and keys of a rolled-back transaction are gone
    newest_.clear();
    return StoreError(path_, why);
  };
  // IMMEDIATE asks for the write lock now, so another program's transaction shows up here as busy
  // and not halfway through the batch.
  if (!db_.Exec("BEGIN IMMEDIATE")) return fail("cannot begin a transaction");
  Statement sample = db_.Prepare("INSERT INTO samples(tag, t, value, quality, seq) VALUES(?1, ?2, ?3, ?4, ?5)");
  Statement audit = db_.Prepare(
      "INSERT INTO audit(t, user, level, tag, old, new, success, reason, display, object) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  Statement alarm = db_.Prepare(
      "INSERT INTO alarm_events(t, point, kind, event, state, value, limit_value, user, reason, priority, area, title, "
      "first_out) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  Statement state = db_.Prepare(
      "INSERT OR REPLACE INTO alarm_state(point, kind, state, since, value, limit_value, shelved_until, shelve_reason, "
      "priority, area, title, first_out, raised_at, returned_at, acked_by, acked_at, comment, out_of_service, "
      "out_of_service_by, out_of_service_reason) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
  Statement prune = db_.Prepare("DELETE FROM samples WHERE tag = ?1 AND t < ?2");
  Statement tags = db_.Prepare("SELECT id FROM tags");
  if (!sample.ok() || !audit.ok() || !alarm.ok() || !state.ok() || !prune.ok() || !tags.ok())
    return fail("cannot prepare");
  // Counted locally and added to the stats only after the commit, so a batch that is rolled back
  // and tried again is not counted twice.
  int64_t samples = 0, audits = 0, alarms = 0, pruned = 0;
  for (Item& item : items) {
    if (const Sample* s = std::get_if<Sample>(&item)) {
      Result<int64_t> id = TagId(s->tag);
      if (!id.ok()) return fail("cannot record the tag " + s->tag);
      Result<int64_t> seq = NextSeq(id.value(), s->time);
      if (!seq.ok()) return fail("cannot order a sample of " + s->tag);
      sample.Reset();
      sample.Bind(1, id.value()).Bind(2, int64_t(s->time)).Bind(4, int64_t(s->quality)).Bind(5, seq.value());
      // SQLite has no NaN and stores it as NULL. The reader turns NULL back into NaN, so the gap
      // survives the round trip.
      if (std::isnan(s->value)) sample.BindNull(3);
      else sample.Bind(3, s->value);
      if (sample.Step() != SQLITE_DONE) return fail("cannot write a sample");
      ++samples;
    } else if (const AuditRecord* a = std::get_if<AuditRecord>(&item)) {
      audit.Reset();
      audit.Bind(1, int64_t(a->time)).Bind(2, a->user).Bind(3, int64_t(a->level)).Bind(4, a->tag);
      audit.Bind(5, a->oldValue).Bind(6, a->newValue).Bind(7, int64_t(a->success ? 1 : 0)).Bind(8, a->reason);
      audit.Bind(9, a->display);
      // A negative index means no object and is stored as NULL, which the reader gives back as -1.
      if (a->objectIndex >= 0) audit.Bind(10, int64_t(a->objectIndex));
      else audit.BindNull(10);
      if (audit.Step() != SQLITE_DONE) return fail("cannot write an audit record");
      ++audits;
    } else if (const AlarmEvent* e = std::get_if<AlarmEvent>(&item)) {
      alarm.Reset();
      alarm.Bind(1, int64_t(e->time)).Bind(2, e->point).Bind(3, std::string(AlarmKindName(e->kind)));
      alarm.Bind(4, std::string(AlarmEventName(e->event))).Bind(5, std::string(AlarmStateName(e->state)));
      if (std::isnan(e->value)) alarm.BindNull(6);
      else alarm.Bind(6, e->value);
      alarm.Bind(7, e->limit).Bind(8, e->user).Bind(9, e->reason).Bind(10, int64_t(e->priority)).Bind(11, e->area);
      alarm.Bind(12, e->title).Bind(13, int64_t(e->firstOut ? 1 : 0));
      if (alarm.Step() != SQLITE_DONE) return fail("cannot write an alarm transition");
      // The alarm's state changes in the same transaction as its transition is kept.
      ActiveAlarm a = e->after;
      // An empty point shows that the event carries no alarm record. Since, value, limit and
      // priority are then taken from the event; the other fields keep what e->after holds. The row
      // is keyed by e->point and e->kind in either case and replaces the alarm's former row.
      if (a.point.empty()) {  // a transition made by hand: what it says of itself
        a.since = a.raisedAt = e->time;
        a.value = e->value;
        a.limit = e->limit;
        a.priority = e->priority;
      }
      state.Reset();
      state.Bind(1, e->point).Bind(2, std::string(AlarmKindName(e->kind))).Bind(3, std::string(AlarmStateName(e->state)));
      state.Bind(4, int64_t(a.since));
      if (std::isnan(a.value)) state.BindNull(5);
      else state.Bind(5, a.value);
      state.Bind(6, a.limit).Bind(7, int64_t(a.shelvedUntil)).Bind(8, a.shelveReason).Bind(9, int64_t(a.priority));
      state.Bind(10, a.area).Bind(11, a.title).Bind(12, int64_t(a.firstOut ? 1 : 0)).Bind(13, int64_t(a.raisedAt));
      state.Bind(14, int64_t(a.returnedAt)).Bind(15, a.ackedBy).Bind(16, int64_t(a.ackedAt)).Bind(17, a.comment);
      state.Bind(18, int64_t(a.outOfService ? 1 : 0)).Bind(19, a.outOfServiceBy).Bind(20, a.outOfServiceReason);
      if (state.Step() != SQLITE_DONE) return fail("cannot write an alarm's state");
      ++alarms;
    } else if (const PruneRequest* p = std::get_if<PruneRequest>(&item)) {
      // By tag, so the (tag, time) index serves the delete.
      std::vector<int64_t> ids;
      // The ids are collected first, so the query over tags has ended before the deletes begin.
      tags.Reset();
      while (tags.Step() == SQLITE_ROW) ids.push_back(tags.Int(0));
      // Samples strictly older than the limit go, and one exactly on it stays. With now at
      // 1,000,000 and a retention of 600,000, rows with t below 400,000 are deleted. Audit
      // records, alarm events and tag names are not pruned.
      const int64_t before = p->now - options_.retentionMs;
      for (int64_t id : ids) {
        prune.Reset();
        prune.Bind(1, id).Bind(2, before);
        if (prune.Step() != SQLITE_DONE) return fail("cannot prune old samples");
        pruned += sqlite3_changes(db_.Handle());
      }
    }
  }
  if (!db_.Exec("COMMIT")) return fail("cannot commit");
  // The lock is taken only now, after the commit, so that producers are not held up by the disk.
  std::lock_guard lock(mutex_);
  stats_.committedSamples += samples;
  stats_.committedAudits += audits;
  stats_.committedAlarmEvents += alarms;
  stats_.prunedSamples += pruned;
  return Status::Ok();
}

// --- the reader ------------------------------------------------------------------------------

Result<std::unique_ptr<HistoryReader>> HistoryReader::Open(const std::string& path) {
  if (Status s = CheckStoreFile(path, false); !s) return s.error();
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // SQLite opens an empty file as an empty database, so without this test the complaint would be
  // about another application's id.
  if (!ec && size == 0) return StoreError(path, "not a history store (the file is empty)");
  auto reader = std::make_unique<HistoryReader>();
  reader->path_ = path;
  if (Status s = reader->db_.Open(path, true, false); !s)
    return StoreError(path, "cannot open the history store (" + s.error().message + ")");
  Result<int> version = CheckStore(reader->db_, path, false);
  if (!version.ok()) {
    // On a read-only mount the write-ahead log's index cannot be made: such a file is read as
    // it is, nothing can change it underneath.
    const int code = sqlite3_extended_errcode(reader->db_.Handle()) & 0xFF;
    if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY && code != SQLITE_IOERR) return version.error();
    if (Status s = reader->db_.Open(path, true, false, true); !s)
      return StoreError(path, "cannot open the history store (" + s.error().message + ")");
    version = CheckStore(reader->db_, path, false);
    if (!version.ok()) return version.error();
  }
  reader->version_ = version.value();  // an older store is read as it is; only a writer upgrades it
  // Every page read is checked as it is read; a small store is checked whole first.
  reader->db_.Exec("PRAGMA cell_size_check = ON");
  if (!ec && size <= kWholeCheckBytes)
    if (Result<int> checked = CheckStore(reader->db_, path, true); !checked.ok()) return checked.error();
  // A day of one point spans more pages than the default cache; mapped pages skip a copy per read.
  reader->db_.Exec("PRAGMA cache_size = -65536");
  reader->db_.Exec("PRAGMA mmap_size = 268435456");
  return reader;
}

Result<std::vector<ActiveAlarm>> HistoryReader::AlarmStates() const {
  std::vector<ActiveAlarm> out;
  if (version_ < 3) {
    // Before the state was kept, each alarm's last transition says where it was left.
    Result<std::vector<AlarmEvent>> events = AlarmEvents(std::numeric_limits<int64_t>::min(),
                                                         std::numeric_limits<int64_t>::max());
    if (!events.ok()) return events.error();
    std::map<std::pair<std::string, int>, ActiveAlarm> last;
    for (const AlarmEvent& e : events.value()) {
      // Events come ordered by time and id, so later ones overwrite earlier ones and each entry
      // ends with its alarm's last state.
      ActiveAlarm& a = last[{e.point, int(e.kind)}];
      a.point = e.point;
      a.kind = e.kind;
      a.state = e.state;
      // Since moves only when the alarm itself changes; an acknowledgement or a shelving leaves
      // it. Raised at 100, acknowledged at 150 and returned at 200, an alarm ends with since 200,
      // raisedAt 100, ackedAt 150 and returnedAt 200. The test for 0 covers a history that begins
      // with another kind of event.
      if (e.event == AlarmEventKind::Raise || e.event == AlarmEventKind::Return || a.since == 0) {
        a.since = e.time;
        a.value = e.value;
        a.limit = e.limit;
      }
      // A new raise begins a new cycle, so the return and the acknowledgement of the previous one
      // are cleared.
      if (e.event == AlarmEventKind::Raise) a.raisedAt = e.time, a.returnedAt = 0, a.ackedBy.clear(), a.ackedAt = 0;
      if (e.event == AlarmEventKind::Return) a.returnedAt = e.time;
      if (e.event == AlarmEventKind::Acknowledge) a.ackedBy = e.user, a.ackedAt = e.time;
      if (e.event == AlarmEventKind::Shelve) a.shelveReason = e.reason;
      if (e.event == AlarmEventKind::Unshelve) a.shelveReason.clear();
    }
    for (auto& [key, a] : last) out.push_back(a);
    return out;
  }
  Statement s = db_.Prepare(
      "SELECT point, kind, state, since, value, limit_value, shelved_until, shelve_reason, priority, area, title, "
      "first_out, raised_at, returned_at, acked_by, acked_at, comment, out_of_service, out_of_service_by, "
      "out_of_service_reason FROM alarm_state ORDER BY point, kind");
  if (!s.ok()) return StoreError(path_, "cannot query the alarm states (" + db_.LastError() + ")");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ActiveAlarm a;
    a.point = s.Text(0);
    a.kind = FromName(s.Text(1), kKinds, AlarmKindName);
    a.state = FromName(s.Text(2), kStates, AlarmStateName);
    a.since = s.Int(3);
    a.value = s.IsNull(4) ? std::nan("") : s.Real(4);
    if (!s.IsNull(5)) a.limit = s.Real(5);
    a.shelvedUntil = s.Int(6);
    a.shelveReason = s.Text(7);
    a.priority = int(s.Int(8));
    a.area = s.Text(9);
    a.title = s.Text(10);
    a.firstOut = s.Int(11) != 0;
    a.raisedAt = s.Int(12);
    a.returnedAt = s.Int(13);
    a.ackedBy = s.Text(14);
    a.ackedAt = s.Int(15);
    a.comment = s.Text(16);
    a.outOfService = s.Int(17) != 0;
    a.outOfServiceBy = s.Text(18);
    a.outOfServiceReason = s.Text(19);
    out.push_back(std::move(a));
  }
  // A loop that ended in an error would otherwise pass for a complete but shorter list; the rows
  // read so far are thrown away.
  if (rc != SQLITE_DONE) return StoreError(path_, "cannot read the alarm states (" + db_.LastError() + ")");
  return out;
}

Result<TimeMs> HistoryReader::LatestTime() const {
  // Stays at the smallest int64 when the store holds no records, so a caller can recognise an
  // empty history by that value.
  TimeMs latest = std::numeric_limits<int64_t>::min();
  const auto take = [&](Statement s, const char* what) -> Status {
    if (!s.ok()) return StoreError(path_, std::string("cannot query ") + what + " (" + db_.LastError() + ")");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      if (!s.IsNull(0)) latest = std::max<TimeMs>(latest, s.Int(0));
    if (rc != SQLITE_DONE) return StoreError(path_, std::string("cannot read ") + what + " (" + db_.LastError() + ")");
    return Status::Ok();
  };
  if (Status s = take(db_.Prepare("SELECT max(t) FROM alarm_events"), "alarms"); !s) return s.error();
  if (Status s = take(db_.Prepare("SELECT max(t) FROM audit"), "the audit"); !s) return s.error();
  // Per tag, so each is one step to the end of its part of the key.
  if (Status s = take(db_.Prepare("SELECT (SELECT max(t) FROM samples WHERE tag = g.id) FROM tags g"), "samples"); !s)
    return s.error();
  return latest;
}

Result<std::vector<Sample>> HistoryReader::Samples(const std::string& tag, TimeMs since, TimeMs until) const {
  // The range includes since and excludes until, so adjoining ranges share no sample. An unknown
  // tag gives an empty list, not an error. Version 1 has no seq column, and there rowid gives the
  // order of equal times.
  Statement s = db_.Prepare(
      version_ >= 2 ? "SELECT t, value, quality FROM samples WHERE tag = (SELECT id FROM tags WHERE name = ?1) "
                      "AND t >= ?2 AND t < ?3 ORDER BY t, seq"
                    : "SELECT s.t, s.value, s.quality FROM samples s JOIN tags g ON g.id = s.tag "
                      "WHERE g.name = ?1 AND s.t >= ?2 AND s.t < ?3 ORDER BY s.t, s.rowid");
  if (!s.ok()) return StoreError(path_, "cannot query samples (" + db_.LastError() + ")");
  s.Bind(1, tag).Bind(2, int64_t(since)).Bind(3, int64_t(until));
  std::vector<Sample> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    // A stored quality outside 0 to 2 is read as Bad, so a damaged or foreign number does not
    // become an invalid enumerator.
    const int64_t q = s.Int(2);
    out.push_back(Sample{tag, s.Int(0), s.IsNull(1) ? std::nan("") : s.Real(1),
                         q >= 0 && q <= 2 ? Quality(q) : Quality::Bad});
  }
  if (rc != SQLITE_DONE) return StoreError(path_, "cannot read samples (" + db_.LastError() + ")");
  return out;
}

Result<std::optional<Sample>> HistoryReader::LastBefore(const std::string& tag, TimeMs time) const {
  // Strictly before the time, so it complements Samples from the same moment: together they give
  // the value a range starts with and nothing twice. With samples at 100 (seq 0 and 1) and 200,
  // asking for 200 returns the one at 100 with seq 1.
  Statement s = db_.Prepare(
      version_ >= 2 ? "SELECT t, value, quality FROM samples WHERE tag = (SELECT id FROM tags WHERE name = ?1) "
                      "AND t < ?2 ORDER BY t DESC, seq DESC LIMIT 1"
                    : "SELECT s.t, s.value, s.quality FROM samples s JOIN tags g ON g.id = s.tag "
                      "WHERE g.name = ?1 AND s.t < ?2 ORDER BY s.t DESC, s.rowid DESC LIMIT 1");
  if (!s.ok()) return StoreError(path_, "cannot query samples (" + db_.LastError() + ")");
  s.Bind(1, tag).Bind(2, int64_t(time));
  const int rc = s.Step();
  // No earlier sample, or no such tag, is a normal answer: an empty optional and not an error.
  if (rc == SQLITE_DONE) return std::optional<Sample>();
  if (rc != SQLITE_ROW) return StoreError(path_, "cannot read samples (" + db_.LastError() + ")");
  const int64_t q = s.Int(2);
  return std::optional<Sample>(Sample{tag, s.Int(0), s.IsNull(1) ? std::nan("") : s.Real(1),
                                      q >= 0 && q <= 2 ? Quality(q) : Quality::Bad});
}

Result<std::vector<AuditRecord>> HistoryReader::Audits(TimeMs since, TimeMs until) const {
  // Ties in time are ordered by id, which is the order in which the writer inserted them.
  Statement s = db_.Prepare(
      "SELECT t, user, level, tag, old, new, success, reason, display, object FROM audit "
      "WHERE t >= ?1 AND t < ?2 ORDER BY t, id");
  if (!s.ok()) return StoreError(path_, "cannot query the audit (" + db_.LastError() + ")");
  s.Bind(1, int64_t(since)).Bind(2, int64_t(until));
  std::vector<AuditRecord> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    AuditRecord a;
    a.time = s.Int(0);
    a.user = s.Text(1);
    a.level = int(s.Int(2));
    a.tag = s.Text(3);
    // A NULL old value leaves oldValue as the record starts out, while a NULL new value becomes
    // NaN.
    if (!s.IsNull(4)) a.oldValue = s.Real(4);
    a.newValue = s.IsNull(5) ? std::nan("") : s.Real(5);
    a.success = s.Int(6) != 0;
    a.reason = s.Text(7);
    a.display = s.Text(8);
    a.objectIndex = s.IsNull(9) ? -1 : int(s.Int(9));
    out.push_back(std::move(a));
  }
  if (rc != SQLITE_DONE) return StoreError(path_, "cannot read the audit (" + db_.LastError() + ")");
  return out;
}

Result<std::vector<AlarmEvent>> HistoryReader::AlarmEvents(TimeMs since, TimeMs until) const {
  // Versions before 3 lack the last four columns, so the query supplies constants in their places:
  // priority 3, empty area and title, and no first-out. They match the defaults of the upgrade
  // script, and the column numbers below hold for both forms.
  Statement s = db_.Prepare(
      version_ >= 3 ? "SELECT t, point, kind, event, state, value, limit_value, user, reason, priority, area, title, "
                      "first_out FROM alarm_events WHERE t >= ?1 AND t < ?2 ORDER BY t, id"
                    : "SELECT t, point, kind, event, state, value, limit_value, user, reason, 3, '', '', 0 "
                      "FROM alarm_events WHERE t >= ?1 AND t < ?2 ORDER BY t, id");
  if (!s.ok()) return StoreError(path_, "cannot query alarms (" + db_.LastError() + ")");
  s.Bind(1, int64_t(since)).Bind(2, int64_t(until));
  std::vector<AlarmEvent> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    AlarmEvent e;
    e.time = s.Int(0);
    e.point = s.Text(1);
    e.kind = FromName(s.Text(2), kKinds, AlarmKindName);
    e.event = FromName(s.Text(3), kEvents, AlarmEventName);
    e.state = FromName(s.Text(4), kStates, AlarmStateName);
    e.value = s.IsNull(5) ? std::nan("") : s.Real(5);
    if (!s.IsNull(6)) e.limit = s.Real(6);
    e.user = s.Text(7);
    e.reason = s.Text(8);
    e.priority = int(s.Int(9));
    e.area = s.Text(10);
    e.title = s.Text(11);
    e.firstOut = s.Int(12) != 0;
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) return StoreError(path_, "cannot read alarms (" + db_.LastError() + ")");
  return out;
}

Result<std::vector<std::string>> HistoryReader::Tags() const {
  // Lists each name ever stored, including tags whose samples have all been pruned, since pruning
  // leaves the tags table alone.
  Statement s = db_.Prepare("SELECT name FROM tags ORDER BY name");
  if (!s.ok()) return StoreError(path_, "cannot query tags (" + db_.LastError() + ")");
  std::vector<std::string> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out.push_back(s.Text(0));
  if (rc != SQLITE_DONE) return StoreError(path_, "cannot read tags (" + db_.LastError() + ")");
  return out;
}

}  // namespace orv::store
