// Tag sources on loopback: Modbus polling of 10,000 registers from plc-sim, MQTT messages into
// tag-store changes through a Mosquitto broker, and the time from a register change to the change
// in the store (bounded below by the poll period, stated in the label).
#include <benchmark/benchmark.h>
#include <modbus.h>
#include <mosquitto.h>

#include <thread>

#include "TestServers.h"
#include "host/sources/PlcSim.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// One profile shape serves both the simulator and the hub, so the two agree that tag R3 is address
// 3 with the starting value 3.
Json PlcProfile(int port, int count, double poll) {
  Json j = Json::parse(R"({"sources": [{"name": "plc", "kind": "modbus", "timeout": 1}], "tags": {}})");
  j["sources"][0]["port"] = port;
  j["sources"][0]["poll"] = poll;
  for (int i = 0; i < count; ++i) j["tags"]["R" + std::to_string(i)] = Json{{"source", "plc"}, {"address", i}, {"value", i}};
  return j;
}

void BM_ModbusPolling10k(benchmark::State& state) {
  const int count = 10000;
  // The port in this profile is a placeholder; the hub's profile below takes the real one from
  // sim.Port() once the simulator has started.
  test::PlcSimServer sim(PlcProfile(1, count, 1).dump(), 0, 10);
  if (!sim.Start()) return state.SkipWithError("plc-sim did not start");
  TagStore store;
  SourceHub hub(store, ParseSources(PlcProfile(sim.Port(), count, 0.001)).value());
  hub.Start();
  test::PumpUntil(hub, [&] { return hub.SourceGood("plc"); }, 10s);
  for (auto _ : state) {
    // An iteration lasts until Pump has reported at least 10,000 applied values. Any surplus is
    // dropped, since the count restarts at 0.
    size_t applied = 0;
    while (applied < size_t(count)) applied += hub.Pump();
    store.TakeChanged();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel("tags/s read by polling, 80 requests of 125 registers a poll; unchanged values notify nothing");
}
// Wall time is the measure because the main thread mostly waits for data, and its CPU time would
// not show the throughput.
BENCHMARK(BM_ModbusPolling10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MqttMessagesIntoNotifications(benchmark::State& state) {
  test::Broker broker;
  if (!broker.Start()) return state.SkipWithError("mosquitto did not start");
  const int tags = 100, batch = 1000;
  Json j = Json::parse(R"({"sources": [{"name": "bus", "kind": "mqtt"}], "tags": {}})");
  j["sources"][0]["port"] = broker.Port();
  for (int i = 0; i < tags; ++i) j["tags"]["T" + std::to_string(i)] = Json{{"source", "bus"}, {"state", "b/t" + std::to_string(i)}};
  TagStore store;
  SourceHub hub(store, ParseSources(j).value());
  hub.Start();
  test::PumpUntil(hub, [&] { return hub.SourceGood("bus"); }, 10s);
  std::this_thread::sleep_for(200ms);  // subscriptions in place
  mosquitto_lib_init();
  mosquitto* pub = mosquitto_new(nullptr, true, nullptr);
  mosquitto_connect(pub, "127.0.0.1", broker.Port(), 30);
  // The client library's own thread does the network traffic, so messages keep going out while
  // this thread pumps the hub.
  mosquitto_loop_start(pub);
  int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i, ++n) {
      // The number keeps growing across batches, so each payload is new, while topics repeat every
      // 100 messages: n = 1234 has i = 234 and goes to b/t34.
      const std::string payload = std::to_string(n);
      const std::string topic = "b/t" + std::to_string(i % tags);
      // QoS 1 matters here: the loop below waits for 1000 applied values, so a lost message would
      // keep it waiting.
      mosquitto_publish(pub, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, false);
    }
    size_t applied = 0, changed = 0;
    while (applied < size_t(batch)) {
      applied += hub.Pump();
      changed += store.TakeChanged().size();
    }
    benchmark::DoNotOptimize(changed);
  }
  // Disconnecting comes first because loop_stop without force waits for the network thread, which
  // ends only after a disconnect.
  mosquitto_disconnect(pub);
  mosquitto_loop_stop(pub, false);
  mosquitto_destroy(pub);
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel("MQTT messages/s into the tag store (QoS 1)");
}
BENCHMARK(BM_MqttMessagesIntoNotifications)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegisterChangeToNotification(benchmark::State& state) {
  const double poll = 0.005;
  test::PlcSimServer sim(PlcProfile(1, 10, 1).dump(), 0, 10);
  if (!sim.Start()) return state.SkipWithError("plc-sim did not start");
  TagStore store;
  SourceHub hub(store, ParseSources(PlcProfile(sim.Port(), 10, poll)).value());
  hub.Start();
  test::PumpUntil(hub, [&] { return hub.SourceGood("plc"); }, 10s);
  // A second Modbus connection makes the change, so the hub can learn of it only by polling.
  modbus_t* writer = modbus_new_tcp("127.0.0.1", sim.Port());
  modbus_connect(writer);
  // Incremented before each write, so the first value is 1001, well away from R3's starting 3.
  // Wrapping from 65535 to 0 still gives a changed value.
  uint16_t v = 1000;
  for (auto _ : state) {
    ++v;
    modbus_write_register(writer, 3, v);
    double now = 0;
    // The exact comparison works because a double holds every uint16 value exactly.
    while (!(store.Read("R3", &now) && now == v)) {
      hub.Pump();
      std::this_thread::yield();
    }
    benchmark::DoNotOptimize(store.TakeChanged());
  }
  modbus_close(writer);
  modbus_free(writer);
  state.SetLabel("register write by another client to the store change, poll 5 ms");
}
BENCHMARK(BM_RegisterChangeToNotification)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
