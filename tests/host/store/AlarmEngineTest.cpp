/*
 * Drives an AlarmEngine with tag values held in memory and times chosen by hand, and checks which
 * transitions come out. A test gives the engine its points, sets tags in a Plant, calls Update
 * with an offset from kT0 and compares the returned events as text through Describe. Time passes
 * only through those arguments, so delays and shelving run without real waiting. An engine keeps
 * its alarm states between calls, which makes the order of the steps in a test part of what is
 * tested. The last tests send the events through a sink into a HistoryStore and read them back, as
 * CSV or as the start state of a second engine.
 */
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

// 2024-05-01T12:00:00Z in milliseconds since the epoch. The CSV tests below spell it out: an event
// at kT0 + 5000 is printed as 12:00:05.000Z, so changing this value means changing those texts.
constexpr TimeMs kT0 = 1714564800000;

// Tags as the host's tag store would hold them; the engine reads through this.
struct Plant {
  std::map<std::string, double> tags;
  std::set<std::string> bad;  // tags whose source cannot vouch for them
  // The function captures this, so the Plant has to outlive the engine that reads through it; the
  // tests declare it first. It looks the tag up at each call, so a value changed between two
  // Updates is seen by the second. An absent tag gives nullopt, while a bad one still gives its
  // value, marked as not good.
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
  // The four slots run HH, HI, LO, LL, and tests reach HI as limits[1]. LL is switched off: a PV
  // of 5 raises LO alone, and an attempt to shelve LL is refused.
  p.limits[3] = AlarmLimit{false, "FIC101.LL", 10.0};
  p.rangeStart = 0.0;
  p.rangeEnd = 100.0;
  return p;
}

// Writes each event as kind:event:state with a space after it, such as "HI:raise:active_unacked ".
// The trailing space belongs to the expected texts, the order of the events counts, and no events
// give an empty string.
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
  // The rows are one history on one engine, a second apart, so they cannot be reordered. HI
  // returns only below 80 - 1.0 = 79.0, which is why 79.0 is silent and 78.9 is not. The raise at
  // 81.0 starts from returned_unacked: an alarm nobody acknowledged can be raised again.
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Only the PV is set. With the fail tag missing no FAIL arises, and with the limit tags
    // missing the numbers given in Fic101 apply.
    plant.tags["FIC101_MES.PV"] = rows[i].pv;
    EXPECT_EQ(Describe(engine.Update(kT0 + TimeMs(i) * 1000)), rows[i].events) << "pv " << rows[i].pv;
  }
}

TEST(AlarmEngine, LowLimitsFailAndDisabledLimits) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  // The rows run on one engine, each starting from the states the previous one left. LO returns at
  // 20 + 1.0 = 21.0 exactly, while HI is still active at exactly 79.0: a value equal to the
  // threshold counts as lying above it on both sides. In the last row one Update raises two
  // alarms, HH reported before HI.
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
  // The PV stays at 75, so only the limit moves: 75 is below the 80 of the point but above the 70
  // of the tag. The active alarm then reports 70, the limit it was judged by.
  plant.tags["FIC101.HI"] = 70.0;  // an operator lowered HI through the faceplate
  EXPECT_EQ(Describe(engine.Update(kT0 + 1000)), "HI:raise:active_unacked ");
  // Stops the test here when nothing is active, since front() on an empty vector is undefined.
  ASSERT_FALSE(engine.Active().empty());
  EXPECT_EQ(engine.Active().front().limit, 70.0);
}

TEST(AlarmEngine, OnDelayNeedsTheLimitCrossedForTheWholeDelay) {
  Plant plant;
  AlarmSettings settings;
  settings.onDelayMs = 5000;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  // The crossing at 0 has lasted 4000 ms when the value drops at 4500, and that time is forgotten.
  // Counted from the new crossing at 5000, 9999 is 4999 ms and still silent, and 10000 is exactly
  // 5000 ms and raises. An engine that kept the first start would raise at 5000 already.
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
  // Set above the default, under which other tests acknowledge with a level 1 user.
  settings.ackLevel = 2;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  plant.tags["FIC101_MES.PV"] = 85.0;
  engine.Update(kT0);
  Result<AlarmEvent> low = engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"guest", 1}, kT0 + 1);
  ASSERT_FALSE(low.ok());
  EXPECT_EQ(low.error().message, "acknowledging needs level 2; guest has level 1");
  // A refused acknowledgement must leave the state as it was, not only report an error.
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::ActiveUnacked);

  Result<AlarmEvent> ack = engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 2);
  ASSERT_TRUE(ack.ok()) << ack.error().message;
  EXPECT_EQ(ack->user, "li");
  EXPECT_EQ(ack->state, AlarmState::ActiveAcked);
  // Acknowledging twice is an error, even by the same user with enough level.
  EXPECT_FALSE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 3).ok());
  plant.tags["FIC101_MES.PV"] = 50.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 4)), "HI:return:normal ");  // acknowledged: back to normal
  EXPECT_TRUE(engine.Active().empty());

  // Returned before anyone acknowledged: the acknowledgement completes it.
  plant.tags["FIC101_MES.PV"] = 85.0;
  // The alarm ended normal above, so this raises it afresh and unacknowledged. The earlier
  // acknowledgement does not carry over to the new occurrence.
  engine.Update(kT0 + 5);
  plant.tags["FIC101_MES.PV"] = 50.0;
  engine.Update(kT0 + 6);
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::ReturnedUnacked);
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 7).ok());
  // Here the acknowledgement itself completes the alarm, with no Update in between.
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::Normal);
  EXPECT_FALSE(engine.Acknowledge("NOPE", AlarmKind::HI, AlarmUser{"li", 2}, kT0 + 8).ok());
}

TEST(AlarmEngine, ShelvedAlarmsAreNotAnnouncedUntilTheShelvingEnds) {
  Plant plant;
  AlarmSettings settings;
  settings.shelveLevel = 3;
  // 3'600'000 ms are the 60 minutes named in the refusal text below; the 7'200'000 of the table
  // are twice that.
  settings.maxShelveMs = 3'600'000;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  const AlarmUser chief{"chief", 3};
  // Each row breaks one rule and keeps the others, so the message shows which check refused it. A
  // reason made of blanks counts as none. Only a part of the message is compared.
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
  // A shelved alarm stays in the active list although its raise was not announced, so that it can
  // be seen until when it is shelved.
  ASSERT_EQ(engine.Active().size(), 1u);
  EXPECT_EQ(engine.Active().front().shelvedUntil, kT0 + 60'000);
  // The shelve ends in the Update at exactly its end time, not one after it. The PV of 85 has been
  // over the limit since kT0 + 1000, but its raise is reported only now, behind the unshelve
  // event.
  EXPECT_EQ(Describe(engine.Update(kT0 + 60'000)), "HI:unshelve:normal HI:raise:active_unacked ");

  // Unshelved by hand, the same.
  plant.tags["FIC101_MES.PV"] = 50.0;
  // HI returns here unacknowledged, and the acknowledgement that follows brings it to normal, so
  // the second shelve starts from a normal alarm again.
  engine.Update(kT0 + 61'000);
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, chief, kT0 + 61'001).ok());
  // This would last until kT0 + 662'000, so the end at kT0 + 64'000 is the work of Unshelve and
  // not of the clock.
  ASSERT_TRUE(engine.Shelve("FIC101", AlarmKind::HI, 600'000, "x", chief, kT0 + 62'000).ok());
  plant.tags["FIC101_MES.PV"] = 85.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 63'000)), "");
  // Unshelved while its condition holds: annunciated at once.
  Result<std::vector<AlarmEvent>> unshelved = engine.Unshelve("FIC101", AlarmKind::HI, chief, kT0 + 64'000);
  ASSERT_TRUE(unshelved.ok());
  EXPECT_EQ(Describe(unshelved.value()), "HI:unshelve:normal HI:raise:active_unacked ");
  // Unshelve has already handed out the raise, so the next Update must not report it a second
  // time.
  EXPECT_EQ(Describe(engine.Update(kT0 + 65'000)), "");
}

TEST(AlarmEngine, AValueThatIsNotGoodRaisesNoLimitAlarmAndABadPvIsItsOwnAlarm) {
  Plant plant;
  AlarmSettings settings;
  settings.badQualityDelayMs = 2000;
  // Priorities are indexed by the alarm kind; the 3 set here has to come back in the raised event.
  settings.priority[size_t(AlarmKind::Bad)] = 3;
  AlarmEngine engine(settings, plant.Reader());
  engine.SetPoints({Fic101()});
  // A device tag before its first poll: a start value the source does not vouch for.
  plant.tags["FIC101_MES.PV"] = 0.0;
  plant.tags["FIC101_AOL.PV"] = 1.0;
  // Were these values good, 0.0 would raise LO below 20 and 1.0 would raise FAIL. Both tags are
  // bad, yet only the PV has an alarm for it, so a single BAD is expected.
  plant.bad = {"FIC101_MES.PV", "FIC101_AOL.PV"};
  EXPECT_EQ(Describe(engine.Update(kT0)), "") << "no LO, no FAIL from values nobody vouches for";
  EXPECT_EQ(Describe(engine.Update(kT0 + 1000)), "");
  // Bad since kT0, so exactly the 2000 ms of the delay have passed; at 1000 ms it was still
  // silent.
  std::vector<AlarmEvent> bad = engine.Update(kT0 + 2000);
  ASSERT_EQ(Describe(bad), "BAD:raise:active_unacked ") << "not good for the whole delay";
  EXPECT_EQ(bad[0].priority, 3);
  // The first good answers: the limit alarm is judged on them, BAD returns.
  plant.bad.clear();
  plant.tags["FIC101_MES.PV"] = 5.0;
  plant.tags["FIC101_AOL.PV"] = 0.0;
  // One Update both ends BAD and judges the new value: 5 is below 20, so LO is raised, and the
  // return is reported before it.
  EXPECT_EQ(Describe(engine.Update(kT0 + 3000)), "BAD:return:returned_unacked LO:raise:active_unacked ");
  // Bad again while LO is active: LO keeps its state, nothing returns or raises until the value is good.
  plant.bad = {"FIC101_MES.PV"};
  plant.tags["FIC101_MES.PV"] = 50.0;
  // A good 50 would return LO, being above 21. Because the PV is bad, LO is frozen instead. BAD is
  // silent too, as its 2000 ms start over at this Update.
  EXPECT_EQ(Describe(engine.Update(kT0 + 4000)), "");
  EXPECT_EQ(engine.State("FIC101", AlarmKind::LO), AlarmState::ActiveUnacked);
}

TEST(AlarmEngine, FailFollowsTheFaceplatesRuleAndSuppressesTheLimitAlarms) {
  // FAIL shows from 1 up to but not including 2, so 1.999 counts while 0.999 and 2 do not. The
  // loop checks FailShown alone and then the engine with the same value, so the two cannot drift
  // apart unnoticed.
  struct Row {
    double fail;
    bool shown;
  } rows[] = {{0, false}, {1, true}, {1.5, true}, {1.999, true}, {2, false}, {-1, false}, {0.5, false}, {0.999, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(FailShown(row.fail), row.shown) << row.fail;
    // A new plant and engine for each row, so no alarm of an earlier row is left standing.
    Plant plant;
    AlarmEngine engine(AlarmSettings{}, plant.Reader());
    engine.SetPoints({Fic101()});
    plant.tags["FIC101_MES.PV"] = 95.0;  // above HH and HI
    plant.tags["FIC101_AOL.PV"] = row.fail;
    // With FAIL standing, the limits are not judged: the PV of a failed transmitter says nothing.
    EXPECT_EQ(Describe(engine.Update(kT0)), row.shown ? "FAIL:raise:active_unacked "
                                                       : "HH:raise:active_unacked HI:raise:active_unacked ")
        << row.fail;
  }
}

TEST(AlarmEngine, PointsSetAgainKeepTheirAlarmsAndFollowTheNewLimitsAtOnce) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  AlarmPoint point = Fic101();
  // Needed for the steps below: they change limits[1].value, which a bound limit tag with a value
  // would override.
  point.limits[1].tag.clear();  // HI not bound to a tag: the object's own setting
  engine.SetPoints({point});
  plant.tags["FIC101_MES.PV"] = 85.0;
  EXPECT_EQ(Describe(engine.Update(kT0)), "HI:raise:active_unacked ");
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"op", 1}, kT0 + 1).ok());
  // Raised HI to 90 on the panel: the alarm returns against the new limit; acknowledged, it is normal.
  point.limits[1].value = 90.0;
  // With HI at 90 the alarm returns below 90 - 1.0 = 89, and 85 is below that. Ending in normal
  // instead of returned_unacked shows that the acknowledgement survived the second SetPoints.
  engine.SetPoints({point}, kT0 + 2);
  EXPECT_EQ(Describe(engine.Update(kT0 + 1000)), "HI:return:normal ");
  // Lowered to 80 again: raised at once.
  point.limits[1].value = 80.0;
  engine.SetPoints({point}, kT0 + 1500);
  EXPECT_EQ(Describe(engine.Update(kT0 + 2000)), "HI:raise:active_unacked ");
  // HI switched off: its alarm ends, and 94 raises no HI any more.
  point.limits[1].enabled = false;
  std::vector<AlarmEvent> ended;
  // This end is reported by SetPoints itself and not by an Update, so the sink has to be in place
  // before that call.
  engine.SetSink([&](const AlarmEvent& e) { ended.push_back(e); });
  engine.SetPoints({point}, kT0 + 3000);
  // The alarm was active and unacknowledged, yet it goes straight to normal, unlike an ordinary
  // return, which would wait as returned_unacked.
  ASSERT_EQ(Describe(ended), "HI:return:normal ");
  EXPECT_EQ(ended[0].reason, "the condition is no longer configured");
  plant.tags["FIC101_MES.PV"] = 94.0;
  // 94 is over both HH at 90 and the old HI at 80; only HH may answer.
  EXPECT_EQ(Describe(engine.Update(kT0 + 4000)), "HH:raise:active_unacked ");
  EXPECT_EQ(engine.State("FIC101", AlarmKind::HI), AlarmState::Normal);
}

// Shelved in one state, the condition doing something while shelved, and what the end shows.
TEST(AlarmEngine, AShelveEndsInTheStateAlarmManagementExpects) {
  // The unshelve event carries the state the alarm is put back to, and a second event follows if
  // the condition no longer fits it. An acknowledged alarm that stayed high remains acknowledged,
  // but one that returned and came back is a new occurrence and must be acknowledged again. One
  // that was raised and returned wholly inside the shelve is not announced at all, and one that
  // was returned_unacked before the shelve ends as normal.
  struct Case {
    const char* name;
    double before;       // PV before the shelve (85: HI active)
    bool ackFirst;       // acknowledged before the shelve
    double during;       // PV while shelved
    double atEnd;        // PV when the shelve expires
    const char* atExpiry;  // transitions at the expiry
  } cases[] = {
      {"active, returned while shelved", 85, false, 50, 50,
       "HI:unshelve:active_unacked HI:return:returned_unacked "},
      {"acknowledged, active throughout", 85, true, 85, 85, "HI:unshelve:active_acked "},
      {"acknowledged, returned and back", 85, true, 50, 85,
       "HI:unshelve:active_acked HI:raise:active_unacked "},
      {"normal, raised while shelved", 50, true, 85, 85, "HI:unshelve:normal HI:raise:active_unacked "},
      {"normal, raised and returned while shelved", 50, true, 85, 50, "HI:unshelve:normal "},
      {"returned unacknowledged, stays normal", 50, false, 50, 50, "HI:unshelve:normal "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plant plant;
    AlarmEngine engine(AlarmSettings{}, plant.Reader());
    engine.SetPoints({Fic101()});
    const AlarmUser chief{"chief", 3};
    // Every case starts with HI raised at 85. A PV of 50 then makes it returned_unacked, and with
    // ackFirst the acknowledgement turns that into normal, which is how the "normal" rows get
    // their start state.
    plant.tags["FIC101_MES.PV"] = 85.0;
    engine.Update(kT0);
    plant.tags["FIC101_MES.PV"] = c.before;
    engine.Update(kT0 + 1000);  // 50: returned unacknowledged
    if (c.ackFirst) ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, chief, kT0 + 1500).ok());
    // Runs from kT0 + 2000 for 60'000 ms, so it ends at kT0 + 62'000. The Updates at 10'000 and
    // 30'000 lie inside it.
    ASSERT_TRUE(engine.Shelve("FIC101", AlarmKind::HI, 60'000, "maintenance", chief, kT0 + 2000).ok());
    plant.tags["FIC101_MES.PV"] = c.during;
    EXPECT_EQ(Describe(engine.Update(kT0 + 10'000)), "") << "nothing is annunciated while shelved";
    plant.tags["FIC101_MES.PV"] = c.atEnd;
    EXPECT_EQ(Describe(engine.Update(kT0 + 30'000)), "");
    std::vector<AlarmEvent> expiry = engine.Update(kT0 + 62'000);
    EXPECT_EQ(Describe(expiry), c.atExpiry);
    // A return or raise that happened during the shelve carries the time of its announcement, not
    // that of the crossing: the first case fell to 50 by kT0 + 10'000 and is still stamped 62'000.
    for (const AlarmEvent& e : expiry) EXPECT_EQ(e.time, kT0 + 62'000) << "stamped at the expiry";
    EXPECT_EQ(Describe(engine.Update(kT0 + 63'000)), "");
  }
}

TEST(AlarmEngine, RefusalsOfShelvingAndServiceNameTheReason) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  const AlarmUser chief{"chief", 3}, op{"op", 2};
  // Level, duration and reason are all in order, so the refusal can only come from the disabled
  // limit.
  Result<AlarmEvent> ll = engine.Shelve("FIC101", AlarmKind::LL, 60'000, "x", chief, kT0);
  ASSERT_FALSE(ll.ok());
  EXPECT_EQ(ll.error().message, "FIC101 LL is not a configured alarm");
  // HI was not shelved at any point here, so there is nothing to end.
  EXPECT_FALSE(engine.Unshelve("FIC101", AlarmKind::HI, chief, kT0).ok());
  // op gives a reason but lacks the level; the next call has the level but a blank reason. Each
  // refusal thus has one cause.
  Result<AlarmEvent> low = engine.SetOutOfService("FIC101", AlarmKind::HI, true, "calibration", op, kT0);
  ASSERT_FALSE(low.ok());
  EXPECT_EQ(low.error().message, "taking an alarm out of service needs level 3; op has level 2");
  Result<AlarmEvent> noReason = engine.SetOutOfService("FIC101", AlarmKind::HI, true, " ", chief, kT0);
  ASSERT_FALSE(noReason.ok());
  EXPECT_EQ(noReason.error().message, "taking an alarm out of service needs a reason");
}

TEST(AlarmEngine, OutOfServiceHidesTheAlarmUntilItIsBackInService) {
  Plant plant;
  AlarmEngine engine(AlarmSettings{}, plant.Reader());
  engine.SetPoints({Fic101()});
  const AlarmUser chief{"chief", 3};
  plant.tags["FIC101_MES.PV"] = 85.0;
  engine.Update(kT0);
  Result<AlarmEvent> out = engine.SetOutOfService("FIC101", AlarmKind::HI, true, "transmitter swap", chief, kT0 + 1000);
  ASSERT_TRUE(out.ok()) << out.error().message;
  // The alarm was active and unacknowledged; going out of service puts it to normal, and no
  // separate return event follows in the next Update.
  EXPECT_EQ(Describe({out.value()}), "HI:out_of_service:normal ");
  plant.tags["FIC101_MES.PV"] = 50.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 2000)), "");
  plant.tags["FIC101_MES.PV"] = 88.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 3000)), "");
  // Although its state is normal, the alarm stays listed, with who took it out of service and why.
  ASSERT_EQ(engine.Active().size(), 1u);
  EXPECT_TRUE(engine.Active()[0].outOfService);
  EXPECT_EQ(engine.Active()[0].outOfServiceBy, "chief");
  EXPECT_EQ(engine.Active()[0].outOfServiceReason, "transmitter swap");
  ASSERT_TRUE(engine.SetOutOfService("FIC101", AlarmKind::HI, false, "", chief, kT0 + 4000).ok());
  // The PV is still 88. Unlike Unshelve, which returns the raise itself, SetOutOfService gives
  // back its own event alone and the raise comes with the next Update.
  EXPECT_EQ(Describe(engine.Update(kT0 + 5000)), "HI:raise:active_unacked ") << "its condition holds";
}

TEST(AlarmEngine, OffDelayFirstOutPrioritiesAndTheAcknowledgeIsRemembered) {
  Plant plant;
  AlarmSettings settings;
  settings.offDelayMs = 3000;
  settings.firstOutWindowMs = 5000;
  AlarmEngine engine(settings, plant.Reader());
  // The copy shares even the limit tags of FIC101. That is harmless while the plant holds none of
  // them, so both points use the numbers 80 and 90. TIC200 gets its own PV tag and HI priority 1,
  // and no fail tag.
  AlarmPoint a = Fic101(), b = Fic101();
  b.name = "TIC200";
  b.pvTag = "TIC200.PV";
  b.failTag.clear();
  b.priority[size_t(AlarmKind::HI)] = 1;
  b.area = "Boiler";
  b.title = "Steam temperature";
  engine.SetPoints({a, b});
  plant.tags["FIC101_MES.PV"] = 50.0;
  plant.tags["TIC200.PV"] = 85.0;
  std::vector<AlarmEvent> first = engine.Update(kT0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].firstOut);
  plant.tags["FIC101_MES.PV"] = 85.0;
  std::vector<AlarmEvent> second = engine.Update(kT0 + 2000);
  ASSERT_EQ(second.size(), 1u);
  // Raised 2000 ms after TIC200, inside the window of 5000 ms, so it is not a first-out.
  EXPECT_FALSE(second[0].firstOut) << "within the window of the first";
  // Sorted by priority: TIC200's HI (1) before FIC101's HI (2), though FIC101's is newer.
  std::vector<ActiveAlarm> active = engine.Active();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].point, "TIC200");
  EXPECT_EQ(active[0].priority, 1);
  EXPECT_EQ(active[0].area, "Boiler");
  EXPECT_EQ(active[0].title, "Steam temperature");
  EXPECT_TRUE(active[0].firstOut);
  EXPECT_EQ(active[1].priority, 2);
  Result<AlarmEvent> ack = engine.Acknowledge("TIC200", AlarmKind::HI, AlarmUser{"li", 1}, kT0 + 2500, "steam trap");
  ASSERT_TRUE(ack.ok());
  // The text given with the acknowledgement travels as the reason of the event; in the active list
  // the same text appears as comment.
  EXPECT_EQ(ack->reason, "steam trap");
  // Back below: returns only after the off-delay of 3 s.
  plant.tags["TIC200.PV"] = 50.0;
  // The off-delay starts here, so at 5999 it has run 2999 ms. The rise to 85 discards it, and the
  // next drop at 7000 starts a new one, which is full at exactly 10'000. TIC200 was acknowledged,
  // so it returns to normal and leaves the list.
  EXPECT_EQ(Describe(engine.Update(kT0 + 3000)), "");
  EXPECT_EQ(Describe(engine.Update(kT0 + 5999)), "");
  plant.tags["TIC200.PV"] = 85.0;  // back up within the off-delay: it never returned
  EXPECT_EQ(Describe(engine.Update(kT0 + 6500)), "");
  plant.tags["TIC200.PV"] = 50.0;
  EXPECT_EQ(Describe(engine.Update(kT0 + 7000)), "");
  EXPECT_EQ(Describe(engine.Update(kT0 + 10'000)), "HI:return:normal ");
  active = engine.Active();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].point, "FIC101");
  ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"li", 1}, kT0 + 11'000, "noted").ok());
  active = engine.Active();
  // Acknowledging does not remove FIC101: its PV is still 85. The entry gains the user, the time
  // and the comment, while raisedAt stays at the original kT0 + 2000.
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].ackedBy, "li");
  EXPECT_EQ(active[0].ackedAt, kT0 + 11'000);
  EXPECT_EQ(active[0].comment, "noted");
  EXPECT_EQ(active[0].raisedAt, kT0 + 2000);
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
    // The sink refers to the store of this block, so the engine may be asked for its state
    // afterwards but must not be updated any more.
    engine.SetSink([&](const AlarmEvent& e) { store.value()->Record(e); });
    plant.tags["FIC101_MES.PV"] = 85.0;
    engine.Update(kT0);
    ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HI, AlarmUser{"张三", 1}, kT0 + 2000).ok());
    plant.tags["FIC101_MES.PV"] = 10.0;
    // A PV of 10 does two things in one Update: HI, acknowledged before, returns to normal, and LO
    // is raised. LL at 10 stays silent because it is disabled.
    engine.Update(kT0 + 5000);
    ASSERT_TRUE(store.value()->Close().ok());
  }
  EXPECT_EQ(ActiveAlarmsCsv(engine.Active()),
            "point,kind,state,since,value,limit,shelved_until,shelve_reason,priority,area,title,first_out,raised_at,"
            "returned_at,acked_by,acked_at,comment,out_of_service,out_of_service_reason\n"
            "FIC101,LO,active_unacked,2024-05-01T12:00:05.000Z,10,20,,,2,,,true,2024-05-01T12:00:05.000Z,,,,,false,\n");
  std::ostringstream out, err;
  // Run after the block has closed the store, so the rows come from the file alone. The user name
  // outside ASCII has to pass through the database and the CSV unchanged.
  ASSERT_EQ(RunAlarmsCommand(AlarmsCommandOptions{path, false, ""}, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "time,point,kind,event,state,value,limit,user,reason,priority,area,title,first_out\n"
            "2024-05-01T12:00:00.000Z,FIC101,HI,raise,active_unacked,85,80,,,2,,,true\n"
            "2024-05-01T12:00:02.000Z,FIC101,HI,ack,active_acked,85,80,张三,,2,,,false\n"
            "2024-05-01T12:00:05.000Z,FIC101,HI,return,normal,10,80,,,2,,,false\n"
            "2024-05-01T12:00:05.000Z,FIC101,LO,raise,active_unacked,10,20,,,2,,,true\n");
  std::ostringstream active;
  // With true the command prints the active alarms instead of the transitions. The text equals the
  // one from the live engine above: the state rebuilt from the stored events must match it.
  ASSERT_EQ(RunAlarmsCommand(AlarmsCommandOptions{path, true, ""}, active, err), 0) << err.str();
  EXPECT_EQ(active.str(),
            "point,kind,state,since,value,limit,shelved_until,shelve_reason,priority,area,title,first_out,raised_at,"
            "returned_at,acked_by,acked_at,comment,out_of_service,out_of_service_reason\n"
            "FIC101,LO,active_unacked,2024-05-01T12:00:05.000Z,10,20,,,2,,,true,2024-05-01T12:00:05.000Z,,,,,false,\n");
}

TEST_F(AlarmStoreTest, ALaterRunTakesTheAlarmsUpWhereTheEarlierOneLeftThem) {
  const std::string path = Path("h.sqlite");
  Plant plant;
  const AlarmUser chief{"chief", 3};
  {
    AlarmEngine engine(AlarmSettings{}, plant.Reader());
    engine.SetPoints({Fic101()});
    auto store = HistoryStore::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().message;
    engine.SetSink([&](const AlarmEvent& e) { store.value()->Record(e); });
    // 95 raises HH and HI together, which gives two alarms to leave in different states: HH
    // acknowledged with a comment, HI shelved.
    plant.tags["FIC101_MES.PV"] = 95.0;
    engine.Update(kT0);
    ASSERT_TRUE(engine.Acknowledge("FIC101", AlarmKind::HH, chief, kT0 + 1000, "known").ok());
    ASSERT_TRUE(engine.Shelve("FIC101", AlarmKind::HI, 600'000, "trip test", chief, kT0 + 2000).ok());
    ASSERT_TRUE(store.value()->Close().ok());
  }
  auto reader = HistoryReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto states = reader.value()->AlarmStates();
  ASSERT_TRUE(states.ok()) << states.error().message;
  AlarmEngine next(AlarmSettings{}, plant.Reader());
  // The stored states go in before the points are set, and SetPoints then keeps them instead of
  // starting from normal.
  next.Restore(states.value());
  next.SetPoints({Fic101()});
  EXPECT_EQ(next.State("FIC101", AlarmKind::HH), AlarmState::ActiveAcked);
  std::vector<ActiveAlarm> active = next.Active();
  ASSERT_EQ(active.size(), 2u);
  // The two entries are picked by kind, so the test does not depend on their order. The size check
  // above guards both indexes.
  const ActiveAlarm& hh = active[0].kind == AlarmKind::HH ? active[0] : active[1];
  const ActiveAlarm& hi = active[0].kind == AlarmKind::HI ? active[0] : active[1];
  EXPECT_EQ(hh.ackedBy, "chief");
  EXPECT_EQ(hh.comment, "known");
  // Shelved at kT0 + 2000 for 600'000 ms; the end time is stored as such and is not counted anew
  // from the restart.
  EXPECT_EQ(hi.shelvedUntil, kT0 + 602'000);
  EXPECT_EQ(hi.shelveReason, "trip test");
  // Still high: nothing new is raised; the HH of the earlier run returns when the value does.
  EXPECT_EQ(Describe(next.Update(kT0 + 5000)), "");
  plant.tags["FIC101_MES.PV"] = 50.0;
  // HH was acknowledged in the earlier run, so it goes directly to normal. HI says nothing, as its
  // shelve still runs.
  EXPECT_EQ(Describe(next.Update(kT0 + 6000)), "HH:return:normal ");
}

}  // namespace
}  // namespace orv::store
