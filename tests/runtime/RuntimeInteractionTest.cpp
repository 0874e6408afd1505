#include <string>
#include <vector>

#include "res/ResourceIds.h"
#include "tests/runtime/RuntimeFixture.h"

namespace {

using Ops = std::vector<std::string>;
const Ops kAuthority = {"IsRuntime", "GetUserLevel", "IsInSafetyArea"};
const Ops kLevelRefused = {"IsRuntime", "GetUserLevel"};

Ops Then(Ops ops, const Ops& more) {
  ops.insert(ops.end(), more.begin(), more.end());
  return ops;
}

// One row of the panel's state table: the state and settings before the press, the press,
// and everything that must follow from it.
struct StateRow {
  const char* event;
  bool open;
  POINT point;
  int userLevel = 1;
  BOOL trendOn = FALSE;
  BOOL mhhOn = TRUE;
  BOOL mhOn = TRUE;
  const char* typedMhh = nullptr;  // text in the MHH editor before the press
  int result = 1;
  bool openAfter = false;
  Ops ops;
  std::vector<unsigned> messages;
  int shownRow = -1;           // the one editor visible afterwards, or -1 for none
  double mhhAfter = 95.0;      // the object's MHH afterwards
  std::vector<HostWrite> writes;  // WriteVariable calls, in order
  const char* mhhText = nullptr;  // the MHH editor's text afterwards, when it matters
};

void PrintTo(const StateRow& row, std::ostream* os) { *os << row.event; }

class PanelStateTable : public RuntimeFixture, public ::testing::WithParamInterface<StateRow> {};

TEST_P(PanelStateTable, PressLeadsToTheNextStateWithItsHostCallsAndMessages) {
  const StateRow& row = GetParam();
  wizard->bTrendOn = row.trendOn;
  wizard->bMhhOn = row.mhhOn;
  wizard->bMhOn = row.mhOn;
  wizard->MHH = 95.0;
  wizard->NormalControl = 1;  // "operator": host level 0 and up may act, -1 may not
  CreateEditors();
  if (row.open) {
    ASSERT_EQ(Press(kLeftButton), 1);
    ASSERT_TRUE(wizard->bPanelOpen);
  } else {
    Editor(RowMHH)->ShowWindow(SW_SHOWNA);  // proves the hiding on a closed panel
  }
  if (row.typedMhh) Editor(RowMHH)->SetWindowText(row.typedMhh);
  Forget();
  host.userLevel = row.userLevel;

  EXPECT_EQ(Press(row.point), row.result);

  EXPECT_EQ(bool(wizard->bPanelOpen), row.openAfter);
  EXPECT_EQ(host.Ops(), row.ops);
  EXPECT_EQ(boxes.textsAnsi, Messages(row.messages));
  for (int r = 0; r < LimitRowCount; ++r)
    EXPECT_EQ(bool(Editor(r)->IsWindowVisible()), r == row.shownRow) << "row " << r;
  EXPECT_EQ(wizard->MHH, row.mhhAfter);
  EXPECT_EQ(host.Writes(), row.writes);
  for (const HostCall& c : host.CallsOf("RunScript")) EXPECT_EQ(c.texts[0], "TrendScript");
  if (row.mhhText) {
    EXPECT_EQ(WindowText(*Editor(RowMHH)), row.mhhText);
  }
  // Showing an editor never takes the keyboard focus.
  EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

const StateRow kStateRows[] = {
    {.event = "closed, left button: opens and loads the editors", .open = false,
     .point = kLeftButton, .openAfter = true, .ops = kAuthority, .mhhText = "95"},
    {.event = "closed, right button with trend: runs the trend script", .open = false,
     .point = kRightButton, .trendOn = TRUE, .ops = Then(kAuthority, {"RunScript"})},
    {.event = "closed, right button without trend: nothing", .open = false,
     .point = kRightButton, .ops = kAuthority},
    {.event = "closed, elsewhere: editors hidden", .open = false, .point = kElsewhere,
     .ops = kAuthority},
    {.event = "closed, refused: nothing at all", .open = false, .point = kLeftButton,
     .userLevel = -1, .result = 0, .ops = kLevelRefused, .messages = {IDS_LEVEL_TOO_LOW}, .shownRow = 0},
    {.event = "open, right button: closes, nothing stored", .open = true, .point = kRightButton,
     .typedMhh = "97", .ops = kAuthority},
    {.event = "open, right button with trend: closes, no script", .open = true,
     .point = kRightButton, .trendOn = TRUE, .ops = kAuthority},
    {.event = "open, MHH box of an enabled row: its editor shown", .open = true, .point = kMhhBox,
     .openAfter = true, .ops = kAuthority, .shownRow = RowMHH},
    {.event = "open, MHH box of a disabled row: nothing", .open = true, .point = kMhhBox,
     .mhhOn = FALSE, .openAfter = true, .ops = kAuthority},
    {.event = "open, OK at user level 0: message 73", .open = true, .point = kOk, .userLevel = 0,
     .typedMhh = "97", .openAfter = true, .ops = Then(kAuthority, {"GetUserLevel"}),
     .messages = {IDS_NO_UPDATE_RIGHT}, .mhhText = "97"},
    {.event = "open, OK with limits refused: message 78, text kept", .open = true, .point = kOk,
     .typedMhh = "150", .openAfter = true, .ops = Then(kAuthority, {"GetUserLevel"}),
     .messages = {IDS_MHH_OUT_OF_RANGE}, .mhhText = "150"},
    {.event = "open, OK accepted: stored, enabled limits written in row order", .open = true,
     .point = kOk, .typedMhh = "97",
     .ops = Then(kAuthority, {"GetUserLevel", "WriteVariable", "WriteVariable"}), .mhhAfter = 97.0,
     .writes = {{"T.HH", 97.0}, {"T.HI", 90.0}}},
    {.event = "open, OK accepted with only MH enabled: one tag written", .open = true,
     .point = kOk, .mhhOn = FALSE, .typedMhh = "97",
     .ops = Then(kAuthority, {"GetUserLevel", "WriteVariable"}), .mhhAfter = 97.0,
     .writes = {{"T.HI", 90.0}}},
    {.event = "open, cancel: closes, typed value dropped", .open = true, .point = kCancel,
     .typedMhh = "97", .ops = kAuthority},
    {.event = "open, left button: nothing", .open = true, .point = kLeftButton, .openAfter = true,
     .ops = kAuthority},
    {.event = "open, elsewhere: nothing", .open = true, .point = kElsewhere, .openAfter = true,
     .ops = kAuthority},
    {.event = "open, refused: stays open", .open = true, .point = kRightButton, .userLevel = -1,
     .result = 0, .openAfter = true, .ops = kLevelRefused, .messages = {IDS_LEVEL_TOO_LOW}},
};

INSTANTIATE_TEST_SUITE_P(Runtime, PanelStateTable, ::testing::ValuesIn(kStateRows));

using RuntimeInteraction = RuntimeFixture;

TEST_F(RuntimeInteraction, HitTestEdgesOfTheWorkedExample) {
  wizard->bMhhOn = TRUE;
  CreateEditors();
  ASSERT_EQ(Press(kLeftButton), 1);
  struct Case {
    POINT p;
    bool shown;
  } cases[] = {{{546, 223}, true}, {{383, 190}, true}, {{547, 200}, false}, {{400, 224}, false},
               {{382, 200}, false}, {{400, 189}, false}};
  for (const Case& c : cases) {
    Editor(RowMHH)->ShowWindow(SW_HIDE);
    Press(c.p);
    EXPECT_EQ(bool(Editor(RowMHH)->IsWindowVisible()), c.shown) << c.p;
    EXPECT_TRUE(wizard->bPanelOpen);
  }
}

TEST_F(RuntimeInteraction, InTheEditorNothingHappensForAnyMessage) {
  host.runtime = FALSE;
  for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_PAINT}) {
    EXPECT_EQ(wizard->OnRuntimeMessage(m, 0, MAKELPARAM(kLeftButton.x, kLeftButton.y)), 1);
  }
  EXPECT_EQ(host.Ops(), Ops(4, "IsRuntime"));
  EXPECT_EQ(wizard->MhhEdit, nullptr);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_TRUE(boxes.textsAnsi.empty());
}

TEST_F(RuntimeInteraction, FirstMessageCreatesFourHiddenEditorsAtThatMomentsRectangles) {
  EXPECT_EQ(wizard->OnRuntimeMessage(WM_PAINT, 0, 0), 1);  // any message, even outside the mouse range
  EXPECT_EQ(host.Ops(), Ops({"IsRuntime", "GetHostWindow", "GetHostWindow", "GetHostWindow", "GetHostWindow"}));
  const CRect expected[] = {{383, 190, 547, 224}, {383, 238, 547, 272}, {383, 286, 547, 320},
                            {383, 334, 547, 368}};
  for (int row = 0; row < LimitRowCount; ++row) {
    CLimitEdit* e = Editor(row);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetParent(), &display);
    EXPECT_EQ(e->GetDlgCtrlID(), int(IDC_EDIT_MHH) + row);
    EXPECT_EQ(e->GetStyle(), WS_CHILD | ES_AUTOHSCROLL);
    EXPECT_FALSE(e->IsWindowVisible());
    CRect r;
    e->GetWindowRect(&r);
    EXPECT_EQ(r, expected[row]);
  }
  // Moving the faceplate later leaves the editors where they are and makes no new ones.
  CLimitEdit* first = wizard->MhhEdit;
  wizard->Rect = RECT{0, 0, 170, 289};
  host.ClearCalls();
  wizard->OnRuntimeMessage(WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(host.Ops(), Ops{"IsRuntime"});
  EXPECT_EQ(wizard->MhhEdit, first);
  CRect r;
  first->GetWindowRect(&r);
  EXPECT_EQ(r, expected[0]);
}

// The host's answers within one call come in a fixed order: editors first, then the action
// rule, then the script or the update rule.
TEST_F(RuntimeInteraction, AFirstPressCreatesTheEditorsBeforeAskingForAuthority) {
  const Ops editors = {"IsRuntime", "GetHostWindow", "GetHostWindow", "GetHostWindow", "GetHostWindow",
                       "GetUserLevel", "IsInSafetyArea"};
  wizard->bTrendOn = TRUE;
  EXPECT_EQ(Press(kRightButton), 1);
  EXPECT_EQ(host.Ops(), Then(editors, {"RunScript"}));
  EXPECT_TRUE(boxes.textsAnsi.empty());

  // An open panel whose editors come into being with this very press: they were never loaded,
  // so they stand for 0 and the order test refuses them.
  delete wizard;
  wizard = new CIndicationWizard(&host);
  wizard->Rect = RECT{100, 50, 600, 900};
  wizard->bPanelOpen = TRUE;
  Forget();
  EXPECT_EQ(Press(kOk), 1);
  EXPECT_EQ(host.Ops(), Then(editors, {"GetUserLevel"}));
  EXPECT_EQ(boxes.textsAnsi, Messages({IDS_MHH_NOT_ABOVE_MH}));
  EXPECT_TRUE(wizard->bPanelOpen);
  EXPECT_EQ(wizard->MHH, 95.0);
}

TEST_F(RuntimeInteraction, RegionsFollowTheCurrentRectangleWhileEditorsStayPut) {
  CreateEditors();
  wizard->Rect = RECT{-200, -100, 300, 750};  // moved: the left button square is now around (-180, -10)
  EXPECT_EQ(Press(kLeftButton), 1);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_EQ(Press(POINT{-180, -10}), 1);
  EXPECT_TRUE(wizard->bPanelOpen);
  // The MHH box moved with the faceplate; the editor did not, and is shown from the new box.
  wizard->bMhhOn = TRUE;
  const CRect box = ComputeFaceplateLayout(wizard->Rect).LimitEditRect[RowMHH];
  Press(box.TopLeft());
  EXPECT_TRUE(Editor(RowMHH)->IsWindowVisible());
  CRect at;
  Editor(RowMHH)->GetWindowRect(&at);
  EXPECT_EQ(at, CRect(383, 190, 547, 224));
}

// On a wide faceplate the close button square reaches down over the value boxes: one press
// there closes the panel and still shows the box's editor.
TEST_F(RuntimeInteraction, ClosingThroughTheRightButtonStillRunsTheStepsForThatPoint) {
  wizard->Rect = RECT{0, 0, 1200, 120};
  wizard->bMhhOn = TRUE;
  const POINT both{1150, 22};
  const FaceplateLayout layout = ComputeFaceplateLayout(wizard->Rect);
  ASSERT_TRUE(layout.RightButtonRect.PtInRect(both));
  ASSERT_TRUE(layout.LimitEditRect[RowMHH].PtInRect(both));
  CreateEditors();
  ASSERT_EQ(Press(layout.LeftButtonRect.TopLeft()), 1);
  ASSERT_TRUE(wizard->bPanelOpen);
  EXPECT_EQ(Press(both), 1);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_TRUE(Editor(RowMHH)->IsWindowVisible());
  for (int row = RowMH; row < LimitRowCount; ++row) EXPECT_FALSE(Editor(row)->IsWindowVisible());
}

TEST_F(RuntimeInteraction, OnlyALeftButtonPressActs) {
  CreateEditors();
  for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK,
                 WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_MOUSEFIRST - 1, WM_MOUSELAST + 1}) {
    EXPECT_EQ(wizard->OnRuntimeMessage(m, 0, MAKELPARAM(kLeftButton.x, kLeftButton.y)), 1);
    EXPECT_FALSE(wizard->bPanelOpen) << m;
  }
  EXPECT_EQ(host.Ops(), Ops(9, "IsRuntime"));
}

TEST_F(RuntimeInteraction, CoordinatesAreSignedSixteenBitHalves) {
  wizard->Rect = RECT{-200, -100, 300, 750};  // left button square around (-180, -10)
  CreateEditors();
  EXPECT_EQ(Press(POINT{-180, -10}), 1);
  EXPECT_TRUE(wizard->bPanelOpen);
}

TEST_F(RuntimeInteraction, AllAlarmsDisabledOpensButConfirmingWritesNothing) {
  wizard->bMhhOn = wizard->bMhOn = wizard->bMlOn = wizard->bMllOn = FALSE;
  CreateEditors();
  Press(kLeftButton);
  for (POINT p : {kMhhBox, kMhBox, POINT{400, 300}, POINT{400, 350}}) Press(p);
  for (int row = 0; row < LimitRowCount; ++row) EXPECT_FALSE(Editor(row)->IsWindowVisible());
  Forget();
  Press(kOk);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_TRUE(host.CallsOf("WriteVariable").empty());
  EXPECT_EQ(wizard->MHH, 95.0);
  EXPECT_EQ(wizard->MLL, 5.0);
}

TEST_F(RuntimeInteraction, ConfirmingAtOnceStoresWhatTheEditorShows) {
  wizard->Decimal = 0;
  wizard->MHH = 95.4;
  CreateEditors();
  Press(kLeftButton);
  EXPECT_EQ(WindowText(*Editor(RowMHH)), "95");
  Press(kOk);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_EQ(wizard->MHH, 95.0);
}

// "inf" is no number for the editor: the low-low limit becomes 0, below the low limit, and the
// set is accepted instead of refused for its order.
TEST_F(RuntimeInteraction, InfTypedAsALimitIsZeroAndPassesTheLimitRules) {
  wizard->bMhhOn = TRUE;
  CreateEditors();
  Press(kLeftButton);
  Editor(RowMLL)->SetWindowText("inf");
  Forget();
  Press(kOk);
  EXPECT_TRUE(boxes.textsAnsi.empty());
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_EQ(wizard->MLL, 0.0);
  EXPECT_EQ(host.Writes(), (std::vector<HostWrite>{{"T.HH", 95.0}}));
}

TEST_F(RuntimeInteraction, ReopeningAfterCancelLoadsTheObjectsLimitsAgain) {
  wizard->Decimal = 1;
  CreateEditors();
  Press(kLeftButton);
  Editor(RowMH)->SetWindowText("42");
  Press(kCancel);
  Press(kLeftButton);
  EXPECT_EQ(WindowText(*Editor(RowMH)), "90.0");
  EXPECT_EQ(Editor(RowMH)->GetValue(), 90.0);
}

// Without a host window the editors have no window: the panel still opens, nothing can be
// shown, and confirming stores the limits that were loaded.
TEST_F(RuntimeInteraction, EditorsWithoutAWindowLeaveThePanelWorking) {
  host.hostWindow = nullptr;
  wizard->bMhhOn = TRUE;
  wizard->MHH = 95.4;
  wizard->Decimal = 0;
  CreateEditors();
  ASSERT_NE(wizard->MhhEdit, nullptr);
  EXPECT_EQ(wizard->MhhEdit->m_hWnd, nullptr);
  Press(kLeftButton);
  Press(kMhhBox);
  EXPECT_FALSE(wizard->MhhEdit->IsWindowVisible());
  RecordingSurface surface;
  CDC dc(&surface);
  wizard->Draw(&dc);
  Press(kOk);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_EQ(wizard->MHH, 95.4);  // no text to follow: the loaded value itself
  ASSERT_EQ(host.CallsOf("WriteVariable").size(), 1u);
  EXPECT_EQ(host.CallsOf("WriteVariable")[0].numbers[0], 95.4);
}

TEST_F(RuntimeInteraction, DestroyingTheFaceplateRemovesItsEditorWindows) {
  CreateEditors();
  Editor(RowMH)->SetFocus();
  ASSERT_NE(display.GetDlgItem(IDC_EDIT_MH), nullptr);
  delete wizard;
  wizard = nullptr;
  for (unsigned id = IDC_EDIT_MHH; id <= IDC_EDIT_MLL; ++id) EXPECT_EQ(display.GetDlgItem(int(id)), nullptr);
  EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

TEST_F(RuntimeInteraction, HostWindowGoneBeforeTheFaceplateLeavesEditorsWithoutWindows) {
  CreateEditors();
  Press(kLeftButton);
  display.DestroyWindow();
  EXPECT_EQ(wizard->MhhEdit->m_hWnd, nullptr);
  wizard->bMhhOn = TRUE;
  Press(kMhhBox);  // showing an editor without a window does nothing
  Press(kOk);
  EXPECT_FALSE(wizard->bPanelOpen);
  EXPECT_EQ(wizard->MHH, 95.0);
}

}  // namespace
