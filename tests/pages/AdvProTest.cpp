/*
 * Drives the link page of the wizard's property sheet and checks what passes between its controls,
 * the page's members, the wizard object and the host. Tests usually prepare the wizard and the
 * host's answers, then hand Show a function that works the open sheet and closes it with OK or
 * Cancel. Values reach the wizard by two routes: leaving the page, which also forms the limit
 * names, and OnOK, which has the trend script checked and compiled but leaves those names alone.
 * Either route can refuse, so tests compare both the messages and the wizard's fields. The helpers
 * in the middle compare whole sets of settings.
 */
#include <type_traits>

#include "tests/pages/PagesFixture.h"
#include "tests/support/Printers.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(PagesTest, OpeningShowsTheObjectAndSelectsItsRightsLevel) {
  // Level 3 is the fourth of the five entries, because the combo box counts from 0. The flags set
  // below decide which edits start enabled.
  wizard.NormalControl = 3;
  wizard.bFailOn = 1;
  wizard.bMhOn = 1;
  wizard.MHH = 95.25;
  Show([&](Sheet& s) {
    CComboBox& rights = s.link.m_Rights;
    // The page's member must be the very object the dialog returns for this ID, otherwise the
    // checks on the list below would say nothing about the visible control.
    EXPECT_EQ(s.link.GetDlgItem(IDC_RIGHTS), &rights);
    ASSERT_EQ(rights.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
      CString entry;
      rights.GetLBText(i, entry);
      // The level names are consecutive string resources, so entry i comes from IDS_LEVEL_NONE +
      // i. The item data repeats the index.
      EXPECT_EQ(entry.str(), StringResource(IDS_LEVEL_NONE + unsigned(i)));
      EXPECT_EQ(rights.GetItemData(i), uintptr_t(i));
    }
    CString selected;
    rights.GetLBText(rights.GetCurSel(), selected);
    // The list holds text in code page 936, so the expected literal is converted before it is
    // compared.
    EXPECT_EQ(selected, cp936::Ansi("工程师级"));

    EXPECT_EQ(Text(s.link, IDC_DEVNUM), "TagName");
    EXPECT_EQ(Text(s.link, IDC_MHH), "95.25");
    EXPECT_EQ(Text(s.link, IDC_RANGE_HIGH), "100");
    EXPECT_EQ(Text(s.link, IDC_PULSE_TIME), "3000");
    EXPECT_EQ(Text(s.link, IDC_RATE), "0.5");
    EXPECT_EQ(Text(s.link, IDC_UNIT), "%");
    EXPECT_EQ(s.link.GetDlgItemAs<CButton>(IDC_FAIL_ON)->GetCheck(), 1);
    // The fail box governs both its edit and its browse button. The edits whose boxes are off,
    // MHH, ML, MLL and the trend name, must start disabled even though MHH has a value.
    EXPECT_TRUE(Enabled(s.link, IDC_FAIL));
    EXPECT_TRUE(Enabled(s.link, IDC_BROWSE_FAIL));
    EXPECT_TRUE(Enabled(s.link, IDC_MH));
    EXPECT_FALSE(Enabled(s.link, IDC_MHH));
    EXPECT_FALSE(Enabled(s.link, IDC_ML));
    EXPECT_FALSE(Enabled(s.link, IDC_MLL));
    EXPECT_FALSE(Enabled(s.link, IDC_TREND_NAME));
    s.runner.PressCancel();
  });
}

// The two flags are set before the page opens; the two texts are what the edits must show after
// Generate. A feature that is switched off keeps its old text, so the row {1, 0} expects a new
// fail name beside "oldWnd".
struct GenerateCase {
  BOOL failOn;
  BOOL trendOn;
  const char* fail;
  const char* wndName;
};
// The row's name in the test list.
void PrintTo(const GenerateCase& c, std::ostream* os) { *os << "fail" << c.failOn << "_trend" << c.trendOn << "_" << CaseName(c.fail) << "_" << CaseName(c.wndName); }

class Generate : public PagesTest, public ::testing::WithParamInterface<GenerateCase> {};

// Starts both names from recognisable old values, so a name that was formed can be told from one
// that was left alone. The PV name is formed whatever the flags are.
TEST_P(Generate, FormsPvAndTheNamesOfCheckedFeatures) {
  const GenerateCase& c = GetParam();
  wizard.bFailOn = c.failOn;
  wizard.bTrendOn = c.trendOn;
  wizard.Fail = "oldFail";
  wizard.WndName = "oldWnd";
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "FIC101");
    Click(s.link, IDC_GENERATE);
    EXPECT_EQ(Text(s.link, IDC_PV), "FIC101_MES.PV");
    EXPECT_EQ(Text(s.link, IDC_FAIL), c.fail);
    EXPECT_EQ(Text(s.link, IDC_TREND_NAME), c.wndName);
    EXPECT_EQ(s.link.m_csMHH, "");  // the limit names belong to the check step
    s.runner.PressCancel();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Features, Generate,
    ::testing::Values(GenerateCase{1, 1, "FIC101_AOL.PV", "FIC101_H.drw"},
                      GenerateCase{0, 0, "oldFail", "oldWnd"},
                      GenerateCase{1, 0, "FIC101_AOL.PV", "oldWnd"}));

// The expected list is compared by position, so the order matters as much as the names. From the
// third name on, each one is the tag number plus a suffix; an empty tag number is not refused and
// gives the bare suffixes, such as ".HH".
struct CheckCase {
  const char* devNum;
  Names expected;
};
// The row's name in the test list.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << CaseName(c.devNum); }

class CheckStep : public PagesTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckStep, HandsTheHostTheEightNamesInOrder) {
  const CheckCase& c = GetParam();
  wizard.Pv = "P1";
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, c.devNum);
    // Calls recorded while the sheet was opening are dropped here, so the comparison below covers
    // just what the click on Check sends.
    host.ClearCalls();
    Click(s.link, IDC_CHECK);
    EXPECT_EQ(Checked(), c.expected);
    s.runner.PressCancel();
  });
  EXPECT_EQ(wizard.csMHH, "");  // cancelled without leaving: nothing reached the object
}

INSTANTIATE_TEST_SUITE_P(
    DeviceTagNumbers, CheckStep,
    ::testing::Values(CheckCase{"FIC101", {"", "P1", "FIC101.HH", "FIC101.HI", "FIC101.LO",
                                           "FIC101.LL", "FIC101.EULO", "FIC101.EUHI"}},
                      CheckCase{"", {"", "P1", ".HH", ".HI", ".LO", ".LL", ".EULO", ".EUHI"}}));

// One row ties a check box to the edit and the optional browse button it governs, and gives the
// name that checking must form for the tag number FIC101.
struct FeatureBox {
  int box;
  int edit;
  int browse;  // 0: none
  const char* formed;
};
// The row's name in the test list.
void PrintTo(const FeatureBox& c, std::ostream* os) { *os << CaseName(c.formed); }

class FeatureBoxes : public PagesTest, public ::testing::WithParamInterface<FeatureBox> {};

// Clicks the same box three times: on, off and on again. This needs the feature to be off when the
// page opens, or the first click would empty the name instead of forming it.
TEST_P(FeatureBoxes, CheckingFormsTheNameAndUncheckingEmptiesIt) {
  const FeatureBox& c = GetParam();
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "FIC101");
    Click(s.link, c.box);
    EXPECT_EQ(Text(s.link, c.edit), c.formed);
    EXPECT_TRUE(Enabled(s.link, c.edit));
    if (c.browse) {
      EXPECT_TRUE(Enabled(s.link, c.browse));
    }

    // Text typed by hand gets no protection: unchecking empties the edit whatever it holds.
    SetText(s.link, c.edit, "typed by hand");
    Click(s.link, c.box);
    EXPECT_EQ(Text(s.link, c.edit), "");
    EXPECT_FALSE(Enabled(s.link, c.edit));
    if (c.browse) {
      EXPECT_FALSE(Enabled(s.link, c.browse));
    }

    SetText(s.link, IDC_DEVNUM, "X9");
    Click(s.link, c.box);  // formed anew from the current tag number
    // Just the first two characters are compared, because the suffix differs between the rows:
    // X9_AOL.PV for one and X9_H.drw for the other.
    EXPECT_EQ(Text(s.link, c.edit).Left(2), "X9");
    s.runner.PressCancel();
  });
}

INSTANTIATE_TEST_SUITE_P(
    FailAndTrend, FeatureBoxes,
    ::testing::Values(FeatureBox{IDC_FAIL_ON, IDC_FAIL, IDC_BROWSE_FAIL, "FIC101_AOL.PV"},
                      FeatureBox{IDC_TREND_ON, IDC_TREND_NAME, 0, "FIC101_H.drw"}));

// Unlike the fail and trend boxes, these leave the text of their edits alone. Each box is clicked
// on and off again, so it ends in the state it started in, disabled.
TEST_F(PagesTest, AlarmBoxesOnlyEnableTheirEditsAndKeepTheNumber) {
  const std::pair<int, int> boxes[] = {
      {IDC_MHH_ON, IDC_MHH}, {IDC_MH_ON, IDC_MH}, {IDC_ML_ON, IDC_ML}, {IDC_MLL_ON, IDC_MLL}};
  Show([&](Sheet& s) {
    for (auto [box, edit] : boxes) {
      // Adds the control ID to a failure message, since the same checks run for four boxes.
      SCOPED_TRACE(box);
      CString before = Text(s.link, edit);
      Click(s.link, box);
      EXPECT_TRUE(Enabled(s.link, edit));
      Click(s.link, box);
      EXPECT_FALSE(Enabled(s.link, edit));
      EXPECT_EQ(Text(s.link, edit), before);
    }
    // A disabled limit still takes part in the order test when the page is left.
    SetText(s.link, IDC_MLL, "10");
    // ML stands at 10 here, so an MLL of 10 makes the two equal. The message says that ML must not
    // be less than or equal to MLL, so equal limits are refused like reversed ones.
    EXPECT_FALSE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"低限ML不能小于等于低低限MLL"}));
    s.runner.PressCancel();
  });
}

TEST_F(PagesTest, LeavingWithEqualHighHighAndHighIsRefusedAndChangesNothing) {
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "NEW");
    // MH is 90 when the page opens, so this value makes the two upper limits equal. The new tag
    // number typed above is acceptable by itself and shows whether a refused page is written in
    // part.
    SetText(s.link, IDC_MHH, "90");
    host.ClearCalls();
    EXPECT_FALSE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(s.runner.GetActivePage(), &s.link);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"高高限MHH不能小于等于高限MH"}));
    EXPECT_TRUE(Checked().empty());  // the check step did not run
    EXPECT_EQ(wizard.MHH, 95.0);
    EXPECT_EQ(wizard.DevNum, "TagName");
    EXPECT_EQ(Text(s.link, IDC_MHH), "90");  // the typed values stay
    s.runner.PressCancel();
  });
}

// A value the settings record could not hold is refused when the page is left: the page says
// so, stays, and the object keeps every setting it had.
TEST_F(PagesTest, LeavingWithAUnitTooLongForTheRecordIsRefusedAndChangesNothing) {
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "NEW");
    // One million characters is the length that must be refused; the message says that the
    // settings are too long to be saved.
    SetText(s.link, IDC_UNIT, std::string(1000000, '&').c_str());
    EXPECT_FALSE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(s.runner.GetActivePage(), &s.link);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"设置内容过长,无法保存"}));
    EXPECT_EQ(wizard.Unit, "%");
    EXPECT_EQ(wizard.DevNum, "TagName");
    // Leaving the page also forms the limit names, so an empty csMHH shows that they did not reach
    // the object either.
    EXPECT_EQ(wizard.csMHH, "");
    EXPECT_FALSE(wizard.SaveSettings().IsEmpty());
    // A refusal must not stick: with a short unit the same page can be left, and the unit is
    // written.
    SetText(s.link, IDC_UNIT, "kg");
    EXPECT_TRUE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(wizard.Unit, "kg");
    s.runner.PressCancel();
  });
}

// Changes the settings through their controls and leaves the page once. The limits must end up
// strictly falling, here 99.5, 50, -3 and -4, but they may be typed in any order because they are
// compared on leaving, not on each edit.
TEST_F(PagesTest, LeavingWithAcceptedLimitsWritesEverySetting) {
  host.chooseSafetyAreaAnswer = TRUE;
  host.chooseSafetyAreaText = "AREA1";
  host.browseAnswer = "T1.PV";
  wizard.Trend = "trendScript";
  Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "D1");
    SetText(s.link, IDC_PULSE_TIME, "250");
    SetText(s.link, IDC_MHH, "99.5");
    SetText(s.link, IDC_ML, "-3");
    SetText(s.link, IDC_MLL, "-4");
    SetText(s.link, IDC_MH, "50");
    SetText(s.link, IDC_RANGE_LOW, "-10");
    SetText(s.link, IDC_RANGE_HIGH, "200");
    SetText(s.link, IDC_UNIT, "kPa");
    SetText(s.link, IDC_DECIMALS, "2");
    SetText(s.link, IDC_RATE, "1.25");
    Click(s.link, IDC_MHH_ON);
    Click(s.link, IDC_BROWSE_PV);
    EXPECT_EQ(Text(s.link, IDC_PV), "T1.PV");
    Click(s.link, IDC_SAFETY_AREA);
    s.link.m_Rights.Pick(2);
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    // Cancel comes after the page has been left. The checks below therefore also show that Cancel
    // does not undo what leaving has already written.
    s.runner.PressCancel();
  });
  auto browse = host.CallsOf("BrowseVariable");
  ASSERT_EQ(browse.size(), 1u);
  EXPECT_EQ(browse[0].texts, Names{""});
  EXPECT_EQ(browse[0].numbers, (std::vector<double>{0, 0}));
  auto area = host.CallsOf("ChooseSafetyArea");
  ASSERT_EQ(area.size(), 1u);
  // The second text is the safety area held before the choice, empty here; the test with a refused
  // choice sees "OLD" in that place.
  EXPECT_EQ(area[0].texts, (Names{"", ""}));
  EXPECT_EQ(wizard.DevNum, "D1");
  EXPECT_EQ(wizard.PulseTime, 250);
  EXPECT_EQ(wizard.MHH, 99.5);
  EXPECT_EQ(wizard.MH, 50);
  EXPECT_EQ(wizard.ML, -3);
  EXPECT_EQ(wizard.MLL, -4);
  EXPECT_EQ(wizard.Start, -10);
  EXPECT_EQ(wizard.End, 200);
  EXPECT_EQ(wizard.Unit, "kPa");
  EXPECT_EQ(wizard.Decimal, 2);
  EXPECT_EQ(wizard.Rate, 1.25);
  EXPECT_EQ(wizard.bMhhOn, 1);
  EXPECT_EQ(wizard.Pv, "T1.PV");
  EXPECT_EQ(wizard.NormalSafeArea, "AREA1");
  EXPECT_EQ(wizard.NormalControl, 2);
  EXPECT_EQ(wizard.Trend, "trendScript");
  // Nobody clicked Check in this test: leaving the page formed the limit names from the new tag
  // number D1.
  EXPECT_EQ(wizard.csMHH, "D1.HH");
  EXPECT_EQ(wizard.csStart, "D1.EULO");
}

// Every setting the link page mirrors, as "name=value", read from the object or the page.
Names LinkSettings(const CIndicationWizard& w) {
  // std::to_string prints six decimals, so smaller differences between two numbers would not show.
  // The test values are multiples of 0.25 and print exactly.
  auto d = [](double v) { return std::to_string(v); };
  return {"PulseTime=" + std::to_string(w.PulseTime), "Fail=" + w.Fail.str(), "Pv=" + w.Pv.str(),
          "DevNum=" + w.DevNum.str(), "NormalSafeArea=" + w.NormalSafeArea.str(),
          "NormalControl=" + std::to_string(w.NormalControl), "bTrendOn=" + std::to_string(w.bTrendOn),
          "Trend=" + w.Trend.str(), "WndName=" + w.WndName.str(), "bFailOn=" + std::to_string(w.bFailOn),
          "bMllOn=" + std::to_string(w.bMllOn), "bMlOn=" + std::to_string(w.bMlOn),
          "bMhhOn=" + std::to_string(w.bMhhOn), "bMhOn=" + std::to_string(w.bMhOn), "MHH=" + d(w.MHH),
          "ML=" + d(w.ML), "MLL=" + d(w.MLL), "MH=" + d(w.MH), "Start=" + d(w.Start),
          "Unit=" + w.Unit.str(), "End=" + d(w.End), "Decimal=" + std::to_string(w.Decimal),
          "Rate=" + d(w.Rate), "csMHH=" + w.csMHH.str(), "csMH=" + w.csMH.str(),
          "csML=" + w.csML.str(), "csMLL=" + w.csMLL.str(), "csStart=" + w.csStart.str(),
          "csEnd=" + w.csEnd.str()};
}

// Visits every setting the link page mirrors: the object's member, then the page's.
template <class Visit>
void ForEachLinkSetting(CIndicationWizard& w, CAdvPro& p, Visit visit) {
  // The visitor decides the direction of the copy, so this one list serves for reading the page
  // and for filling it. A new setting needs a line here, in LinkSettings and in FillLinkSettings;
  // if it is missing from the text list, a wrong copy goes unnoticed.
  visit(w.PulseTime, p.m_PulseTime);
  visit(w.Fail, p.m_Fail);
  visit(w.Pv, p.m_Pv);
  visit(w.DevNum, p.m_DevNum);
  visit(w.NormalSafeArea, p.m_NormalSafeArea);
  visit(w.NormalControl, p.m_NormalControl);
  visit(w.bTrendOn, p.m_bTrendOn);
  visit(w.Trend, p.m_Trend);
  visit(w.WndName, p.m_WndName);
  visit(w.bFailOn, p.m_bFailOn);
  visit(w.bMllOn, p.m_bMllOn);
  visit(w.bMlOn, p.m_bMlOn);
  visit(w.bMhhOn, p.m_bMhhOn);
  visit(w.bMhOn, p.m_bMhOn);
  visit(w.MHH, p.m_MHH);
  visit(w.ML, p.m_ML);
  visit(w.MLL, p.m_MLL);
  visit(w.MH, p.m_MH);
  visit(w.Start, p.m_Start);
  visit(w.Unit, p.m_Unit);
  visit(w.End, p.m_End);
  visit(w.Decimal, p.m_Decimal);
  visit(w.Rate, p.m_Rate);
  visit(w.csMHH, p.m_csMHH);
  visit(w.csMH, p.m_csMH);
  visit(w.csML, p.m_csML);
  visit(w.csMLL, p.m_csMLL);
  visit(w.csStart, p.m_csStart);
  visit(w.csEnd, p.m_csEnd);
}

// Copies the page's members into a scratch wizard and formats that, so both sides of a comparison
// go through the same code and differ just where a value differs.
Names LinkSettings(CAdvPro& p) {
  CIndicationWizard w{nullptr};
  ForEachLinkSetting(w, p, [](auto& object, auto& page) {
    // The cast goes to the type of the target member, which lets the pair have different
    // arithmetic types, such as a short on one side and an int on the other.
    object = static_cast<std::remove_reference_t<decltype(object)>>(page);
  });
  return LinkSettings(w);
}

// One distinct accepted set per seed, so that a setting copied from the wrong place shows.
void FillLinkSettings(CIndicationWizard& w, int seed) {
  // Seed 1 gives the tag "S1" and so the fail name "S1F", while seed 2 gives "S2F". The last
  // character tells the text fields of one set apart.
  const CString tag = CString("S") + CString(std::to_string(seed).c_str());
  w.PulseTime = 100 + seed;
  w.Fail = tag + "F";
  w.Pv = tag + "P";
  w.DevNum = tag + "D";
  w.NormalSafeArea = tag + "A";
  // Stays within the five rights levels, 0 to 4, for seeds that are not negative.
  w.NormalControl = seed % 5;
  // Flags follow the parity of the seed, so each one flips between seeds 1 and 2. Neighbours such
  // as bMllOn and bMlOn are opposite within a set, which exposes a swap.
  w.bTrendOn = 1 - seed % 2;  // a script the host accepts
  w.Trend = tag + "T";
  w.WndName = tag + "W";
  w.bFailOn = seed % 2;
  w.bMllOn = seed % 2;
  w.bMlOn = 1 - seed % 2;
  w.bMhhOn = seed % 2;
  w.bMhOn = 1 - seed % 2;
  // The limits keep a distance of 20 for every seed, for example 81, 61, 41 and 21 for seed 1, so
  // the page's order test accepts them.
  w.MHH = 80 + seed;
  w.MH = 60 + seed;
  w.ML = 40 + seed;
  w.MLL = 20 + seed;
  w.Start = seed;
  w.Unit = tag + "U";
  w.End = 100 + seed;
  w.Decimal = short(seed % 7);
  w.Rate = 0.25 * seed;
  w.csMHH = tag + "1";
  w.csMH = tag + "2";
  w.csML = tag + "3";
  w.csMLL = tag + "4";
  w.csStart = tag + "5";
  w.csEnd = tag + "6";
}

// Set 1 is in the wizard when the page opens, and set 2 is written back. Every setting differs
// between the two sets, so one that is not copied shows up as a line that does not match.
TEST_F(PagesTest, OpeningCopiesEverySettingAndConfirmingWritesEveryOneBack) {
  FillLinkSettings(wizard, 1);
  CIndicationWizard changed{nullptr};
  FillLinkSettings(changed, 2);
  Show([&](Sheet& s) {
    EXPECT_EQ(LinkSettings(s.link), LinkSettings(wizard));
    // The page edited into the other set: bound members through their controls, the rest
    // (limit tag names, trend script, rights level, safety area) as the page holds them.
    CAdvPro& p = s.link;
    ForEachLinkSetting(changed, p, [](auto& object, auto& page) {
      page = static_cast<std::remove_reference_t<decltype(page)>>(object);
    });
    // Pushes the new members into the controls. OnOK reads the controls back into the members, so
    // without this step the old texts would overwrite the bound members of set 2.
    ASSERT_TRUE(p.UpdateData(FALSE));
    // OnOK is called directly because leaving the page would form the limit names again from the
    // tag number and replace the ones of set 2.
    p.OnOK();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(LinkSettings(wizard), LinkSettings(changed));
    s.runner.PressCancel();
  });
}

// The host supplies a text even though it answers FALSE, so a page that ignored the answer would
// show "IGNORED".
TEST_F(PagesTest, RefusedSafetyAreaKeepsTheOldOne) {
  wizard.NormalSafeArea = "OLD";
  host.chooseSafetyAreaAnswer = FALSE;
  host.chooseSafetyAreaText = "IGNORED";
  Show([&](Sheet& s) {
    Click(s.link, IDC_SAFETY_AREA);
    EXPECT_EQ(s.link.m_NormalSafeArea, "OLD");
    s.runner.PressCancel();
  });
  EXPECT_EQ(host.CallsOf("ChooseSafetyArea").at(0).texts, (Names{"", "OLD"}));
}

TEST_F(PagesTest, BadNumberShowsThePromptAndKeepsThePageActive) {
  Show([&](Sheet& s) {
    SetText(s.link, IDC_RANGE_HIGH, "abc");
    EXPECT_FALSE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(s.runner.GetActivePage(), &s.link);
    // Once from the page's own exchange, once from the framework's leaving step.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"请输入一个数字。", "请输入一个数字。"}));
    // The focus goes to the field that could not be read, so the user can correct it at once. OK
    // is refused for the same reason and the sheet stays open, while Cancel still closes it.
    EXPECT_EQ(CWnd::GetFocus(), s.link.GetDlgItem(IDC_RANGE_HIGH));
    EXPECT_FALSE(s.runner.PressOK());
    EXPECT_TRUE(s.runner.IsOpen());
    s.runner.PressCancel();
  });
}

// --- confirming with the trend script ----------------------------------------------------

class TrendScript : public PagesTest {
 protected:
  void SetUp() override {
    // With the trend box on, confirming has a script to check. W1 ends up inside the display call,
    // and T is the script text handed over for compiling.
    wizard.bTrendOn = 1;
    wizard.WndName = "W1";
    wizard.Trend = "T";
  }
  // Changes a field, then confirms the page directly, as the sheet does for a page it does not
  // ask to be left first.
  void ConfirmWithChangedTagNumber() {
    Show([&](Sheet& s) {
      // "CHANGED" marks whether the page was written: after a refusal the wizard still holds
      // "TagName".
      SetText(s.link, IDC_DEVNUM, "CHANGED");
      s.link.OnOK();
      s.runner.PressCancel();
    });
  }
};

// The check comes before the compile step, so a refusal here must leave CompileScript uncalled.
// The message reads "script error".
TEST_F(TrendScript, CheckScriptRefusingShowsMessage83AndWritesNothing) {
  host.checkScriptAnswer = FALSE;
  ConfirmWithChangedTagNumber();
  EXPECT_EQ(Messages(), (Names{"脚本错误"}));
  EXPECT_EQ(host.CallsOf("CheckScript").at(0).texts, Names{"display(\"W1\")"});
  EXPECT_TRUE(host.CallsOf("CompileScript").empty());
  EXPECT_EQ(wizard.DevNum, "TagName");
}

TEST_F(TrendScript, CompileScriptRefusingShowsMessage82AndWritesNothing) {
  host.compileAnswer = FALSE;
  ConfirmWithChangedTagNumber();
  EXPECT_EQ(Messages(), (Names{"脚本编译错误"}));
  auto compiled = host.CallsOf("CompileScript");
  ASSERT_EQ(compiled.size(), 1u);
  // The compile step receives the trend script first and the display call second. Its message,
  // "script compile error", differs from the one for a refused check.
  EXPECT_EQ(compiled[0].texts, (Names{"T", "display(\"W1\")"}));
  EXPECT_EQ(wizard.DevNum, "TagName");
}

TEST_F(TrendScript, AcceptedScriptWritesThePage) {
  ConfirmWithChangedTagNumber();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(wizard.DevNum, "CHANGED");
  EXPECT_EQ(wizard.csMHH, "");  // confirming does not form the limit names
}

TEST_F(TrendScript, WithoutTheTrendBoxNoScriptIsChecked) {
  // Overrides the value from SetUp, so the page is written without the host being asked about a
  // script.
  wizard.bTrendOn = 0;
  ConfirmWithChangedTagNumber();
  EXPECT_TRUE(host.CallsOf("CheckScript").empty());
  EXPECT_TRUE(host.CallsOf("CompileScript").empty());
  EXPECT_EQ(wizard.DevNum, "CHANGED");
}

TEST_F(TrendScript, RefusedLimitsStopTheConfirmationBeforeTheScript) {
  Show([&](Sheet& s) {
    // MH is 90, so an ML of 95 breaks the order. The limits are tested before the script, hence
    // one message, no call to CheckScript and an ML that is still 10.
    SetText(s.link, IDC_ML, "95");
    s.link.OnOK();
    s.runner.PressCancel();
  });
  EXPECT_EQ(Messages(), (Names{"高限MH不能小于等于低限ML"}));
  EXPECT_TRUE(host.CallsOf("CheckScript").empty());
  EXPECT_EQ(wizard.ML, 10);
}

TEST_F(TrendScript, OkThroughTheSheetChecksAndCompilesTheScript) {
  int result = Show([&](Sheet& s) { EXPECT_TRUE(s.runner.PressOK()); });
  // Show returns the result of the sheet, and 1 is IDOK.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(host.CallsOf("CompileScript").at(0).texts, (Names{"T", "display(\"W1\")"}));
}

// The page's OK step ends without writing, but its apply step still reports success, so the
// sheet closes; what the page wrote when it was left stays in the object.
TEST_F(TrendScript, RefusedScriptOnSheetOkStillClosesTheSheet) {
  host.checkScriptAnswer = FALSE;
  int result = Show([&](Sheet& s) {
    SetText(s.link, IDC_DEVNUM, "LEFT");
    EXPECT_TRUE(s.runner.PressOK());
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Messages(), (Names{"脚本错误"}));
  EXPECT_EQ(wizard.DevNum, "LEFT");  // written by the leaving step before the OK step
}

// A display name cannot end the literal and add statements of its own.
struct ScriptCase {
  // Both texts are raw bytes, because some rows hold lead bytes or broken characters of a two-byte
  // code page.
  const char* name;
  const char* script;
};
// The row's name in the test list.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << CaseName(c.name); }

// Needs no sheet or wizard, because TrendScript is a static function of the page.
class TrendScriptText : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(TrendScriptText, EscapesQuotesAndBackslashesInTheName) {
  EXPECT_EQ(CAdvPro::TrendScript(GetParam().name), GetParam().script);
}

// A quotation mark or backslash gets a backslash in front, so a\b becomes a\\b, and the trailing
// backslash of "end\" cannot swallow the closing quotation mark. Bytes are read as characters:
// after the lead byte 0x95, a 0x5C belongs to the same character and stays single. A 0x95 with no
// valid second byte, before a quotation mark or at the end of the name, is replaced by "?", and
// the quotation mark after it is still escaped.
INSTANTIATE_TEST_SUITE_P(
    Names, TrendScriptText,
    ::testing::Values(ScriptCase{"FIC101_H.drw", "display(\"FIC101_H.drw\")"},
                      ScriptCase{"x\") ; display(\"evil", "display(\"x\\\") ; display(\\\"evil\")"},
                      ScriptCase{"a\\b", "display(\"a\\\\b\")"},
                      ScriptCase{"end\\", "display(\"end\\\\\")"},
                      ScriptCase{"", "display(\"\")"},
                      // 0x5C as the second byte of a two-byte character is not a backslash.
                      ScriptCase{"\x95\x5C.drw", "display(\"\x95\x5C.drw\")"},
                      ScriptCase{"\xB0\xA1.drw", "display(\"\xB0\xA1.drw\")"},
                      // A lead byte cannot take a quotation mark as its second byte.
                      ScriptCase{"\x95\") ; display(\"evil", "display(\"?\\\") ; display(\\\"evil\")"},
                      ScriptCase{"end\x95", "display(\"end?\")"}));

// Repeats one of the rows above through the whole sheet, to show that the page passes the escaped
// text to the host and not the raw name.
TEST_F(TrendScript, HostileNameReachesTheHostEscaped) {
  wizard.WndName = "x\") ; display(\"evil";
  Show([&](Sheet& s) { s.runner.PressOK(); });
  EXPECT_EQ(host.CallsOf("CheckScript").at(0).texts,
            Names{"display(\"x\\\") ; display(\\\"evil\")"});
}

// The sheet as a user reaches it: presses in the sheet window and typing.
TEST_F(PagesTest, PressAndTypeReachThePageControls) {
  Show([&](Sheet& s) {
    CWnd* root = s.runner.GetSheetWindow();
    ASSERT_NE(root, nullptr);
    // The control's rectangle is taken as relative to the page, so the page's origin within the
    // sheet is added to get a point in the sheet window. An edit from 10 to 50 across is pressed
    // 30 to the right of that origin.
    auto centre = [&](int id) {
      RECT r;
      s.link.GetDlgItem(id)->GetWindowRect(&r);
      return POINT{CPropertySheetRunner::kPageOrigin.x + (r.left + r.right) / 2,
                   CPropertySheetRunner::kPageOrigin.y + (r.top + r.bottom) / 2};
    };
    input::PressResult hit = input::Press(root, centre(IDC_DEVNUM));
    EXPECT_EQ(hit.target, s.link.GetDlgItem(IDC_DEVNUM));
    // Twenty is more than the seven characters of "TagName", so the edit is empty before typing
    // starts.
    input::Backspace(20);
    input::Type("FIC9");
    // The formed name proves two things at once: the press toggled the box, and the typed tag
    // number had reached the page.
    input::Press(root, centre(IDC_FAIL_ON));
    EXPECT_EQ(Text(s.link, IDC_FAIL), "FIC9_AOL.PV");
    EXPECT_TRUE(Enabled(s.link, IDC_FAIL));
    s.runner.PressCancel();
  });
}

}  // namespace
