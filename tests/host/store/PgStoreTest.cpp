// The shared store on a real PostgreSQL server started for this program.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cmath>
#include <thread>

#include "host/store/PgStore.h"
#include "tests/host/store/PgServer.h"
#include "tests/host/store/StoreTestSupport.h"

namespace orv::store {
namespace {

using namespace std::chrono_literals;

constexpr TimeMs kDay = 86'400'000;
constexpr TimeMs kT0 = 1'796'000'000'000;  // late 2026

// One server for the whole program: starting one takes seconds.
test::PgServer* g_server = nullptr;

class PgStoreTest : public test::StoreTest {
 protected:
  static void SetUpTestSuite() { g_server = test::SharedPgServer(&why_); }
  void SetUp() override {
    test::StoreTest::SetUp();
    if (!g_server) GTEST_SKIP() << "no PostgreSQL server here: " << why_;
    g_server->Psql("DROP TABLE IF EXISTS samples, tags, audit, alarm_events, alarm_current, orv_batches, orv_meta CASCADE;");
  }
  PgStoreOptions Options(const std::string& station = "st1") {
    PgStoreOptions o;
    o.station = station;
    o.spoolPath = Path(station + ".spool.sqlite");
    o.flushPeriodMs = 20;
    o.retryMs = 50;
    o.retentionMs = 0;  // no pruning unless a test asks
    return o;
  }
  static std::string Count(const std::string& table) {
    std::string out = g_server->Psql("SELECT count(*) FROM " + table + ";");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  static inline std::string why_;
};

AuditRecord Audit(TimeMs t, const std::string& tag, double v) {
  AuditRecord a;
  a.time = t;
  a.user = "op\tone";  // a tab must survive COPY
  a.level = 2;
  a.tag = tag;
  a.oldValue = std::nullopt;
  a.newValue = v;
  a.success = false;
  a.reason = "refused\nby the device";
  a.display = "plant.orvd";
  a.objectIndex = 3;
  return a;
}

TEST_F(PgStoreTest, WritesAndReadsBackAcrossDayPartitions) {
  auto store = PgStore::Open(g_server->Conninfo(), Options());
  ASSERT_TRUE(store.ok()) << store.error().Describe();
  for (int i = 0; i < 100; ++i)
    (*store)->Record(Sample{"FIC101.PV", kT0 + i * (kDay / 50), i == 7 ? std::nan("") : i * 1.5,
                            i == 9 ? Quality::Bad : Quality::Good});
  (*store)->Record(Audit(kT0 + 5, "FIC101.MHH", 85));
  AlarmEvent e;
  e.time = kT0 + 6;
  e.point = "FIC101";
  e.kind = AlarmKind::HH;
  e.event = AlarmEventKind::Raise;
  e.state = AlarmState::ActiveUnacked;
  e.value = 91.25;
  e.limit = 90;
  (*store)->Record(e);
  ASSERT_TRUE((*store)->Flush().ok());
  ASSERT_TRUE((*store)->Close().ok());
  // Two days of samples: two or three partitions of one day each.
  const std::string parts = Count("pg_inherits WHERE inhparent = 'samples'::regclass");
  EXPECT_TRUE(parts == "2" || parts == "3") << parts;

  auto reader = PgReader::Open(g_server->Conninfo());
  ASSERT_TRUE(reader.ok()) << reader.error().Describe();
  auto samples = (*reader)->Samples("FIC101.PV", kT0, kT0 + 2 * kDay);
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 100u);
  EXPECT_EQ((*samples)[3].value, 4.5);
  EXPECT_TRUE(std::isnan((*samples)[7].value));
  EXPECT_EQ((*samples)[9].quality, Quality::Bad);
  // until is exclusive, since inclusive
  auto one = (*reader)->Samples("FIC101.PV", kT0 + 2 * (kDay / 50), kT0 + 3 * (kDay / 50));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].value, 3.0);
  auto before = (*reader)->LastBefore("FIC101.PV", kT0 + 1);
  ASSERT_TRUE(before.ok() && before->has_value());
  EXPECT_EQ((*before)->value, 0.0);

  auto audits = (*reader)->Audits(kT0, kT0 + kDay);
  ASSERT_TRUE(audits.ok());
  ASSERT_EQ(audits->size(), 1u);
  EXPECT_EQ((*audits)[0].user, "op\tone");
  EXPECT_EQ((*audits)[0].reason, "refused\nby the device");
  EXPECT_FALSE((*audits)[0].oldValue.has_value());
  EXPECT_FALSE((*audits)[0].success);
  EXPECT_EQ((*audits)[0].objectIndex, 3);
  EXPECT_EQ(g_server->Psql("SELECT station FROM audit;"), "st1\n");

  auto alarms = (*reader)->AlarmEvents(kT0, kT0 + kDay);
  ASSERT_TRUE(alarms.ok());
  ASSERT_EQ(alarms->size(), 1u);
  EXPECT_EQ((*alarms)[0].kind, AlarmKind::HH);
  EXPECT_EQ((*alarms)[0].state, AlarmState::ActiveUnacked);
  EXPECT_EQ((*alarms)[0].limit, 90.0);
}

TEST_F(PgStoreTest, PasswordInTheConnectionStringIsRefusedAndNeverShown) {
  for (const std::string& conninfo :
       {"postgresql://orv:s3cret-pw@127.0.0.1:" + std::to_string(g_server->Port()) + "/orv",
        "host=127.0.0.1 port=" + std::to_string(g_server->Port()) + " user=orv password=s3cret-pw dbname=orv"}) {
    auto store = PgStore::Open(conninfo, Options());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message.find("s3cret-pw"), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find("PGPASSWORD"), std::string::npos) << store.error().message;
    auto reader = PgReader::Open(conninfo);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().message.find("s3cret-pw"), std::string::npos);
  }
}

TEST_F(PgStoreTest, TablesOfAnotherApplicationAreLeftAlone) {
  g_server->Psql("CREATE TABLE samples(x int); INSERT INTO samples VALUES (1);");
  auto store = PgStore::Open(g_server->Conninfo(), Options());
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().message.find("another application"), std::string::npos) << store.error().message;
  EXPECT_EQ(Count("samples"), "1");
}

TEST_F(PgStoreTest, StationsCreatingTheSchemaTogetherAllSucceed) {
  std::vector<std::thread> threads;
  std::vector<Status> results(6);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto store = PgStore::Open(g_server->Conninfo(), Options("st" + std::to_string(i)));
      if (!store.ok()) {
        results[size_t(i)] = store.error();
        return;
      }
      (*store)->Record(Sample{"T" + std::to_string(i), kT0 + i, double(i), Quality::Good});
      results[size_t(i)] = (*store)->Close();
    });
  for (auto& t : threads) t.join();
  for (const Status& s : results) EXPECT_TRUE(s.ok()) << s.error().Describe();
  EXPECT_EQ(Count("samples"), "6");
}

// The server goes away in the middle of a run: nothing is lost, nothing is written twice, and
// the order of each tag's samples holds.
TEST_F(PgStoreTest, ServerRestartedMidRunLosesNothing) {
  auto store = PgStore::Open(g_server->Conninfo(), Options());
  ASSERT_TRUE(store.ok()) << store.error().Describe();
  int n = 0;
  for (; n < 500; ++n) (*store)->Record(Sample{"P", kT0 + n, double(n), Quality::Good});
  ASSERT_TRUE((*store)->Flush().ok());
  g_server->Stop();
  for (; n < 1500; ++n) (*store)->Record(Sample{"P", kT0 + n, double(n), Quality::Good});
  (*store)->Record(Audit(kT0 + 2, "P", 1));
  (*store)->Flush();  // kept in the spool
  EXPECT_FALSE((*store)->Stats().connected);
  EXPECT_GT((*store)->Stats().spooledRecords, 0);
  EXPECT_FALSE((*store)->Error().ok());
  ASSERT_TRUE(g_server->Resume());
  for (; n < 2000; ++n) (*store)->Record(Sample{"P", kT0 + n, double(n), Quality::Good});
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && (*store)->Stats().committedSamples < 2000) {
    (*store)->Flush();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ((*store)->Stats().spooledRecords, 0);
  EXPECT_TRUE((*store)->Close().ok());
  EXPECT_EQ(Count("samples"), "2000");
  EXPECT_EQ(Count("audit"), "1");
  auto reader = PgReader::Open(g_server->Conninfo());
  ASSERT_TRUE(reader.ok());
  auto samples = (*reader)->Samples("P", kT0, kT0 + 2000);
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 2000u);
  for (size_t i = 0; i < samples->size(); ++i) ASSERT_EQ((*samples)[i].value, double(i));
}

// A station that stops while the database is away keeps its records on disk and sends them at
// its next start; past the spool's bound the oldest samples go, alarms and audit never.
TEST_F(PgStoreTest, SpoolOutlivesTheStationAndKeepsAuditWhenFull) {
  PgStoreOptions options = Options();
  options.spoolMaxSamples = 300;
  {
    auto store = PgStore::Open(g_server->Conninfo(), options);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    g_server->Stop();
    for (int n = 0; n < 1000; ++n) {
      (*store)->Record(Sample{"P", kT0 + n, double(n), Quality::Good});
      if (n % 100 == 0) (*store)->Record(Audit(kT0 + n, "P", n));
      if (n % 100 == 0) (*store)->Flush();
    }
    (*store)->Close();
    EXPECT_EQ((*store)->Stats().droppedSamples, 700);
  }
  // No database at the next start either: the spool is taken up and the station runs on.
  {
    auto offline = PgStore::Open(g_server->Conninfo(), options);
    ASSERT_TRUE(offline.ok()) << offline.error().Describe();
    EXPECT_GT((*offline)->Stats().spooledRecords, 0);
    (*offline)->Close();
  }
  ASSERT_TRUE(g_server->Resume());
  auto store = PgStore::Open(g_server->Conninfo(), options);
  ASSERT_TRUE(store.ok()) << store.error().Describe();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && (*store)->Stats().spooledRecords > 0) {
    (*store)->Flush();
    std::this_thread::sleep_for(20ms);
  }
  (*store)->Close();
  EXPECT_EQ(Count("samples"), "300");
  EXPECT_EQ(Count("audit"), "10");
  // the newest samples are the ones kept
  EXPECT_EQ(g_server->Psql("SELECT min(value), max(value) FROM samples;"), "700|999\n");
}

TEST_F(PgStoreTest, RetentionDropsWholeOldPartitions) {
  PgStoreOptions options = Options();
  {
    auto store = PgStore::Open(g_server->Conninfo(), options);
    ASSERT_TRUE(store.ok());
    const TimeMs now = NowMs();
    for (int d = 0; d < 5; ++d) (*store)->Record(Sample{"P", now - d * kDay, double(d), Quality::Good});
    (*store)->Close();
  }
  EXPECT_EQ(Count("samples"), "5");
  options.retentionMs = 2 * kDay;  // keeps today, yesterday and part of the day before
  auto store = PgStore::Open(g_server->Conninfo(), options);
  ASSERT_TRUE(store.ok());
  (*store)->Record(Sample{"P", NowMs(), 9.0, Quality::Good});
  (*store)->Flush();
  EXPECT_GE((*store)->Stats().partitionsDropped, 1);
  (*store)->Close();
  const std::string left = Count("samples");
  EXPECT_TRUE(left == "3" || left == "4") << left;
}

}  // namespace
}  // namespace orv::store
