// `set` and `add` refuse what the faceplate's property pages would refuse, with the pages' own
// message, and leave the display file as it was.
#include <gtest/gtest.h>

#include <string>

#include "CliFixture.h"

namespace {

using namespace orv_cli_test;

struct SetCase {
  const char* name;
  const char* assignments;
  const char* message;  // empty: accepted
};

class SetAsThePages : public CliFixture, public ::testing::WithParamInterface<SetCase> {
 protected:
  SetAsThePages() : CliFixture("pages") {}
  CliRun Cli(const std::string& args) { return RunCli(args); }
};

// A new faceplate holds MHH 95, MH 90, ML 10, MLL 5, the range 0..100 and no limit on.
TEST_P(SetAsThePages, RefusesWithThePagesMessageOrSaves) {
  const SetCase& c = GetParam();
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  const std::string before = ReadFile(Path("d.orvd"));
  CliRun r = Cli(std::string("set d.orvd ") + c.assignments);
  if (*c.message) {
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("d.orvd")), before) << "nothing is saved";
  } else {
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(ReadFile(Path("d.orvd")), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SetAsThePages,
    ::testing::Values(
        SetCase{"HighHighNotAboveHighEvenWhenOff", "MH=95", "高高限MHH不能小于等于高限MH"},
        SetCase{"HighNotAboveLow", "ML=90", "高限MH不能小于等于低限ML"},
        SetCase{"LowNotAboveLowLow", "MLL=10", "低限ML不能小于等于低低限MLL"},
        SetCase{"HighHighOutOfRange", "bMhhOn=1 MHH=100.5", "高高限MHH超出量程范围"},
        SetCase{"HighOutOfANarrowerRange", "bMhOn=true End=80", "高限MH超出量程范围"},
        SetCase{"LowOutOfRange", "bMlOn=1 ML=-1 MLL=-2", "低限ML超出量程范围"},
        SetCase{"LowLowBelowARaisedStart", "bMllOn=1 Start=6", "低低限MLL超出量程范围"},
        SetCase{"OrderBeforeRange", "bMhhOn=1 MHH=150 ML=95", "高限MH不能小于等于低限ML"},
        // Saved to six decimals, MH becomes 95.000000: the pages would see it equal to MHH.
        SetCase{"JudgedAsSaved", "MH=94.9999999", "高高限MHH不能小于等于高限MH"},
        SetCase{"RangeEndsIncluded", "bMhhOn=1 bMllOn=1 MHH=100 MLL=0", ""},
        SetCase{"AnOffLimitMayLieOutsideTheRange", "MHH=150", ""},
        SetCase{"OneCommandIsJudgedWhole", "MLL=150 ML=200 MH=250 MHH=300 bMhOn=1 End=300", ""},
        SetCase{"TheRangeItselfIsNotJudged", "Start=200 End=100", "" }),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST_F(SetAsThePages, AddRefusesTooAndLeavesTheDisplayAsItWas) {
  ASSERT_EQ(Cli("new d.orvd").code, 0);
  const std::string before = ReadFile(Path("d.orvd"));
  CliRun r = Cli("add d.orvd bMhhOn=1 End=90");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("高高限MHH超出量程范围"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Path("d.orvd")), before);
  EXPECT_EQ(Cli("add d.orvd bMhhOn=1 End=95").code, 0);
}

}  // namespace
