// The drawing pass and the runtime limit editors: their font follows every pass, and a closed
// panel hides them.
#include <gtest/gtest.h>

#include "core/Layout.h"
#include "platform/Wnd.h"
#include "runtime/LimitEdit.h"
#include "tests/render/DrawFixture.h"

namespace {

// Each test gets a faceplate with four real editor windows, created as children of a display
// window in the row order MHH, MH, ML, MLL.
class FaceplateEditors : public DrawFixture {
 protected:
  CWnd display;
  // Second set of pointers to the editors the wizard holds, for looping by row. Deletion goes
  // through the wizard's pointers, never through these.
  CLimitEdit* editors[4] = {};

  void SetUp() override {
    wizard.Rect = RECT{100, 50, 600, 900};
    ASSERT_TRUE(display.Create("DISPLAY", "display", WS_VISIBLE, RECT{0, 0, 800, 1000}, nullptr, 0));
    const FaceplateLayout f = ComputeFaceplateLayout(wizard.Rect);
    // CreateEditor leaves the windows hidden; the visibility tests below rely on that starting
    // state.
    for (int row = 0; row < 4; ++row) {
      editors[row] = new CLimitEdit(&wizard);
      ASSERT_TRUE(editors[row]->CreateEditor(f.LimitEditRect[row], &display, 4002 + row));
    }
    wizard.MhhEdit = editors[0];
    wizard.MhEdit = editors[1];
    wizard.MlEdit = editors[2];
    wizard.MllEdit = editors[3];
  }
  // The faceplate owns its editors; they go before the display window does.
  void TearDown() override {
    for (CLimitEdit*& e : editors) e = nullptr;
    delete wizard.MhhEdit;
    delete wizard.MhEdit;
    delete wizard.MlEdit;
    delete wizard.MllEdit;
    wizard.MhhEdit = wizard.MhEdit = wizard.MlEdit = wizard.MllEdit = nullptr;
  }

  // Reads the window's own style bit, so the state of the parent window plays no part.
  static bool Visible(CWnd* w) { return (w->GetStyle() & WS_VISIBLE) != 0; }
};

// Two sizes force a change of font, 35 high and then 12. A pass replaces the editor font, so an
// editor that was not told would keep the old handle.
TEST_F(FaceplateEditors, EveryPassGivesTheEditorsTheNewFont) {
  const int live = GdiLiveObjectCount();
  for (RECT r : {RECT{100, 50, 600, 900}, RECT{0, 0, 170, 289}}) {
    wizard.Rect = r;
    ASSERT_NE(wizard.Draw(&dc), 0);
    const LONG height = wizard.EditorLogFont.lfHeight;
    for (CLimitEdit* e : editors) {
      ASSERT_NE(e->GetFont(), nullptr);
      EXPECT_EQ(e->GetFont()->m_hObject, wizard.EditorFont.m_hObject);
      EXPECT_EQ(GdiData(e->GetFont()->m_hObject)->font.lfHeight, height);
    }
  }
  EXPECT_EQ(wizard.EditorLogFont.lfHeight, 12);
  EXPECT_EQ(GdiLiveObjectCount(), live);
}

TEST_F(FaceplateEditors, ClosedPanelHidesEveryEditor) {
  // Editors start hidden, so without this step the test would pass even if the pass hid nothing.
  for (CLimitEdit* e : editors) e->ShowWindow(SW_SHOW);
  wizard.bPanelOpen = FALSE;
  wizard.Draw(&dc);
  for (int row = 0; row < 4; ++row) EXPECT_FALSE(Visible(editors[row])) << row;
}

TEST_F(FaceplateEditors, OpenPanelLeavesVisibilityAlone) {
  editors[1]->ShowWindow(SW_SHOW);
  wizard.bPanelOpen = TRUE;
  wizard.Draw(&dc);
  EXPECT_FALSE(Visible(editors[0]));
  EXPECT_TRUE(Visible(editors[1]));
  EXPECT_FALSE(Visible(editors[2]));
  EXPECT_FALSE(Visible(editors[3]));
}

TEST_F(FaceplateEditors, MissingEditorsAreSkipped) {
  delete wizard.MhEdit;
  delete wizard.MlEdit;
  // Cleared so that neither the pass nor TearDown touches freed editors. The entries editors[1]
  // and editors[2] still hold the old addresses, hence the wizard's pointers below.
  wizard.MhEdit = wizard.MlEdit = nullptr;
  wizard.MhhEdit->ShowWindow(SW_SHOW);
  wizard.Draw(&dc);
  EXPECT_FALSE(Visible(wizard.MhhEdit));
  EXPECT_EQ(wizard.MllEdit->GetFont()->m_hObject, wizard.EditorFont.m_hObject);
}

}  // namespace
