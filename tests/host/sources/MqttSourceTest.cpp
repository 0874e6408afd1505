// The MQTT source and stations sharing tags, against a Mosquitto broker the test starts.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <filesystem>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "TestServers.h"
#include "host/sources/MqttSource.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Events;
using test::PumpUntil;
using test::Value;

SourcesConfig Parse(const Json& j) {
  Result<SourcesConfig> c = ParseSources(j);
  EXPECT_TRUE(c.ok()) << c.error().message;
  return c.ok() ? c.value() : SourcesConfig{};
}

Json BusProfile(int port) {
  Json j = Json::parse(R"({
    "sources": [{"name": "bus", "kind": "mqtt", "keep_alive": 5, "timeout": 5}],
    "tags": {
      "TIC102_MES.PV": {"source": "bus", "state": "plant/tic102/pv"},
      "TIC102.HH": {"source": "bus", "state": "plant/tic102/hh", "field": "value", "command": "plant/tic102/hh/set",
                    "writable": true},
      "TIC102_AOL.PV": {"quality_of": "bus"}
    }})");
  j["sources"][0]["port"] = port;
  return j;
}

TEST(MqttAckBook, AnAckNobodyWaitedForDoesNotPassALaterPublishWithTheSameId) {
  AckBook book;
  book.Acked(7);  // a publish without waiting was acknowledged
  book.Register(7);  // ids wrap: a waited publish gets 7 again
  EXPECT_FALSE(book.IsAcked(7));
  book.Acked(7);
  EXPECT_TRUE(book.IsAcked(7));
  EXPECT_TRUE(book.Take(7));
  EXPECT_EQ(book.Size(), 0u);
  book.Register(7);  // taken acks are gone too
  EXPECT_FALSE(book.Take(7));
  EXPECT_EQ(book.Size(), 0u);  // a given-up wait leaves nothing behind
}

class MqttTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.Start()); }
  test::Broker broker;
};

TEST_F(MqttTest, RetainedStateIsTheStartAndLiveValuesFollow) {
  test::Subscriber device(broker.Port(), "plant/#");
  ASSERT_TRUE(device.Publish("plant/tic102/pv", "151.5", true));
  ASSERT_TRUE(device.Publish("plant/tic102/hh", R"({"value": 180, "unit": "C"})", true));
  TagStore store;
  SourceHub hub(store, Parse(BusProfile(broker.Port())));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102_MES.PV") == 151.5 && Value(store, "TIC102.HH") == 180; }, 10s));
  EXPECT_EQ(Value(store, "TIC102_AOL.PV"), kQualityGoodValue);
  ASSERT_TRUE(device.Publish("plant/tic102/pv", "152.25"));
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102_MES.PV") == 152.25; }, 10s));

  // A payload that is no number is passed over with a warning naming the tag.
  ASSERT_TRUE(device.Publish("plant/tic102/pv", "hot"));
  ASSERT_TRUE(device.Publish("plant/tic102/hh", R"({"value": "high"})"));
  ASSERT_TRUE(PumpUntil(hub, [&] { return events.Has("warning", "tag 'TIC102_MES.PV'") && events.Has("warning", "tag 'TIC102.HH'"); }, 10s));
  EXPECT_EQ(Value(store, "TIC102_MES.PV"), 152.25);
  EXPECT_EQ(Value(store, "TIC102.HH"), 180);
}

TEST_F(MqttTest, WriteGoesToTheCommandTopicAndTheTagFollowsTheDevice) {
  test::Subscriber device(broker.Port(), "plant/tic102/hh/set");
  TagStore store;
  SourceHub hub(store, Parse(BusProfile(broker.Port())));
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return hub.SourceGood("bus"); }, 10s));
  WriteOutcome out = test::WriteAndWait(hub, "TIC102.HH", 190.5);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_TRUE(device.WaitFor([](const std::string& topic, const std::string& payload) {
    return topic == "plant/tic102/hh/set" && Json::parse(payload, nullptr, false).value("value", 0.0) == 190.5;
  }, 10s));
  // The device has not confirmed on its state topic: the tag does not claim the new value yet.
  EXPECT_NE(Value(store, "TIC102.HH"), 190.5);
  ASSERT_TRUE(device.Publish("plant/tic102/hh", R"({"value": 190.5})"));
  EXPECT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102.HH") == 190.5; }, 10s));
  // A read-only tag is refused.
  EXPECT_FALSE(test::WriteAndWait(hub, "TIC102_MES.PV", 1).ok());
}

TEST_F(MqttTest, LostBrokerMakesTagsBadAndTheyRecover) {
  TagStore store;
  SourceHub hub(store, Parse(BusProfile(broker.Port())));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102_AOL.PV") == kQualityGoodValue; }, 10s));
  broker.Stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102_AOL.PV") == kQualityBadValue; }, 15s));
  // The keep-alive (5 s) gives up after 1.5 periods; the rest is tolerance for a loaded machine.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 5.0 * 1.5 + 2.0)
      << "bad within the keep-alive";
  EXPECT_FALSE(store.Find("TIC102.HH")->good);
  WriteOutcome out = test::WriteAndWait(hub, "TIC102.HH", 1);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.reason.find("not connected"), std::string::npos) << out.reason;
  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(PumpUntil(hub, [&] { return Value(store, "TIC102_AOL.PV") == kQualityGoodValue; }, 15s));
}

TEST_F(MqttTest, PasswordComesFromTheEnvironmentAndIsNeverLogged) {
  Json j = BusProfile(broker.Port());
  j["sources"][0]["user"] = "hmi";
  j["sources"][0]["password_env"] = "ORV_TEST_MQTT_PASSWORD";
  unsetenv("ORV_TEST_MQTT_PASSWORD");
  {
    TagStore store;
    SourceHub hub(store, Parse(j));
    Status error = hub.Start();
    ASSERT_FALSE(error.ok());
    EXPECT_NE(error.error().message.find("ORV_TEST_MQTT_PASSWORD is not set"), std::string::npos) << error.error().message;
  }
  setenv("ORV_TEST_MQTT_PASSWORD", "s3cret-pw", 1);
  TagStore store;
  SourceHub hub(store, Parse(j));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return hub.SourceGood("bus"); }, 10s));
  for (const Json& e : events.all) EXPECT_EQ(e.dump().find("s3cret-pw"), std::string::npos) << e.dump();
  unsetenv("ORV_TEST_MQTT_PASSWORD");
}

// A password file that is not a regular file, or that never ends, is refused before the broker
// is asked; a FIFO does not block the start.
TEST_F(MqttTest, APasswordFileIsARegularFileReadWithABound) {
  const std::string dir = ::testing::TempDir() + "orv-pw-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo", longer = dir + "/long";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(longer) << std::string(5000, 'x') << "\n"; }
  struct Case {
    std::string file;
    const char* error;
  } cases[] = {{fifo, "is not a regular file"}, {"/dev/zero", "is not a regular file"}, {longer, "longer than 1024 bytes"}};
  for (const Case& c : cases) {
    Json j = BusProfile(broker.Port());
    j["sources"][0]["user"] = "hmi";
    j["sources"][0]["password_file"] = c.file;
    TagStore store;
    SourceHub hub(store, Parse(j));
    Status error = hub.Start();
    ASSERT_FALSE(error.ok()) << c.file;
    EXPECT_NE(error.error().message.find(c.error), std::string::npos) << error.error().message;
  }
  std::filesystem::remove_all(dir);
}

// Two stations share a local limit through the broker; each sees the other's writes, nothing echoes.
TEST_F(MqttTest, TwoStationsSeeOneAnothersWrites) {
  auto station = [&](const std::string& id) {
    Json j = Json::parse(R"({"sources": [{"name": "bus", "kind": "mqtt"}],
                             "share": {"source": "bus", "prefix": "site/tags", "tags": ["FIC101.HH", "FIC101.LL"]}})");
    j["sources"][0]["port"] = broker.Port();
    j["sources"][0]["client_id"] = id;
    j["share"]["station"] = id;
    return Parse(j);
  };
  TagStore a, b;
  a.Define("FIC101.HH", 80);
  b.Define("FIC101.HH", 80);
  a.Define("FIC101.PV", 5);  // not shared
  SourceHub hubA(a, station("north")), hubB(b, station("south"));
  ASSERT_TRUE(hubA.Start().ok());
  ASSERT_TRUE(hubB.Start().ok());
  ASSERT_TRUE(PumpUntil(hubA, [&] { hubB.Pump(); return hubA.SourceGood("bus") && hubB.SourceGood("bus"); }, 10s));
  EXPECT_TRUE(hubA.Owns("FIC101.HH"));
  EXPECT_FALSE(hubA.Owns("FIC101.PV"));

  test::Subscriber watcher(broker.Port(), "site/tags/#");
  WriteOutcome out = test::WriteAndWait(hubA, "FIC101.HH", 91);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(Value(a, "FIC101.HH"), 91);
  ASSERT_TRUE(PumpUntil(hubB, [&] { hubA.Pump(); return Value(b, "FIC101.HH") == 91; }, 10s));
  out = test::WriteAndWait(hubB, "FIC101.HH", 85);
  ASSERT_TRUE(out.ok()) << out.reason;
  ASSERT_TRUE(PumpUntil(hubA, [&] { hubB.Pump(); return Value(a, "FIC101.HH") == 85; }, 10s));
  // A tag that only one station had appears at the other.
  out = test::WriteAndWait(hubB, "FIC101.LL", 12);
  ASSERT_TRUE(out.ok()) << out.reason;
  ASSERT_TRUE(PumpUntil(hubA, [&] { hubB.Pump(); return Value(a, "FIC101.LL") == 12; }, 10s));

  // Settled once the last write has passed the broker: pumping both for a while publishes
  // nothing more (no echo between the stations).
  ASSERT_TRUE(watcher.WaitFor([](const std::string& topic, const std::string&) { return topic == "site/tags/FIC101.LL"; }, 10s));
  const size_t before = watcher.Count();
  EXPECT_GE(before, 3u) << "the three writes passed the broker";
  for (int i = 0; i < 40; ++i) {
    hubA.Pump();
    hubB.Pump();
    std::this_thread::sleep_for(10ms);
  }
  // The window an echo of the pumping would arrive in: absence cannot be waited for otherwise.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(watcher.Count(), before);
  EXPECT_FALSE(watcher.WaitFor([](const std::string& topic, const std::string&) { return topic == "site/tags/FIC101.PV"; }, 10ms));
}

}  // namespace
}  // namespace orv
