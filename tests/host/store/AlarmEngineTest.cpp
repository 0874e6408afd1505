#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "host/store/AlarmEngine.h"
#include "host/store/HistoryStore.h"
#include "host/store/StoreCommand.h"
#include "tests/host/store/StoreTestSupport.h"

namespace orv::store {
namespace {

constexpr TimeMs kT0 = 1714564800000;

// Tags as the host's tag store would hold them; the engine reads through this.
struct Plant {
  std::map<std::string, double> tags;
  std::set<std::string> bad;  // tags whose source cannot vouch for them
  TagReader Reader() {
    return [this](const std::string& name) -> std::optional<TagReading> {
      auto found = tags.find(name);
      if (found == tags.end()) return std::nullopt;
      return TagReading{found->second, bad.count(name) == 0};
    };
  }
};

// FIC101 over 0..100 with HI at 80 (its tag FIC101.HI) and HH at 90; 1 % hysteresis = 1.0.
AlarmPoint Fic101() {
  AlarmPoint p;
  p.name = "FIC101";
  p.pvTag = "FIC101_MES.PV";
  p.failTag = "FIC101_AOL.PV";
  p.limits[0] = AlarmLimit{true, "FIC101.HH", 90.0};
  p.limits[1] = AlarmLimit{true, "FIC101.HI", 80.0};
  p.limits[2] = AlarmLimit{true, "FIC101.LO", 20.0};
  p.limits[3] = AlarmLimit{false, "FIC101.LL", 10.0};
  p.rangeStart = 0.0;
  p.rangeEnd = 100.0;
  return p;
}

std::string Describe(const std::vector<AlarmEvent>& events) {
  std::string out;
  for (const AlarmEvent& e : events)
    out += std::string(AlarmKindName(e.kind)) + ":" + AlarmEventName(e.event) + ":" + AlarmStateName(e.state) + " ";
  return out;
}

TEST(AlarmEngine, CrossingHighRaisesOneAlarmAndItReturnsOnlyPastTheHysteresis) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  struct Row {
    double pv;
    const char* events;  // transitions of this step
  } rows[] = {
      {50.0, ""},
      {79.9, ""},
      {80.0, "HI:raise:active_unacked "},  // equal to the limit is in the band above
      {85.0, ""},                          // still active: raised once
      {79.5, ""},                          // below the limit, within the 1.0 hysteresis
      {79.0, ""},                          // exactly at limit - hysteresis: not yet back
      {78.9, "HI:return:returned_unacked "},
      {79.5, ""},                          // below the limit again: no new alarm
      {81.0, "HI:raise:active_unacked "},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    plant.tags["FIC101_MES.PV"] = rows[i].pv;
    EXPECT_EQ(Describe(engine.Update(kT0 + TimeMs(i) * 1000)), rows[i].events) << "pv " << rows[i].pv;
  }
}

TEST(AlarmEngine, LowLimitsFailAndDisabledLimits) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  struct Row {
    const char* name;
    double pv, fail;
    const char* events;
  } rows[] = {
      {"normal", 50, 0, ""},
      {"below LO; LL is disabled", 5, 0, "LO:raise:active_unacked "},
      {"within LO hysteresis", 20.5, 0, ""},
      {"back past LO + hysteresis", 21.0, 0, "LO:return:returned_unacked "},
      {"FAIL set", 50, 1, "FAIL:raise:active_unacked "},
      {"FAIL cleared", 50, 0, "FAIL:return:returned_unacked "},
      {"above HH raises HI and HH", 95, 0, "HH:raise:active_unacked HI:raise:active_unacked "},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    plant.tags["FIC101_MES.PV"] = rows[i].pv;
    plant.tags["FIC101_AOL.PV"] = rows[i].fail;
    EXPECT_EQ(Describe(engine.Update(kT0 + TimeMs(i) * 1000)), rows[i].events) << rows[i].name;
  }
}

TEST(AlarmEngine, TheLimitTagWinsOverTheObjectsOwnValue) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  plant.tags["FIC101_MES.PV"] = 75.0;
  EXPECT_EQ(Describe(engine.Update(kT0)), "");
  plant.tags["FIC101.HI"] = 70.0;  // an operator lowered HI through the faceplate
  EXPECT_EQ(Describe(engine.Update(kT0 + 1000)), "HI:raise:active_unacked ");
  ASSERT_FALSE(engine.Active().empty());
  EXPECT_EQ(engine.Active().front().limit, 70.0);
}

TEST(AlarmEngine, OnDelayNeedsTheLimitCrossedForTheWholeDelay) {
  Plant plant;
  AlarmSettings settings;
  settings.onDelayMs = 5000;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  struct Row {
    TimeMs at;
    double pv;
    const char* events;
  } rows[] = {
      {0, 85, ""},       {4000, 85, ""},  // not long enough
      {4500, 70, ""},                     // dropped back: the delay starts again
      {5000, 85, ""},    {9999, 85, ""},
      {10000, 85, "HI:raise:active_unacked "},
  };
  for (const Row& row : rows) {
    plant.tags["FIC101_MES.PV"] = row.pv;
    EXPECT_EQ(Describe(engine.Update(kT0 + row.at)), row.events) << "at " << row.at;
  }
}

TEST(AlarmEngine, AcknowledgingFollowsTheStatesAndNeedsTheLevel) {
  Plant plant;
  AlarmSettings settings;
  settings.ackLevel = 2;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  plant.tags["FIC101_MES.PV"] = 85.0;
  engine.Update(kT0);
  Result<AlarmEvent> low = engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"guest", 1}, kT0 + 1);
  ASSERT_FALSE(low.ok());
  EXPECT_EQ(low.error().message, "acknowledging needs level 2; guest has level 1");
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::ActiveUnacked);

  Result<AlarmEvent> ack = engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 2);
  ASSERT_TRUE(ack.ok()) << ack.error().message;
  EXPECT_EQ(ack->user, "li");
  EXPECT_EQ(ack->state, AlarmState::ActiveAcked);
  EXPECT_FALSE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 3).ok());
  plant.tags["FIC101_MES.PV"] = 50.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 4)), "HI:return:normal ");  // acknowledged: back to normal
  EXPECT_TRUE(engine.Active().empty());

  // Returned before anyone acknowledged: the acknowledgement completes it.
  plant.tags["FIC101_MES.PV"] = 85.0;
  engine.Update(kT0 + 5);
  plant.tags["FIC101_MES.PV"] = 50.0;
  engine.Update(kT0 + 6);
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::ReturnedUnacked);
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 7).ok());
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::Normal);
  EXPECT_FALSE(engine.Acknowledge("NOPE", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 8).ok());
}

TEST(AlarmEngine, ShelvedAlarmsAreNotAnnouncedUntilTheShelvingEnds) {
  Plant plant;
  AlarmSettings settings;
  settings.shelveLevel = 3;
  settings.maxShelveMs = 3'600'000;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  const AlarmUser chief{"chief", 3};
  struct Refusal {
    const char* name;
    int64_t duration;
    std::string reason;
    AlarmUser user;
    const char* error;
  } refusals[] = {
      {"level", 60'000, "maintenance", AlarmUser{"op", 2}, "shelving needs level 3"},
      {"no reason", 60'000, "  ", chief, "shelving needs a reason"},
      {"too long", 7'200'000, "maintenance", chief, "at most 60 minutes"},
      {"zero", 0, "maintenance", chief, "more than 0"},
  };
  for (const Refusal& r : refusals) {
    Result<AlarmEvent> e = engine.Shelve("FIC101", AlarmKind::HI, r.duration, r.reason, r.user, kT0);
    ASSERT_FALSE(e.ok()) << r.name;
    EXPECT_NE(e.error().message.find(r.error), std::string::npos) << r.name << ": " << e.error().message;
  }
  Result<AlarmEvent> shelved = engine.Shelve("FIC101", AlarmKind::HI, 60'000, "transmitter replaced", chief, kT0);
  ASSERT_TRUE(shelved.ok());
  EXPECT_EQ(shelved->reason, "transmitter replaced");
  EXPECT_EQ(shelved->event, AlarmEventKind::Shelve);
  plant.tags["FIC101_MES.PV"] = 85.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 1000)), "");  // crossed, but shelved
  ASSERT_EQ(engine.Active().size(), 1u);
  EXPECT_EQ(engine.Active().front().shelvedUntil, kT0 + 60'000);
  EXPECT_EQ(Describe(engine.Update(kT0 + 60'000)), "HI:unshelve:normal HI:raise:active_unacked ");

  // Unshelved by hand, the same.
  plant.tags["FIC101_MES.PV"] = 50.0;
  engine.Update(kT0 + 61'000);
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, chief, kT0 + 61'001).ok());
  ASSERT_TRUE(engine.Shelve("FIC101", AlarmKind::HI, 600'000, "x", chief, kT0 + 62'000).ok());
  plant.tags["FIC101_MES.PV"] = 85.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 63'000)), "");
  // Unshelved while its condition holds: annunciated at once.
  Result<std::vector<AlarmEvent>> unshelved = engine.Unshelve("FIC101", AlarmKind::HI, chief, kT0 + 64'000);
  ASSERT_TRUE(unshelved.ok());
  EXPECT_EQ(Describe(unshelved.value()), "HI:unshelve:normal HI:raise:active_unacked ");
  EXPECT_EQ(Describe(engine.Update(kT0 + 65'000)), "");
}

class AlarmStoreTest : public test::StoreTest {};

TEST_F(AlarmStoreTest, TransitionsAreStoredWithTheUserAndExportedAsCsv) {
  const std::string path = Path("h.sqlite");
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  {
    auto store = HistoryStore::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().message;
    engine.SetSink([&](const AlarmEvent& e) { store.value()->Record(e); });
    plant.tags["FIC101_MES.PV"] = 85.0;
    engine.Update(kT0);
    ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"张三", 1}, kT0 + 2000).ok());
    plant.tags["FIC101_MES.PV"] = 10.0;
    engine.Update(kT0 + 5000);
    ASSERT_TRUE(store.value()->Close().ok());
  }
  EXPECT_EQ(ActiveAlarmsCsv(engine.Active()),
            "point,kind,state,since,value,limit,shelved_until,shelve_reason,priority,area,title,first_out,raised_at,"
            "returned_at,acked_by,acked_at,comment,out_of_service,out_of_service_reason\n"
            "FIC101,LO,active_unacked,2024-05-01T12:00:05.000Z,10,20,,,2,,,true,2024-05-01T12:00:05.000Z,,,,,false,\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunAlarmsCommand(AlarmsCommandOptions{path, false, ""}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "time,point,kind,event,state,value,limit,user,reason,priority,area,title,first_out\n"
            "2024-05-01T12:00:00.000Z,FIC101,HI,raise,active_unacked,85,80,,,2,,,true\n"
            "2024-05-01T12:00:02.000Z,FIC101,HI,ack,active_acked,85,80,张三,,2,,,false\n"
            "2024-05-01T12:00:05.000Z,FIC101,HI,return,normal,10,80,,,2,,,false\n"
            "2024-05-01T12:00:05.000Z,FIC101,LO,raise,active_unacked,10,20,,,2,,,true\n");
  std::ostringstream active;
  ASSERT_EQ(RunAlarmsCommand(AlarmsCommandOptions{path, true, ""}, active, err), 0) << err.str();
  EXPECT_EQ(active.str(),
            "point,kind,state,since,value,limit,shelved_until,shelve_reason,priority,area,title,first_out,raised_at,"
            "returned_at,acked_by,acked_at,comment,out_of_service,out_of_service_reason\n"
            "FIC101,LO,active_unacked,2024-05-01T12:00:05.000Z,10,20,,,2,,,true,2024-05-01T12:00:05.000Z,,,,,false,\n");
}

}  // namespace
}  // namespace orv::store
