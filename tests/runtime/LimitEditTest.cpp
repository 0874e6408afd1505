#include <cfloat>
#include <cmath>

#include "platform/Controls.h"
#include "tests/runtime/RuntimeFixture.h"

namespace {

// A parent that does not give notifications back to its controls. When told an editor lost
// the focus, it notes the value the editor stood for at that moment.
class CNonReflectingParent : public CWnd {
 public:
  std::vector<double> valuesAtKillFocus;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == EN_KILLFOCUS) {
      auto* editor = dynamic_cast<CLimitEdit*>(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(lParam)));
      if (editor) valuesAtKillFocus.push_back(editor->GetValue());
    }
    return TRUE;
  }
};

class LimitEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateEx(0, "HostDisplay", "", WS_OVERLAPPED | WS_VISIBLE, CRect(0, 0, 600, 400),
                                nullptr, 0));
    ASSERT_TRUE(editor.CreateEditor(CRect(10, 20, 110, 44), &parent, 4003));
  }
  void TearDown() override { CWnd::ClearFocus(); }

  CWnd parent;
  CLimitEdit editor{nullptr};
};

TEST_F(LimitEditTest, CreatesAHiddenBorderlessChildWithExactlyItsTwoStyles) {
  EXPECT_EQ(editor.GetStyle(), WS_CHILD | ES_AUTOHSCROLL);
  EXPECT_EQ(editor.GetExStyle(), 0u);
  EXPECT_FALSE(editor.IsWindowVisible());
  EXPECT_EQ(editor.GetDlgCtrlID(), 4003);
  EXPECT_EQ(editor.GetParent(), &parent);
  EXPECT_TRUE(editor.GetClassName() == "EDIT");
  EXPECT_EQ(editor.GetRuntimeClass(), RUNTIME_CLASS(CEdit));  // no class record of its own
  CLimitEdit second(nullptr);
  EXPECT_FALSE(second.CreateEditor(CRect(0, 0, 1, 1), nullptr, 4002));  // no parent window
  EXPECT_EQ(second.m_hWnd, nullptr);
}

TEST_F(LimitEditTest, ShownTextFollowsTheDecimalsAndTheValueFollowsTheText) {
  struct Case {
    double value;
    short decimals;
    const char* shown;
    double after;
  } cases[] = {{12.5, 2, "12.50", 12.5}, {7, 0, "7", 7}, {95.37, 0, "95", 95}, {95.37, 1, "95.4", 95.4},
               {-0.25, 1, "-0.2", -0.2}, {3.5, -4, "4", 4}};
  for (const Case& c : cases) {
    editor.SetValue(c.value, c.decimals);
    EXPECT_EQ(WindowText(editor), c.shown) << c.value << " with " << c.decimals;
    EXPECT_EQ(editor.GetValue(), c.after) << c.value << " with " << c.decimals;
  }
}

TEST_F(LimitEditTest, TextIsReadAsTheLibraryReadsANumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"abc", 0}, {"12abc", 12}, {"", 0}, {"1e3", 1000}, {"-2.5", -2.5}, {"  7.5", 7.5},
               {"3,5", 3}, {".5", 0.5}};
  for (const Case& c : cases) {
    editor.SetValue(99, 0);
    editor.SetWindowText(c.text);  // the change reflected back from the parent
    EXPECT_EQ(editor.GetValue(), c.value) << '"' << c.text << '"';
  }
}

// Only the plain decimal form is a number: the words and the hexadecimal form read as 0, and
// nothing typed can give a NaN or an infinity.
TEST_F(LimitEditTest, TextThatIsNoDecimalReadsAsZeroAndNothingTypedIsNotFinite) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"inf", 0}, {"-inf", 0}, {"infinity", 0}, {"nan", 0}, {"-nan", 0}, {"0x4", 0},
               {" 0x4", 0}, {"1e400", DBL_MAX}, {"-1e400", -DBL_MAX}};
  for (const Case& c : cases) {
    editor.SetValue(99, 0);
    editor.SetWindowText(c.text);
    EXPECT_EQ(editor.GetValue(), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isfinite(editor.GetValue())) << '"' << c.text << '"';
  }
}

TEST_F(LimitEditTest, LeavingTheEditorReReadsTheTextWithoutAChangeNotification) {
  CNonReflectingParent quiet;
  ASSERT_TRUE(quiet.CreateEx(0, "Quiet", "", WS_OVERLAPPED | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
  CLimitEdit e(nullptr);
  ASSERT_TRUE(e.CreateEditor(CRect(0, 0, 100, 20), &quiet, 4002));
  e.SetValue(12.5, 2);
  EXPECT_EQ(e.GetValue(), 12.5);  // nothing came back
  e.SetWindowText("42");
  EXPECT_EQ(e.GetValue(), 12.5);
  e.SetFocus();
  quiet.SetFocus();  // focus to another window
  EXPECT_EQ(e.GetValue(), 42.0);
  // The control's own handling (which tells the parent) comes first, the reading after it.
  EXPECT_EQ(quiet.valuesAtKillFocus, std::vector<double>{12.5});
}

TEST_F(LimitEditTest, KeysKeepTheirUsualMeaning) {
  for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_TAB}) {
    MSG msg{editor.m_hWnd, WM_KEYDOWN, vk, 1, 0, {0, 0}};
    EXPECT_FALSE(editor.PreTranslateMessage(&msg));
  }
}

TEST_F(LimitEditTest, AnEditorWithoutAWindowKeepsTheValueItWasGiven) {
  CLimitEdit orphan(nullptr);
  orphan.CreateEditor(CRect(0, 0, 10, 10), nullptr, 4005);
  orphan.SetValue(95.4, 0);
  EXPECT_EQ(orphan.GetValue(), 95.4);
  EXPECT_FALSE(orphan.ShowWindow(SW_SHOWNA));
  EXPECT_FALSE(orphan.IsWindowVisible());
}

}  // namespace
