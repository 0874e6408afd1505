// The orvantide binary with real tag sources: plc-sim as a process, a libmodbus server that
// refuses writes, a Mosquitto broker; trace and run show what the devices hold and write to them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestServers.h"
#include "host/sources/Registers.h"
#include "host/web/LiveRuntime.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the test's own environment.
extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A child process of the test whose output goes to files, read while it runs.
class Process {
 public:
  // Starts the command line program with stdout and stderr sent to files. Unlike pipes, files
  // cannot fill up and block the child, and they can be read again and again while it runs.
  Process(const std::vector<std::string>& args, const std::string& dir, const std::string& name)
      : out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // O_TRUNC empties the file when a name is used again, so a second process called "cli" does
    // not show the first one's output.
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first entry is the program path by convention, and the array must end in a null pointer.
    // posix_spawn takes non-const pointers, hence the casts; the strings stay alive in `args`
    // during the call.
    std::vector<char*> argv{const_cast<char*>(ORV_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The result is an error number, zero on success. Setting -1 on failure makes Kill do nothing
    // and Wait return -1.
    if (posix_spawn(&pid_, ORV_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A test that stops early on a failed assertion still leaves no child running. After Wait or
  // Kill this does nothing.
  ~Process() { Kill(SIGKILL); }
  // Tells whether the child has been waited for here, not whether it is still alive: one that
  // exited by itself counts as running until Wait or Kill.
  bool Running() const { return pid_ > 0; }
  void Kill(int signal) {
    // The guard matters beyond a second call: kill with a pid of -1 would signal every process the
    // user may signal.
    if (pid_ <= 0) return;
    kill(pid_, signal);
    // Blocks until the child is really gone, which frees its port and leaves no zombie. A signal
    // the child ignores would make this wait last.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit code, or -1 when it did not end by itself.
  int Wait() {
    // Waits without a time limit. The pid is cleared afterwards because the system may give the
    // number to another process. Death by a signal gives -1.
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return Read(out_); }
  std::string Err() const { return Read(err_); }
  // Until stdout holds the text (the process may still be running).
  bool WaitForOut(const std::string& text, std::chrono::milliseconds deadline) const {
    // Reads the whole file again every 10 ms. The last look after the loop catches text that
    // arrived during the final sleep.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (Out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return Out().find(text) != std::string::npos;
  }
  // The JSON lines of stdout.
  std::vector<Json> Events() const {
    std::vector<Json> events;
    std::istringstream in(Out());
    for (std::string line; std::getline(in, line);) {
      // Parsing without exceptions lets plain text lines be skipped, and also a last line that a
      // running child has written halfway.
      Json j = Json::parse(line, nullptr, false);
      if (!j.is_discarded()) events.push_back(j);
    }
    return events;
  }

 private:
  // A file that does not exist yet reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string out_, err_;
  pid_t pid_ = -1;
};

// Runs one command to its end. A nonzero exit is recorded as a test failure with the error output,
// but the caller goes on unless it asserts on the returned code.
int RunCli(const std::vector<std::string>& args, const std::string& dir, std::string* out = nullptr) {
  Process p(args, dir, "cli");
  const int code = p.Wait();
  if (out) *out = p.Out();
  if (code != 0) ADD_FAILURE() << "orvantide exited " << code << ": " << p.Err();
  return code;
}

// Keeps the events of one kind in their order of arrival, so that callers can index them. The
// entries have to be JSON objects, since value() throws on anything else.
std::vector<Json> Named(const std::vector<Json>& events, const std::string& kind) {
  std::vector<Json> out;
  for (const Json& e : events)
    if (e.value("event", "") == kind) out.push_back(e);
  return out;
}

// plc-sim as a process: started on a free port (it says which), restarted on the same one.
class SimProcess {
 public:
  SimProcess(std::string dir, std::string profile) : dir_(std::move(dir)), profile_(std::move(profile)) {}
  // Port 0 lets the system choose, and the number is read from the first line of output. When
  // restarting on the same port, call Kill first: the new process is started before the assignment
  // destroys the old one.
  bool Start(int port = 0) {
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"plc-sim", "--listen", "127.0.0.1:" + std::to_string(port), "--profile", profile_,
                                 "--tick", "0.05"},
        dir_, "plc-sim");
    // Waiting for the announcement before parsing also means the server is ready for connections
    // when Start returns.
    if (!process_->WaitForOut("\"listening\"", 10s)) return false;
    Json line = Json::parse(process_->Out().substr(0, process_->Out().find('\n')), nullptr, false);
    if (line.is_discarded()) return false;
    port_ = line.value("port", 0);
    return port_ > 0;
  }
  // SIGKILL gives the simulator no chance to shut down in an orderly way, so the host sees its PLC
  // vanish. Start must have been called before.
  void Kill() { process_->Kill(SIGKILL); }
  int Port() const { return port_; }

 private:
  std::string dir_, profile_;
  std::unique_ptr<Process> process_;
  int port_ = 0;
};

class CliSources : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("orv-cli-sources-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the text is on disk before a child
  // process is given the path.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // One faceplate FIC101: PV, FAIL, the high-high limit on; the high limit on when asked.
  std::string MakeDisplay(const std::string& name, bool highOn = false) {
    const std::string path = dir_ + "/" + name;
    RunCli({"new", path}, dir_);
    // The tests rely on these numbers: MHH 95 differs from the device's 80 and the typed 96, and
    // MH 50 is what goes out when the high limit is on.
    RunCli({"set", path, "DevNum=FIC101", "Pv=FIC101_MES.PV", "Fail=FIC101_AOL.PV", "bFailOn=1", "bMhhOn=1",
            "MHH=95", "MH=50", std::string("bMhOn=") + (highOn ? "1" : "0")},
           dir_);
    return path;
  }
  // The operator opens the panel, types a new high-high limit and presses OK.
  static std::string OkHighHigh(const std::string& value) {
    // Returns five actions joined by commas without the enclosing brackets, so a caller can put
    // waits before and after them. The value is pasted in unescaped and must be plain digits.
    return R"({"do":"press","object":0,"region":"LeftButtonRect"},
              {"do":"press","object":0,"region":"LimitEditRect","row":"MHH"},
              {"do":"press","object":0,"region":"LimitEditRect","row":"MHH"},
              {"do":"type","text":")" + value + R"(","replace":true},
              {"do":"press","object":0,"region":"OkRect"})";
  }
  std::string dir_;
};

// The name plc1 is fixed because the tag tables below refer to it. std::to_string writes 0.1 as
// 0.100000, which is still a valid JSON number.
std::string ModbusSourceJson(int port, double poll, double timeout) {
  return R"({"name": "plc1", "kind": "modbus", "host": "127.0.0.1", "port": )" + std::to_string(port) +
         R"(, "poll": )" + std::to_string(poll) + R"(, "timeout": )" + std::to_string(timeout) + "}";
}

// The PLC's side: a measurement of 42 (the host's own profile has none) and a limit of 80.
constexpr const char* kPlcTags = R"({
  "FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "int16", "scale": 0.1, "value": 42},
  "FIC101.HH": {"source": "plc1", "address": 2, "type": "float32", "writable": true, "value": 80},
  "FIC101_AOL.PV": {"quality_of": "plc1"}})";

// The same addresses and types as on the PLC's side, without starting values, so whatever the host
// shows must have come over the wire. The text leaves the tags object open: callers append "}}" to
// close it and the profile.
constexpr const char* kHostTags = R"({
  "FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "int16", "scale": 0.1},
  "FIC101.HH": {"source": "plc1", "address": 2, "type": "float32", "writable": true},
  "FIC101_AOL.PV": {"quality_of": "plc1"})";

// The port here does not decide where the simulator listens; SimProcess passes that with --listen.
// The tests therefore give 1 as a filler.
std::string PlcProfile(int port, double poll = 0.1) {
  return R"({"sources": [)" + ModbusSourceJson(port, poll, 0.5) + R"(], "tags": )" + kPlcTags + "}";
}

TEST_F(CliSources, TraceShowsTheValuesThePlcHolds) {
  SimProcess sim(dir_, Write("plc.json", PlcProfile(1)));
  ASSERT_TRUE(sim.Start());
  const std::string display = MakeDisplay("d.orvd");
  // Written after the start, because the simulator's port is known just then.
  const std::string host = Write("host.json", R"({"sources": [)" + ModbusSourceJson(sim.Port(), 0.1, 0.5) +
                                                  R"(], "tags": )" + kHostTags + "}}");
  std::string out;
  ASSERT_EQ(RunCli({"trace", display, "--runtime", "--profile", host}, dir_, &out), 0);
  EXPECT_NE(out.find("\"text\":\"42\""), std::string::npos) << "the PV the PLC holds is drawn:\n" << out;

  // The PLC gone: the PV is unknown, so no 42, and the trace still ends.
  sim.Kill();
  // The same profile now points to a port where nobody answers. The command must still exit with
  // 0, and `out` is replaced by the new output.
  ASSERT_EQ(RunCli({"trace", display, "--runtime", "--profile", host}, dir_, &out), 0);
  EXPECT_EQ(out.find("\"text\":\"42\""), std::string::npos) << out;
}

// One OK goes out by two routes: the high-high limit to a Modbus register pair and the high limit
// to an MQTT topic. The test checks both from outside the host, then the events the run printed.
TEST_F(CliSources, OperatorOkWritesTheHoldingRegisterAndTheMqttCommand) {
  SimProcess sim(dir_, Write("plc.json", PlcProfile(1)));
  ASSERT_TRUE(sim.Start());
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  // Subscribed before the run starts, so the command is caught even if the broker does not keep
  // it.
  test::Subscriber commands(broker.Port(), "plant/fic101/hi/set");
  // The high limit is switched on here, so OK sends it as well, although the operator types just
  // the high-high one.
  const std::string display = MakeDisplay("d.orvd", true);
  const std::string host = Write(
      "host.json", R"({"user": {"name": "op", "level": 5, "areas": ["*"]}, "audit": ")" + dir_ + R"(/audit.jsonl",
      "sources": [)" + ModbusSourceJson(sim.Port(), 0.1, 0.5) +
                       R"(, {"name": "bus", "kind": "mqtt", "host": "127.0.0.1", "port": )" +
                       std::to_string(broker.Port()) + R"(}],
      "tags": {
        "FIC101_MES.PV": {"source": "plc1", "address": 0, "type": "int16", "scale": 0.1},
        "FIC101.HH": {"source": "plc1", "address": 2, "type": "float32", "writable": true},
        "FIC101.HI": {"source": "bus", "state": "plant/fic101/hi", "command": "plant/fic101/hi/set", "writable": true},
        "FIC101_AOL.PV": {"quality_of": "plc1"}}})");
  // The quality tag reads 0 while its source is good. Waiting for that and for the 80 from the PLC
  // makes sure the old value is known before the OK, which the check on "old" needs.
  const std::string actions = Write("actions.json", R"([{"do":"wait","seconds":20,"tag":"FIC101_AOL.PV","value":0},
      {"do":"wait","seconds":20,"tag":"FIC101.HH","value":80},)" + OkHighHigh("96") + "]");
  std::string out;
  ASSERT_EQ(RunCli({"run", display, "--actions", actions, "--profile", host}, dir_, &out), 0);

  uint16_t words[2] = {};
  ASSERT_TRUE(test::ReadHolding(sim.Port(), 2, 2, words));
  // A float32 takes two 16-bit registers, here 2 and 3, with the high word first. If decoding
  // fails, -1 makes the comparison fail.
  EXPECT_EQ(DecodeWords(words, RegisterType::Float32, WordOrder::HighFirst).value_or(-1), 96)
      << "another client reads the limit in the PLC";
  // 50 is the MH value that MakeDisplay stored. The payload is compared as text, so the decimal
  // point counts.
  EXPECT_TRUE(commands.WaitFor([](const std::string&, const std::string& payload) { return payload == "50.0"; }, 10s))
      << "the high limit goes to the command topic";

  std::vector<Json> events;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) events.push_back(Json::parse(line, nullptr, false));
  // The flags prove that both events occurred; the expectations inside the loop would not run at
  // all without them.
  bool wroteHH = false, auditedHH = false;
  for (const Json& e : events) {
    if (e.value("event", "") == "write" && e.value("tag", "") == "FIC101.HH" && e.value("runtime", false)) {
      wroteHH = true;
      EXPECT_EQ(e["old"], 80);
      EXPECT_EQ(e["new"], 96);
    }
    if (e.value("event", "") == "audit" && e["line"].value("tag", "") == "FIC101.HH") {
      auditedHH = true;
      EXPECT_FALSE(e["line"].contains("ok")) << "a write the device took is not marked failed";
    }
  }
  EXPECT_TRUE(wroteHH) << out;
  EXPECT_TRUE(auditedHH) << out;
  EXPECT_EQ(out.find("write_failed"), std::string::npos) << out;
}

// The run goes through good, bad and good again while the test kills and restarts the simulator.
// Each step waits for output from the run, so the two processes stay in step without fixed sleeps.
TEST_F(CliSources, KilledPlcMakesTheFailTagBadWithinTwoPollsAndRestartRecovers) {
  const double poll = 1.0;
  SimProcess sim(dir_, Write("plc.json", PlcProfile(1)));
  ASSERT_TRUE(sim.Start());
  const int port = sim.Port();
  const std::string display = MakeDisplay("d.orvd");
  const std::string host = Write("host.json", R"({"sources": [)" + ModbusSourceJson(port, poll, 0.3) +
                                                  R"(], "tags": )" + kHostTags + "}}");
  // The quality tag is 0, then 1 once the PLC is gone, then 0 again. The snapshot between the last
  // two waits gives the test something to watch for.
  const std::string actions = Write("actions.json", R"([
      {"do":"wait","seconds":20,"tag":"FIC101_AOL.PV","value":0},
      {"do":"wait","seconds":60,"tag":"FIC101_AOL.PV","value":1},
      {"do":"snapshot","file":"failed.png"},
      {"do":"wait","seconds":60,"tag":"FIC101_AOL.PV","value":0}])");
  Process run({"run", display, "--actions", actions, "--profile", host}, dir_, "run");
  ASSERT_TRUE(run.WaitForOut("\"reached\":true", 20s)) << run.Out() << run.Err();

  sim.Kill();
  // Kill returns after the process has been reaped, so the measured time starts when the PLC is
  // certainly gone.
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.WaitForOut("\"state\":\"bad\"", 30s)) << run.Out();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  // With a poll of one second the limit is 2.5 seconds. The extra half second covers the timeout
  // of 0.3 and the delay of watching an output file.
  EXPECT_LE(seconds, 2 * poll + 0.5) << "bad within two poll periods";
  // Seeing the snapshot means the second wait is over. Restarting earlier could bring the tag back
  // to 0 before that wait had seen the 1.
  ASSERT_TRUE(run.WaitForOut("failed.png", 10s)) << run.Out();

  // The running host has this port in its profile, so the simulator must come back on the same
  // one.
  ASSERT_TRUE(sim.Start(port));
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  std::vector<Json> waits = Named(run.Events(), "wait");
  ASSERT_EQ(waits.size(), 3u) << run.Out();
  for (const Json& w : waits) EXPECT_TRUE(w.value("reached", false)) << w.dump();
  std::vector<Json> states = Named(run.Events(), "source");
  // Good, bad and good make three reports at least; a reconnect may add more, so just the last one
  // is checked for its state.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.back()["state"], "good");
}

TEST_F(CliSources, WriteTheServerRefusesIsReportedAuditedAndChangesNothing) {
  test::ModbusServer server;
  // 0x42A00000 has the exponent field 133 and the fraction 1.25, and 1.25 times 2 to the power of
  // 6 is 80.
  server.SetHolding(2, 0x42A0);  // 80.0 as float32, high word first
  server.SetHolding(3, 0x0000);
  // Address 2 is where the two registers of FIC101.HH begin, so reads still work and the limit's
  // write is turned down.
  server.RefuseWritesAt(2);
  ASSERT_TRUE(server.Start());
  const std::string display = MakeDisplay("d.orvd");
  const std::string audit = dir_ + "/audit.jsonl";
  const std::string host = Write("host.json", R"({"user": {"name": "op", "level": 5, "areas": ["*"]}, "audit": ")" +
                                                  audit + R"(", "sources": [)" +
                                                  ModbusSourceJson(server.Port(), 0.1, 0.5) + R"(], "tags": )" +
                                                  kHostTags + "}}");
  // The first wait makes sure the device's 80 has arrived before the operator acts. The last one
  // puts the tag's value after the OK into the events, where the test reads it as waits[1].
  const std::string actions = Write("actions.json", R"([{"do":"wait","seconds":20,"tag":"FIC101.HH","value":80},)" +
                                                        OkHighHigh("96") +
                                                        R"(,{"do":"wait","seconds":0.3,"tag":"FIC101.HH","value":80}])");
  Process run({"run", display, "--actions", actions, "--profile", host}, dir_, "run");
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::vector<Json> events = run.Events();

  std::vector<Json> failed = Named(events, "write_failed");
  ASSERT_EQ(failed.size(), 1u) << run.Out();
  EXPECT_EQ(failed[0]["tag"], "FIC101.HH");
  EXPECT_EQ(failed[0]["value"], 96);
  EXPECT_NE(failed[0].value("reason", "").find("refused"), std::string::npos) << failed[0].dump();
  // A refused write must show up as write_failed alone, with no write event for the same tag
  // beside it.
  for (const Json& e : Named(events, "write"))
    EXPECT_NE(e.value("tag", ""), "FIC101.HH") << "nothing reported as written: " << e.dump();

  std::ifstream in(audit);
  std::string line;
  // The first line of the log has to be the refusal, with "ok" set to false; a write that succeeds
  // has no such field.
  ASSERT_TRUE(std::getline(in, line)) << "the refused write is audited";
  Json audited = Json::parse(line);
  EXPECT_EQ(audited["tag"], "FIC101.HH");
  EXPECT_EQ(audited["ok"], false);
  EXPECT_NE(audited.value("reason", "").find("refused"), std::string::npos);

  std::vector<Json> waits = Named(events, "wait");
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[1]["value"], 80) << "the tag keeps what the device holds";
  // The high word alone is enough to tell: 96 would be stored as 0x42C0.
  EXPECT_EQ(server.Holding(2), 0x42A0);
  // The display held 95 and the operator typed 96: the saved display holds what the device
  // holds, the one value the alarms and the trend use too.
  std::string shown;
  ASSERT_EQ(RunCli({"show", display, "--object", "0"}, dir_, &shown), 0);
  EXPECT_NE(shown.find("MHH=\"80.000000\""), std::string::npos) << shown;
}

// The faceplate took the typed limit before the device answered; once the device refuses it,
// the faceplate goes back to what the device holds: the panel, reopened, shows that, and the
// saved display keeps it, not the refused value.
TEST_F(CliSources, AWriteTheDeviceRefusesChangesNeitherTheShownLimitNorTheDisplayFile) {
  test::ModbusServer server;
  server.SetHolding(2, 0x42A0);  // 80.0 as float32, high word first
  server.SetHolding(3, 0x0000);
  server.RefuseWritesAt(2);
  ASSERT_TRUE(server.Start());
  const std::string display = MakeDisplay("d.orvd");
  const std::string host = Write("host.json", R"({"user": {"name": "op", "level": 5, "areas": ["*"]}, "sources": [)" +
                                                  ModbusSourceJson(server.Port(), 0.1, 0.5) + R"(], "tags": )" +
                                                  kHostTags + "}}");
  // The half second lets the refusal come back before the panel is reopened. The final "type" with
  // empty text and no "replace" adds nothing, but its event reports what the editor holds.
  const std::string actions = Write("actions.json", R"([{"do":"wait","seconds":20,"tag":"FIC101.HH","value":80},)" +
                                                        OkHighHigh("96") +
                                                        R"(,{"do":"wait","seconds":0.5},
      {"do":"press","object":0,"region":"LeftButtonRect"},
      {"do":"press","object":0,"region":"LimitEditRect","row":"MHH"},
      {"do":"press","object":0,"region":"LimitEditRect","row":"MHH"},
      {"do":"type","text":""}])");
  Process run({"run", display, "--actions", actions, "--profile", host}, dir_, "run");
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::vector<Json> events = run.Events();
  ASSERT_EQ(Named(events, "write_failed").size(), 1u) << run.Out();
  std::vector<Json> reloads = Named(events, "reload");
  // One refusal leads to exactly one reload, which carries the device's value, not the typed one.
  ASSERT_EQ(reloads.size(), 1u) << run.Out();
  EXPECT_EQ(reloads[0]["tag"], "FIC101.HH");
  EXPECT_EQ(reloads[0]["value"], 80);
  // The reopened panel's editor holds what the device holds.
  std::vector<Json> typed = Named(events, "type");
  // The first is the operator's 96 and the second is the empty one that reads the editor.
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed.back()["text"], "80") << typed.back().dump();

  std::string shown;
  RunCli({"show", display, "--object", "0"}, dir_, &shown);
  EXPECT_NE(shown.find("MHH=\"80.000000\""), std::string::npos) << shown;
  // Also rules out a second copy of the attribute with the refused value, which the check above
  // would not notice.
  EXPECT_EQ(shown.find("MHH=\"96"), std::string::npos) << shown;
}

TEST_F(CliSources, MalformedPayloadIsIgnoredWithAWarningNamingTheTag) {
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  test::Subscriber plant(broker.Port(), "plant/#");
  // Published before the host connects, so the broker has to keep the message for the first wait
  // to succeed.
  ASSERT_TRUE(plant.Publish("plant/fic101/pv", "12.5", true));
  const std::string display = MakeDisplay("d.orvd");
  const std::string host = Write("host.json", R"({"sources": [{"name": "bus", "kind": "mqtt", "host": "127.0.0.1", "port": )" +
                                                  std::to_string(broker.Port()) + R"(}],
      "tags": {"FIC101_MES.PV": {"source": "bus", "state": "plant/fic101/pv"}}})");
  // The plain wait of one second leaves time for the bad payloads. The wait of zero seconds then
  // records what the tag holds, and the last one proves that the subscription still works.
  const std::string actions = Write("actions.json", R"([{"do":"wait","seconds":20,"tag":"FIC101_MES.PV","value":12.5},
      {"do":"wait","seconds":1},
      {"do":"wait","seconds":0,"tag":"FIC101_MES.PV","value":12.5},
      {"do":"wait","seconds":20,"tag":"FIC101_MES.PV","value":13}])");
  Process run({"run", display, "--actions", actions, "--profile", host}, dir_, "run");
  ASSERT_TRUE(run.WaitForOut("\"reached\":true", 20s)) << run.Out() << run.Err();
  // Three ways to be wrong: a word, a JSON object where a bare number is expected, and "nan",
  // which strtod would accept although it is no usable value.
  for (const char* bad : {"twelve", "{\"value\": 3}", "nan"}) ASSERT_TRUE(plant.Publish("plant/fic101/pv", bad));
  // The 13 is held back until this text appears, because the third wait must still find 12.5.
  ASSERT_TRUE(run.WaitForOut("\"seconds\":0.0", 20s)) << run.Out();
  ASSERT_TRUE(plant.Publish("plant/fic101/pv", "13"));
  ASSERT_EQ(run.Wait(), 0) << run.Err();

  const std::vector<Json> events = run.Events();
  size_t named = 0;
  for (const Json& w : Named(events, "warning"))
    if (w.value("text", "").find("FIC101_MES.PV") != std::string::npos) ++named;
  EXPECT_EQ(named, 3u) << "one warning per bad payload, naming the tag:\n" << run.Out();
  std::vector<Json> waits = Named(events, "wait");
  ASSERT_EQ(waits.size(), 4u) << run.Out();
  EXPECT_EQ(waits[2]["value"], 12.5) << "the last good value stays";
  EXPECT_TRUE(waits[3].value("reached", false)) << "good values still arrive after bad ones";
}

TEST_F(CliSources, TwoHostsSharingABrokerSeeOneAnothersLimitWrites) {
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  // The two profiles differ in the station name alone. FIC101.HH starts as a local value of 80 and
  // reaches the other host through the share section, under the topic prefix and the tag's name.
  auto profile = [&](const std::string& station) {
    return Write(station + ".json", R"({"user": {"name": ")" + station + R"(", "level": 5, "areas": ["*"]},
        "sources": [{"name": "bus", "kind": "mqtt", "host": "127.0.0.1", "port": )" +
                                        std::to_string(broker.Port()) + R"(}],
        "tags": {"FIC101.HH": 80, "FIC101_AOL.PV": {"quality_of": "bus"}},
        "share": {"source": "bus", "prefix": "site/tags", "station": ")" + station + R"(", "tags": ["FIC101.HH"]}})");
  };
  // Separate display files, since each run works on its own display and must not overwrite the
  // other's.
  const std::string displayA = MakeDisplay("a.orvd"), displayB = MakeDisplay("b.orvd");
  // North writes 96 and waits for south's 97; south waits for 96, then writes 97.
  const std::string north = Write("north-actions.json", R"([{"do":"wait","seconds":20,"tag":"FIC101_AOL.PV","value":0},)" +
                                                           OkHighHigh("96") +
                                                           R"(,{"do":"wait","seconds":30,"tag":"FIC101.HH","value":97}])");
  const std::string south = Write("south-actions.json", R"([{"do":"wait","seconds":30,"tag":"FIC101.HH","value":96},)" +
                                                           OkHighHigh("97") +
                                                           R"(,{"do":"wait","seconds":0}])");
  // The processes may start in either order: south does nothing until it sees 96, and north's
  // second wait ends when 97 comes back.
  Process a({"run", displayA, "--actions", north, "--profile", profile("north")}, dir_, "north");
  Process b({"run", displayB, "--actions", south, "--profile", profile("south")}, dir_, "south");
  ASSERT_EQ(a.Wait(), 0) << a.Err();
  ASSERT_EQ(b.Wait(), 0) << b.Err();
  std::vector<Json> waitsA = Named(a.Events(), "wait"), waitsB = Named(b.Events(), "wait");
  ASSERT_EQ(waitsA.size(), 2u) << a.Out();
  ASSERT_EQ(waitsB.size(), 2u) << b.Out();
  EXPECT_TRUE(waitsB[0].value("reached", false)) << "south sees north's limit: " << waitsB[0].dump();
  EXPECT_TRUE(waitsA[1].value("reached", false)) << "north sees south's limit: " << waitsA[1].dump();
  // The broker keeps the last shared value for a station that starts later.
  test::Subscriber late(broker.Port(), "site/tags/#");
  EXPECT_TRUE(late.WaitFor(
      [](const std::string& topic, const std::string& payload) {
        Json j = Json::parse(payload, nullptr, false);
        return topic == "site/tags/FIC101.HH" && !j.is_discarded() && j.value("value", 0.0) == 97;
      },
      10s));
}

// Every row is tried with both commands, and each must end with exit code 1 and name the faulty
// field on stderr.
TEST_F(CliSources, ProfilesWithBadSourcesAreErrorsNamingTheField) {
  const std::string display = MakeDisplay("d.orvd");
  struct Row {
    const char* name;
    const char* profile;
    const char* error;
  } rows[] = {
      {"port out of range", R"({"sources":[{"name":"p","kind":"modbus","port":0}]})", "sources[0].port"},
      {"password in the profile", R"({"sources":[{"name":"b","kind":"mqtt","password":"hunter2"}]})", "password_file"},
      {"unknown source", R"({"tags":{"A":{"source":"nope","address":1}}})", "tags.A.source"},
      {"broken JSON", R"({"sources": [)", "not valid JSON"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string profile = Write("bad.json", row.profile);
    for (const char* command : {"trace", "run"}) {
      std::vector<std::string> args{command, display, "--profile", profile};
      // The commands need different arguments to get as far as the profile: run takes an action
      // list, here an empty one, and trace needs --runtime.
      if (std::string(command) == "run") args.insert(args.end(), {"--actions", Write("none.json", "[]")});
      else args.push_back("--runtime");
      Process p(args, dir_, "bad");
      // Exactly 1 is asked for: a crash would give -1 through Wait, so it cannot pass for a
      // reported error.
      EXPECT_EQ(p.Wait(), 1);
      EXPECT_NE(p.Err().find(row.error), std::string::npos) << p.Err();
      // Checked for all rows, though it matters for the one whose profile contains a password: the
      // message may name the field but not repeat its value.
      EXPECT_EQ(p.Err().find("hunter2"), std::string::npos) << "a password is never shown";
    }
  }
}

// serve's runtime: one hub for the shared store; a client's OK reaches the PLC.
TEST_F(CliSources, LiveRuntimeWritesAClientsLimitToThePlc) {
  // This simulator runs inside the test process and picks its own port, which Port() returns for
  // the host profile.
  test::PlcSimServer sim(PlcProfile(1), 0, 0.05);
  ASSERT_TRUE(sim.Start());
  const std::string display = MakeDisplay("d.orvd");
  const std::string host = Write("host.json", R"({"user": {"name": "op", "level": 5, "areas": ["*"]}, "sources": [)" +
                                                  ModbusSourceJson(sim.Port(), 0.1, 0.5) + R"(], "tags": )" +
                                                  kHostTags + "}}");
  LiveRuntime runtime(LiveConfig{display, "", host, "", ""});
  Status started = runtime.Start();
  ASSERT_TRUE(started.ok()) << started.error().Describe();
  auto outbox = std::make_shared<Outbox>();
  // The client acts as the user named in the profile, whose level and areas apply to its writes.
  Result<ClientStart> client = runtime.AddClient(runtime.ProfileUser(), outbox);
  ASSERT_TRUE(client.ok()) << client.error().Describe();
  // The brackets turn the fragment into an array, whose entries are sent one at a time as a
  // browser client would send them.
  Json flow = Json::parse("[" + OkHighHigh("96") + "]");
  // The PLC connects in the background: the operator tries again until a write is not refused.
  bool written = false;
  std::string audits;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!written && std::chrono::steady_clock::now() < deadline) {
    // Each round sends the whole sequence from opening the panel to OK, because an earlier refused
    // attempt does not leave a write waiting.
    for (size_t i = 0; i < flow.size(); ++i) ASSERT_TRUE(runtime.Input(client->id, flow[i]).ok());
    std::deque<std::string> messages;
    // Waits up to 100 ms for messages, so a round without an answer does not block the loop past
    // its deadline for long.
    outbox->Take(&messages, 100ms);
    for (const std::string& m : messages)
      if (m.find("event: audit") != std::string::npos) {
        audits += m;
        // A failed write is audited with "ok" set to false, so an audit message that names the tag
        // without it means the PLC took the value.
        if (m.find("\"ok\":false") == std::string::npos && m.find("FIC101.HH") != std::string::npos) written = true;
      }
    if (!written) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(written) << audits;
  uint16_t words[2] = {};
  // Reads the registers over a connection of the test's own, so the result does not depend on what
  // the runtime believes it wrote.
  ASSERT_TRUE(test::ReadHolding(sim.Port(), 2, 2, words));
  EXPECT_EQ(DecodeWords(words, RegisterType::Float32, WordOrder::HighFirst).value_or(-1), 96);
  // The client leaves while the runtime is still up; Stop comes last.
  runtime.RemoveClient(client->id);
  runtime.Stop();
}

}  // namespace
}  // namespace orv
