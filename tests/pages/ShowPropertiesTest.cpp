/*
 * Checks what ShowProperties does around the sheet: which pages it adds, how the sheet's answer
 * becomes its own return value, and which limit tag names it derives after OK. The first test
 * answers the host's call without opening a sheet, while the next ones run a scripted sheet
 * through the fixture's Show. The last test builds the page classes by name, outside the fixture
 * and with no wizard attached.
 */
#include "tests/pages/PagesFixture.h"
#include "tests/support/Printers.h"

namespace {

TEST_F(PagesTest, SheetHasTheLinkPageFirstAndTheBasicPageSecond) {
  int windowsBefore = AfxLiveWindowCount();
  host.runSheet = [&] {
    EXPECT_EQ(host.pages.size(), 2u);
    EXPECT_NE(dynamic_cast<CAdvPro*>(host.pages.at(0)), nullptr);
    EXPECT_NE(dynamic_cast<CBasicPro*>(host.pages.at(1)), nullptr);
    EXPECT_EQ(host.pages.at(0)->GetCaption(), cp936::Ansi("变量链接"));
    EXPECT_EQ(host.pages.at(1)->GetCaption(), cp936::Ansi("基本属性"));
    // IDCANCEL, which ShowProperties reports as 0.
    return 2;
  };
  EXPECT_EQ(wizard.ShowProperties(), 0);
  EXPECT_EQ(host.Ops(), (std::vector<std::string>{"BeginPropertySheet", "AddPropertyPage",
                                                   "AddPropertyPage", "RunPropertySheet"}));
  EXPECT_EQ(AfxLiveWindowCount(), windowsBefore);
}

// After the sheet: OK runs the limit tag derivation, anything else does not.
struct SheetEnd {
  bool pressOk;
  int result;
  bool derived;
};
// The row's name in the test list.
void PrintTo(const SheetEnd& c, std::ostream* os) { *os << (c.pressOk ? "OK" : "Cancel"); }

class SheetEnds : public PagesTest, public ::testing::WithParamInterface<SheetEnd> {};

TEST_P(SheetEnds, OkDerivesTheSixNamesAndCancelDoesNot) {
  const SheetEnd& c = GetParam();
  wizard.DevNum = "FIC7";
  int result = Show([&](Sheet& s) {
    if (c.pressOk)
      EXPECT_TRUE(s.runner.PressOK());
    else
      EXPECT_TRUE(s.runner.PressCancel());
    host.ClearCalls();  // what follows the sheet is ShowProperties' own
  });
  EXPECT_EQ(result, c.result);
  if (c.derived) {
    // The first and the last of the six names, each made of DevNum and a suffix. The CheckVariable
    // calls below cover all six and their order.
    EXPECT_EQ(wizard.csMHH, "FIC7.HH");
    EXPECT_EQ(wizard.csEnd, "FIC7.EUHI");
    EXPECT_EQ(Checked(), (std::vector<std::string>{"FIC7.HH", "FIC7.HI", "FIC7.LO", "FIC7.LL",
                                                    "FIC7.EULO", "FIC7.EUHI"}));
  } else {
    // Cancel is pressed on the link page, which was never left, so not even the check step of
    // leaving has formed a name.
    EXPECT_EQ(wizard.csMHH, "");
    EXPECT_TRUE(Checked().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, SheetEnds,
                         ::testing::Values(SheetEnd{true, 1, true}, SheetEnd{false, 0, false}));

TEST_F(PagesTest, CancelAfterLeavingAPageKeepsWhatThePageWrote) {
  int result = Show([&](Sheet& s) {
    // The link page has index 0 and is made on opening, so its controls exist without a switch.
    SetText(s.link, IDC_DEVNUM, "ABC");
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));  // the link page writes now
    SetText(s.basic, IDC_TITLE, "T2");
    ASSERT_TRUE(s.runner.SetActivePage(kLinkTab));  // and the basic page now
    EXPECT_TRUE(s.runner.PressCancel());
  });
  // The caller gets 0 although the object has changed: Cancel does not roll back what leaving a
  // page wrote.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(wizard.DevNum, "ABC");
  EXPECT_EQ(wizard.Title, "T2");
  EXPECT_EQ(wizard.csMHH, "ABC.HH");  // formed by the check step of leaving
}

TEST(PageClasses, AreCreatableByNameWithoutAnObject) {
  for (const char* name : {"CBasicPro", "CAdvPro"}) {
    SCOPED_TRACE(name);
    CObject* object = CRuntimeClass::CreateObject(name);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CPropertyPage)));
    // 0xFFFF is the schema number MFC gives to classes that can be created by name but not
    // serialized.
    EXPECT_EQ(object->GetRuntimeClass()->m_wSchema, 0xFFFFu);
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
    // CreateObject hands over a heap object, which the caller has to delete.
    delete object;
  }
  CBasicPro basic;
  CAdvPro link;
  EXPECT_EQ(basic.m_pWizard, nullptr);
  EXPECT_EQ(link.m_pWizard, nullptr);
  EXPECT_EQ(basic.GetTemplateId(), IDD_BASIC_PAGE);
  EXPECT_EQ(link.GetTemplateId(), IDD_LINK_PAGE);
}

}  // namespace
