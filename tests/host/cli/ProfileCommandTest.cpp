// orvantide profile: the tags a display's faceplates bind, as a profile that `run` starts with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using namespace orv_cli_test;
using Json = nlohmann::ordered_json;

class ProfileCommand : public CliFixture {
 protected:
  ProfileCommand() : CliFixture("profile") {}
  CliRun Cli(const std::string& args) { return RunCli(args); }

  // FIC101 with a FAIL tag and the default range; TIC102 on 50..250 without one; a third
  // faceplate showing FIC101's value again.
  void MakeDisplay() {
    ASSERT_EQ(Cli("new d.orvd --count 3").code, 0);
    ASSERT_EQ(Cli("set d.orvd DevNum=FIC101 Pv=FIC101_MES.PV Fail=FIC101_AOL.PV bFailOn=1").code, 0);
    CliRun r = Cli("set d.orvd --object 1 DevNum=TIC102 Pv=TIC102_MES.PV Start=50 End=250 MHH=240 MH=200 ML=80 "
                   "MLL=60 Decimal=1");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(Cli("set d.orvd --object 2 DevNum=FIC101 Pv=FIC101_MES.PV").code, 0);
  }
};

TEST_F(ProfileCommand, ListsEveryBoundTagOnceWithTheFaceplatesValues) {
  ASSERT_NO_FATAL_FAILURE(MakeDisplay());
  CliRun r = Cli("profile d.orvd");
  ASSERT_EQ(r.code, 0) << r.err;
  const Json profile = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(profile.is_discarded()) << r.out;
  ASSERT_TRUE(profile.contains("tags"));
  const Json& tags = profile["tags"];
  std::vector<std::string> names;
  for (const auto& [name, spec] : tags.items()) names.push_back(name);
  // The limit tags are the names the faceplates derive when they run: `set` gave none.
  EXPECT_EQ(names, (std::vector<std::string>{"FIC101_MES.PV", "FIC101_AOL.PV", "FIC101.HH", "FIC101.HI", "FIC101.LO",
                                             "FIC101.LL", "FIC101.EULO", "FIC101.EUHI", "TIC102_MES.PV", "TIC102.HH",
                                             "TIC102.HI", "TIC102.LO", "TIC102.LL", "TIC102.EULO", "TIC102.EUHI"}));
  EXPECT_EQ(tags["TIC102.HH"]["value"], 240.0);
  EXPECT_EQ(tags["TIC102.LL"]["value"], 60.0);
  EXPECT_EQ(tags["TIC102.EULO"]["value"], 50.0);
  EXPECT_EQ(tags["FIC101_AOL.PV"]["value"], 0);
  const Json& sweep = tags["TIC102_MES.PV"]["generator"];
  EXPECT_EQ(sweep["kind"], "sine");
  EXPECT_EQ(sweep["offset"], 150.0);
  EXPECT_EQ(sweep["amplitude"], 90.0) << "5 % to 95 % of the range";
  EXPECT_EQ(Cli("profile d.orvd --period 0").code, 2);
  EXPECT_EQ(Cli("profile missing.orvd").code, 1);
}

TEST_F(ProfileCommand, RunStartsWithItAndKnowsEveryTag) {
  ASSERT_NO_FATAL_FAILURE(MakeDisplay());
  CliRun made = RunCli("profile d.orvd", ORV_MODULE_PATH, "p.json");
  ASSERT_EQ(made.code, 0) << made.err;
  WriteFile(Path("ticks.json"), R"([{"do": "tick", "count": 5}])");
  CliRun bare = Cli("run d.orvd --actions ticks.json");
  ASSERT_EQ(bare.code, 0) << bare.err;
  EXPECT_NE((bare.out + bare.err).find("unknown variable 'FIC101.HH'"), std::string::npos) << bare.out << bare.err;

  CliRun r = Cli("run d.orvd --actions ticks.json --profile p.json");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ((r.out + r.err).find("unknown variable"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("\"event\":\"saved\""), std::string::npos) << r.out;
  // The faceplate shows the profile's value: the middle of its range.
  CliRun drawn = Cli("trace d.orvd --object 1 --runtime --profile p.json");
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_NE(drawn.out.find("\"text\":\"150.0\""), std::string::npos) << drawn.out.substr(0, 2000);
}

}  // namespace
