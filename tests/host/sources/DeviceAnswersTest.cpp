// What the host makes of devices and brokers that answer late, wrongly or not at all, and of
// stations sharing tags: against a Modbus server written from the protocol (RawModbus.h),
// plc-sim and a Mosquitto broker, each on a free loopback port.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "RawModbus.h"
#include "TestServers.h"
#include "host/app/HostApp.h"
#include "host/sources/HostSources.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Events;
using test::PumpUntil;
using test::Value;

// A profile that doesn't parse marks the test as failed but returns an empty config, so the caller
// keeps running. The message after << is evaluated only on failure, when c.error() exists.
SourcesConfig Parse(const Json& j) {
  Result<SourcesConfig> c = ParseSources(j);
  EXPECT_TRUE(c.ok()) << c.error().message;
  return c.ok() ? c.value() : SourcesConfig{};
}

// The four words sit at adjacent addresses 4 to 7, so one read request can cover them all; the
// refused-range test depends on that. DEV_AOL.PV has no address because it mirrors the quality of
// the source itself.
Json DeviceProfile(int port, double poll, double timeout) {
  Json j = Json::parse(R"({"sources": [{"name": "dev", "kind": "modbus"}],
    "tags": {"A.PV": {"source": "dev", "address": 4, "type": "uint16"},
             "B.PV": {"source": "dev", "address": 5, "type": "uint16"},
             "C.PV": {"source": "dev", "address": 6, "type": "uint16"},
             "L.HH": {"source": "dev", "address": 7, "type": "uint16", "writable": true},
             "DEV_AOL.PV": {"quality_of": "dev"}}})");
  j["sources"][0]["port"] = port;
  j["sources"][0]["poll"] = poll;
  j["sources"][0]["timeout"] = timeout;
  return j;
}

// The text is looked for in the whole serialised event, so it may match in any field. An event
// without an "event" key counts as kind "" and doesn't throw.
size_t CountEvents(const Events& events, const std::string& kind, const std::string& text) {
  size_t n = 0;
  for (const Json& e : events.all)
    if (e.value("event", "") == kind && e.dump().find(text) != std::string::npos) ++n;
  return n;
}

// A tag the store doesn't know counts as not good, so EXPECT_FALSE(Good(...)) alone doesn't prove
// that the tag exists.
bool Good(TagStore& store, const std::string& name) {
  const Tag* tag = store.Find(name);
  return tag && tag->good;
}

// Pumps for a while, for states that must hold rather than arrive.
void PumpFor(SourceHub& hub, std::chrono::milliseconds span) {
  // The predicate never holds, so only the deadline ends the pumping, and the result carries no
  // information.
  PumpUntil(hub, [] { return false; }, span);
}

class RawModbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each register holds ten times its address, so 4 holds 40, 5 holds 50, 6 holds 60 and 7 holds
    // 70. The expected values in the tests below come from here.
    for (int a = 4; a <= 7; ++a) server.SetHolding(a, uint16_t(10 * a));
    // A fatal failure in SetUp keeps the test body from running, so no test polls a server that
    // didn't start.
    ASSERT_TRUE(server.Start());
  }
  test::RawModbusServer server;
};

// Each row makes the server answer in a form that doesn't belong to the request. The source must
// name the reason, go on polling and leave both the tag and the quality tag bad.
TEST_F(RawModbusTest, OnlyAnAnswerToTheRequestIsTakenAsGood) {
  struct Row {
    const char* name;
    test::RawModbusServer::Mode mode;
    const char* why;
  };
  test::RawModbusServer::Mode wrongUnit, lyingLength;
  // The profile sets no unit, and the expected text shows that the request went to unit 1, so an
  // answer from unit 7 belongs to somebody else.
  wrongUnit.answerUnit = 7;
  lyingLength.lyingLength = true;
  // The last column is the piece of the event text that names the cause; 0xFFFF appears there in
  // decimal, as 65535.
  for (const Row& row : {Row{"wrong unit id", wrongUnit, "unit 7, not 1"}, Row{"MBAP length 0xFFFF", lyingLength, "length 65535"}}) {
    SCOPED_TRACE(row.name);
    server.SetMode(row.mode);
    // Store and hub are new for each row, so no quality or value carries over from the row before.
    TagStore store;
    SourceHub hub(store, Parse(DeviceProfile(server.Port(), 0.1, 0.3)));
    Events events;
    hub.SetEventSink(events.Sink());
    ASSERT_TRUE(hub.Start().ok());
    ASSERT_TRUE(PumpUntil(hub, [&] { return events.Has("source", row.why); }, 10s));
    // At a poll period of 0.1 s the 500 ms that follow leave room for several more requests. An
    // unchanged count would mean that the source had given up.
    const uint64_t asked = server.Requests();
    PumpFor(hub, 500ms);
    EXPECT_GT(server.Requests(), asked) << "it keeps trying";
    EXPECT_FALSE(hub.SourceGood("dev"));
    // This covers the whole run since Start, so even a short spell of good quality would be
    // caught.
    EXPECT_FALSE(events.Has("source", "\"state\":\"good\""));
    EXPECT_FALSE(Good(store, "A.PV"));
    EXPECT_EQ(Value(store, "DEV_AOL.PV"), kQualityBadValue);
  }
  // The same server answering properly is good.
  server.SetMode({});
  // The counter-check uses the same profile and server with the default mode. It shows that the
  // rows above failed because of the answers and not because of the setup.
  TagStore store;
  SourceHub hub(store, Parse(DeviceProfile(server.Port(), 0.1, 0.3)));
  ASSERT_TRUE(hub.Start().ok());
  EXPECT_TRUE(PumpUntil(hub, [&] { return Good(store, "A.PV") && Value(store, "A.PV") == 40; }, 10s));
}

// One write yields two outcomes here: first unknown, because no answer came within 0.3 s, then ok,
// once the value read back from the device settles it. Events, audit file and tag store must all
// tell that same story.
TEST_F(RawModbusTest, AWriteAnsweredAfterTheTimeoutIsUnknownUntilTheReadBackSettlesIt) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/orv-late-write-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string audit = std::string(dir) + "/audit.jsonl";
  HostApp host;
  host.SetRuntime(true);
  host.SetAuditPath(audit);
  Events events;
  host.SetEventSink(events.Sink());
  // The hub works on the host's own tag store, so polled values and host writes meet in the same
  // tags.
  SourceHub hub(host.Tags(), Parse(DeviceProfile(server.Port(), 0.1, 0.3)));
  ASSERT_TRUE(hub.Start().ok());
  ConnectHost(host, hub);
  // The write has to wait for a good tag, since a source that isn't connected refuses writes
  // outright and the test would see the wrong outcome.
  ASSERT_TRUE(PumpUntil(hub, [&] { return Good(host.Tags(), "L.HH"); }, 10s));

  test::RawModbusServer::Mode late;
  late.writeDelay = 1.0;  // the device takes the value and answers after the timeout
  server.SetMode(late);
  // True means only that the write was accepted. The result is still open, which is why the tag is
  // pending right afterwards.
  EXPECT_TRUE(host.WriteVariable(-1, "L.HH", 55));
  EXPECT_TRUE(hub.Pending("L.HH"));
  // Only the second outcome carries "settles": true, so this wait passes over the earlier unknown
  // one.
  ASSERT_TRUE(PumpUntil(hub, [&] { return events.Has("write", "\"settles\":true"); }, 15s));
  server.SetMode({});
  // The link is cut while both objects are alive; hub was declared after host and is therefore
  // destroyed first.
  DisconnectHost(host);
  EXPECT_EQ(server.Holding(7), 55);
  EXPECT_EQ(Value(host.Tags(), "L.HH"), 55);
  EXPECT_FALSE(hub.Pending("L.HH"));
  EXPECT_TRUE(events.Has("write_unknown", "L.HH"));
  EXPECT_FALSE(events.Has("write_failed", "L.HH")) << "a write the device took is never reported failed";

  // The audit file holds one JSON object per line. The single write must leave exactly two, in the
  // order in which the outcomes became known.
  std::ifstream in(audit);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["outcome"], "unknown");
  EXPECT_FALSE(lines[0].contains("ok")) << "unknown is not a failure";
  EXPECT_EQ(lines[1]["outcome"], "ok");
  EXPECT_EQ(lines[1]["settles"], true);
  EXPECT_EQ(lines[1]["new"], 55);
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(audit.c_str());
  rmdir(dir);
}

// A read takes 0.4 s, longer than the 0.2 s period but well within the 2 s timeout. Requests
// therefore succeed, yet what they deliver is too old to count as good.
TEST_F(RawModbusTest, AnswersLaterThanThePollPeriodMakeTheSourceStale) {
  test::RawModbusServer::Mode slow;
  slow.readDelay = 0.4;
  TagStore store;
  SourceHub hub(store, Parse(DeviceProfile(server.Port(), 0.2, 2.0)));
  Events events;
  hub.SetEventSink(events.Sink());
  // The delay is set before Start so that the source never gets a prompt answer. The later check
  // that no "good" event occurred relies on this.
  server.SetMode(slow);
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return events.Has("source", "\"state\":\"stale\""); }, 10s));
  PumpFor(hub, 1000ms);
  EXPECT_EQ(Value(store, "A.PV"), 40) << "the values still come";
  EXPECT_FALSE(Good(store, "A.PV")) << "but not as good";
  EXPECT_EQ(Value(store, "DEV_AOL.PV"), kQualityBadValue);
  EXPECT_FALSE(events.Has("source", "\"state\":\"good\""));
  server.SetMode({});
  EXPECT_TRUE(PumpUntil(hub, [&] { return Good(store, "A.PV") && Value(store, "DEV_AOL.PV") == kQualityGoodValue; }, 10s));
}

// Register 5 lies inside the block 4 to 7, so a read of the whole block is refused. The source has
// to break the block up until only B.PV is left without a value.
TEST_F(RawModbusTest, ARefusedRangeIsSplitUntilEachTagHasItsOwnQuality) {
  test::RawModbusServer::Mode refuse;
  refuse.refusedReads = {5};
  server.SetMode(refuse);
  TagStore store;
  SourceHub hub(store, Parse(DeviceProfile(server.Port(), 0.1, 0.3)));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  // The wait includes neighbours on both sides of the refused register, 4 below it and 6 and 7
  // above it.
  ASSERT_TRUE(PumpUntil(hub, [&] { return Good(store, "A.PV") && Good(store, "C.PV") && Good(store, "L.HH"); }, 10s));
  EXPECT_EQ(Value(store, "A.PV"), 40);
  EXPECT_EQ(Value(store, "C.PV"), 60);
  EXPECT_FALSE(Good(store, "B.PV"));
  PumpFor(hub, 500ms);
  EXPECT_EQ(CountEvents(events, "warning", "tag 'B.PV'"), 1u) << "once per change of state, not every poll";
  EXPECT_EQ(CountEvents(events, "warning", "tag 'A.PV'"), 0u);
  // A refusal is still an answer, so one unreadable tag doesn't make the whole source bad.
  EXPECT_TRUE(hub.SourceGood("dev"));
  // A device that reads the register again makes the tag good with its value.
  server.SetMode({});
  EXPECT_TRUE(PumpUntil(hub, [&] { return Good(store, "B.PV") && Value(store, "B.PV") == 50; }, 10s));
  // And refusing it once more warns once more.
  server.SetMode(refuse);
  ASSERT_TRUE(PumpUntil(hub, [&] { return !Good(store, "B.PV"); }, 10s));
  // Three more poll periods give a repeated warning time to show up.
  PumpFor(hub, 300ms);
  // The count runs over the whole test: one warning from the first refusal and one from this one.
  EXPECT_EQ(CountEvents(events, "warning", "tag 'B.PV'"), 2u);
}

// --- MQTT ---------------------------------------------------------------------------------------

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.Start()); }
  test::Broker broker;
};

// T.PV takes the payload itself as its number, while T.HH takes the member "value" of a JSON
// object. Writes to T.HH go out on a separate command topic, so a command isn't mistaken for a
// state.
Json BusProfile(int port, double timeout) {
  Json j = Json::parse(R"({
    "sources": [{"name": "bus", "kind": "mqtt", "keep_alive": 5}],
    "tags": {
      "T.PV": {"source": "bus", "state": "plant/t/pv"},
      "T.HH": {"source": "bus", "state": "plant/t/hh", "field": "value", "command": "plant/t/hh/set", "writable": true},
      "BUS_AOL.PV": {"quality_of": "bus"}
    }})");
  j["sources"][0]["port"] = port;
  j["sources"][0]["timeout"] = timeout;
  return j;
}

TEST_F(BrokerTest, AHugePayloadIsRefusedUnreadAndHoldsUpNoOtherValue) {
  TagStore store;
  SourceHub hub(store, Parse(BusProfile(broker.Port(), 2)));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return hub.SourceGood("bus"); }, 10s));
  test::Subscriber device(broker.Port(), "plant/#");
  // The object has 100000 members ahead of "value" and comes to about 1.48 million characters.
  // Because "value" is last, T.HH could become 5 only if the payload had been read to its end.
  std::string huge = "{";
  for (int i = 0; i < 100000; ++i) huge += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  huge += "\"value\": 5}";
  ASSERT_TRUE(device.Publish("plant/t/hh", huge));
  ASSERT_TRUE(device.Publish("plant/t/pv", "12.5"));
  // The small message was published after the huge one, so its arrival shows that the huge one
  // didn't block the connection.
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "T.PV") == 12.5; }, 10s));
  EXPECT_TRUE(events.Has("warning", "longer than"));
  EXPECT_NE(Value(store, "T.HH"), 5);
  // A member found in one pass, whatever else the object holds.
  ASSERT_TRUE(device.Publish("plant/t/hh", R"({"unit": "C", "deep": [[[[1]]]], "value": 7, "note": {"value": 9}})"));
  // Only the outermost "value" counts: the result is 7, not the 9 nested inside "note", and the
  // nested arrays before it don't get in the way.
  EXPECT_TRUE(PumpUntil(hub, [&] { return Value(store, "T.HH") == 7; }, 10s));
  EXPECT_TRUE(hub.SourceGood("bus"));
}

TEST_F(BrokerTest, ACommandThePausedBrokerDidNotAcknowledgeIsUnknownAndSettlesWhenItArrives) {
  TagStore store;
  SourceHub hub(store, Parse(BusProfile(broker.Port(), 1)));
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return hub.SourceGood("bus"); }, 10s));
  // This client stands in for the device. It subscribes before the pause, so the command can reach
  // it once the broker runs again.
  test::Subscriber device(broker.Port(), "plant/t/hh/set");
  std::vector<WriteOutcome> outcomes;
  ASSERT_TRUE(broker.Pause());
  // The callback may run more than once for one write, so the outcomes are collected in a list:
  // first Unknown at the timeout, then the one that settles it.
  hub.Write("T.HH", 42, [&](const WriteOutcome& out) { outcomes.push_back(out); });
  ASSERT_TRUE(PumpUntil(hub, [&] { return !outcomes.empty(); }, 10s));
  EXPECT_EQ(outcomes[0].state, WriteOutcome::State::Unknown) << outcomes[0].reason;
  ASSERT_TRUE(broker.Resume());
  ASSERT_TRUE(device.WaitFor([](const std::string&, const std::string& payload) { return payload.find("42") != std::string::npos; }, 10s))
      << "the command still reaches its topic";
  ASSERT_TRUE(PumpUntil(hub, [&] { return outcomes.size() == 2; }, 10s));
  EXPECT_EQ(outcomes[1].state, WriteOutcome::State::Ok);
  EXPECT_TRUE(outcomes[1].settles);
}

// --- stations sharing tags -----------------------------------------------------------------------

Json Station(int brokerPort, const std::string& id, const std::string& prefix) {
  // This station has no source of its own for the shared tags; it knows them only through the
  // broker.
  Json j = Json::parse(R"({"sources": [{"name": "bus", "kind": "mqtt", "timeout": 2}],
                           "share": {"source": "bus", "tags": ["X.SP", "L.HH"]}})");
  j["sources"][0]["port"] = brokerPort;
  // An MQTT broker drops an existing connection when another client arrives with the same id.
  // Adding the prefix keeps ids apart where one test runs two groups, as with "othersite" and
  // "othersite2".
  j["sources"][0]["client_id"] = id + prefix;
  j["share"]["station"] = id;
  j["share"]["prefix"] = prefix;
  return j;
}

// The owning station: L.HH is fed by its device.
Json Owner(int brokerPort, int devicePort, const std::string& prefix) {
  // The owner is an ordinary station plus a Modbus source. Binding L.HH to that source is what
  // makes it the owner, while X.SP stays without a device on either side.
  Json j = Station(brokerPort, "owner", prefix);
  j["sources"].push_back(Json{{"name", "dev"}, {"kind", "modbus"}, {"port", devicePort}, {"poll", 0.1}, {"timeout", 0.3}});
  j["tags"] = Json{{"L.HH", {{"source", "dev"}, {"address", 7}, {"type", "uint16"}, {"writable", true}}}};
  return j;
}

// The second hub is pumped inside the predicate, before the condition is tested, so both advance
// in turn on one thread. Pumping only one would leave it waiting for replies that the other hadn't
// sent.
bool PumpBoth(SourceHub& a, SourceHub& b, const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  return PumpUntil(a, [&] {
    b.Pump();
    return pred();
  }, deadline);
}

TEST_F(BrokerTest, ARetainedCommandIsNeverCarriedOutAndARefusalComesBackWithTheDeviceValue) {
  test::RawModbusServer device;
  device.SetHolding(7, 40);
  ASSERT_TRUE(device.Start());
  // Written while the owner was down, and kept by the broker.
  test::Subscriber old(broker.Port(), "site/#");
  // With an expiry this far off the command can't be dropped as outdated, so it has to be rejected
  // because it was retained.
  const int64_t far = 4102444800000;  // 2100
  ASSERT_TRUE(old.Publish("site/L.HH", Json{{"station", "gone"}, {"value", 99}, {"write", true}, {"id", 1}, {"time", 1}, {"expires", far}}.dump(), true));

  TagStore ownerTags, otherTags;
  // Both stores start at 0, so a value of 40 can only have come from the device.
  ownerTags.Define("L.HH", 0);
  otherTags.Define("L.HH", 0);
  SourceHub owner(ownerTags, Parse(Owner(broker.Port(), device.Port(), "site")));
  SourceHub other(otherTags, Parse(Station(broker.Port(), "other", "site")));
  Events ownerEvents;
  owner.SetEventSink(ownerEvents.Sink());
  ASSERT_TRUE(owner.Start().ok());
  ASSERT_TRUE(other.Start().ok());
  ASSERT_TRUE(PumpBoth(owner, other, [&] { return Value(otherTags, "L.HH") == 40 && Good(ownerTags, "L.HH"); }, 10s))
      << "the other station takes the owner's state";
  // The owner gets some more time in which it could still carry out the retained command, before
  // the register is checked.
  PumpFor(owner, 300ms);
  EXPECT_EQ(device.Holding(7), 40) << "the stale command did not reach the PLC";
  EXPECT_TRUE(ownerEvents.Has("warning", "retained command"));

  // A write the owner's device refuses (exception 3): the writer hears the refusal and keeps
  // the device's value.
  test::ModbusServer refusing;
  refusing.SetHolding(7, 40);
  refusing.RefuseWritesAt(7);
  ASSERT_TRUE(refusing.Start());
  TagStore ownerTags2;
  // A different prefix keeps this pair away from the retained messages left under "site".
  SourceHub owner2(ownerTags2, Parse(Owner(broker.Port(), refusing.Port(), "site2")));
  TagStore otherTags2;
  otherTags2.Define("L.HH", 0);
  SourceHub other2(otherTags2, Parse(Station(broker.Port(), "other", "site2")));
  ASSERT_TRUE(owner2.Start().ok());
  ASSERT_TRUE(other2.Start().ok());
  ASSERT_TRUE(PumpBoth(owner2, other2, [&] { return Value(otherTags2, "L.HH") == 40; }, 10s));
  std::optional<WriteOutcome> got;
  other2.Write("L.HH", 55, [&](const WriteOutcome& out) { got = out; });
  // The writer can't finish alone: the owner has to be pumped too, since it passes the write to
  // its device and sends back the result.
  ASSERT_TRUE(PumpBoth(other2, owner2, [&] { return got.has_value(); }, 10s));
  EXPECT_EQ(got->state, WriteOutcome::State::Refused) << got->reason;
  EXPECT_EQ(Value(otherTags2, "L.HH"), 40);
  EXPECT_EQ(refusing.Holding(7), 40);
}

TEST_F(BrokerTest, TwoStationsStartedTogetherAgree) {
  test::RawModbusServer device;
  device.SetHolding(7, 40);
  ASSERT_TRUE(device.Start());
  // The order in which the two stations connect varies, so the start is repeated. Each round has
  // its own prefix and doesn't see values retained by an earlier one.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string prefix = "start" + std::to_string(round);
    TagStore a, b;
    // No device feeds X.SP, so either 10 or 20 may win. The test asks only that both stations end
    // up with the same one.
    a.Define("X.SP", 10);
    b.Define("X.SP", 20);
    b.Define("L.HH", 7);  // the other station's idea of the owner's tag
    SourceHub ha(a, Parse(Owner(broker.Port(), device.Port(), prefix)));
    SourceHub hb(b, Parse(Station(broker.Port(), "other", prefix)));
    ASSERT_TRUE(ha.Start().ok());
    ASSERT_TRUE(hb.Start().ok());
    ASSERT_TRUE(PumpBoth(ha, hb, [&] {
      return Value(a, "X.SP") == Value(b, "X.SP") && Value(b, "L.HH") == 40 && Good(a, "L.HH");
    }, 10s));
    // Agreement could be a passing moment while the values are still crossing over. The extra 200
    // ms would reveal stations that swap values.
    PumpBoth(ha, hb, [] { return false; }, 200ms);
    EXPECT_EQ(Value(a, "X.SP"), Value(b, "X.SP"));
    EXPECT_EQ(Value(b, "L.HH"), 40);
    // A station starting later finds the agreed value kept by the broker.
    TagStore c;
    c.Define("X.SP", 30);
    SourceHub hc(c, Parse(Station(broker.Port(), "late", prefix)));
    ASSERT_TRUE(hc.Start().ok());
    // The late station must give up its own 30. The other two are pumped in the predicate so that
    // they keep taking part and could still be disturbed by the newcomer.
    EXPECT_TRUE(PumpUntil(hc, [&] {
      ha.Pump();
      hb.Pump();
      return Value(c, "X.SP") == Value(a, "X.SP") && Value(c, "L.HH") == 40;
    }, 10s)) << Value(c, "X.SP") << " " << Value(a, "X.SP");
  }
}

}  // namespace
}  // namespace orv
