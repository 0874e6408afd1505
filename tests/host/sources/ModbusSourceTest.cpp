// The Modbus TCP source against plc-sim and a plain libmodbus server on free loopback ports.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <cmath>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TestServers.h"
#include "host/sources/ModbusSource.h"
#include "host/sources/PlcSim.h"
#include "host/sources/Registers.h"

// POSIX leaves it to the program to declare this variable; posix_spawn below gets it so that the
// child inherits the environment.
extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::Events;
using test::PumpUntil;
using test::Value;

// A rejected profile fails the test without ending it, and the caller goes on with an empty
// config.
SourcesConfig Parse(const std::string& text) {
  Result<SourcesConfig> c = ParseSources(Json::parse(text));
  EXPECT_TRUE(c.ok()) << c.error().message;
  return c.ok() ? c.value() : SourcesConfig{};
}

// A plant of three tags on one PLC: a ramping measurement, a writable limit, the FAIL tag.
std::string PlantProfile(int port, double poll, double timeout = 1.0) {
  // The same text configures the simulated PLC and the hub, so addresses, types and word order
  // can't drift apart between the two sides.
  return R"({"sources": [{"name": "plc1", "kind": "modbus", "port": )" + std::to_string(port) +
         R"(, "poll": )" + std::to_string(poll) + R"(, "timeout": )" + std::to_string(timeout) + R"(}],
    "tags": {
      "FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "int16", "scale": 0.1,
                        "value": 10, "generator": {"kind": "ramp", "rate": 10, "min": 0, "max": 1000}},
      "FIC101.HH": {"source": "plc1", "address": 2, "type": "float32", "writable": true, "value": 80},
      "FIC101.LL": {"source": "plc1", "table": "coil", "address": 5, "writable": true},
      "FIC101_AOL.PV": {"quality_of": "plc1"}
    }})";
}

// The small rows pin down the merging rules one at a time; the long runs after them check the size
// limits of a single request.
TEST(ModbusPlanning, GroupsContiguousRangesUpToTheProtocolLimits) {
  // The counts follow from the register widths. A UInt16 at 0 and a two-word Float32 at 1 cover 0
  // to 2, giving {0, 3}. A Float64 at 4 covers 4 to 7 and so already contains the word at 5,
  // giving {4, 4}.
  struct Row {
    const char* name;
    std::vector<std::tuple<ModbusTable, int, RegisterType>> tags;
    std::vector<std::pair<int, int>> blocks;  // start, count
  } rows[] = {
      {"adjacent words merge", {{ModbusTable::Holding, 0, RegisterType::UInt16}, {ModbusTable::Holding, 1, RegisterType::Float32}}, {{0, 3}}},
      {"a gap splits", {{ModbusTable::Holding, 0, RegisterType::UInt16}, {ModbusTable::Holding, 2, RegisterType::UInt16}}, {{0, 1}, {2, 1}}},
      {"tables never mix", {{ModbusTable::Holding, 0, RegisterType::UInt16}, {ModbusTable::Input, 1, RegisterType::UInt16}}, {{0, 1}, {1, 1}}},
      {"overlap shares", {{ModbusTable::Holding, 4, RegisterType::Float64}, {ModbusTable::Holding, 5, RegisterType::UInt16}}, {{4, 4}}},
      {"unsorted input", {{ModbusTable::Holding, 9, RegisterType::UInt16}, {ModbusTable::Holding, 8, RegisterType::UInt16}}, {{8, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TagBinding> tags;
    for (auto [table, address, type] : row.tags) {
      TagBinding b;
      b.source = "p";
      b.modbus = {table, address, type, WordOrder::HighFirst};
      tags.push_back(b);
    }
    // Planning is done per source, so the name has to match the one set in the bindings above.
    std::vector<ReadBlock> blocks = PlanReads(tags, "p");
    std::vector<std::pair<int, int>> got;
    // Only start and count are compared. In the row with two tables, the split shows in there
    // being two blocks although the addresses 0 and 1 are adjacent.
    for (const ReadBlock& b : blocks) got.emplace_back(b.start, b.count);
    EXPECT_EQ(got, row.blocks);
  }
  // 300 registers in a row: 125 + 125 + 50; 2500 coils: 2000 + 500.
  std::vector<TagBinding> many;
  for (int i = 0; i < 300; ++i) {
    TagBinding b;
    b.source = "p";
    b.modbus.address = i;
    many.push_back(b);
  }
  // The coils reuse addresses 0 to 299 of the registers above, so they also check that equal
  // addresses in different tables stay apart.
  for (int i = 0; i < 2500; ++i) {
    TagBinding b;
    b.source = "p";
    b.modbus.table = ModbusTable::Coil;
    b.modbus.address = i;
    many.push_back(b);
  }
  std::vector<ReadBlock> blocks = PlanReads(many, "p");
  // Three register blocks come first, then two coil blocks; the indexes below rely on that order.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].count + blocks[1].count + blocks[2].count, 300);
  EXPECT_EQ(blocks[2].count, 50);
  EXPECT_EQ(blocks[3].count, 2000);
  EXPECT_EQ(blocks[4].count, 500);
}

// This follows a value in both directions, from the simulated PLC into the store and from a hub
// write into the PLC's registers, where a second client confirms it.
TEST(ModbusSource, ValuesArriveAndWritesReachTheHoldingRegister) {
  // Port 0 lets the simulator pick a free port. The 1 inside its profile isn't used for
  // connecting, as the hub's profile is built from sim.Port().
  test::PlcSimServer sim(PlantProfile(1, 0.1), 0, 0.05);
  ASSERT_TRUE(sim.Start());
  TagStore store;
  SourceHub hub(store, Parse(PlantProfile(sim.Port(), 0.1)));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  // Nothing has been pumped yet, so this is the state that Start itself leaves behind.
  EXPECT_EQ(Value(store, "FIC101_AOL.PV"), kQualityBadValue) << "FAIL until the PLC answers";

  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "FIC101.HH") == 80 && store.Find("FIC101_MES.PV")->good; }, 10s));
  EXPECT_EQ(Value(store, "FIC101_AOL.PV"), kQualityGoodValue);
  EXPECT_TRUE(hub.SourceGood("plc1"));
  // The ramp moves: values keep arriving.
  const double first = Value(store, "FIC101_MES.PV");
  // One changed value is enough here, since the ramp doesn't stand still while polling works.
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "FIC101_MES.PV") != first; }, 10s));

  // 92.5 has an exact float32 form, so the comparisons below can ask for equality without a
  // tolerance.
  WriteOutcome out = test::WriteAndWait(hub, "FIC101.HH", 92.5);
  ASSERT_TRUE(out.ok()) << out.reason;
  ASSERT_TRUE(out.value.has_value());
  EXPECT_EQ(*out.value, 92.5);
  EXPECT_EQ(Value(store, "FIC101.HH"), 92.5);
  uint16_t words[2] = {};
  // A float32 fills two registers, here 2 and 3, so both words are read and then joined with the
  // high word first.
  ASSERT_TRUE(test::ReadHolding(sim.Port(), 2, 2, words));
  std::optional<double> seen = DecodeWords(words, RegisterType::Float32, WordOrder::HighFirst);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, 92.5) << "another client reads the written limit";
  // plc-sim keeps it across its ticks: its ramp (address 0) has moved twice meanwhile.
  int moved = 0;
  uint16_t pv = 0, last = 0;
  ASSERT_TRUE(test::ReadHolding(sim.Port(), 0, 1, &last));
  // The loop counts changes of the ramp register rather than sleeping for a fixed time. Two
  // changes prove that the simulator has updated its registers since the write; the 10 s limit
  // ends the loop if it stalls.
  for (const auto until = std::chrono::steady_clock::now() + 10s; moved < 2 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(test::ReadHolding(sim.Port(), 0, 1, &pv));
    if (pv != last) ++moved, last = pv;
  }
  ASSERT_EQ(moved, 2);
  ASSERT_TRUE(test::ReadHolding(sim.Port(), 2, 2, words));
  EXPECT_EQ(*DecodeWords(words, RegisterType::Float32, WordOrder::HighFirst), 92.5);

  // The same path with a coil, which holds a single bit instead of register words.
  out = test::WriteAndWait(hub, "FIC101.LL", 1);
  ASSERT_TRUE(out.ok()) << out.reason;
  EXPECT_EQ(Value(store, "FIC101.LL"), 1);

  // Not writable, not representable, not bound: refused before the wire, store unchanged.
  struct Row {
    const char* name;
    const char* tag;
    double value;
    const char* reason;
  } refused[] = {
      {"read-only tag", "FIC101_MES.PV", 5, "not writable"},
      {"too large for float32", "FIC101.HH", 1e300, "out of range for float32"},
      {"not a number", "FIC101.HH", std::nan(""), "not a finite number"},
      {"unbound", "OTHER", 1, "no source feeds this tag"},
  };
  // Each row must fail with its own reason. For example, 1e300 is a valid double but far above the
  // float32 maximum of about 3.4e38.
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    const double before = Value(store, row.tag);
    WriteOutcome r = test::WriteAndWait(hub, row.tag, row.value);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.reason.find(row.reason), std::string::npos) << r.reason;
    // The unbound tag may have no value to compare, and NaN is unequal even to itself, so the
    // check is skipped in that case.
    if (!std::isnan(before)) {
      EXPECT_EQ(Value(store, row.tag), before);
    }
  }
}

// The timeout of 0.25 s is half the poll period, so a failed request can be noticed before the
// next poll is due.
TEST(ModbusSource, StoppedServerMakesTagsBadWithinTwoPollsAndRecovers) {
  const double poll = 0.5;
  test::PlcSimServer sim(PlantProfile(1, poll), 0, 0.05);
  ASSERT_TRUE(sim.Start());
  // The port is kept so that a second simulator can take the first one's place and the hub finds
  // it again without a new profile.
  const int port = sim.Port();
  TagStore store;
  SourceHub hub(store, Parse(PlantProfile(port, poll, 0.25)));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "FIC101_AOL.PV") == kQualityGoodValue; }, 10s));

  sim.Stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "FIC101_AOL.PV") == kQualityBadValue; }, 10s));
  // The limit checked next is 2 * 0.5 + 0.45 = 1.45 s, just under the 1.5 s that three periods
  // would take.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  // Two periods plus a tolerance for a loaded machine that still excludes a third period.
  EXPECT_LT(seconds, 2 * poll + 0.45) << "FAIL shows within two poll periods";
  EXPECT_FALSE(store.Find("FIC101_MES.PV")->good);
  EXPECT_TRUE(events.Has("source", "\"state\":\"bad\""));
  const double last = Value(store, "FIC101.HH");
  // With the connection down, the write has to fail with a reason instead of waiting for the PLC
  // to return.
  WriteOutcome out = test::WriteAndWait(hub, "FIC101.HH", 70);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.reason.find("not connected"), std::string::npos) << out.reason;
  EXPECT_EQ(Value(store, "FIC101.HH"), last) << "the last good value stays";

  // This simulator listens on the old port. The hub wasn't restarted, so good quality can return
  // only if the source reconnects by itself.
  test::PlcSimServer again(PlantProfile(1, poll), port, 0.05);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "FIC101_AOL.PV") == kQualityGoodValue; }, 15s));
  EXPECT_TRUE(store.Find("FIC101_MES.PV")->good);
}

TEST(ModbusSource, RefusedWriteIsReportedAndTheTagKeepsTheDeviceValue) {
  test::ModbusServer server;
  // The register starts at 40, so a store that took over the requested 55 before the device agreed
  // would be noticed.
  server.SetHolding(7, 40);
  server.RefuseWritesAt(7);
  ASSERT_TRUE(server.Start());
  TagStore store;
  SourceHub hub(store, Parse(R"({"sources": [{"name": "dev", "kind": "modbus", "port": )" +
                             std::to_string(server.Port()) + R"(, "poll": 0.1}],
    "tags": {"L.HH": {"source": "dev", "address": 7, "type": "uint16", "writable": true}}})"));
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "L.HH") == 40; }, 10s));
  WriteOutcome out = test::WriteAndWait(hub, "L.HH", 55);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.reason.find("refused"), std::string::npos) << out.reason;
  // Store and device are checked separately: the refused value must appear in neither.
  EXPECT_EQ(Value(store, "L.HH"), 40);
  EXPECT_EQ(server.Holding(7), 40);
  // The connection survives a refusal: the next poll still reads.
  server.SetHolding(7, 41);
  EXPECT_TRUE(PumpUntil(hub, [&] { return Value(store, "L.HH") == 41; }, 10s));
  EXPECT_TRUE(hub.SourceGood("dev"));
}

TEST(ModbusSource, UndecodableRegistersKeepTheLastGoodValueWithAWarning) {
  test::ModbusServer server;
  uint16_t words[2];
  std::string why;
  // 1.5 as a float32 is 0x3FC00000, so with the high word first register 0 gets 0x3FC0 and
  // register 1 gets 0.
  EncodeWords(1.5, RegisterType::Float32, WordOrder::HighFirst, words, &why);
  server.SetHolding(0, words[0]);
  server.SetHolding(1, words[1]);
  ASSERT_TRUE(server.Start());
  TagStore store;
  SourceHub hub(store, Parse(R"({"sources": [{"name": "dev", "kind": "modbus", "port": )" +
                             std::to_string(server.Port()) + R"(, "poll": 0.1}],
    "tags": {"T.PV": {"source": "dev", "address": 0, "type": "float32"}}})"));
  Events events;
  hub.SetEventSink(events.Sink());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "T.PV") == 1.5; }, 10s));
  // Changing the high word alone is enough: 0x7FC0 followed by 0 has all exponent bits set and a
  // nonzero fraction, which is a NaN.
  server.SetHolding(0, 0x7FC0);  // NaN
  ASSERT_TRUE(PumpUntil(hub, [&] { return events.Has("warning", "tag 'T.PV'"); }, 10s));
  EXPECT_EQ(Value(store, "T.PV"), 1.5);
  EXPECT_FALSE(store.Find("T.PV")->good) << "the last value stays, but not as good";
  // Polls go on; the warning came once, for the change of state.
  const uint64_t asked = server.Requests();
  // The single tag fits in one request, so three more requests mean further polls that met the
  // same NaN and could have warned again.
  ASSERT_TRUE(PumpUntil(hub, [&] { return server.Requests() >= asked + 3; }, 10s));
  size_t warnings = 0;
  for (const Json& e : events.all)
    if (e.value("event", "") == "warning" && e.dump().find("tag 'T.PV'") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1u);
}

// The number of requests is the point of this test; the values only show that each block was
// handed out to the right tags.
TEST(ModbusSource, ReadsAreGroupedIntoFewRequests) {
  test::ModbusServer server;
  ASSERT_TRUE(server.Start());
  // 300 contiguous registers and one far away: 3 + 1 requests per poll.
  Json profile = Json::parse(R"({"sources": [{"name": "dev", "kind": "modbus", "poll": 60}], "tags": {}})");
  profile["sources"][0]["port"] = server.Port();
  for (int i = 0; i < 300; ++i) {
    // Register i holds i + 1, so R0 reads 1 and R299 reads 300. A block unpacked with an offset
    // would show up as a wrong number.
    server.SetHolding(i, uint16_t(i + 1));
    profile["tags"]["R" + std::to_string(i)] = Json{{"source", "dev"}, {"address", i}};
  }
  // Address 900 is far from the run 0 to 299 and can't share a block with it.
  server.SetHolding(900, 9);
  profile["tags"]["FAR"] = Json{{"source", "dev"}, {"address", 900}};
  TagStore store;
  SourceHub hub(store, ParseSources(profile).value());
  ASSERT_TRUE(hub.Start().ok());
  ASSERT_TRUE(PumpUntil(hub, [&] { return Value(store, "R299") == 300 && Value(store, "FAR") == 9; }, 10s));
  EXPECT_EQ(Value(store, "R0"), 1);
  // The exact count holds because the poll period is 60 s while the wait above ends after at most
  // 10 s, so only the first poll has run. It needs 125 + 125 + 50 registers plus the single one.
  EXPECT_EQ(server.Requests(), 4u);
}

TEST(PlcSim, RejectsProfilesWithoutAModbusSource) {
  // The flag is set from the start, as this test has no second thread that could raise it later.
  std::atomic<bool> stop{true};
  PlcSimOptions o;
  o.port = 0;
  o.stop = &stop;
  o.profileText = R"({"tags": {"A": 1}})";
  Status e = RunPlcSim(o);
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error().message.find("no modbus source"), std::string::npos);
  // This profile has a Modbus source but a tag without an address, so it gets past the first check
  // and fails at the next one, with the path of the missing key in the message.
  o.profileText = R"({"sources": [{"name": "p", "kind": "modbus"}], "tags": {"A": {"source": "p"}}})";
  e = RunPlcSim(o);
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error().message.find("tags.A.address is missing"), std::string::npos) << e.error().message;
  std::string host;
  int port = 0;
  EXPECT_TRUE(ParseListen("127.0.0.1:1502", &host, &port).ok());
  EXPECT_EQ(port, 1502);
  EXPECT_FALSE(ParseListen("127.0.0.1", &host, &port).ok());
  // 99999 is a number but lies above 65535, the highest TCP port.
  EXPECT_FALSE(ParseListen("127.0.0.1:99999", &host, &port).ok());
}

// Here the real command runs as a child process, which covers what the in-process tests leave out:
// its arguments, its output and its end on SIGTERM.
TEST(PlcSim, CommandServesTheProfileUntilTerminated) {
  // The process id in the name keeps test runs that happen at the same time out of each other's
  // files.
  const std::string dir = std::filesystem::temp_directory_path() / ("orv-plcsim-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The port has to be known in advance, because it goes into both the profile and the command
  // line before the child exists.
  const int port = test::FreePort();
  const std::string profile = dir + "/plant.json";
  // The stream is a temporary that closes at the end of this statement, so the profile is complete
  // on disk before the child opens it.
  std::ofstream(profile) << PlantProfile(port, 0.5);
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const std::string out = dir + "/out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output; sending it to a file lets the test read it once
  // the child has ended.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn wants non-const pointers and a null at the end. The array only points into listen
  // and profile, so both strings must outlive the call.
  char* argv[] = {const_cast<char*>(ORV_CLI_PATH), const_cast<char*>("plc-sim"), const_cast<char*>("--listen"),
                  const_cast<char*>(listen.c_str()), const_cast<char*>("--profile"), const_cast<char*>(profile.c_str()),
                  nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, ORV_CLI_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // From here to waitpid the checks are EXPECT rather than ASSERT, since returning early would
  // leave the child running.
  EXPECT_TRUE(test::WaitForPort(port, 10s));
  uint16_t words[2] = {};
  EXPECT_TRUE(test::ReadHolding(port, 2, 2, words));
  EXPECT_EQ(*DecodeWords(words, RegisterType::Float32, WordOrder::HighFirst), 80);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // WIFEXITED is false for a process that the signal itself killed, so this asks that the command
  // handles SIGTERM and leaves in an orderly way with status 0.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Reading comes after waitpid, when the child can't write any more. The listening event has to
  // be its very first line.
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("\"event\":\"listening\""), std::string::npos) << line;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv
