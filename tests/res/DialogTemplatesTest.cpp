// The two page templates as the module registers them.
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "platform/Controls.h"
#include "platform/Module.h"
#include "res/ResourceIds.h"

namespace {

const DialogItemTemplate* Item(const DialogTemplate& t, UINT id) {
  for (const DialogItemTemplate& i : t.items)
    if (i.id == id) return &i;
  return nullptr;
}

TEST(DialogTemplates, CaptionSizeAndFontOfBothPages) {
  struct {
    UINT id;
    const char* caption;
    short cx, cy;
    size_t items;
  } pages[] = {{IDD_BASIC_PAGE, "基本属性", 291, 141, 24}, {IDD_LINK_PAGE, "变量链接", 311, 203, 38}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.id);
    const DialogTemplate* t = AfxFindDialog(p.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, cp936::Ansi(p.caption));
    EXPECT_EQ(t->cx, p.cx);
    EXPECT_EQ(t->cy, p.cy);
    EXPECT_EQ(t->fontFace.str(), "\xCB\xCE\xCC\xE5");  // 宋体 in code page 936
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_EQ(t->items.size(), p.items);
  }
}

struct ItemCase {
  UINT dialog;
  UINT id;
  const char* className;
  const char* text;
  short x, y, cx, cy;
  DWORD kind;      // style & BS_TYPEMASK for buttons, CBS_ type for the combo, 0 otherwise
  bool disabled;
};

class TemplateItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(TemplateItems, HoldIdKindTextPositionAndInitialState) {
  const ItemCase& c = GetParam();
  const DialogTemplate* t = AfxFindDialog(c.dialog);
  ASSERT_NE(t, nullptr);
  const DialogItemTemplate* i = Item(*t, c.id);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->className, c.className);
  EXPECT_EQ(i->text, cp936::Ansi(c.text));
  EXPECT_EQ(i->x, c.x);
  EXPECT_EQ(i->y, c.y);
  EXPECT_EQ(i->cx, c.cx);
  EXPECT_EQ(i->cy, c.cy);
  EXPECT_EQ(i->style & 0xF, c.kind);
  EXPECT_EQ((i->style & WS_DISABLED) != 0, c.disabled);
  EXPECT_TRUE(i->style & WS_VISIBLE);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, TemplateItems,
    ::testing::Values(
        ItemCase{IDD_BASIC_PAGE, 3024, "EDIT", "", 61, 26, 64, 13, 0, false},
        ItemCase{IDD_BASIC_PAGE, 3016, "BUTTON", "字体", 131, 25, 31, 13, BS_PUSHBUTTON, false},
        ItemCase{IDD_BASIC_PAGE, 3066, "BUTTON", "", 203, 100, 25, 12, BS_OWNERDRAW, false},
        ItemCase{IDD_LINK_PAGE, 3058, "EDIT", "", 204, 41, 40, 13, 0, true},
        ItemCase{IDD_LINK_PAGE, 3064, "BUTTON", "?", 256, 41, 17, 14, BS_PUSHBUTTON, true},
        ItemCase{IDD_LINK_PAGE, 3082, "COMBOBOX", "", 67, 174, 80, 30, CBS_DROPDOWNLIST, false},
        ItemCase{IDD_LINK_PAGE, 3090, "BUTTON", "底限:", 121, 80, 36, 10, BS_AUTOCHECKBOX, false},
        ItemCase{IDD_LINK_PAGE, 3095, "EDIT", "", 242, 131, 59, 13, 0, true},
        ItemCase{IDD_LINK_PAGE, 3096, "EDIT", "", 242, 173, 43, 14, 0, false}));

TEST(DialogTemplates, SwatchesHaveAStaticEdgeAndTheComboIsUnsorted) {
  const DialogTemplate* basic = AfxFindDialog(IDD_BASIC_PAGE);
  ASSERT_NE(basic, nullptr);
  int swatches = 0;
  for (const DialogItemTemplate& i : basic->items) {
    if ((i.style & 0xF) != BS_OWNERDRAW) continue;
    ++swatches;
    EXPECT_EQ(i.exStyle & WS_EX_STATICEDGE, WS_EX_STATICEDGE);
    EXPECT_TRUE(i.style & WS_TABSTOP);
  }
  EXPECT_EQ(swatches, 9);
  const DialogItemTemplate* combo = Item(*AfxFindDialog(IDD_LINK_PAGE), 3082);
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->style & CBS_SORT);
  EXPECT_TRUE(combo->style & WS_VSCROLL);
  // Template order is tab order: the last item of the link page is the "%" label.
  EXPECT_EQ(AfxFindDialog(IDD_LINK_PAGE)->items.back().text, CString("%"));
}

}  // namespace
