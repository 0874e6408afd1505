// Two stations keep their history, alarms and audit in one PostgreSQL database (a real server
// started for this test), read back through the same commands as a file store.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/host/store/PgServer.h"

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace orv_cli_test;

class SharedStoreCliTest : public CliFixture {
 protected:
  SharedStoreCliTest() : CliFixture("shared-store") {}

  void SetUp() override {
    CliFixture::SetUp();
    server_ = std::make_unique<orv::store::test::PgServer>();
    if (!server_->Start()) GTEST_SKIP() << "no PostgreSQL server here: " << server_->Why();
  }

  CliRun Cli(const std::string& args) { return RunCli(args); }

  // A faceplate bound to FIC101: HH 98 and HI 90 enabled.
  void MakeDisplay(const std::string& name) {
    ASSERT_EQ(Cli("new " + name).code, 0);
    WriteFile(Path("configure.json"), R"([
      {"do": "set", "control": 3074, "text": "FIC101"}, {"do": "press", "control": 3075},
      {"do": "check", "control": 3086, "value": true}, {"do": "check", "control": 3087, "value": true},
      {"do": "set", "control": 3088, "text": "98"}, {"do": "check", "control": 3094, "value": true},
      {"do": "ok"}])");
    CliRun r = Cli("configure " + name + " --actions configure.json");
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }

  CliRun Station(const std::string& display, double value) {
    WriteFile(Path("profile.json"),
              R"({"user": {"name": "op", "level": 2, "areas": ["*"]}, "tags": {"FIC101_MES.PV": 50}})");
    WriteFile(Path("run.json"), R"([{"do": "tag", "name": "FIC101_MES.PV", "value": )" + std::to_string(value) +
                                    R"(}, {"do": "tick"}, {"do": "tick"}])");
    return Cli("run " + display + " --actions run.json --profile profile.json --store " + server_->Conninfo());
  }

  std::unique_ptr<orv::store::test::PgServer> server_;
};

TEST_F(SharedStoreCliTest, TwoStationsWriteOneDatabaseAndTheReadCommandsSeeBoth) {
  MakeDisplay("north.orvd");
  MakeDisplay("south.orvd");
  CliRun north = Station("north.orvd", 95);
  ASSERT_EQ(north.code, 0) << north.err << north.out;
  CliRun south = Station("south.orvd", 42);
  ASSERT_EQ(south.code, 0) << south.err << south.out;

  CliRun h = Cli("history " + server_->Conninfo() + " --tag FIC101_MES.PV --since 1h --format csv");
  ASSERT_EQ(h.code, 0) << h.err;
  EXPECT_NE(h.out.find(",FIC101_MES.PV,95,good"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find(",FIC101_MES.PV,42,good"), std::string::npos) << h.out;

  CliRun alarms = Cli("alarms " + server_->Conninfo() + " --since 1h");
  ASSERT_EQ(alarms.code, 0) << alarms.err;
  EXPECT_NE(alarms.out.find(",FIC101,HI,raise,active_unacked,95,90,"), std::string::npos) << alarms.out;

  // The state a station left is what the next one takes up: still active.
  CliRun active = Cli("alarms " + server_->Conninfo() + " --active");
  ASSERT_EQ(active.code, 0) << active.err;
  EXPECT_NE(active.out.find("FIC101"), std::string::npos) << active.out;
}

TEST_F(SharedStoreCliTest, AnUnreachableDatabaseIsAClearErrorWithoutThePassword) {
  MakeDisplay("north.orvd");
  server_->Stop();
  CliRun r = Station("north.orvd", 95);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("postgresql://127.0.0.1:"), std::string::npos) << r.err;
  const std::string withPassword = "postgresql://orv:hunter2@127.0.0.1:" + std::to_string(server_->Port()) + "/orv";
  CliRun h = Cli("history " + withPassword + " --tag X");
  EXPECT_EQ(h.code, 1);
  EXPECT_EQ(h.err.find("hunter2"), std::string::npos) << h.err;
  EXPECT_NE(h.err.find("PGPASSWORD"), std::string::npos) << h.err;
}

}  // namespace
