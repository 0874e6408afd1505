// The two page templates as the module registers them.
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "platform/Controls.h"
#include "platform/Module.h"
#include "res/ResourceIds.h"

namespace {

// Returns the first item with this id, or nullptr if there is none. Labels and group boxes share
// kNoId, so the search is only useful for items with an id of their own.
const DialogItemTemplate* Item(const DialogTemplate& t, UINT id) {
  for (const DialogItemTemplate& i : t.items)
    if (i.id == id) return &i;
  return nullptr;
}

// Captions are written as readable text here and converted to code page 936 bytes before
// comparing, because the template holds them in that form.
TEST(DialogTemplates, CaptionSizeAndFontOfBothPages) {
  struct {
    UINT id;
    const char* caption;
    short cx, cy;
    size_t items;
  } pages[] = {{IDD_BASIC_PAGE, "基本属性", 291, 141, 24}, {IDD_LINK_PAGE, "变量链接", 311, 203, 38}};
  for (const auto& p : pages) {
    // Names the page in a failure message, since both pages run through the same checks.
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

// Every item in template order (which is also the tab order).
struct Row {
  UINT id;
  const char* className;
  const char* text;
  short x, y, cx, cy;
  // Some types share a number, such as BS_AUTOCHECKBOX and CBS_DROPDOWNLIST (both 3), so the value
  // says something only together with className.
  DWORD kind;  // style & 0xF: the button or combo-box type; 0 for statics and edits
  bool disabled;
};

// The usual static id of -1 as a template stores it, in 16 bits.
constexpr UINT kNoId = 0xFFFF;
constexpr DWORD kStatic = 0, kEdit = 0, kPush = BS_PUSHBUTTON, kOwnerDraw = BS_OWNERDRAW,
                kAutoCheck = BS_AUTOCHECKBOX, kGroupBox = BS_GROUPBOX, kDropList = CBS_DROPDOWNLIST;

// Order matters as much as content: rows are matched by position, so an item moved in the template
// fails even if its values are unchanged. A new item needs a row here at the same place and a
// higher item count in the page table above.
const Row kBasicRows[] = {
    {kNoId, "STATIC", "PID手操器:", 13, 29, 45, 8, kStatic, false},
    {3024, "EDIT", "", 61, 26, 64, 13, kEdit, false},
    {3016, "BUTTON", "字体", 131, 25, 31, 13, kPush, false},
    {kNoId, "STATIC", "字体颜色:", 173, 12, 37, 8, kStatic, false},
    {kNoId, "STATIC", "背景:", 215, 12, 21, 8, kStatic, false},
    {kNoId, "STATIC", "面板颜色:", 243, 12, 37, 8, kStatic, false},
    {3017, "BUTTON", "", 176, 26, 25, 12, kOwnerDraw, false},
    {3018, "BUTTON", "", 211, 26, 25, 12, kOwnerDraw, false},
    {3019, "BUTTON", "", 251, 26, 25, 12, kOwnerDraw, false},
    {kNoId, "STATIC", "设备位号:", 13, 49, 37, 8, kStatic, false},
    {3020, "BUTTON", "字体", 131, 45, 31, 13, kPush, false},
    {3044, "BUTTON", "", 176, 46, 25, 12, kOwnerDraw, false},
    {kNoId, "BUTTON", "柱状图部分", 7, 67, 277, 67, kGroupBox, false},
    {kNoId, "STATIC", "正常时:", 13, 82, 29, 8, kStatic, false},
    {3056, "BUTTON", "", 70, 82, 25, 12, kOwnerDraw, false},
    {3063, "BUTTON", "", 70, 100, 25, 12, kOwnerDraw, false},
    {3070, "BUTTON", "", 70, 118, 25, 12, kOwnerDraw, false},
    {3065, "BUTTON", "", 203, 82, 25, 12, kOwnerDraw, false},
    {3066, "BUTTON", "", 203, 100, 25, 12, kOwnerDraw, false},
    {kNoId, "STATIC", "高限报警:", 13, 118, 37, 8, kStatic, false},
    {kNoId, "STATIC", "高高限报警:", 13, 100, 45, 8, kStatic, false},
    {kNoId, "STATIC", "低限报警:", 137, 82, 37, 8, kStatic, false},
    {kNoId, "STATIC", "低低限报警:", 137, 100, 45, 8, kStatic, false},
    {kNoId, "STATIC", "名称:", 87, 13, 21, 8, kStatic, false},
};
// The seven disabled items are 3058, 3064, 3088, 3089, 3092, 3093 and 3095. They stand beside or
// below an auto check box, as 3088 at (62, 78) does beside 3086 at (15, 80).
const Row kLinkRows[] = {
    {kNoId, "STATIC", "设备位号:", 12, 14, 37, 8, kStatic, false},
    {3075, "BUTTON", "生成参数", 126, 12, 50, 14, kPush, false},
    {3077, "BUTTON", "检查参数", 198, 12, 50, 14, kPush, false},
    {3074, "EDIT", "", 54, 13, 54, 13, kEdit, false},
    {kNoId, "STATIC", "PV:", 12, 43, 13, 8, kStatic, false},
    {3007, "EDIT", "", 52, 41, 40, 13, kEdit, false},
    {3051, "BUTTON", "?", 104, 41, 17, 14, kPush, false},
    {3058, "EDIT", "", 204, 41, 40, 13, kEdit, true},
    {3064, "BUTTON", "?", 256, 41, 17, 14, kPush, true},
    {kNoId, "STATIC", "脉冲时长(ms):", 242, 71, 53, 8, kStatic, false},
    {3076, "EDIT", "", 242, 89, 59, 13, kEdit, false},
    {kNoId, "BUTTON", "操作权限", 6, 158, 227, 39, kGroupBox, false},
    {kNoId, "STATIC", "用户权限:", 15, 176, 37, 8, kStatic, false},
    {3081, "BUTTON", "安全区选择", 160, 174, 50, 14, kPush, false},
    {3082, "COMBOBOX", "", 67, 174, 80, 30, kDropList, false},
    {3085, "BUTTON", "FAIL:", 151, 43, 36, 10, kAutoCheck, false},
    {kNoId, "BUTTON", "报警参数", 6, 65, 228, 87, kGroupBox, false},
    {3086, "BUTTON", "高高限:", 15, 80, 44, 10, kAutoCheck, false},
    {3087, "BUTTON", "高限:", 15, 99, 36, 10, kAutoCheck, false},
    {3088, "EDIT", "", 62, 78, 50, 13, kEdit, true},
    {3089, "EDIT", "", 62, 97, 50, 13, kEdit, true},
    {3090, "BUTTON", "底限:", 121, 80, 36, 10, kAutoCheck, false},
    {3091, "BUTTON", "低低限:", 121, 99, 44, 10, kAutoCheck, false},
    {3092, "EDIT", "", 173, 78, 50, 13, kEdit, true},
    {3093, "EDIT", "", 173, 97, 50, 13, kEdit, true},
    {3094, "BUTTON", "趋势图:", 242, 113, 44, 10, kAutoCheck, false},
    {3095, "EDIT", "", 242, 131, 59, 13, kEdit, true},
    {kNoId, "STATIC", "量程下限:", 15, 118, 37, 8, kStatic, false},
    {kNoId, "STATIC", "量程上限:", 15, 136, 37, 8, kStatic, false},
    {kNoId, "STATIC", "小数位数:", 121, 136, 37, 8, kStatic, false},
    {kNoId, "STATIC", "测量单位:", 121, 118, 37, 8, kStatic, false},
    {3053, "EDIT", "", 62, 116, 50, 13, kEdit, false},
    {3002, "EDIT", "", 62, 134, 50, 13, kEdit, false},
    {3025, "EDIT", "", 173, 116, 50, 13, kEdit, false},
    {3023, "EDIT", "", 173, 134, 50, 13, kEdit, false},
    {kNoId, "STATIC", "比例参数:", 242, 157, 37, 8, kStatic, false},
    {3096, "EDIT", "", 242, 173, 43, 14, kEdit, false},
    {kNoId, "STATIC", "%", 292, 175, 8, 8, kStatic, false},
};

// N is deduced from the table, so the expected item count follows the number of rows. The return
// type must be void because the ASSERT macros return from the function.
template <size_t N>
void ExpectItems(UINT dialog, const Row (&rows)[N]) {
  const DialogTemplate* t = AfxFindDialog(dialog);
  ASSERT_NE(t, nullptr);
  // Stops here on a different count, since the loop indexes both lists by the same n.
  ASSERT_EQ(t->items.size(), N);
  for (size_t n = 0; n < N; ++n) {
    const Row& r = rows[n];
    const DialogItemTemplate& i = t->items[n];
    // Positions count from 0: item 14 of the basic page is the swatch 3056. Items without an id
    // show as 65535, so the position is what tells them apart.
    SCOPED_TRACE(::testing::Message() << dialog << " item " << n << " (" << r.id << ")");
    EXPECT_EQ(i.id, r.id);
    EXPECT_EQ(i.className, r.className);
    EXPECT_EQ(i.text, cp936::Ansi(r.text));
    EXPECT_EQ(i.x, r.x);
    EXPECT_EQ(i.y, r.y);
    EXPECT_EQ(i.cx, r.cx);
    EXPECT_EQ(i.cy, r.cy);
    // The low four bits hold one number, not separate flags, so they are compared as a whole.
    EXPECT_EQ(i.style & 0xF, r.kind);
    EXPECT_EQ((i.style & WS_DISABLED) != 0, r.disabled);
    EXPECT_TRUE(i.style & WS_VISIBLE);
    if (i.className == "EDIT") {  // bordered single-line edits that scroll horizontally
      EXPECT_TRUE(i.style & WS_BORDER);
      EXPECT_TRUE(i.style & ES_AUTOHSCROLL);
      // The mask covers the low 16 bits except 0x80, which is ES_AUTOHSCROLL. The WS_ styles lie
      // in the upper half and do not disturb it, while ES_MULTILINE (0x4), ES_PASSWORD (0x20) or
      // ES_READONLY (0x800) would fail.
      EXPECT_EQ(i.style & 0xFF7F, 0u);  // no style bit beside ES_AUTOHSCROLL (left-aligned)
    }
  }
}

TEST(DialogTemplates, BasicPageItemsInTemplateOrder) { ExpectItems(IDD_BASIC_PAGE, kBasicRows); }
TEST(DialogTemplates, LinkPageItemsInTemplateOrder) { ExpectItems(IDD_LINK_PAGE, kLinkRows); }

TEST(DialogTemplates, SwatchesHaveAStaticEdgeAndTheComboIsUnsorted) {
  const DialogTemplate* basic = AfxFindDialog(IDD_BASIC_PAGE);
  ASSERT_NE(basic, nullptr);
  int swatches = 0;
  for (const DialogItemTemplate& i : basic->items) {
    // Compared after masking because BS_OWNERDRAW is 0xB, several bits at once: a plain bit test
    // would also match a group box (7), which shares its two lowest bits.
    if ((i.style & 0xF) != BS_OWNERDRAW) continue;
    ++swatches;
    EXPECT_EQ(i.exStyle & WS_EX_STATICEDGE, WS_EX_STATICEDGE);
    EXPECT_TRUE(i.style & WS_TABSTOP);
  }
  // Keeps the loop from passing without having checked anything, and catches a swatch that lost
  // its owner-draw type.
  EXPECT_EQ(swatches, 9);
  const DialogItemTemplate* combo = Item(*AfxFindDialog(IDD_LINK_PAGE), 3082);
  ASSERT_NE(combo, nullptr);
  // Without CBS_SORT added strings stay in the order they were added, so an index into the list
  // keeps its meaning.
  EXPECT_FALSE(combo->style & CBS_SORT);
  // Lets the list scroll when its entries do not fit the dropped height.
  EXPECT_TRUE(combo->style & WS_VSCROLL);
}

}  // namespace
