#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/AlarmLimits.h"
#include "res/ResourceIds.h"
#include "tests/support/RecordingHost.h"

namespace {

struct LimitCase {
  const char* name;
  double mhh, mh, ml, mll;
  int mhhOn, mhOn, mlOn, mllOn;
  double start, end;
  unsigned message;  // 0: accepted
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class AlarmLimitRules : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AlarmLimitRules, AcceptOrShowTheFirstFailingTestOnly) {
  const LimitCase& c = GetParam();
  RecordingMessageBoxes boxes;
  int result = CheckAlarmLimits(c.mhh, c.mh, c.ml, c.mll, c.mhhOn, c.mhOn, c.mlOn, c.mllOn,
                                c.start, c.end);
  if (c.message == 0) {
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxes.textsAnsi.empty());
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(boxes.textsAnsi, std::vector<std::string>{StringResource(c.message)});
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const LimitCase kCases[] = {
    {"defaults accepted", 95, 90, 10, 5, 0, 0, 0, 0, 0, 100, 0},
    {"defaults enabled accepted", 95, 90, 10, 5, 1, 1, 1, 1, 0, 100, 0},
    {"MHH equal to MH, both disabled", 90, 90, 10, 5, 0, 0, 0, 0, 0, 100, IDS_MHH_NOT_ABOVE_MH},
    {"MH equal to ML", 95, 90, 90, 5, 0, 0, 0, 0, 0, 100, IDS_MH_NOT_ABOVE_ML},
    {"ML equal to MLL", 95, 90, 10, 10, 0, 0, 0, 0, 0, 100, IDS_ML_NOT_ABOVE_MLL},
    {"range ends included", 100, 90, 10, 0, 1, 0, 0, 1, 0, 100, 0},
    {"MHH just above End", 100.5, 90, 10, 5, 1, 0, 0, 0, 0, 100, IDS_MHH_OUT_OF_RANGE},
    {"MH outside", 95, 90, 10, 5, 0, 1, 0, 0, 0, 80, IDS_MH_OUT_OF_RANGE},
    {"ML outside", 95, 90, 10, 5, 0, 0, 1, 0, 20, 100, IDS_ML_OUT_OF_RANGE},
    {"MLL below Start", 95, 90, 10, -0.5, 0, 0, 0, 1, 0, 100, IDS_MLL_OUT_OF_RANGE},
    {"disabled limit outside accepted", 150, 90, 10, 5, 0, 0, 0, 0, 0, 100, 0},
    {"Start above End names first enabled", 95, 90, 10, 5, 0, 1, 1, 0, 100, 0, IDS_MH_OUT_OF_RANGE},
    {"Start above End all disabled accepted", 95, 90, 10, 5, 0, 0, 0, 0, 100, 0, 0},
    {"order fails before range", 150, 90, 90, 5, 1, 0, 0, 0, 0, 100, IDS_MH_NOT_ABOVE_ML},
    {"range tests in row order", 150, 90, 10, -5, 1, 1, 1, 1, 0, 100, IDS_MHH_OUT_OF_RANGE},
    {"not-a-number limit refused", kNaN, 90, 10, 5, 0, 0, 0, 0, 0, 100, IDS_MHH_NOT_ABOVE_MH},
    {"not-a-number range refuses enabled", 95, 90, 10, 5, 0, 0, 0, 1, kNaN, 100, IDS_MLL_OUT_OF_RANGE},
};

INSTANTIATE_TEST_SUITE_P(Limits, AlarmLimitRules, ::testing::ValuesIn(kCases));

}  // namespace
