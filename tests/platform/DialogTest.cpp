// Dialogs from templates, data exchange, the font dialog and the property-sheet runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/FontDialog.h"
#include "platform/Module.h"
#include "platform/PropertySheet.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/Printers.h"

namespace {

constexpr UINT kNumbersTemplate = 9100;
constexpr UINT kProbeTemplate = 9101;
enum : UINT { kInt = 1, kUint = 2, kShort = 3, kDouble = 4, kText = 5, kCheck = 6, kCombo = 7 };

// A module of our own with the templates these tests use.
class TestTemplates {
 public:
  TestTemplates() {
    // The size test relies on these 200 x 100 dialog units and the 9 point font, and on the
    // position of the second edit field.
    DialogTemplate numbers{kNumbersTemplate, CString("numbers"), 200, 100, cp936::Ansi("宋体"), 9,
                           WS_CHILD | WS_CAPTION | DS_SETFONT, {}};
    const DWORD edit = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
    numbers.items = {
        {0xFFFF, "STATIC", CString("label"), 4, 4, 30, 8, WS_CHILD | WS_VISIBLE, 0},
        {kInt, "EDIT", CString(""), 40, 4, 40, 13, edit, 0},
        {kUint, "EDIT", CString(""), 40, 20, 40, 13, edit, 0},
        {kShort, "EDIT", CString(""), 40, 36, 40, 13, edit, 0},
        {kDouble, "EDIT", CString(""), 40, 52, 40, 13, edit, 0},
        {kText, "EDIT", CString(""), 40, 68, 40, 13, edit, 0},
        {kCheck, "BUTTON", CString("on"), 100, 4, 40, 10,
         WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
        {kCombo, "COMBOBOX", CString(""), 100, 20, 60, 40,
         WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_TABSTOP, 0},
    };
    DialogTemplate probe{kProbeTemplate, CString("probe"), 100, 50, cp936::Ansi("宋体"), 9,
                         WS_CHILD | WS_CAPTION | DS_SETFONT, {}};
    probe.items = {{kText, "EDIT", CString(""), 4, 4, 40, 13, edit, 0}};
    resources_.dialogs[kNumbersTemplate] = numbers;
    resources_.dialogs[kProbeTemplate] = probe;
    // Passes the addresses of two members, so this object has to stay in place until the
    // destructor ends the module.
    AfxInitExtensionModule(state_, &state_, &resources_);
    library_ = new CDynLinkLibrary(state_);
  }
  ~TestTemplates() { AfxTermExtensionModule(state_); }

 private:
  ModuleResources resources_;
  AFX_EXTENSION_MODULE state_;
  CDynLinkLibrary* library_;
};

// Page with one member for each kind of exchange under test. DoDataExchange alone ties members to
// controls, and UpdateData decides the direction: FALSE sends the members out, TRUE reads the
// controls in.
class CNumbersPage : public CPropertyPage {
 public:
  CNumbersPage() : CPropertyPage(kNumbersTemplate) {}
  int i = 0;
  UINT u = 0;
  short s = 0;
  double d = 0;
  CString text;
  int check = 0;
  CComboBox combo;

 protected:
  // The order counts. Reading stops at the first control that refuses, so text and check, which
  // come after the numbers, keep their old values when a number is bad.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kCombo, combo);
    DDX_Text(dx, kInt, i);
    DDX_Text(dx, kUint, u);
    DDX_Text(dx, kShort, s);
    DDX_Text(dx, kDouble, d);
    DDX_Text(dx, kText, text);
    DDX_Check(dx, kCheck, check);
  }
};

// Opens a sheet with a single page, so the controls exist before a test starts. The order of the
// members matters: the templates must be registered before Open looks for them, and destruction in
// reverse removes the sheet before the page it points to, and the templates last.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sheet.Open()); }
  CEdit* Edit(UINT id) { return page.GetDlgItemAs<CEdit>(int(id)); }
  CString Text(UINT id) {
    CString t;
    page.GetDlgItem(int(id))->GetWindowText(t);
    return t;
  }

  TestTemplates templates;
  RecordingMessageBoxes boxes;
  CNumbersPage page;
  CPropertySheetRunner sheet{{&page}};
};

TEST_F(DialogTest, ControlsComeFromTheTemplateInDialogUnits) {
  // 宋体 9 pt at 96 dpi: 6 x 12 pixels per 4 x 8 dialog units.
  DialogBaseUnits base = page.GetBaseUnits();
  EXPECT_EQ(base.cx, 6);
  EXPECT_EQ(base.cy, 12);
  RECT r;
  page.GetDlgItem(kUint)->GetWindowRect(&r);
  // 40 x 6 / 4 = 60 across and 20 x 12 / 8 = 30 down. The page's 200 x 100 units become 300 x 150
  // by the same sums.
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 60);
  EXPECT_EQ(r.bottom - r.top, 20);  // 13 units: 19.5 rounds to 20
  page.GetClientRect(&r);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 150);
  ASSERT_NE(Edit(kInt), nullptr);
  EXPECT_NE(page.GetDlgItemAs<CButton>(kCheck), nullptr);
  // The check box exists but is not an edit field; GetDlgItemAs answers null for a control of
  // another class.
  EXPECT_EQ(page.GetDlgItemAs<CEdit>(kCheck), nullptr);
  // The first enabled tab stop holds the focus once the page is made.
  EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(kInt));
}

TEST(DialogUnits, BaseUnitsFollowTheScreenResolution) {
  AfxSetScreenDpi(120, 120);
  // 9 points at 120 dpi are 9 x 120 / 72 = 15 pixels.
  DialogBaseUnits base = DialogBaseUnitsFor(9);  // a 15-pixel cell, 8 wide
  // Set back before the checks, because the resolution is global and the pixel sizes in the other
  // tests count on 96.
  AfxSetScreenDpi(96, 96);
  EXPECT_EQ(base.cx, 8);
  EXPECT_EQ(base.cy, 15);
  // Across, 4 x 8 / 4 = 8 and 25 x 8 / 4 = 50; down, 8 x 15 / 8 = 15 and 12 x 15 / 8 = 22.5.
  RECT r = DialogUnitsToPixels(base, 4, 8, 25, 12);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 15);
  EXPECT_EQ(r.right, 8 + 50);
  EXPECT_EQ(r.bottom, 15 + 23);  // 22.5 rounds up
}

TEST_F(DialogTest, ControlBindsTheTemplatesWindowToTheMember) {
  // DDX_Control makes the member itself the window object for this id, so both ways of reaching
  // the control end at the same address.
  EXPECT_EQ(page.GetDlgItem(kCombo), &page.combo);
  page.combo.AddString("a");
  EXPECT_EQ(page.combo.GetCount(), 1);
}

TEST_F(DialogTest, MembersGoOutFormatted) {
  page.i = -42;
  page.u = 4294967295u;
  page.s = -32768;
  page.d = 1.0 / 3.0;
  page.text = "abc";
  page.check = 1;
  ASSERT_TRUE(page.UpdateData(FALSE));
  EXPECT_EQ(Text(kInt), "-42");
  EXPECT_EQ(Text(kUint), "4294967295");
  EXPECT_EQ(Text(kShort), "-32768");
  EXPECT_EQ(Text(kDouble), "0.333333333333333");  // 15 significant digits
  EXPECT_EQ(Text(kText), "abc");
  EXPECT_EQ(page.GetDlgItemAs<CButton>(kCheck)->GetCheck(), 1);
  // 0.1 has no exact double. Fifteen digits hide the error, where seventeen would show
  // 0.10000000000000001.
  page.d = 0.1;
  page.UpdateData(FALSE);
  EXPECT_EQ(Text(kDouble), "0.1");
}

// One text typed into one control. The id picks both the control and the member compared. A double
// holds each int, UINT and short exactly, so one column of expected values serves all four numeric
// types.
struct ParseCase {
  UINT id;
  const char* text;
  bool accepted;
  double value;          // the member afterwards, when accepted
  const char* promptUtf8;  // when refused
};
// The row's name in the test list.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "id" << c.id << "_" << CaseName(c.text); }

class DataExchangeParse : public DialogTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(DataExchangeParse, TakesNumbersOrPromptsAndFails) {
  const ParseCase& c = GetParam();
  // 7 marks an untouched member. Sending it to all four number fields also gives the fields not
  // under test a valid text, so they cannot cause the prompt.
  page.i = 7;
  page.u = 7;
  page.s = 7;
  page.d = 7;
  page.UpdateData(FALSE);
  // Set after the members went out, so that member and control differ. Afterwards page.text tells
  // whether the exchange got as far as this control.
  page.text = "before";
  Edit(kText)->SetWindowText("after");
  Edit(c.id)->SetWindowText(c.text);
  // The focus starts on another control, so finding it on the refused one later shows that the
  // exchange moved it.
  Edit(kText)->SetFocus();

  BOOL ok = page.UpdateData(TRUE);
  double got = c.id == kInt ? page.i : c.id == kUint ? page.u : c.id == kShort ? page.s : page.d;
  if (c.accepted) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, c.value);
    EXPECT_TRUE(boxes.textsAnsi.empty());
    EXPECT_EQ(page.text, "after");
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(got, 7);
    ASSERT_EQ(boxes.textsAnsi.size(), 1u);
    EXPECT_EQ(boxes.TextsUtf8()[0], c.promptUtf8);
    EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(int(c.id)));
    EXPECT_EQ(page.text, "before");  // the exchange stopped at the failing control
  }
}

// 2147483647 fits an int and one more is refused; -32768 fits a short and 32768 does not. For a
// double, blanks around the number, a bare point on either side and an exponent pass. Overflow
// such as 1e999 is refused, and so are nan, inf and 0x10, which strtod itself would accept.
INSTANTIATE_TEST_SUITE_P(
    Texts, DataExchangeParse,
    ::testing::Values(
        ParseCase{kInt, " -12 ", true, -12, ""}, ParseCase{kInt, "+3", true, 3, ""},
        ParseCase{kInt, "2147483647", true, 2147483647.0, ""},
        ParseCase{kInt, "2147483648", false, 0, "请输入一个整数。"},
        ParseCase{kInt, "12a", false, 0, "请输入一个整数。"},
        ParseCase{kInt, "", false, 0, "请输入一个整数。"},
        ParseCase{kInt, "1.5", false, 0, "请输入一个整数。"},
        ParseCase{kUint, "4294967295", true, 4294967295.0, ""},
        ParseCase{kUint, "-1", false, 0, "请输入一个非负整数。"},
        ParseCase{kShort, "-32768", true, -32768, ""},
        ParseCase{kShort, "32768", false, 0, "请输入一个整数。"},
        ParseCase{kDouble, "1e3", true, 1000, ""}, ParseCase{kDouble, " -.5 ", true, -0.5, ""},
        ParseCase{kDouble, "90.", true, 90, ""},
        ParseCase{kDouble, "abc", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "1e999", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "nan", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "inf", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "0x10", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "1e", false, 0, "请输入一个数字。"},
        ParseCase{kDouble, "", false, 0, "请输入一个数字。"}));

TEST_F(DialogTest, CheckBoxTakesItsState) {
  page.check = 5;  // any nonzero flag shows as checked and keeps its value
  page.UpdateData(FALSE);
  EXPECT_EQ(page.GetDlgItemAs<CButton>(kCheck)->GetCheck(), 1);
  EXPECT_EQ(page.check, 5);
  // The click clears the automatic check box, but the member stays 5 until UpdateData(TRUE) reads
  // the control.
  page.GetDlgItemAs<CButton>(kCheck)->Click();
  page.UpdateData(TRUE);
  EXPECT_EQ(page.check, 0);
}

// --- font dialog -------------------------------------------------------------------------

class PickingChooser : public CFontChooser {
 public:
  int answer = IDOK;
  DWORD flags = 0;
  int ChooseFont(LOGFONT& font, DWORD f, CWnd*) override {
    flags = f;
    font.lfHeight = -33;
    font.lfWeight = 900;
    return answer;
  }
};

TEST(FontDialog, OkWritesTheChosenFontCancelLeavesIt) {
  PickingChooser chooser;
  AfxSetFontChooser(&chooser);
  LOGFONT lf{};
  lf.lfHeight = 12;
  // The dialog keeps to the address of lf: the choice shows in lf itself after IDOK, and the two
  // flags arrive at the chooser joined as 0x41.
  CFontDialog ok(&lf, CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT);
  EXPECT_EQ(ok.DoModal(), IDOK);
  EXPECT_EQ(chooser.flags, 0x41u);
  EXPECT_EQ(lf.lfHeight, -33);
  EXPECT_EQ(lf.lfWeight, 900);

  chooser.answer = IDCANCEL;
  LOGFONT kept{};
  kept.lfHeight = 12;
  CFontDialog cancel(&kept, CF_SCREENFONTS);
  EXPECT_EQ(cancel.DoModal(), IDCANCEL);
  EXPECT_EQ(kept.lfHeight, 12);  // even though the chooser scribbled on its copy

  // This also withdraws the local chooser, whose address would otherwise stay installed after the
  // test.
  AfxSetFontChooser(nullptr);  // the default chooser cancels
  CFontDialog none(&kept);
  EXPECT_EQ(none.DoModal(), IDCANCEL);
  EXPECT_EQ(kept.lfHeight, 12);
}

// --- the sheet runner --------------------------------------------------------------------

class CProbePage : public CPropertyPage {
 public:
  // The pages share the caller's log by reference, so their calls land in one sequence. The vector
  // has to outlive the pages.
  CProbePage(std::vector<std::string>& log, std::string name)
      : CPropertyPage(kProbeTemplate), log_(log), name_(std::move(name)) {}
  // These flags are read at the moment the sheet asks, so a test can change an answer while the
  // sheet is open.
  bool refuseKill = false;
  bool refuseApply = false;
  bool refuseCancel = false;
  BOOL OnInitDialog() override {
    log_.push_back(name_ + ":init");
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    log_.push_back(name_ + ":set");
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    // Logged before the answer, so a refused leave shows in the log as well. The same holds for
    // OnApply.
    log_.push_back(name_ + ":kill");
    return refuseKill ? FALSE : CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    log_.push_back(name_ + ":apply");
    return refuseApply ? FALSE : CPropertyPage::OnApply();
  }
  void OnReset() override { log_.push_back(name_ + ":reset"); }
  // Leaves no log entry, so the expected log of a Cancel holds the resets alone.
  BOOL OnQueryCancel() override { return !refuseCancel; }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// Three pages from the same template, writing to one log. The log is declared before the pages
// that refer to it, and the sheet last because it holds their addresses. The sheet is not opened
// here; a test that needs it open calls Open itself.
class SheetRunner : public ::testing::Test {
 protected:
  using Log = std::vector<std::string>;
  TestTemplates templates;
  Log log;
  CProbePage a{log, "a"}, b{log, "b"}, c{log, "c"};
  CPropertySheetRunner sheet{{&a, &b, &c}};
};

TEST_F(SheetRunner, PagesAreMadeWhenFirstShown) {
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(log, (Log{"a:init", "a:set"}));
  EXPECT_TRUE(a.m_hWnd && !b.m_hWnd && !c.m_hWnd);
  EXPECT_TRUE(sheet.SetActivePage(1));
  EXPECT_TRUE(sheet.SetActivePage(0));
  // The old page is asked to leave before the new one is made. Going back to a logs set without a
  // second init, because its window was kept and merely hidden.
  EXPECT_EQ(log, (Log{"a:init", "a:set", "a:kill", "b:init", "b:set", "b:kill", "a:set"}));
  EXPECT_TRUE(a.IsWindowVisible());
  EXPECT_FALSE(b.IsWindowVisible());
}

TEST_F(SheetRunner, RefusedLeaveKeepsThePage) {
  sheet.Open();
  a.refuseKill = true;
  EXPECT_FALSE(sheet.SetActivePage(2));
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_FALSE(c.m_hWnd);
  EXPECT_FALSE(sheet.PressOK());
  EXPECT_TRUE(sheet.IsOpen());
  // One kill comes from the switch and one from OK, which also asks the current page to leave
  // before it applies anything.
  EXPECT_EQ(log, (Log{"a:init", "a:set", "a:kill", "a:kill"}));  // nothing applied
}

TEST_F(SheetRunner, OkAppliesEveryMadePageAndCloses) {
  sheet.Open();
  sheet.SetActivePage(2);
  log.clear();
  EXPECT_TRUE(sheet.PressOK());
  // The current page must agree to leave first; then the pages apply in sheet order.
  EXPECT_EQ(log, (Log{"c:kill", "a:apply", "c:apply"}));  // b was never shown
  EXPECT_FALSE(sheet.IsOpen());
  EXPECT_EQ(sheet.Result(), IDOK);
  // Closing destroys the windows, while the page objects live on as members of the fixture.
  EXPECT_FALSE(a.m_hWnd || c.m_hWnd);
}

TEST_F(SheetRunner, RefusedApplyStaysOpenOnThatPage) {
  sheet.Open();
  sheet.SetActivePage(1);
  sheet.SetActivePage(2);
  b.refuseApply = true;
  log.clear();
  EXPECT_FALSE(sheet.PressOK());
  // Applying stops at b, so c gets no turn although it had agreed to leave. The final set is b
  // becoming the active page again. No reset follows for a, which has already applied.
  EXPECT_EQ(log, (Log{"c:kill", "a:apply", "b:apply", "b:set"}));
  EXPECT_TRUE(sheet.IsOpen());
  EXPECT_EQ(sheet.GetActivePage(), &b);
  EXPECT_TRUE(b.IsWindowVisible());
  // The result stays 0 as long as the sheet has not closed.
  EXPECT_EQ(sheet.Result(), 0);
}

TEST_F(SheetRunner, CancelResetsWithoutApplying) {
  sheet.Open();
  sheet.SetActivePage(1);
  c.refuseCancel = true;  // not current: not asked
  b.refuseCancel = true;
  log.clear();
  EXPECT_FALSE(sheet.PressCancel());
  b.refuseCancel = false;
  EXPECT_TRUE(sheet.PressCancel());
  // The refused attempt reset nothing. The second one resets the two pages that were made; c never
  // had a window and is passed over.
  EXPECT_EQ(log, (Log{"a:reset", "b:reset"}));
  EXPECT_EQ(sheet.Result(), IDCANCEL);
  EXPECT_FALSE(sheet.PressOK());  // closed
}

TEST_F(SheetRunner, CannotOpenWithoutTemplateOrPages) {
  // No template is registered under 4242, so the first page cannot be made, and the sheet must not
  // count as open afterwards.
  CPropertyPage missing(4242);
  CPropertySheetRunner noTemplate({&missing});
  EXPECT_FALSE(noTemplate.Open());
  EXPECT_FALSE(noTemplate.IsOpen());
  CPropertySheetRunner empty({});
  EXPECT_FALSE(empty.Open());
}

TEST_F(SheetRunner, ClosingLeavesNoWindowBehind) {
  // The inner block ends the life of the page, its combo member and the runner before the second
  // count, so windows bound to members are covered as well as those made from the template.
  int before = AfxLiveWindowCount();
  {
    CNumbersPage numbers;
    // Page a is borrowed from the fixture, whose own sheet stays closed in this test, so a belongs
    // to one open sheet at a time.
    CPropertySheetRunner one({&numbers, &a});
    one.Open();
    one.SetActivePage(1);
    EXPECT_GT(AfxLiveWindowCount(), before);
    one.PressCancel();
  }
  EXPECT_EQ(AfxLiveWindowCount(), before);
}

}  // namespace
