// Alarms shared through a real PostgreSQL server: one owner per point, actions and states seen
// at the other station within a second, also across a restart of the server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <functional>
#include <thread>

#include "host/store/PgAlarmSync.h"
#include "tests/host/store/PgServer.h"

namespace orv::store {
namespace {

using namespace std::chrono_literals;

test::PgServer* g_server = nullptr;
std::string g_why;

class PgAlarmSyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_server = test::SharedPgServer(&g_why); }
  void SetUp() override {
    if (!g_server) GTEST_SKIP() << "no PostgreSQL server here: " << g_why;
    g_server->Psql("DROP TABLE IF EXISTS alarm_owner, alarm_actions, alarm_state; DROP SEQUENCE IF EXISTS alarm_state_change;");
  }
  static std::unique_ptr<PgAlarmSync> Station(const std::string& name) {
    auto sync = PgAlarmSync::Open(g_server->Conninfo(), name);
    EXPECT_TRUE(sync.ok()) << (sync.ok() ? "" : sync.error().Describe());
    return sync.ok() ? std::move(sync.value()) : nullptr;
  }
};

// Waits up to `limit` for pred(); the time it took.
std::chrono::milliseconds Within(std::chrono::milliseconds limit, const std::function<bool()>& pred) {
  const auto start = std::chrono::steady_clock::now();
  while (!pred() && std::chrono::steady_clock::now() - start < limit) std::this_thread::sleep_for(10ms);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST_F(PgAlarmSyncTest, EachPointHasOneOwnerAndALapsedLeaseIsTakenOver) {
  auto a = Station("north"), b = Station("south");
  ASSERT_TRUE(a && b);
  auto ownedA = a->Claim({"FIC101", "TIC102"}, 60'000);
  ASSERT_TRUE(ownedA.ok());
  EXPECT_EQ(*ownedA, (std::set<std::string>{"FIC101", "TIC102"}));
  auto ownedB = b->Claim({"FIC101", "TIC102", "LIC103"}, 60'000);
  ASSERT_TRUE(ownedB.ok());
  EXPECT_EQ(*ownedB, (std::set<std::string>{"LIC103"}));
  // A renews what it has; a clean stop hands it over at once.
  EXPECT_EQ(a->Claim({"FIC101", "TIC102"}, 60'000)->size(), 2u);
  ASSERT_TRUE(a->Release().ok());
  EXPECT_EQ(b->Claim({"FIC101", "TIC102", "LIC103"}, 200)->size(), 3u);
  // B stops renewing (a crash): after its lease A takes the points again.
  EXPECT_TRUE(a->Claim({"FIC101"}, 60'000)->empty());
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(*a->Claim({"FIC101"}, 60'000), (std::set<std::string>{"FIC101"}));
}

TEST_F(PgAlarmSyncTest, ActionsAndStatesReachTheOtherStationWithinASecond) {
  auto a = Station("north"), b = Station("south");
  ASSERT_TRUE(a && b);
  SharedAlarmAction ack;
  ack.time = 1'796'000'000'000;
  ack.user = "op\"1";
  ack.point = "FIC101";
  ack.kind = "HH";
  ack.action = "ack";
  ack.reason = "seen, valve checked";
  ASSERT_TRUE(b->Publish(ack).ok());
  std::vector<SharedAlarmAction> got;
  const auto took = Within(3s, [&] {
    for (auto& x : a->TakeActions()) got.push_back(x);
    return !got.empty();
  });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LT(took, 1000ms);
  EXPECT_EQ(got[0].station, "south");
  EXPECT_EQ(got[0].user, "op\"1");
  EXPECT_EQ(got[0].reason, "seen, valve checked");

  SharedAlarmState state;
  state.point = "FIC101";
  state.kind = "HH";
  state.state = "active_acked";
  state.since = ack.time;
  state.ackedBy = "op\"1";
  state.detail = R"({"value":96.5,"limit":95})";
  ASSERT_TRUE(a->Publish(state).ok());
  std::vector<SharedAlarmState> seen;
  const auto tookState = Within(3s, [&] {
    for (auto& x : b->TakeStates()) seen.push_back(x);
    return !seen.empty();
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LT(tookState, 1000ms);
  EXPECT_EQ(seen[0].station, "north");
  EXPECT_EQ(seen[0].state, "active_acked");
  EXPECT_EQ(seen[0].detail, state.detail);
  // The newest state per alarm, for a station that starts later.
  state.state = "normal";
  ASSERT_TRUE(a->Publish(state).ok());
  auto c = Station("west");
  ASSERT_TRUE(c);
  auto all = c->States();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].state, "normal");
  EXPECT_TRUE(c->TakeActions().empty());  // actions before its start are not replayed
}

TEST_F(PgAlarmSyncTest, ListenersComeBackAfterTheServerRestarts) {
  auto a = Station("north"), b = Station("south");
  ASSERT_TRUE(a && b);
  g_server->Stop();
  ASSERT_TRUE(g_server->Resume());
  SharedAlarmAction shelve;
  shelve.point = "TIC102";
  shelve.kind = "HI";
  shelve.action = "shelve";
  shelve.until = 123;
  // The publisher's connection broke with the restart: the call itself reconnects.
  ASSERT_TRUE(b->Publish(shelve).ok());
  std::vector<SharedAlarmAction> got;
  Within(5s, [&] {
    for (auto& x : a->TakeActions()) got.push_back(x);
    return !got.empty();
  });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].action, "shelve");
  EXPECT_EQ(got[0].until, 123);
}

}  // namespace
}  // namespace orv::store
