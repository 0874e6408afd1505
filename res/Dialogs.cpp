// Dialog templates of the two property pages. Texts are UTF-8 here and held in code page 936
// once added; positions and sizes are dialog units; template order is tab order.
#include "platform/Codepage.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

namespace {

// Shared by the labels and group boxes, so none of them can be found by its id. A control that
// code must reach needs an id of its own.
constexpr UINT kNoId = 0xFFFF;

// Styles every child of a page template has.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_GROUP makes each label start a new group, so the arrow keys don't run from the controls
// before a label to those after it.
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// Without ES_AUTOHSCROLL typing would stop once the text fills the width of the box.
constexpr DWORD kEdit = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
// An owner-drawn button paints nothing itself: its parent gets WM_DRAWITEM and has to draw the
// colour, which is why the swatches have no text.
constexpr DWORD kSwatch = kChild | BS_OWNERDRAW | WS_TABSTOP;
// The box toggles its own check mark when clicked; enabling or disabling a related edit is left to
// the page's code.
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
// The list allows choosing but no typing. The height given for it in the template, 30, includes
// the dropped list, not just the closed box.
constexpr DWORD kRightsCombo = kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// A property page: a child dialog with a caption, shown by the sheet, its font in the template.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT;

// One row of a page table. The rows are filled by position, so the order of the fields must match
// the rows; a row that ends at the style gets exStyle 0.
struct Item {
  UINT id;
  const char* className;
  const char* utf8;
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
};

// Builds a template from a table of rows, converting the caption, the font face and each item's
// text to code page 936 on the way. The rows are appended in the order given, so moving a row also
// moves its control in the tab order.
DialogTemplate MakeTemplate(UINT id, const char* captionUtf8, short cx, short cy,
                            std::initializer_list<Item> items) {
  DialogTemplate t;
  t.id = id;
  t.caption = cp936::Ansi(captionUtf8);
  t.cx = cx;
  t.cy = cy;
  // Dialog units are derived from the dialog's font, so another face or point size rescales the
  // whole page and everything on it.
  t.fontFace = cp936::Ansi("宋体");
  t.pointSize = 9;
  t.style = kPageStyle;
  for (const Item& i : items)
    t.items.push_back({i.id, i.className, cp936::Ansi(i.utf8), i.x, i.y, i.cx, i.cy, i.style,
                       i.exStyle});
  return t;
}

// The basic page: title, two fonts, nine colours.
DialogTemplate BasicPage() {
  // The device number has a font button and a colour swatch here but no edit; its text is entered
  // on the link page. The swatches' captions stand above them as column heads, and the last label,
  // at (87, 13), is the head of the title column.
  return MakeTemplate(
      IDD_BASIC_PAGE, "基本属性", 291, 141,
      {
          {kNoId, "STATIC", "PID手操器:", 13, 29, 45, 8, kLabel},
          {IDC_TITLE, "EDIT", "", 61, 26, 64, 13, kEdit},
          {IDC_TITLE_FONT, "BUTTON", "字体", 131, 25, 31, 13, kPush},
          {kNoId, "STATIC", "字体颜色:", 173, 12, 37, 8, kLabel},
          {kNoId, "STATIC", "背景:", 215, 12, 21, 8, kLabel},
          {kNoId, "STATIC", "面板颜色:", 243, 12, 37, 8, kLabel},
          {IDC_TITLE_COLOR, "BUTTON", "", 176, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_TITLE_BK_COLOR, "BUTTON", "", 211, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_PANEL_COLOR, "BUTTON", "", 251, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "STATIC", "设备位号:", 13, 49, 37, 8, kLabel},
          {IDC_DEVNUM_FONT, "BUTTON", "字体", 131, 45, 31, 13, kPush},
          {IDC_DEVNUM_COLOR, "BUTTON", "", 176, 46, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "BUTTON", "柱状图部分", 7, 67, 277, 67, kGroup},
          {kNoId, "STATIC", "正常时:", 13, 82, 29, 8, kLabel},
          {IDC_NORMAL_COLOR, "BUTTON", "", 70, 82, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_MHH_COLOR, "BUTTON", "", 70, 100, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_MH_COLOR, "BUTTON", "", 70, 118, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_ML_COLOR, "BUTTON", "", 203, 82, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {IDC_MLL_COLOR, "BUTTON", "", 203, 100, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "STATIC", "高限报警:", 13, 118, 37, 8, kLabel},
          {kNoId, "STATIC", "高高限报警:", 13, 100, 45, 8, kLabel},
          {kNoId, "STATIC", "低限报警:", 137, 82, 37, 8, kLabel},
          {kNoId, "STATIC", "低低限报警:", 137, 100, 45, 8, kLabel},
          {kNoId, "STATIC", "名称:", 87, 13, 21, 8, kLabel},
      });
}

// The variable-link page: tags, limits, range, rights, trend.
DialogTemplate LinkPage() {
  // The edits for FAIL, the four limits and the trend name start disabled, as does the FAIL browse
  // button, while the check boxes beside them are enabled. Tab reaches the generate and check
  // buttons before the device number edit, although that edit stands to their left, because its
  // row comes later.
  return MakeTemplate(
      IDD_LINK_PAGE, "变量链接", 311, 203,
      {
          {kNoId, "STATIC", "设备位号:", 12, 14, 37, 8, kLabel},
          {IDC_GENERATE, "BUTTON", "生成参数", 126, 12, 50, 14, kPush},
          {IDC_CHECK, "BUTTON", "检查参数", 198, 12, 50, 14, kPush},
          {IDC_DEVNUM, "EDIT", "", 54, 13, 54, 13, kEdit},
          {kNoId, "STATIC", "PV:", 12, 43, 13, 8, kLabel},
          {IDC_PV, "EDIT", "", 52, 41, 40, 13, kEdit},
          {IDC_BROWSE_PV, "BUTTON", "?", 104, 41, 17, 14, kPush},
          {IDC_FAIL, "EDIT", "", 204, 41, 40, 13, kEdit | WS_DISABLED},
          {IDC_BROWSE_FAIL, "BUTTON", "?", 256, 41, 17, 14, kPush | WS_DISABLED},
          {kNoId, "STATIC", "脉冲时长(ms):", 242, 71, 53, 8, kLabel},
          {IDC_PULSE_TIME, "EDIT", "", 242, 89, 59, 13, kEdit},
          {kNoId, "BUTTON", "操作权限", 6, 158, 227, 39, kGroup},
          {kNoId, "STATIC", "用户权限:", 15, 176, 37, 8, kLabel},
          {IDC_SAFETY_AREA, "BUTTON", "安全区选择", 160, 174, 50, 14, kPush},
          {IDC_RIGHTS, "COMBOBOX", "", 67, 174, 80, 30, kRightsCombo},
          {IDC_FAIL_ON, "BUTTON", "FAIL:", 151, 43, 36, 10, kCheck},
          {kNoId, "BUTTON", "报警参数", 6, 65, 228, 87, kGroup},
          {IDC_MHH_ON, "BUTTON", "高高限:", 15, 80, 44, 10, kCheck},
          {IDC_MH_ON, "BUTTON", "高限:", 15, 99, 36, 10, kCheck},
          {IDC_MHH, "EDIT", "", 62, 78, 50, 13, kEdit | WS_DISABLED},
          {IDC_MH, "EDIT", "", 62, 97, 50, 13, kEdit | WS_DISABLED},
          {IDC_ML_ON, "BUTTON", "底限:", 121, 80, 36, 10, kCheck},
          {IDC_MLL_ON, "BUTTON", "低低限:", 121, 99, 44, 10, kCheck},
          {IDC_ML, "EDIT", "", 173, 78, 50, 13, kEdit | WS_DISABLED},
          {IDC_MLL, "EDIT", "", 173, 97, 50, 13, kEdit | WS_DISABLED},
          {IDC_TREND_ON, "BUTTON", "趋势图:", 242, 113, 44, 10, kCheck},
          {IDC_TREND_NAME, "EDIT", "", 242, 131, 59, 13, kEdit | WS_DISABLED},
          {kNoId, "STATIC", "量程下限:", 15, 118, 37, 8, kLabel},
          {kNoId, "STATIC", "量程上限:", 15, 136, 37, 8, kLabel},
          {kNoId, "STATIC", "小数位数:", 121, 136, 37, 8, kLabel},
          {kNoId, "STATIC", "测量单位:", 121, 118, 37, 8, kLabel},
          {IDC_RANGE_LOW, "EDIT", "", 62, 116, 50, 13, kEdit},
          {IDC_RANGE_HIGH, "EDIT", "", 62, 134, 50, 13, kEdit},
          {IDC_UNIT, "EDIT", "", 173, 116, 50, 13, kEdit},
          {IDC_DECIMALS, "EDIT", "", 173, 134, 50, 13, kEdit},
          {kNoId, "STATIC", "比例参数:", 242, 157, 37, 8, kLabel},
          {IDC_RATE, "EDIT", "", 242, 173, 43, 14, kEdit},
          {kNoId, "STATIC", "%", 292, 175, 8, 8, kLabel},
      });
}

}  // namespace

void AddDialogTemplates(ModuleResources& res) {
  // Stored under the same id that the template carries, so the two must agree.
  res.dialogs[IDD_BASIC_PAGE] = BasicPage();
  res.dialogs[IDD_LINK_PAGE] = LinkPage();
}
