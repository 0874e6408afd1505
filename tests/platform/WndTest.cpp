/*
 * Builds small window trees under one top window and checks how focus, notifications, painting and
 * input travel through them. The control classes defined here record what reaches them, in their
 * own counters or in the shared g_log, while the parent class lists in heard the notifications it
 * handles. The WndTest fixture creates the top window and connects the log before a test body
 * runs. The input functions play the user's part, and direct calls such as SetWindowText play the
 * program's. Many checks compare whole sequences, so adding or reordering calls in a test changes
 * what is expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Controls.h"
#include "tests/support/Printers.h"
#include "tests/support/WindowText.h"

namespace {

// Null except while a WndTest runs; Log drops its line then, so windows can still receive focus
// messages after the log is disconnected.
std::vector<std::string>* g_log = nullptr;
void Log(const std::string& line) {
  if (g_log) g_log->push_back(line);
}

// Declared ahead because the handlers of CLoggingEdit call it, while its body needs that class
// complete for the dynamic_cast.
std::string NameOf(CWnd* w);

// An edit that logs its focus changes, then does the default processing.
class CLoggingEdit : public CEdit {
 public:
  std::string name;

 protected:
  afx_msg void OnKillFocus(CWnd* newWnd) {
    // The focus is read inside the handler: "new" means it had already moved when the losing
    // window was told. With no gaining window, "new" means the focus is already null.
    Log(name + " kill -> " + NameOf(newWnd) +
        " focus=" + (CWnd::GetFocus() == newWnd ? "new" : "other"));
    // The default processing sends EN_KILLFOCUS to the parent, so without this call the parent
    // would not hear of the loss.
    CEdit::OnKillFocus(newWnd);
  }
  afx_msg void OnSetFocus(CWnd* oldWnd) {
    Log(name + " set <- " + NameOf(oldWnd));
    CEdit::OnSetFocus(oldWnd);
  }
  DECLARE_MESSAGE_MAP()
};

std::string NameOf(CWnd* w) {
  if (!w) return "none";
  auto* logging = dynamic_cast<CLoggingEdit*>(w);
  return logging ? logging->name : "other";
}

// A message without an entry here is looked up in the map of CEdit, the second argument.
BEGIN_MESSAGE_MAP(CLoggingEdit, CEdit)
  ON_WM_KILLFOCUS()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

// An edit that takes its own EN_CHANGE back from the parent.
class CReflectingEdit : public CEdit {
 public:
  int changes = 0;

 protected:
  afx_msg void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};

// The control is asked before its parent, and an entry here ends the search, so the parent's
// handler for the same id does not run.
BEGIN_MESSAGE_MAP(CReflectingEdit, CEdit)
  ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()

// A parent window with handlers for the notifications of its controls.
class CParentWnd : public CWnd {
 public:
  std::vector<std::string> heard;
  DRAWITEMSTRUCT lastDraw{};

 protected:
  afx_msg void OnEdit1Change() { heard.push_back("EN_CHANGE 1"); }
  afx_msg void OnEdit2Change() { heard.push_back("EN_CHANGE 2"); }
  afx_msg void OnEdit1KillFocus() { heard.push_back("EN_KILLFOCUS 1"); }
  afx_msg void OnButton() { heard.push_back("BN_CLICKED 10"); }
  afx_msg void OnCheck() { heard.push_back("BN_CLICKED 11"); }
  afx_msg void OnCombo() { heard.push_back("CBN_SELCHANGE 20"); }
  afx_msg void OnDrawItem(int id, DRAWITEMSTRUCT* item) {
    heard.push_back("WM_DRAWITEM " + std::to_string(id));
    // Copied so that the test can read the fields after the handler has returned.
    lastDraw = *item;
    item->pDC->Rectangle(&item->rcItem);
  }
  DECLARE_MESSAGE_MAP()
};

// Entries are matched by control id as well as by code. Id 2 has a change entry but no kill-focus
// entry, which the focus test relies on.
BEGIN_MESSAGE_MAP(CParentWnd, CWnd)
  ON_EN_CHANGE(1, OnEdit1Change)
  ON_EN_CHANGE(2, OnEdit2Change)
  ON_EN_KILLFOCUS(1, OnEdit1KillFocus)
  ON_BN_CLICKED(10, OnButton)
  ON_BN_CLICKED(11, OnCheck)
  ON_CBN_SELCHANGE(20, OnCombo)
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

// Map chaining: the base handles characters, the derived class adds focus; both stay in force.
class CBaseTyping : public CEdit {
 public:
  int chars = 0;

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags) {
    ++chars;
    CEdit::OnChar(ch, repeat, flags);  // the edit's own typing
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBaseTyping, CEdit)
  ON_WM_CHAR()
END_MESSAGE_MAP()

class CDerivedTyping : public CBaseTyping {
 public:
  int focused = 0;

 protected:
  afx_msg void OnSetFocus(CWnd* old) {
    ++focused;
    // CBaseTyping defines no OnSetFocus of its own, so this reaches the one inherited from CEdit.
    CBaseTyping::OnSetFocus(old);
  }
  DECLARE_MESSAGE_MAP()
};
// The second argument names the map searched next. With CEdit there, WM_CHAR would bypass
// CBaseTyping and its count would stay 0.
BEGIN_MESSAGE_MAP(CDerivedTyping, CBaseTyping)
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

// A window that keeps WM_CHAR of its children for itself.
class CSwallowingParent : public CParentWnd {
 public:
  // TRUE means the message has been dealt with and goes no further; for WM_CHAR, wParam is the
  // character.
  BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_CHAR && msg->wParam == 'x'; }
};

class WndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    // Taken before top is created, so top itself counts as one window above the baseline.
    baseline = AfxLiveWindowCount();
    ASSERT_TRUE(top.CreateEx(0, "TestTop", "top", WS_OVERLAPPED | WS_VISIBLE, CRect(0, 0, 400, 300),
                             nullptr, 0));
  }
  void TearDown() override {
    // The log is disconnected first, so clearing the focus adds no line to it.
    g_log = nullptr;
    CWnd::ClearFocus();
  }

  // Members are destroyed in reverse order, so the window top goes before the log does.
  std::vector<std::string> log;
  int baseline = 0;
  CParentWnd top;
};

TEST_F(WndTest, FocusLossGoesToTheLosingWindowFirstNamingTheGainingOne) {
  CLoggingEdit a, b;
  a.name = "a";
  b.name = "b";
  ASSERT_TRUE(a.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &top, 1));
  ASSERT_TRUE(b.Create(WS_CHILD | WS_VISIBLE, CRect(0, 30, 50, 50), &top, 2));

  // SetFocus returns the window that held the focus before: none at first, then a.
  EXPECT_EQ(a.SetFocus(), nullptr);
  EXPECT_EQ(b.SetFocus(), &a);
  EXPECT_EQ(CWnd::GetFocus(), &b);
  CWnd::ClearFocus();
  EXPECT_EQ(CWnd::GetFocus(), nullptr);

  const std::vector<std::string> expected = {"a set <- none", "a kill -> b focus=new", "b set <- a",
                                             "b kill -> none focus=new"};
  EXPECT_EQ(log, expected);
  // The edit's default kill-focus processing told the parent.
  EXPECT_EQ(top.heard, std::vector<std::string>{"EN_KILLFOCUS 1"});
}

TEST_F(WndTest, ReflectedNotificationIsTakenByTheControlAndNotSeenByTheParent) {
  CReflectingEdit reflecting;  // id 1: parent has a handler, the child takes it first
  CEdit plain;                 // id 2: no reflection entry, the parent's handler runs
  ASSERT_TRUE(reflecting.Create(WS_CHILD, CRect(0, 0, 50, 20), &top, 1));
  ASSERT_TRUE(plain.Create(WS_CHILD, CRect(0, 30, 50, 50), &top, 2));

  // Setting text from the program raises EN_CHANGE in an edit, unlike the selection and check
  // calls on the other controls. Neither window is visible, which makes no difference to it.
  reflecting.SetWindowText("12");
  plain.SetWindowText("34");
  EXPECT_EQ(reflecting.changes, 1);
  EXPECT_EQ(top.heard, std::vector<std::string>{"EN_CHANGE 2"});
}

TEST_F(WndTest, ControlsNotifyTheirParentOnUserActionsOnly) {
  CButton push, check;
  CComboBox combo;
  ASSERT_TRUE(push.Create("OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 50, 20), &top, 10));
  ASSERT_TRUE(check.Create("On", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 30, 50, 50), &top, 11));
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 60, 90, 80), &top, 20));

  EXPECT_EQ(combo.AddString("zero"), 0);
  EXPECT_EQ(combo.AddString("one"), 1);
  combo.SetItemData(1, 77);
  EXPECT_EQ(combo.SetCurSel(0), 0);          // programmatic: no notification
  // A start index of -1 searches from the first item.
  EXPECT_EQ(combo.SelectString(-1, "ON"), 1);  // prefix, any case; no notification
  // A failed search leaves the selection alone, so index 1 is still current on the next line.
  EXPECT_EQ(combo.SelectString(-1, "two"), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.GetItemData(1), 77u);
  // CB_ERR is negative, so it is widened as a signed value first and then has all bits set at
  // either pointer size.
  EXPECT_EQ(combo.GetItemData(5), uintptr_t(intptr_t(CB_ERR)));
  EXPECT_EQ(WindowText(combo), "one");
  EXPECT_TRUE(top.heard.empty());

  // Pick acts as the user choosing an item, so it notifies where SetCurSel did not.
  combo.Pick(0);
  check.SetCheck(BST_CHECKED);  // programmatic: no notification
  // The box was checked by the program just before, so the click toggles it back to unchecked and
  // notifies once.
  check.Click();
  push.Click();
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(combo.GetCurSel(), 0);
  const std::vector<std::string> expected = {"CBN_SELCHANGE 20", "BN_CLICKED 11", "BN_CLICKED 10"};
  EXPECT_EQ(top.heard, expected);
}

TEST_F(WndTest, VisibilityNeedsEveryParentAndShowingDoesNotMoveTheFocus) {
  CWnd group;
  CLoggingEdit inner, other;
  // Created without WS_VISIBLE, so inner stays invisible although it has that style itself.
  ASSERT_TRUE(group.Create("Group", "", WS_CHILD, CRect(10, 10, 200, 200), &top, 5));
  ASSERT_TRUE(inner.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &group, 1));
  ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE, CRect(0, 250, 50, 270), &top, 2));

  EXPECT_FALSE(inner.IsWindowVisible());  // its parent is hidden
  // The result tells whether the window was visible before the call, not whether the call worked.
  EXPECT_FALSE(group.ShowWindow(SW_SHOWNA));
  EXPECT_TRUE(inner.IsWindowVisible());

  other.SetFocus();
  EXPECT_TRUE(inner.ShowWindow(SW_SHOWNA));  // already visible
  inner.ShowWindow(SW_HIDE);
  EXPECT_FALSE(inner.IsWindowVisible());
  // SW_SHOW reports that inner was hidden, and leaves the focus on other.
  EXPECT_FALSE(inner.ShowWindow(SW_SHOW));
  EXPECT_EQ(CWnd::GetFocus(), &other);

  // Hiding the window that holds the focus, or a parent of it, gives the focus to the parent
  // of the window hidden.
  inner.SetFocus();
  // The focus is on inner, but group is the window being hidden, so the focus goes to top, the
  // parent of group.
  group.ShowWindow(SW_HIDE);
  EXPECT_EQ(CWnd::GetFocus(), &top);
  // Disabling it leaves no focus.
  group.ShowWindow(SW_SHOW);
  inner.SetFocus();
  // The result tells whether the window was disabled before, so FALSE is the answer for one that
  // was enabled.
  EXPECT_FALSE(group.EnableWindow(FALSE));
  EXPECT_EQ(CWnd::GetFocus(), nullptr);
  EXPECT_FALSE(group.IsWindowEnabled());
}

TEST_F(WndTest, DestroyingAParentDestroysItsChildrenAndDropsTheFocus) {
  // Held by pointer so that the window can be destroyed while the child objects live on without
  // theirs.
  auto group = std::make_unique<CWnd>();
  CLoggingEdit child;
  child.name = "child";
  CEdit grandchild;
  ASSERT_TRUE(group->Create("Group", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &top, 5));
  ASSERT_TRUE(child.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), group.get(), 1));
  ASSERT_TRUE(grandchild.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &child, 9));
  // Saved now, because m_hWnd is null once the window is gone and the lookup by the old handle
  // needs it.
  HWND childHandle = child.m_hWnd;
  child.SetFocus();
  // The four are top, group, child and grandchild; after the reset only top is left.
  EXPECT_EQ(AfxLiveWindowCount(), baseline + 4);

  group.reset();  // the object's destructor destroys its window and everything under it
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_EQ(grandchild.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandle(childHandle), nullptr);
  EXPECT_EQ(CWnd::GetFocus(), nullptr);
  EXPECT_EQ(top.GetDlgItem(5), nullptr);
  EXPECT_EQ(AfxLiveWindowCount(), baseline + 1);
  // The child still hears of the loss while the tree is being destroyed, with no window gaining
  // the focus.
  EXPECT_EQ(log.back(), "child kill -> none focus=new");
  // Operations on an object whose window is gone do nothing.
  child.ShowWindow(SW_SHOW);
  child.SetWindowText("x");
  EXPECT_FALSE(child.IsWindowVisible());
  EXPECT_EQ(child.GetWindowTextLength(), 0);
}

TEST_F(WndTest, AWindowMadeWithoutAnObjectGetsAWrapperAndCanBeBoundLater) {
  CWnd maker;
  // The class name decides the behaviour: the window is an edit although maker is a plain CWnd.
  ASSERT_TRUE(maker.Create("EDIT", "5", WS_CHILD, CRect(0, 0, 10, 10), &top, 2));
  // Detach leaves the window alive without an object, so the destructor of maker does not destroy
  // it.
  HWND h = maker.Detach();
  CWnd* wrapper = top.GetDlgItem(2);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->m_hWnd, h);
  wrapper->SetWindowText("6");  // still an edit: the parent hears of it through the wrapper
  EXPECT_EQ(top.heard, std::vector<std::string>{"EN_CHANGE 2"});

  CReflectingEdit bound;
  // Binding puts bound in the place of the wrapper. Its reflection entry now takes EN_CHANGE, so
  // the parent's list stays at one entry.
  ASSERT_TRUE(bound.SubclassDlgItem(2, &top));
  EXPECT_EQ(top.GetDlgItem(2), &bound);
  bound.SetWindowText("7");
  EXPECT_EQ(bound.changes, 1);
  EXPECT_EQ(top.heard.size(), 1u);
}

TEST_F(WndTest, MessageMapsChainToTheBaseClass) {
  CDerivedTyping edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &top, 3));
  input::MoveFocus(&edit);
  input::Type("ab");
  // The focus message is found in the derived map and the two characters in the base map.
  EXPECT_EQ(edit.focused, 1);
  EXPECT_EQ(edit.chars, 2);
  EXPECT_EQ(WindowText(edit), "ab");
}

TEST_F(WndTest, EditTypingKeepsWholeCharactersOfTheCodePage) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &top, 2));
  edit.SetWindowText("1");
  input::MoveFocus(&edit);
  const std::string wide = cp936::FromUtf8("高");
  ASSERT_EQ(wide.size(), 2u);
  // Type is given code page bytes, and the wide character is two of them: four bytes are typed but
  // they count as three characters.
  input::Type(("2" + wide + "3").c_str());
  EXPECT_EQ(WindowText(edit), "12" + wide + "3");

  input::Backspace(2);  // "3", then the two bytes of the wide character at once
  EXPECT_EQ(WindowText(edit), "12");
  input::Key(VK_RETURN);  // a single-line edit inserts nothing for it
  // Selects everything, so the next character replaces "12" in a single change.
  edit.SetSel(0, -1);
  input::Type("9");
  EXPECT_EQ(WindowText(edit), "9");
  // Only the first of the three finds a character to delete, so they add one notification.
  input::Backspace(3);  // nothing left to delete is not a change
  // One EN_CHANGE per change: SetWindowText, 2, the wide character, 3, two backspaces, 9 and
  // the backspace that emptied it.
  EXPECT_EQ(std::count(top.heard.begin(), top.heard.end(), "EN_CHANGE 2"), 8);
}

// A new edit takes 32,767 bytes of typing; LimitText sets another bound, 0 none. Text set by
// the program is not bounded, and typing into a full edit changes nothing and says nothing.
TEST_F(WndTest, EditTypingStopsAtTheTextLimit) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &top, 2));
  input::MoveFocus(&edit);
  input::Type(std::string(40000, '7').c_str());
  EXPECT_EQ(WindowText(edit).size(), 32767u);
  // Later typing is compared with this count, so the test need not know how many notifications the
  // long run produced.
  const auto changes = std::count(top.heard.begin(), top.heard.end(), "EN_CHANGE 2");
  input::Type("8");
  EXPECT_EQ(WindowText(edit).size(), 32767u);
  EXPECT_EQ(std::count(top.heard.begin(), top.heard.end(), "EN_CHANGE 2"), changes);
  input::Backspace(1);
  input::Type("89");  // room for one byte
  // The backspace leaves 32766 bytes. The "8" fills the last place, index 32766, and the "9" is
  // dropped; the two bytes from index 32765 are therefore "78".
  EXPECT_EQ(WindowText(edit).substr(32765), "78");

  edit.LimitText(3);
  edit.SetWindowText("123456");  // the program's own text
  EXPECT_EQ(WindowText(edit), "123456");
  // The text is longer than the limit, but all of it is selected, so typing replaces it. Three
  // characters fit and the "d" is dropped.
  edit.SetSel(0, -1);
  input::Type("abcd");
  EXPECT_EQ(WindowText(edit), "abc");

  edit.LimitText(0);
  edit.SetWindowText("");
  input::Type(std::string(40000, '5').c_str());
  EXPECT_EQ(WindowText(edit).size(), 40000u);
}

TEST_F(WndTest, PressGoesToTheDeepestVisibleEnabledWindowAndGivesItTheFocus) {
  CWnd group;
  CEdit hidden, disabled, inside;
  CButton check;
  CStatic label;
  ASSERT_TRUE(group.Create("Group", "", WS_CHILD | WS_VISIBLE, CRect(100, 100, 300, 200), &top, 5));
  // The next three edits share one rectangle. The first is not visible and the second is disabled,
  // so a press there can only go to the third.
  ASSERT_TRUE(hidden.Create(WS_CHILD, CRect(0, 0, 50, 20), &group, 1));
  ASSERT_TRUE(disabled.Create(WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(0, 0, 50, 20), &group, 2));
  ASSERT_TRUE(inside.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &group, 3));
  ASSERT_TRUE(check.Create("c", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(60, 0, 100, 20), &group, 11));
  ASSERT_TRUE(label.Create("l", WS_CHILD | WS_VISIBLE, CRect(0, 50, 100, 70), &group));

  // Group starts at (100, 100), so this point is (10, 5) inside the edit, which lies at the
  // group's origin.
  input::PressResult r = input::Press(&top, POINT{110, 105});
  EXPECT_EQ(r.target, &inside);
  EXPECT_EQ(r.local.x, 10);
  EXPECT_EQ(r.local.y, 5);
  EXPECT_EQ(CWnd::GetFocus(), &inside);

  // In the group this is (70, 10), within the box that spans 60 to 100; the press also clicks it.
  r = input::Press(&top, POINT{170, 110});
  EXPECT_EQ(r.target, &check);
  EXPECT_EQ(check.GetCheck(), BST_CHECKED);

  r = input::Press(&top, POINT{110, 160});  // the static passes the press to the window under it
  EXPECT_EQ(r.target, &group);
  r = input::Press(&top, POINT{5, 5});
  EXPECT_EQ(r.target, &top);
  EXPECT_EQ(CWnd::GetFocus(), &top);
  // Top is 400 wide, so its last column is 399 and a press at 400 hits nothing.
  EXPECT_EQ(input::Press(&top, POINT{400, 5}).target, nullptr);  // right edge is outside
}

TEST_F(WndTest, PreTranslateMessageOfAParentCanTakeTypedCharacters) {
  CSwallowingParent parent;
  CEdit edit;
  ASSERT_TRUE(parent.Create("P", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &top, 4));
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 2));
  input::MoveFocus(&edit);
  // The parent sees each character before the edit does and keeps the "x", so only "a" and "b" are
  // inserted.
  input::Type("axb");
  EXPECT_EQ(WindowText(edit), "ab");
}

TEST_F(WndTest, OwnerDrawButtonAsksItsParentToDrawOnTheButtonsOwnRecord) {
  CButton button;
  ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 20, 40, 35), &top, 12));
  button.Paint();
  ASSERT_EQ(top.heard, std::vector<std::string>{"WM_DRAWITEM 12"});
  EXPECT_EQ(top.lastDraw.CtlType, ODT_BUTTON);
  EXPECT_EQ(top.lastDraw.CtlID, 12u);
  EXPECT_EQ(top.lastDraw.hwndItem, button.m_hWnd);
  // The rectangle is in the button's own coordinates: 40 - 10 wide and 35 - 20 high, starting at
  // zero.
  EXPECT_EQ(CRect(top.lastDraw.rcItem), CRect(0, 0, 30, 15));
  // The pointer is kept across the second Paint below, so the button must reuse its record rather
  // than replace it.
  const RecordingSurface* record = button.PaintRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->Primitives().size(), 1u);
  EXPECT_EQ(record->Primitives()[0].op, RecordedPrimitive::Rectangle);
  button.Paint();  // a new paint replaces the old picture
  EXPECT_EQ(record->Primitives().size(), 1u);
}

// An owner-draw button that draws itself when its parent has no drawing handler.
class CSelfDrawingButton : public CButton {
 public:
  UINT drawnId = 0;
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    drawnId = item->CtlID;
    item->pDC->FillSolidRect(&item->rcItem, RGB(1, 2, 3));
  }
};

TEST_F(WndTest, ParentWithoutADrawingHandlerGivesTheRequestBackToTheButton) {
  // A plain CWnd has no entry for WM_DRAWITEM, which sends the request back to the button's
  // DrawItem.
  CWnd plainParent;
  ASSERT_TRUE(plainParent.Create("Plain", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &top, 6));
  CSelfDrawingButton button;
  ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 20, 10), &plainParent, 13));
  button.Paint();
  EXPECT_EQ(button.drawnId, 13u);
  ASSERT_EQ(button.PaintRecord()->Primitives().size(), 1u);
  EXPECT_EQ(button.PaintRecord()->Primitives()[0].op, RecordedPrimitive::FillRect);
  // The request does not climb further to top, although top has a drawing handler.
  EXPECT_TRUE(top.heard.empty());
}

TEST_F(WndTest, GeometryFontAndCreationRules) {
  CEdit edit, orphan;
  EXPECT_FALSE(orphan.Create(WS_CHILD, CRect(0, 0, 1, 1), nullptr, 1));  // a child needs a parent
  EXPECT_EQ(orphan.m_hWnd, nullptr);
  ASSERT_TRUE(edit.Create(WS_CHILD | ES_AUTOHSCROLL, CRect(10, 20, 60, 40), &top, 7));
  EXPECT_FALSE(edit.Create(WS_CHILD, CRect(0, 0, 1, 1), &top, 8));  // one window per object
  // The refused second Create left the first window untouched, as its style and id show.
  EXPECT_EQ(edit.GetStyle(), WS_CHILD | ES_AUTOHSCROLL);
  EXPECT_EQ(edit.GetDlgCtrlID(), 7);
  EXPECT_EQ(edit.GetParent(), &top);
  EXPECT_EQ(top.GetDlgItem(7), &edit);
  EXPECT_TRUE(edit.GetClassName() == "EDIT");

  CRect r;
  edit.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(10, 20, 60, 40));
  edit.GetClientRect(&r);
  EXPECT_EQ(r, CRect(0, 0, 50, 20));
  // The last two arguments are width and height, so the right edge becomes 1 + 3 = 4 and the
  // bottom 2 + 4 = 6.
  edit.MoveWindow(1, 2, 3, 4);
  edit.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(1, 2, 4, 6));

  CFont font;
  LOGFONT lf{};
  lf.lfHeight = -20;
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  edit.SetFont(&font);
  ASSERT_NE(edit.GetFont(), nullptr);
  // Handles are compared, not object addresses, so it does not matter which wrapper GetFont
  // returns.
  EXPECT_EQ(edit.GetFont()->m_hObject, font.m_hObject);
  edit.DestroyWindow();
  EXPECT_EQ(edit.m_hWnd, nullptr);
}

}  // namespace
