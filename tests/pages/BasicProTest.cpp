/*
 * Drives the basic page of the property sheet from scripts and compares three places: the
 * controls, the page's own members and the wizard object. Edits stay in the page until it is left,
 * OK is pressed or OnApply runs, so the tests look at the object before and after that moment.
 * Questions a user would have to answer are answered in advance: the recording host returns
 * chooseColorAnswer for a colour, and a replacement chooser takes the part of the font dialog.
 * Each script ends the sheet itself with OK or Cancel.
 */
#include <cstring>

#include "platform/RecordingSurface.h"
#include "tests/pages/PagesFixture.h"
#include "tests/support/Printers.h"

namespace {

TEST_F(PagesTest, LeavingTheBasicPageAndComingBackShowsTheObjectsValues) {
  host.chooseColorAnswer = 77;
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(Text(s.basic, IDC_TITLE), "Indication");
    SetText(s.basic, IDC_TITLE, cp936::Ansi("新标题"));
    Click(s.basic, IDC_TITLE_COLOR);
    EXPECT_EQ(wizard.TitleColor, 224);  // not yet: the page works on copies
    ASSERT_TRUE(s.runner.SetActivePage(kLinkTab));
    EXPECT_EQ(wizard.Title, cp936::Ansi("新标题"));
    EXPECT_EQ(wizard.TitleColor, 77);
    // Coming back reads the object again.
    wizard.TitleColor = 88;
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    EXPECT_EQ(Text(s.basic, IDC_TITLE), cp936::Ansi("新标题"));
    // The page still held 77 from the click, so 88 here comes from reading the object again on
    // activation.
    EXPECT_EQ(s.basic.m_TitleColor, 88);
    s.runner.PressCancel();
  });
}

TEST_F(PagesTest, EmptyTitleOnOkKeepsTheSheetOpenWithTheFocusInTheTitle) {
  bool titleEmptyWhenShown = false;
  // Runs while the message box is up and so catches the object at that moment: the empty title has
  // already been written to it when the prompt appears.
  boxes.onShow = [&] { titleEmptyWhenShown = wizard.Title.IsEmpty(); };
  int result = Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    SetText(s.basic, IDC_TITLE, "");
    EXPECT_FALSE(s.runner.PressOK());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"请输入PID手操器名称"}));
    EXPECT_TRUE(s.runner.IsOpen());
    EXPECT_EQ(s.runner.GetActivePage(), &s.basic);
    EXPECT_EQ(CWnd::GetFocus(), s.basic.GetDlgItem(IDC_TITLE));
    // The refusal leaves the sheet usable, so a one-letter title lets the same script finish with
    // OK.
    SetText(s.basic, IDC_TITLE, "T");
    EXPECT_TRUE(s.runner.PressOK());
  });
  EXPECT_TRUE(titleEmptyWhenShown);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(wizard.Title, "T");
}

// A title the settings record could not hold (a million '&', five million bytes escaped) is
// refused when the page is left, and the object keeps its own.
TEST_F(PagesTest, TitleTooLongForTheRecordIsRefusedAndChangesNothing) {
  host.chooseColorAnswer = 77;
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    SetText(s.basic, IDC_TITLE, std::string(1000000, '&').c_str());
    // The colour is changed along with the title so that the test can tell a leave that writes
    // nothing from one that writes the other fields and skips the title.
    Click(s.basic, IDC_TITLE_COLOR);
    EXPECT_FALSE(s.runner.SetActivePage(kLinkTab));
    EXPECT_EQ(s.runner.GetActivePage(), &s.basic);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"设置内容过长,无法保存"}));
    EXPECT_EQ(wizard.Title, "Indication");
    EXPECT_EQ(wizard.TitleColor, 224);
    SetText(s.basic, IDC_TITLE, "T");
    EXPECT_TRUE(s.runner.PressOK());
  });
  EXPECT_EQ(wizard.Title, "T");
  // The refused leave did not discard the page's copy: 77 from the click before it reaches the
  // object with the OK, without a second click.
  EXPECT_EQ(wizard.TitleColor, 77);
}

TEST_F(PagesTest, EmptyTitleOfAPageLeftEarlierBringsThatPageBack) {
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    SetText(s.basic, IDC_TITLE, "");
    // Leaving with an empty title succeeds. The refusal comes with OK, which is pressed from the
    // link page and has to switch back to this one.
    ASSERT_TRUE(s.runner.SetActivePage(kLinkTab));
    EXPECT_FALSE(s.runner.PressOK());
    EXPECT_EQ(s.runner.GetActivePage(), &s.basic);
    EXPECT_EQ(CWnd::GetFocus(), s.basic.GetDlgItem(IDC_TITLE));
    s.runner.PressCancel();
  });
  // One box for the whole run: leaving the page and pressing OK do not each prompt.
  EXPECT_EQ(Messages().size(), 1u);
}

// Chooser that answers without a user. It records the flags and the owner of the call and
// overwrites the font it is handed before returning answer. The write happens on IDCANCEL too, so
// a caller that passed its own LOGFONT straight through would show up as changed.
class Fonts : public CFontChooser {
 public:
  int answer = IDOK;
  int calls = 0;
  DWORD flags = 0;
  CWnd* owner = nullptr;
  int ChooseFont(LOGFONT& font, DWORD f, CWnd* o) override {
    ++calls;
    flags = f;
    owner = o;
    font.lfHeight = -31;
    std::strcpy(font.lfFaceName, "Chosen");
    return answer;
  }
};

// Ties a button to the font it edits in both places, the page's copy and the object's member.
// Pointers to members let one test body serve both rows.
struct FontButton {
  int id;
  LOGFONT CBasicPro::*page;
  LOGFONT CIndicationWizard::*object;
};
// The row's name in the test list.
void PrintTo(const FontButton& c, std::ostream* os) { *os << "control" << c.id; }

// Installs the chooser for one test and takes it out afterwards, because the installed pointer
// would otherwise outlive fonts, which dies with the fixture.
class FontButtons : public PagesTest, public ::testing::WithParamInterface<FontButton> {
 protected:
  void SetUp() override { AfxSetFontChooser(&fonts); }
  void TearDown() override { AfxSetFontChooser(nullptr); }
  Fonts fonts;
};

TEST_P(FontButtons, CancelLeavesThePageFontOkStoresItAndLeavingHandsItOver) {
  const FontButton& c = GetParam();
  // Taken before the sheet opens, as the reference for the page's copy after Cancel and for the
  // object before the page is left.
  const LOGFONT original = wizard.*c.object;
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    fonts.answer = IDCANCEL;
    Click(s.basic, c.id);
    EXPECT_EQ(fonts.calls, 1);
    // CF_SCREENFONTS (1) together with CF_INITTOLOGFONTSTRUCT (0x40), so the dialog starts from
    // the current font.
    EXPECT_EQ(fonts.flags, 0x41u);
    EXPECT_EQ(fonts.owner, s.runner.GetSheetWindow());  // chosen by the library: no parent given
    // Compared byte for byte: the height -31 or the face name would show here if the cancelled
    // choice had been stored.
    EXPECT_EQ(std::memcmp(&(s.basic.*c.page), &original, sizeof(LOGFONT)), 0);

    fonts.answer = IDOK;
    Click(s.basic, c.id);
    EXPECT_EQ((s.basic.*c.page).lfHeight, -31);
    EXPECT_STREQ((s.basic.*c.page).lfFaceName, "Chosen");
    EXPECT_EQ((wizard.*c.object).lfHeight, original.lfHeight);  // not before leaving
    ASSERT_TRUE(s.runner.SetActivePage(kLinkTab));
    EXPECT_EQ((wizard.*c.object).lfHeight, -31);
    EXPECT_STREQ((wizard.*c.object).lfFaceName, "Chosen");
    s.runner.PressCancel();
  });
}

INSTANTIATE_TEST_SUITE_P(
    TitleAndTagNumber, FontButtons,
    ::testing::Values(FontButton{IDC_TITLE_FONT, &CBasicPro::m_TitleFont, &CIndicationWizard::TitleFont},
                      FontButton{IDC_DEVNUM_FONT, &CBasicPro::m_DevNumFont,
                                 &CIndicationWizard::devNumFont}));

struct ColourButton {
  int id;
  ColorIndex CIndicationWizard::*object;
};

// The order of the rows matters: the test numbers the members by position, so row n starts at 500
// + n and must end at 600 + n.
const ColourButton kColourButtons[] = {
    {IDC_TITLE_COLOR, &CIndicationWizard::TitleColor},
    {IDC_TITLE_BK_COLOR, &CIndicationWizard::TitleBkColor},
    {IDC_PANEL_COLOR, &CIndicationWizard::PanelColor},
    {IDC_DEVNUM_COLOR, &CIndicationWizard::DevNumColor},
    {IDC_NORMAL_COLOR, &CIndicationWizard::NormalBkColor},
    {IDC_MH_COLOR, &CIndicationWizard::MHBkColor},
    {IDC_MHH_COLOR, &CIndicationWizard::MHHBkColor},
    {IDC_ML_COLOR, &CIndicationWizard::MLBkColor},
    {IDC_MLL_COLOR, &CIndicationWizard::MLLBkColor},
};

TEST_F(PagesTest, EachColourButtonAsksTheHostForItsOwnColour) {
  ColorIndex next = 500;
  // Distinct starting values, 500 to 508, make a button that is wired to another button's colour
  // ask with the wrong number.
  for (const ColourButton& c : kColourButtons) wizard.*c.object = ColorIndex(next++);
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    for (const ColourButton& c : kColourButtons) {
      SCOPED_TRACE(c.id);
      host.ClearCalls();
      // The first row answers 600, the last 608. The object keeps its starting values throughout
      // the loop because the page is not left, so it can also supply the expected argument below.
      host.chooseColorAnswer = ColorIndex(wizard.*c.object + 100);
      Click(s.basic, c.id);
      auto asked = host.CallsOf("ChooseColor");
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].numbers.at(0), double(wizard.*c.object));
    }
    ASSERT_TRUE(s.runner.SetActivePage(kLinkTab));
    s.runner.PressCancel();
  });
  next = 600;
  for (const ColourButton& c : kColourButtons) EXPECT_EQ(wizard.*c.object, next++) << c.id;
}

TEST_F(PagesTest, SwatchIsARedRectangleWithABlackFrameOverTheWholeButton) {
  wizard.TitleBkColor = 5;
  // Index 5 alone maps to red and other indices give blue, so a red brush shows that the title
  // background's index went through the host's palette.
  host.palette = [](ColorIndex i) { return i == 5 ? RGB(255, 0, 0) : RGB(0, 0, 255); };
  // Counted before the sheet exists and again after it has closed: pens and brushes made for
  // painting must be released by then.
  int liveBefore = GdiLiveObjectCount();
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    CButton* swatch = s.basic.GetDlgItemAs<CButton>(IDC_TITLE_BK_COLOR);
    ASSERT_NE(swatch, nullptr);
    swatch->Paint();
    CRect client;
    swatch->GetClientRect(&client);
    // With base units of 6 x 12 pixels, 25 x 6 / 4 = 37.5 rounds up to 38, and 12 x 12 / 8 = 18.
    EXPECT_EQ(client, CRect(0, 0, 38, 18));  // 25 x 12 dialog units
    const auto& prims = swatch->PaintRecord()->Primitives();
    // A single primitive is enough because Rectangle fills with the brush and frames with the pen
    // in one call.
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].op, RecordedPrimitive::Rectangle);
    EXPECT_EQ(CRect(prims[0].rect), client);
    EXPECT_FALSE(prims[0].state.brush.hollow);
    EXPECT_EQ(prims[0].state.brush.color, RGB(255, 0, 0));
    EXPECT_EQ(prims[0].state.pen.style, PS_SOLID);
    EXPECT_EQ(prims[0].state.pen.width, 1);
    EXPECT_EQ(prims[0].state.pen.color, RGB(0, 0, 0));
    s.runner.PressCancel();
  });
  EXPECT_EQ(GdiLiveObjectCount(), liveBefore);
}

TEST_F(PagesTest, ApplyCopiesTheBarColoursAgain) {
  Show([&](Sheet& s) {
    ASSERT_TRUE(s.runner.SetActivePage(kBasicTab));
    host.chooseColorAnswer = 9;
    Click(s.basic, IDC_NORMAL_COLOR);
    // Called directly, with no page switch and no OK, so the value in the object is the work of
    // OnApply alone.
    EXPECT_TRUE(s.basic.OnApply());
    EXPECT_EQ(wizard.NormalBkColor, 9);
    s.runner.PressCancel();
  });
}

}  // namespace
