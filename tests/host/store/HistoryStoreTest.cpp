/*
 * Checks the history store from outside: most tests write through a HistoryStore, then read the
 * same file back through a HistoryReader or the command functions and compare the rows. Writes are
 * batched, so a test calls Flush or Close, or lets the store go out of scope, before it looks at
 * the file. Other tests build or damage a file by hand and check that opening it gives a clear
 * error and leaves its bytes alone. The last groups put the writer under stress with a kill
 * signal, concurrent writers, a size cap, a full disk and a read-only mount. Sample times are
 * mostly offsets from one fixed instant, so expected text can be written out literally.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <thread>

#include "host/store/HistoryStore.h"
#include "host/store/StoreCommand.h"
#include "tests/host/store/StoreTestSupport.h"

namespace orv::store {
namespace {

using test::ReadBytes;
using test::StoreTest;
using test::WriteBytes;

// The ISO times in the queries and expected outputs are this instant plus whole seconds, so it
// cannot change without them.
constexpr TimeMs kT0 = 1714564800000;  // 2024-05-01T12:00:00Z

// A failed open is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then gets null and has to check it before use.
std::unique_ptr<HistoryStore> OpenStore(const std::string& path, HistoryOptions options = {}) {
  Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path, options);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
  return store.ok() ? std::move(store.value()) : nullptr;
}

// What one command run produced: its exit code and the text it wrote to each of the two streams.
struct Output {
  int code;
  std::string out, err;
};

// Runs the history command in this process with string streams in place of the terminal, so that
// exit code, rows and error text can be compared directly.
Output History(const std::string& store, const std::string& tag, const std::string& since, const std::string& until,
               const std::string& format = "csv") {
  HistoryCommandOptions o{store, tag, since, until, format};
  std::ostringstream out, err;
  const int code = RunHistoryCommand(o, out, err);
  return {code, out.str(), err.str()};
}

// --- samples ---------------------------------------------------------------------------------

TEST_F(StoreTest, SamplesOfASessionComeBackThroughHistory) {
  // The inner scope ends the writer's life before the queries start, so they see only what reached
  // the file.
  const std::string path = Path("h.sqlite");
  {
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
    // A simulated session: a ramp on one tag, a sine-ish on another, one bad reading.
    for (int i = 0; i < 20; ++i) {
      // Values rise by 0.5 a second, so the expected rows follow from the time: at 12:00:05 the
      // value is 10.0 + 5 * 0.5 = 12.5.
      store->Record(Sample{"FIC101_MES.PV", kT0 + i * 1000, 10.0 + i * 0.5, Quality::Good});
      store->Record(Sample{"TIC7.PV", kT0 + i * 1000, 100.0 - i, Quality::Good});
    }
    store->Record(Sample{"FIC101_MES.PV", kT0 + 20'000, 20.0, Quality::Bad});
    ASSERT_TRUE(store->Close().ok());
    // Twenty readings on each of two tags and one bad reading make 41. The counters can still be
    // read after Close.
    EXPECT_EQ(store->Stats().committedSamples, 41);
  }
  // The start of the range is included and the end is not: 05 to 08 gives the rows at 05, 06 and
  // 07. Rows of the other tag at the same times must not appear.
  Output csv = History(path, "FIC101_MES.PV", "2024-05-01T12:00:05Z", "2024-05-01T12:00:08Z");
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "time,tag,value,quality\n"
            "2024-05-01T12:00:05.000Z,FIC101_MES.PV,12.5,good\n"
            "2024-05-01T12:00:06.000Z,FIC101_MES.PV,13,good\n"
            "2024-05-01T12:00:07.000Z,FIC101_MES.PV,13.5,good\n");
  // This range takes in the last good reading and the bad one. JSON keeps the decimal in a whole
  // number (20.0), where CSV drops it (13).
  Output jsonl = History(path, "FIC101_MES.PV", "2024-05-01T12:00:19Z", "2024-05-01T12:01:00Z", "jsonl");
  ASSERT_EQ(jsonl.code, 0) << jsonl.err;
  EXPECT_EQ(jsonl.out,
            "{\"time\":\"2024-05-01T12:00:19.000Z\",\"tag\":\"FIC101_MES.PV\",\"value\":19.5,\"quality\":\"good\"}\n"
            "{\"time\":\"2024-05-01T12:00:20.000Z\",\"tag\":\"FIC101_MES.PV\",\"value\":20.0,\"quality\":\"bad\"}\n");
}

TEST_F(StoreTest, HistoryOptionsAreCheckedWithClearErrors) {
  const std::string path = Path("h.sqlite");
  {
    // One stored sample makes tag 'A' known, so the rows that use it fail on their bad option and
    // not on the tag.
    auto store = OpenStore(path);
    store->Record(Sample{"A", kT0, 1.0, Quality::Good});
  }
  struct Row {
    const char* name;
    std::string tag, since, until, format, error;
  } rows[] = {
      {"unknown tag", "B", "10m", "", "csv", "no samples of the tag 'B'"},
      {"bad since", "A", "10x", "", "csv", "--since: '10x' is neither a duration"},
      {"bad until", "A", "10m", "2024-02-30", "csv", "--until:"},
      {"bad format", "A", "10m", "", "xml", "--format must be csv or jsonl"},
      {"reversed", "A", "2024-05-02T00:00:00Z", "2024-05-01T00:00:00Z", "csv", "--since is after --until"},
  };
  // Each case must exit with 1 and name the offending option or tag. Only part of the message is
  // compared, so its wording around that part may change.
  for (const Row& row : rows) {
    Output r = History(path, row.tag, row.since, row.until, row.format);
    EXPECT_EQ(r.code, 1) << row.name;
    EXPECT_NE(r.err.find(row.error), std::string::npos) << row.name << ": " << r.err;
  }
}

// A change is measured from the last kept value, not the last offered one, and must exceed the
// deadband. After 10.0 with a band of 0.5, 10.3 and 10.5 are dropped and 10.6 is kept; 10.2 is
// then dropped, being 0.4 from 10.6. A change of quality is kept even at an equal value. Going to
// or from NaN counts as a change, but NaN after NaN is a repeat.
TEST_F(StoreTest, DeadbandDropsSmallChangesButKeepsQualityChanges) {
  const std::string path = Path("h.sqlite");
  auto store = OpenStore(path);
  store->SetDeadband("P", 0.5);
  struct Row {
    double value;
    Quality quality;
    bool kept;
  } rows[] = {{10.0, Quality::Good, true},   {10.3, Quality::Good, false}, {10.5, Quality::Good, false},
              {10.6, Quality::Good, true},   {10.2, Quality::Good, false}, {10.2, Quality::Bad, true},
              {10.2, Quality::Good, true},   {9.0, Quality::Good, true},   {NAN, Quality::Good, true},
              {NAN, Quality::Good, false},   {9.0, Quality::Good, true}};
  std::vector<double> expected;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Record returns whether the sample was kept. Times differ by a millisecond, so the kept
    // samples read back in the order they were offered.
    EXPECT_EQ(store->Record(Sample{"P", kT0 + int64_t(i), rows[i].value, rows[i].quality}), rows[i].kept) << "row " << i;
    if (rows[i].kept) expected.push_back(rows[i].value);
  }
  // Another tag keeps the default deadband (0): every change, no repeat.
  EXPECT_TRUE(store->Record(Sample{"Q", kT0, 1.0, Quality::Good}));
  // With a deadband of 0 an equal value is still dropped, while a step of 0.0001 is kept.
  EXPECT_FALSE(store->Record(Sample{"Q", kT0 + 1, 1.0, Quality::Good}));
  EXPECT_TRUE(store->Record(Sample{"Q", kT0 + 2, 1.0001, Quality::Good}));
  ASSERT_TRUE(store->Close().ok());
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto samples = reader.value()->Samples("P", kT0, kT0 + 100);
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // NaN is not equal to itself, so a plain comparison would fail on a value that was stored
    // correctly.
    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(samples.value()[i].value)) << i;
    else EXPECT_EQ(samples.value()[i].value, expected[i]) << i;
  }
  // Four drops on P (10.3, 10.5, 10.2 and the second NaN) and one on Q: the counter covers all
  // tags of the store.
  EXPECT_EQ(store->Stats().droppedByDeadband, 5);
}

TEST_F(StoreTest, RetentionPrunesOnlyOldSamples) {
  const std::string path = Path("h.sqlite");
  HistoryOptions options;
  options.retentionMs = 3'600'000;
  auto store = OpenStore(path, options);
  // Ten samples ten minutes apart, so a retention of one hour cuts through the middle of the
  // series.
  for (int i = 0; i < 10; ++i) store->Record(Sample{"A", kT0 + i * 600'000, double(i), Quality::Good});
  ASSERT_TRUE(store->Flush().ok());
  // The cutoff is minute 90 less 60, which is minute 30, the exact time of sample 3. That sample
  // stays, so the limit itself is not old enough to prune. Passing the time in makes the result
  // independent of the real clock.
  store->Prune(kT0 + 9 * 600'000);  // keeps the last hour: samples 3..9
  ASSERT_TRUE(store->Flush().ok());
  EXPECT_EQ(store->Stats().prunedSamples, 3);
  ASSERT_TRUE(store->Close().ok());
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok());
  auto samples = reader.value()->Samples("A", 0, kT0 * 2);
  ASSERT_TRUE(samples.ok());
  // Three of ten are gone. The first one left has the value 3, which shows that the oldest were
  // removed and not just any three.
  ASSERT_EQ(samples->size(), 7u);
  EXPECT_EQ(samples->front().value, 3.0);
}

// The batch size and the period are both far out of reach for 100 samples, so Flush alone can have
// written them. The store stays open while the reader runs, which shows that reading does not need
// the writer to close.
TEST_F(StoreTest, FlushCommitsWhatWasQueuedAndReadersSeeItWhileTheWriterRuns) {
  const std::string path = Path("h.sqlite");
  HistoryOptions options;
  options.flushPeriodMs = 3'600'000;  // only a flush or a full batch writes
  options.batchSize = 1'000'000;
  auto store = OpenStore(path, options);
  for (int i = 0; i < 100; ++i) store->Record(Sample{"A", kT0 + i, double(i), Quality::Good});
  ASSERT_TRUE(store->Flush().ok());
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto samples = reader.value()->Samples("A", 0, kT0 * 2);
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples->size(), 100u);
}

// An error while the store is locked must be temporary: the failed batch is kept and tried again,
// and its success clears the error.
TEST_F(StoreTest, AFailedBatchIsNoLongerAnErrorOnceALaterOneCommits) {
  const std::string path = Path("h.sqlite");
  HistoryOptions options;
  options.flushPeriodMs = 10;
  auto store = OpenStore(path, options);
  store->Record(Sample{"A", kT0, 1.0, Quality::Good});
  // The first sample is committed before the lock is taken, so the failure below can only come
  // from the second one.
  ASSERT_TRUE(store->Flush().ok());
  // Another connection holds the write lock: the next batch fails once the busy wait runs out.
  Database other;
  ASSERT_TRUE(other.Open(path, false, false).ok());
  // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait until its
  // first write and block nobody yet.
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE").ok());
  store->Record(Sample{"A", kT0 + 1, 2.0, Quality::Good});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The failure happens on the store's own schedule, with no call here to return it, so the test
  // polls Error. The deadline turns a store that never reports one into a failed test instead of a
  // hang.
  while (store->Error().ok() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(store->Error().ok()) << "the locked batch failed";
  ASSERT_TRUE(other.Exec("COMMIT").ok());
  // The kept batch is retried and commits: the store is fine again.
  Status flushed = store->Flush();
  EXPECT_TRUE(flushed.ok()) << flushed.error().message;
  EXPECT_TRUE(store->Error().ok());
  // Nothing was given up during the lock, and the two rows read back below show that the retry
  // neither lost the sample nor wrote it twice.
  EXPECT_EQ(store->Stats().lostOnError, 0);
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto samples = reader.value()->Samples("A", 0, kT0 * 2);
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples->size(), 2u);
}

// --- audit -----------------------------------------------------------------------------------

TEST_F(StoreTest, AuditRecordsComeBackWithEveryField) {
  const std::string path = Path("h.sqlite");
  {
    auto store = OpenStore(path);
    // The two records differ in the fields that need care in output: an old value that is present
    // or absent, object 0 against -1, and text that CSV has to quote.
    store->Record(AuditRecord{kT0, "王工", 3, "FIC101.HH", 90.0, 95.0, true, "", "plant.orvd", 0});
    store->Record(AuditRecord{kT0 + 1000, "=cmd", 1, "FIC101.HI", std::nullopt, 80.0, false, "refused, by the source",
                              "plant.orvd", -1});
  }
  AuditCommandOptions o{path, "", "csv"};
  std::ostringstream out, err;
  ASSERT_EQ(RunAuditCommand(o, out, err), 0) << err.str();
  // A missing old value and object -1 become empty fields, while object 0 is printed as a real
  // one. The reason is quoted because it holds a comma. The apostrophe before =cmd keeps a
  // spreadsheet from running the name as a formula.
  EXPECT_EQ(out.str(),
            "time,user,level,tag,old,new,success,reason,display,object\n"
            "2024-05-01T12:00:00.000Z,王工,3,FIC101.HH,90,95,true,,plant.orvd,0\n"
            "2024-05-01T12:00:01.000Z,'=cmd,1,FIC101.HI,,80,false,\"refused, by the source\",plant.orvd,\n");
  o.format = "jsonl";
  std::ostringstream jsonl;
  ASSERT_EQ(RunAuditCommand(o, jsonl, err), 0) << err.str();
  // JSON needs no such apostrophe, so the user name comes back exactly as recorded, and the absent
  // old value and object -1 become null.
  EXPECT_NE(jsonl.str().find("{\"time\":\"2024-05-01T12:00:01.000Z\",\"user\":\"=cmd\",\"level\":1,\"tag\":\"FIC101.HI\","
                             "\"old\":null,\"new\":80.0,\"success\":false,\"reason\":\"refused, by the source\","
                             "\"display\":\"plant.orvd\",\"object\":null}"),
            std::string::npos)
      << jsonl.str();
}

// --- refused files -----------------------------------------------------------------------------

// A store file made directly with SQLite, for versions and applications this program does not write.
void MakeDatabase(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates the file if it is absent and otherwise opens it as it is, so a second
  // call on one path adds to the database made by the first.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The first two rows carry the same application id, so they get as far as the version check; the
// third sets none and is turned away as foreign. Writer and reader must give the same reason.
TEST_F(StoreTest, StoresOfOtherVersionsOrApplicationsAreRefusedAndLeftAsTheyAre) {
  struct Row {
    const char* name;
    const char* sql;
    const char* error;
  } rows[] = {
      {"newer schema", "PRAGMA application_id = 1330796104; PRAGMA user_version = 4; CREATE TABLE future(x);",
       "schema version 4, newer than this program reads (3)"},
      {"unknown schema", "PRAGMA application_id = 1330796104; PRAGMA user_version = 0; CREATE TABLE t(x);",
       "unknown schema version 0"},
      {"another application", "CREATE TABLE t(x); INSERT INTO t VALUES(1);", "a SQLite database of another application"},
  };
  for (const Row& row : rows) {
    const std::string path = Path(std::string(row.name) + ".sqlite");
    MakeDatabase(path, row.sql);
    // The bytes are taken before either open, since a refusal has to leave the file as it was,
    // without a changed header or a log file beside it.
    const std::string before = ReadBytes(path);
    Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path);
    ASSERT_FALSE(store.ok()) << row.name;
    EXPECT_NE(store.error().message.find(row.error), std::string::npos) << row.name << ": " << store.error().message;
    EXPECT_NE(store.error().message.find(path), std::string::npos) << row.name;
    Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(path);
    ASSERT_FALSE(reader.ok()) << row.name;
    EXPECT_NE(reader.error().message.find(row.error), std::string::npos) << row.name;
    EXPECT_EQ(ReadBytes(path), before) << row.name;
    EXPECT_FALSE(test::fs::exists(path + "-wal")) << row.name;
  }
}

// Raising the schema version stops the build here until that row's version number and its expected
// message are moved on too.
static_assert(kSchemaVersion == 3, "the newer-schema row above names kSchemaVersion + 1");

// A store as version 1 wrote it: samples in a rowid table, equal times ordered by rowid.
constexpr const char* kVersion1Store = R"SQL(
CREATE TABLE tags(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE samples(tag INTEGER NOT NULL REFERENCES tags(id), t INTEGER NOT NULL, value REAL,
                     quality INTEGER NOT NULL);
CREATE INDEX samples_by_tag_time ON samples(tag, t);
CREATE TABLE audit(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, user TEXT NOT NULL, level INTEGER NOT NULL,
                   tag TEXT NOT NULL, old REAL, new REAL, success INTEGER NOT NULL, reason TEXT NOT NULL,
                   display TEXT NOT NULL, object INTEGER);
CREATE INDEX audit_by_time ON audit(t);
CREATE TABLE alarm_events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL, point TEXT NOT NULL, kind TEXT NOT NULL,
                          event TEXT NOT NULL, state TEXT NOT NULL, value REAL, limit_value REAL,
                          user TEXT NOT NULL, reason TEXT NOT NULL);
CREATE INDEX alarm_events_by_time ON alarm_events(t);
INSERT INTO tags VALUES(1, 'A'), (2, 'B');
INSERT INTO samples VALUES(1, 1714564800000, 1.0, 0), (2, 1714564800000, 50.0, 0),
  (1, 1714564801000, 3.0, 0), (1, 1714564801000, 2.0, 2), (1, 1714564802000, NULL, 2);
INSERT INTO audit VALUES(1, 1714564801500, 'op', 2, 'A', 1.0, 2.0, 1, '', 'd.orvd', 0);
PRAGMA application_id = 1330796104;
PRAGMA user_version = 1;
)SQL";

// Turns samples into one comparable string of offset, value and quality, such as "1000=2/bad ".
// The NaN test comes before the cast to int, because converting NaN to an integer is undefined.
// Values are cut to whole numbers, so use it only with data that has no fractions.
std::string Values(const std::vector<Sample>& samples) {
  std::string out;
  for (const Sample& s : samples)
    out += std::to_string(s.time - kT0) + "=" + (std::isnan(s.value) ? "nan" : std::to_string(int(s.value))) + "/" +
           QualityName(s.quality) + " ";
  return out;
}

// Reads the schema version straight from the file, past the store's own checks. It gives -1 if the
// query fails, which matches no real version.
int64_t UserVersion(const std::string& path) {
  Database db;
  EXPECT_TRUE(db.Open(path, true, false).ok());
  Statement s = db.Prepare("PRAGMA user_version");
  return s.ok() && s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

TEST_F(StoreTest, AVersion1StoreIsReadAsItIsAndUpgradedInPlaceByAWriter) {
  const std::string path = Path("v1.sqlite");
  MakeDatabase(path, kVersion1Store);
  // Kept to show that opening the old store for reading does not upgrade it.
  const std::string v1Bytes = ReadBytes(path);
  // Samples in time order, and in the order of insertion where times are equal: at 1000 the 3 was
  // inserted before the 2. The NULL value reads as NaN.
  const std::string expected = "0=1/good 1000=3/good 1000=2/bad 2000=nan/bad ";
  {
    // Reading changes nothing: equal times keep the order they were written in.
    auto reader = HistoryReader::Open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    auto samples = reader.value()->Samples("A", kT0, kT0 + 10'000);
    ASSERT_TRUE(samples.ok());
    EXPECT_EQ(Values(samples.value()), expected);
    // Two samples share the time 1000, and the one written last counts as the latest, so the
    // answer is the bad 2 and not the good 3.
    auto last = reader.value()->LastBefore("A", kT0 + 1500);
    ASSERT_TRUE(last.ok() && last.value());
    EXPECT_EQ(last.value()->quality, Quality::Bad) << "the later of two equal times";
  }
  EXPECT_EQ(ReadBytes(path), v1Bytes);

  {
    HistoryOptions keepAll;
    // About 3.15e12 ms, longer than the time since 1970, so the cutoff lies before all samples
    // here. The LL matters: the product does not fit in an int.
    keepAll.retentionMs = 100LL * 365 * 86'400'000;  // the samples of 2024 are not pruned
    auto store = OpenStore(path, keepAll);
    ASSERT_TRUE(store);
    // New samples go after the old ones, also at a time the old store already holds.
    store->Record(Sample{"A", kT0 + 2000, 7.0, Quality::Good});
    // Written after the 7 but with an earlier time. It has to sort among the samples at 1000,
    // behind the two that the upgrade carried over.
    store->Record(Sample{"A", kT0 + 1000, 9.0, Quality::Good});  // a clock stepped back
    ASSERT_TRUE(store->Close().ok());
  }
  EXPECT_EQ(UserVersion(path), kSchemaVersion);
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto a = reader.value()->Samples("A", kT0, kT0 + 10'000);
  auto b = reader.value()->Samples("B", kT0, kT0 + 10'000);
  auto audits = reader.value()->Audits(kT0, kT0 + 10'000);
  ASSERT_TRUE(a.ok() && b.ok() && audits.ok());
  // The upgrade must keep the old order of equal times and leave room for new samples after them:
  // 3, 2, then the new 9 at 1000, and NaN, then the new 7 at 2000.
  EXPECT_EQ(Values(a.value()), "0=1/good 1000=3/good 1000=2/bad 1000=9/good 2000=nan/bad 2000=7/good ");
  EXPECT_EQ(Values(b.value()), "0=50/good ");
  ASSERT_EQ(audits.value().size(), 1u);
  EXPECT_EQ(audits.value()[0].user, "op");
}

TEST_F(StoreTest, AnUpgradeThatCannotFinishLeavesTheVersion1StoreAsItWas) {
  // A table in the way of the new one: the upgrade fails whole, and says so.
  const std::string path = Path("v1-broken.sqlite");
  MakeDatabase(path, kVersion1Store);
  // The second call adds the table to the version 1 store made just above.
  MakeDatabase(path, "CREATE TABLE samples_v2(x);");  // in the way of the new table
  Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path);
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().message.find("cannot upgrade the history store from schema version 1"), std::string::npos)
      << store.error().message;
  // The version number must not move ahead of the tables: a file still marked as 1 with its old
  // rows in place can be read as before, and the queries below do so.
  EXPECT_EQ(UserVersion(path), 1);
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto samples = reader.value()->Samples("A", kT0, kT0 + 10'000);
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(Values(samples.value()), "0=1/good 1000=3/good 1000=2/bad 2000=nan/bad ");
}

TEST_F(StoreTest, DamagedStoreGivesAClearErrorAndItsBytesAreUnchanged) {
  // A real store with enough samples for several pages, then damaged in different ways.
  const std::string good = Path("good.sqlite");
  {
    auto store = OpenStore(good);
    // Seven tags share 5000 samples, which spreads the data over enough pages for damage in the
    // middle to hit something.
    for (int i = 0; i < 5000; ++i) store->Record(Sample{"A" + std::to_string(i % 7), kT0 + i, double(i), Quality::Good});
  }
  const std::string bytes = ReadBytes(good);
  // The third case keeps the first and last 4096 bytes and overwrites the rest, so the file has to
  // be well over two such blocks for the damage to be large.
  ASSERT_GT(bytes.size(), 16384u);
  struct Row {
    const char* name;
    std::string content;
    const char* error;
  } rows[] = {
      {"not a database", std::string(8192, 'x'), "not a history store (the file is not a SQLite database)"},
      {"header overwritten", std::string(100, '\x7f') + bytes.substr(100), "not a history store"},
      {"pages overwritten", bytes.substr(0, 4096) + std::string(bytes.size() - 8192, '\xA5') + bytes.substr(bytes.size() - 4096),
       "damaged"},
      {"truncated", bytes.substr(0, bytes.size() / 2), "damaged"},
  };
  // Each damaged copy gets its own path, so no case can be affected by files left by the one
  // before.
  for (const Row& row : rows) {
    const std::string path = Path(std::string(row.name) + ".sqlite");
    WriteBytes(path, row.content);
    Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path);
    ASSERT_FALSE(store.ok()) << row.name;
    EXPECT_NE(store.error().message.find(row.error), std::string::npos) << row.name << ": " << store.error().message;
    // A refused store may still be wanted for repair or recovery, so the attempt to open it must
    // not write a byte.
    EXPECT_EQ(ReadBytes(path), row.content) << row.name;
    EXPECT_FALSE(test::fs::exists(path + "-wal")) << row.name;
    // The query commands say the same, and write nothing either.
    std::ostringstream out, err;
    EXPECT_EQ(RunAuditCommand(AuditCommandOptions{path, "", "csv"}, out, err), 1) << row.name;
    EXPECT_EQ(ReadBytes(path), row.content) << row.name;
  }
}

// --- a writer killed mid-stream ------------------------------------------------------------------

TEST_F(StoreTest, WriterKilledWithSigkillLosesAtMostTheLastBatchAndTheStoreOpensCleanly) {
  const std::string path = Path("crash.sqlite");
  // Given to the child as its batch size and used below to check that only whole batches were
  // committed, so both must come from this constant.
  constexpr int kBatch = 500;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's standard output becomes the pipe, which is how its committed counts reach this
    // process.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    execl(ORV_STORE_CRASH_WRITER, ORV_STORE_CRASH_WRITER, path.c_str(), std::to_string(kBatch).c_str(), nullptr);
    // Reached only if execl fails. _exit leaves at once, without running the test program's exit
    // handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  // With the write end still open here, fgets would never see the end of the stream if the child
  // died early, and the test would hang.
  close(pipeFds[1]);
  FILE* lines = fdopen(pipeFds[0], "r");
  ASSERT_TRUE(lines);
  // The writer prints the number of samples committed after every batch; kill it mid-stream.
  long committed = 0;
  char line[64];
  while (committed < 20 * kBatch && fgets(line, sizeof line, lines)) committed = std::atol(line);
  // The loop also ends when the pipe closes, so this tells 10,000 committed samples apart from a
  // child that stopped or never started.
  ASSERT_GE(committed, 20 * kBatch);
  // SIGKILL cannot be caught, so the writer gets no chance to flush or close its store.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting makes sure the process is gone, and its file locks with it, before the store is opened
  // again.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  fclose(lines);

  // Reopened for writing, as a restarted session does: integrity checked, WAL recovered.
  {
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
    // A separate tag proves that the recovered store accepts writes without adding to the "seq"
    // samples counted below.
    store->Record(Sample{"after", kT0, 1.0, Quality::Good});
    ASSERT_TRUE(store->Close().ok());
  }
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto samples = reader.value()->Samples("seq", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  ASSERT_TRUE(samples.ok());
  const long n = long(samples->size());
  // Every batch reported committed is there; whole batches only; no holes.
  EXPECT_GE(n, committed);
  // A batch is stored whole or not at all: with batches of 500, a count such as 10,250 would mean
  // that part of one got in.
  EXPECT_EQ(n % kBatch, 0) << n;
  for (long i = 0; i < n; ++i)
    if (samples.value()[size_t(i)].value != double(i)) {
      // Values were written as 0, 1, 2 and so on, so the index is the expected value. The loop
      // stops at the first mismatch, because one hole would shift all samples after it and repeat
      // the failure thousands of times.
      ADD_FAILURE() << "sample " << i << " is " << samples.value()[size_t(i)].value;
      break;
    }
}

// --- stores shared, filled, damaged or mounted read-only -------------------------------------------

namespace robust {

// Returns -1 when the store cannot be read, so that a failed read is not mistaken for a store with
// no samples.
int64_t CountSamples(const std::string& path, const std::string& tag) {
  auto reader = HistoryReader::Open(path);
  EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().message);
  if (!reader.ok()) return -1;
  auto samples = reader.value()->Samples(tag, 0, kT0 * 2);
  EXPECT_TRUE(samples.ok()) << (samples.ok() ? "" : samples.error().message);
  return samples.ok() ? int64_t(samples->size()) : -1;
}

// A small file system of our own, for a disk that fills up or is mounted read-only; needs the
// right to mount, else the test is skipped.
class Mount {
 public:
  explicit Mount(const std::string& dir, const char* size) : dir_(dir) {
    test::fs::create_directories(dir);
    const std::string cmd = "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + dir + "' 2>/dev/null";
    // Mounting usually needs root, so failure here is an expected result that callers check with
    // ok() before they go on.
    mounted_ = std::system(cmd.c_str()) == 0;
  }
  ~Mount() {
    // The lazy unmount detaches the folder even if a file on it is still open. Declare a Mount
    // before the stores on it, so that they are destroyed first.
    if (mounted_) std::system(("umount -l '" + dir_ + "' 2>/dev/null").c_str());
  }
  bool ok() const { return mounted_; }
  bool Remount(const char* how) {
    return std::system(("mount -o remount," + std::string(how) + " '" + dir_ + "' 2>/dev/null").c_str()) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace robust

// Each thread opens its own store on the same path. Small batches and a 5 ms period make the two
// commit many times in turn, so they keep meeting each other's write lock, and waiting for it must
// not cost a record.
TEST_F(StoreTest, TwoWritersOnOneStoreKeepEveryRecord) {
  const std::string path = Path("shared.sqlite");
  HistoryOptions options;
  options.batchSize = 200;
  options.flushPeriodMs = 5;
  options.retentionMs = 100LL * 365 * 86'400'000;  // the samples of 2024 stay
  constexpr int kSamples = 20'000;
  const auto writer = [&](const std::string& tag) {
    auto store = OpenStore(path, options);
    ASSERT_TRUE(store);
    for (int i = 0; i < kSamples; ++i) {
      store->Record(Sample{tag, kT0 + i, double(i), Quality::Good});
      // Once in every 1000 samples, at 0, 1000 and so on up to 19,000, which is 20 audit records
      // for each writer.
      if (i % 1000 == 0) store->Record(AuditRecord{kT0 + i, "op", 2, tag, std::nullopt, double(i), true, "", "d", 0});
    }
    Status closed = store->Close();
    EXPECT_TRUE(closed.ok()) << closed.error().message;
    EXPECT_EQ(store->Stats().lostOnError, 0);
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  EXPECT_EQ(robust::CountSamples(path, "A"), kSamples);
  EXPECT_EQ(robust::CountSamples(path, "B"), kSamples);
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok());
  auto audits = reader.value()->Audits(0, kT0 * 2);
  ASSERT_TRUE(audits.ok());
  // 2 * 20,000 / 1000 = 40 audit records from the two writers together.
  EXPECT_EQ(audits->size(), 2u * kSamples / 1000);
}

// Six openers race to create the same new file, and those that find it half made must wait instead
// of reporting a damaged or foreign store. The race depends on timing, so it is run five times on
// fresh paths.
TEST_F(StoreTest, ProgramsCreatingANewStoreAtOnceAllOpenIt) {
  for (int round = 0; round < 5; ++round) {
    const std::string path = Path("new-" + std::to_string(round) + ".sqlite");
    std::vector<std::thread> openers;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed. The results are read after all joins.
    std::vector<std::string> errors(6);
    for (int i = 0; i < 6; ++i)
      openers.emplace_back([&, i] {
        Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path);
        if (!store.ok()) {
          errors[i] = store.error().message;
          return;
        }
        store.value()->Record(Sample{"T" + std::to_string(i), kT0, 1.0, Quality::Good});
        // An opener may succeed and still fail to write, so the result of Close counts as well.
        if (Status s = store.value()->Close(); !s) errors[i] = s.error().message;
      });
    for (std::thread& t : openers) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "") << "round " << round;
    auto reader = HistoryReader::Open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    auto tags = reader.value()->Tags();
    ASSERT_TRUE(tags.ok());
    // Each opener recorded its own tag, so six tags show that all of them ended up in one database
    // and none replaced another's.
    EXPECT_EQ(tags->size(), 6u) << "round " << round;
  }
}

TEST_F(StoreTest, AStoreThatCannotGrowLosesSamplesWithAnErrorThatStays) {
  const std::string path = Path("capped.sqlite");
  HistoryOptions options;
  // 262,144 bytes for 50,000 samples leaves about five bytes each, too few for a time and a value,
  // so the cap is certain to be hit.
  options.maxBytes = 256 << 10;
  options.flushPeriodMs = 5;
  options.batchSize = 1000;
  auto store = OpenStore(path, options);
  ASSERT_TRUE(store);
  for (int i = 0; i < 50'000; ++i) store->Record(Sample{"A", kT0 + i, double(i), Quality::Good});
  Status flushed = store->Flush();
  EXPECT_FALSE(flushed.ok()) << "a full store is an error, not a success";
  EXPECT_GT(store->Stats().lostOnError, 0);
  // Close reports the loss again, although Flush has already returned it. Samples that were
  // dropped cannot be made good, unlike a batch that is still held for a retry.
  Status closed = store->Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_NE(closed.error().message.find("samples could not be written"), std::string::npos) << closed.error().message
                                                                                           << store->Stats().lostOnError;
  EXPECT_NE(closed.error().message.find("full"), std::string::npos) << closed.error().message;
}

// Samples may be dropped when the disk is full, but audit records and alarm events must be held in
// memory until they can be written.
TEST_F(StoreTest, AuditRecordsAndAlarmsWaitForAFullDiskAndAreWrittenWhenItHasRoom) {
  const std::string dir = Path("disk");
  robust::Mount disk(dir, "2m");
  if (!disk.ok()) GTEST_SKIP() << "no right to mount a file system here";
  const std::string path = dir + "/h.sqlite";
  HistoryOptions options;
  options.flushPeriodMs = 5;
  auto store = OpenStore(path, options);
  ASSERT_TRUE(store);
  store->Record(Sample{"A", kT0, 1.0, Quality::Good});
  // The store file and its tables must exist before the disk is filled, so that the failure comes
  // from writing records and not from creating the store.
  ASSERT_TRUE(store->Flush().ok());
  {
    // Ballast fills the disk to the last byte.
    std::FILE* f = std::fopen((dir + "/ballast").c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string block(4096, 'b');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
  }
  // Samples queued ahead of the audit records and alarms, so these have to survive in the middle
  // of a backlog that cannot be written.
  for (int i = 0; i < 3000; ++i) store->Record(Sample{"A", kT0 + 1 + i, double(i), Quality::Good});
  for (int i = 0; i < 20; ++i) {
    store->Record(AuditRecord{kT0 + i, "op", 2, "A", 1.0, double(i), true, "", "d", 0});
    AlarmEvent e;
    e.time = kT0 + i;
    e.point = "FIC101";
    e.kind = AlarmKind::HI;
    store->Record(e);
  }
  EXPECT_FALSE(store->Flush().ok()) << "the full disk is reported";
  EXPECT_FALSE(store->Error().ok());
  // Removing the ballast gives the space back while the store is still open, and it must recover
  // without being reopened.
  test::fs::remove(dir + "/ballast");
  // Room again: what was held is written.
  Status flushed = store->Flush();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The outcome of the flush just above is not checked; what matters is that the held records
  // arrive in the end, so the counter is polled for up to 30 seconds.
  while (store->Stats().committedAudits < 20 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(store->Stats().committedAudits, 20);
  EXPECT_EQ(store->Stats().committedAlarmEvents, 20);
  EXPECT_EQ(store->Stats().lostAudits, 0);
  (void)flushed;
  store->Close();
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto audits = reader.value()->Audits(0, kT0 * 2);
  auto alarms = reader.value()->AlarmEvents(0, kT0 * 2);
  ASSERT_TRUE(audits.ok() && alarms.ok());
  // Exactly 20 of each in the file: failed attempts while the disk was full left no duplicates
  // behind.
  EXPECT_EQ(audits->size(), 20u);
  EXPECT_EQ(alarms->size(), 20u);
}

// Opening a FIFO for reading normally blocks until someone writes to it, so the kind of file has
// to be checked before it is opened, or a wrong path would hang the program.
TEST_F(StoreTest, AFifoOrAFolderGivenAsTheStoreIsRefusedAtOnce) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir_.string()}) {
    Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(path);
    ASSERT_FALSE(reader.ok()) << path;
    EXPECT_NE(reader.error().message.find("not a regular file"), std::string::npos) << reader.error().message;
    Result<std::unique_ptr<HistoryStore>> store = HistoryStore::Open(path);
    ASSERT_FALSE(store.ok()) << path;
    EXPECT_NE(store.error().message.find("not a regular file"), std::string::npos) << store.error().message;
  }
}

// A damaged store may be refused, but it must not quietly give a shorter history, which a user
// would take for the truth.
TEST_F(StoreTest, RandomBytesInsideTheFileNeverReadAsFewerRows) {
  const std::string good = Path("good.sqlite");
  {
    auto store = OpenStore(good);
    for (int i = 0; i < 2001; ++i) store->Record(Sample{"A", kT0 + i * 1000, double(i), Quality::Good});
  }
  const std::string bytes = ReadBytes(good);
  uint32_t seed = 12345;
  // A fixed seed gives the same positions and bytes in each run, so a failing round can be
  // repeated. The unsigned arithmetic wraps by definition.
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0;
  for (int round = 0; round < 40; ++round) {
    std::string damaged = bytes;
    // The subtraction of 40 keeps the whole run of overwritten bytes inside the file, so its size
    // does not change.
    const size_t at = 4096 + next() % (damaged.size() - 4096 - 40);  // past the header page
    // The top byte is used because the low bits of such a generator repeat after very few steps.
    for (int i = 0; i < 40; ++i) damaged[at + i] = char(next() >> 24);
    const std::string path = Path("damaged-" + std::to_string(round) + ".sqlite");
    WriteBytes(path, damaged);
    // The samples run from 12:00:00 to 12:33:20, so a query for the whole day should return all
    // 2001.
    Output out = History(path, "A", "2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z");
    if (out.code != 0) {
      ++refused;
      EXPECT_NE(out.err.find("damaged"), std::string::npos) << out.err;
      continue;
    }
    // Accepted only when every row is there (the bytes fell where nothing is kept).
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 2002) << "round " << round << " at " << at;
  }
  // If no round was refused, the damage never touched anything in use and the test would have
  // shown nothing.
  EXPECT_GT(refused, 0);
}

TEST_F(StoreTest, AStoreOnAReadOnlyMountIsRead) {
  const std::string dir = Path("ro");
  robust::Mount disk(dir, "4m");
  if (!disk.ok()) GTEST_SKIP() << "no right to mount a file system here";
  const std::string path = dir + "/h.sqlite";
  {
    auto store = OpenStore(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < 100; ++i) store->Record(Sample{"A", kT0 + i, double(i), Quality::Good});
  }
  // SQLite normally wants its -wal and -shm files beside a store in WAL mode. With both gone and
  // the mount read-only they cannot be made again, so the reader has to manage without them.
  test::fs::remove(path + "-shm");
  test::fs::remove(path + "-wal");
  ASSERT_TRUE(disk.Remount("ro"));
  // Checked through the reader and then through the command, since both have to work without
  // writing to the folder.
  EXPECT_EQ(robust::CountSamples(path, "A"), 100);
  Output out = History(path, "A", "2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z");
  EXPECT_EQ(out.code, 0) << out.err;
  // One header line and 100 rows.
  EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), 101);
}

}  // namespace
}  // namespace orv::store
