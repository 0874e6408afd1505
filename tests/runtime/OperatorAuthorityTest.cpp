/*
 * Checks who may act on the faceplate, using a recording host whose user level and safety area the
 * tests set. CheckOperatorAuthority compares the level first and asks about the area only if that
 * passes; CheckUpdateRule is a separate check on confirming. The tests read the recorded host
 * calls and message boxes, so these must be cleared between cases.
 */
#include <climits>

#include "res/ResourceIds.h"
#include "runtime/OperatorAuthority.h"
#include "tests/runtime/RuntimeFixture.h"

namespace {

using OperatorAuthority = RuntimeFixture;

TEST_F(OperatorAuthority, LevelTableAgainstTheRequiredLevel) {
  // Lowest host level that passes for each required level (index of the page's level names).
  const int lowestPassing[5] = {INT_MIN, 0, 1, 2, 3};
  // From 1 upwards, a required level n passes from host level n - 1: required 2 refuses 0 and
  // accepts 1. Required 0 accepts even -1.
  for (int required = 0; required <= 4; ++required) {
    for (int level = -1; level <= 4; ++level) {
      // Both the call list and the messages are compared whole, so leftovers from the previous
      // pair would fail this one.
      Forget();
      host.userLevel = level;
      bool passes = level >= lowestPassing[required];
      EXPECT_EQ(wizard->CheckOperatorAuthority(required, CString("Area1")), passes ? 1 : 0)
          << "required " << required << " level " << level;
      if (passes) {
        EXPECT_EQ(host.Ops(), std::vector<std::string>({"GetUserLevel", "IsInSafetyArea"}));
        EXPECT_EQ(host.calls[1].texts[0], "Area1");
        EXPECT_TRUE(boxes.textsAnsi.empty());
      } else {
        EXPECT_EQ(host.Ops(), std::vector<std::string>{"GetUserLevel"});  // area not asked
        EXPECT_EQ(boxes.textsAnsi, Messages({IDS_LEVEL_TOO_LOW}));
      }
    }
  }
}

TEST_F(OperatorAuthority, OutsideTheAreaIsRefusedEvenWithoutARequiredLevel) {
  host.inSafetyArea = FALSE;
  // Even a level this low passes a required level of 0, which leaves the area as the only reason
  // for refusal.
  host.userLevel = -5;
  EXPECT_EQ(wizard->CheckOperatorAuthority(0, CString()), 0);
  EXPECT_EQ(host.Ops(), std::vector<std::string>({"GetUserLevel", "IsInSafetyArea"}));
  EXPECT_EQ(host.calls[1].texts[0], "");  // an empty area is still asked about
  EXPECT_EQ(boxes.textsAnsi, Messages({IDS_OUTSIDE_AREA}));
}

TEST_F(OperatorAuthority, PressesPassTheConfiguredLevelAndAreaAndAskAgainEachTime) {
  wizard->NormalControl = 2;
  wizard->NormalSafeArea = "Unit7";
  CreateEditors();
  host.userLevel = 0;
  EXPECT_EQ(Press(kLeftButton), 0);
  EXPECT_EQ(Press(kLeftButton), 0);
  EXPECT_EQ(boxes.textsAnsi, Messages({IDS_LEVEL_TOO_LOW, IDS_LEVEL_TOO_LOW}));
  host.userLevel = 1;
  host.inSafetyArea = FALSE;
  EXPECT_EQ(Press(kRightButton), 0);
  // One call for three presses: the first two stopped at the level, and only the third got as far
  // as the area.
  ASSERT_EQ(host.CallsOf("IsInSafetyArea").size(), 1u);
  EXPECT_EQ(host.CallsOf("IsInSafetyArea")[0].texts[0], "Unit7");
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_TRUE(host.CallsOf("RunScript").empty());
}

TEST_F(OperatorAuthority, UpdateRuleRefusesLevelZeroWhateverTheConfiguredLevel) {
  for (int level : {0, -1}) {
    Forget();
    host.userLevel = level;
    EXPECT_EQ(CheckUpdateRule(&host), 0);
    EXPECT_EQ(host.Ops(), std::vector<std::string>{"GetUserLevel"});
    EXPECT_EQ(boxes.textsAnsi, Messages({IDS_NO_UPDATE_RIGHT}));
  }
  Forget();
  host.userLevel = 1;
  EXPECT_EQ(CheckUpdateRule(&host), 1);
  EXPECT_TRUE(boxes.textsAnsi.empty());

  // A level-0 operator passes the action rule for NormalControl 0 and 1, opens the panel,
  // and is refused on confirming.
  for (int required : {0, 1}) {
    wizard->NormalControl = required;
    // The refused confirmation of the previous pass leaves the panel open, so it is closed again
    // before the opening press.
    wizard->bPanelOpen = FALSE;
    CreateEditors();
    host.userLevel = 0;
    EXPECT_EQ(Press(kLeftButton), 1);
    EXPECT_TRUE(wizard->bPanelOpen);
    // Returns 1 although the update is refused, unlike a press refused by the action rule, which
    // returns 0.
    EXPECT_EQ(Press(kOk), 1);
    EXPECT_TRUE(wizard->bPanelOpen);
    EXPECT_EQ(boxes.textsAnsi, Messages({IDS_NO_UPDATE_RIGHT}));
  }
}

}  // namespace
