// Dialog templates of the two property pages. Texts are UTF-8 here and held in code page 936
// once added; positions and sizes are dialog units; template order is tab order.
#include "platform/Codepage.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

namespace {

constexpr UINT kNoId = 0xFFFF;

// Styles every child of a page template has.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kEdit = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kSwatch = kChild | BS_OWNERDRAW | WS_TABSTOP;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kRightsCombo = kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// A property page: a child dialog with a caption, shown by the sheet, its font in the template.
constexpr DWORD kPageStyle = WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT;

struct Item {
  UINT id;
  const char* className;
  const char* utf8;
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
};

DialogTemplate MakeTemplate(UINT id, const char* captionUtf8, short cx, short cy,
                            std::initializer_list<Item> items) {
  DialogTemplate t;
  t.id = id;
  t.caption = cp936::Ansi(captionUtf8);
  t.cx = cx;
  t.cy = cy;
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
  return MakeTemplate(
      IDD_BASIC_PAGE, "基本属性", 291, 141,
      {
          {kNoId, "STATIC", "PID手操器:", 13, 29, 45, 8, kLabel},
          {3024, "EDIT", "", 61, 26, 64, 13, kEdit},
          {3016, "BUTTON", "字体", 131, 25, 31, 13, kPush},
          {kNoId, "STATIC", "字体颜色:", 173, 12, 37, 8, kLabel},
          {kNoId, "STATIC", "背景:", 215, 12, 21, 8, kLabel},
          {kNoId, "STATIC", "面板颜色:", 243, 12, 37, 8, kLabel},
          {3017, "BUTTON", "", 176, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3018, "BUTTON", "", 211, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3019, "BUTTON", "", 251, 26, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "STATIC", "设备位号:", 13, 49, 37, 8, kLabel},
          {3020, "BUTTON", "字体", 131, 45, 31, 13, kPush},
          {3044, "BUTTON", "", 176, 46, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "BUTTON", "柱状图部分", 7, 67, 277, 67, kGroup},
          {kNoId, "STATIC", "正常时:", 13, 82, 29, 8, kLabel},
          {3056, "BUTTON", "", 70, 82, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3063, "BUTTON", "", 70, 100, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3070, "BUTTON", "", 70, 118, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3065, "BUTTON", "", 203, 82, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {3066, "BUTTON", "", 203, 100, 25, 12, kSwatch, WS_EX_STATICEDGE},
          {kNoId, "STATIC", "高限报警:", 13, 118, 37, 8, kLabel},
          {kNoId, "STATIC", "高高限报警:", 13, 100, 45, 8, kLabel},
          {kNoId, "STATIC", "低限报警:", 137, 82, 37, 8, kLabel},
          {kNoId, "STATIC", "低低限报警:", 137, 100, 45, 8, kLabel},
          {kNoId, "STATIC", "名称:", 87, 13, 21, 8, kLabel},
      });
}

// The variable-link page: tags, limits, range, rights, trend.
DialogTemplate LinkPage() {
  return MakeTemplate(
      IDD_LINK_PAGE, "变量链接", 311, 203,
      {
          {kNoId, "STATIC", "设备位号:", 12, 14, 37, 8, kLabel},
          {3075, "BUTTON", "生成参数", 126, 12, 50, 14, kPush},
          {3077, "BUTTON", "检查参数", 198, 12, 50, 14, kPush},
          {3074, "EDIT", "", 54, 13, 54, 13, kEdit},
          {kNoId, "STATIC", "PV:", 12, 43, 13, 8, kLabel},
          {3007, "EDIT", "", 52, 41, 40, 13, kEdit},
          {3051, "BUTTON", "?", 104, 41, 17, 14, kPush},
          {3058, "EDIT", "", 204, 41, 40, 13, kEdit | WS_DISABLED},
          {3064, "BUTTON", "?", 256, 41, 17, 14, kPush | WS_DISABLED},
          {kNoId, "STATIC", "脉冲时长(ms):", 242, 71, 53, 8, kLabel},
          {3076, "EDIT", "", 242, 89, 59, 13, kEdit},
          {kNoId, "BUTTON", "操作权限", 6, 158, 227, 39, kGroup},
          {kNoId, "STATIC", "用户权限:", 15, 176, 37, 8, kLabel},
          {3081, "BUTTON", "安全区选择", 160, 174, 50, 14, kPush},
          {3082, "COMBOBOX", "", 67, 174, 80, 30, kRightsCombo},
          {3085, "BUTTON", "FAIL:", 151, 43, 36, 10, kCheck},
          {kNoId, "BUTTON", "报警参数", 6, 65, 228, 87, kGroup},
          {3086, "BUTTON", "高高限:", 15, 80, 44, 10, kCheck},
          {3087, "BUTTON", "高限:", 15, 99, 36, 10, kCheck},
          {3088, "EDIT", "", 62, 78, 50, 13, kEdit | WS_DISABLED},
          {3089, "EDIT", "", 62, 97, 50, 13, kEdit | WS_DISABLED},
          {3090, "BUTTON", "底限:", 121, 80, 36, 10, kCheck},
          {3091, "BUTTON", "低低限:", 121, 99, 44, 10, kCheck},
          {3092, "EDIT", "", 173, 78, 50, 13, kEdit | WS_DISABLED},
          {3093, "EDIT", "", 173, 97, 50, 13, kEdit | WS_DISABLED},
          {3094, "BUTTON", "趋势图:", 242, 113, 44, 10, kCheck},
          {3095, "EDIT", "", 242, 131, 59, 13, kEdit | WS_DISABLED},
          {kNoId, "STATIC", "量程下限:", 15, 118, 37, 8, kLabel},
          {kNoId, "STATIC", "量程上限:", 15, 136, 37, 8, kLabel},
          {kNoId, "STATIC", "小数位数:", 121, 136, 37, 8, kLabel},
          {kNoId, "STATIC", "测量单位:", 121, 118, 37, 8, kLabel},
          {3053, "EDIT", "", 62, 116, 50, 13, kEdit},
          {3002, "EDIT", "", 62, 134, 50, 13, kEdit},
          {3025, "EDIT", "", 173, 116, 50, 13, kEdit},
          {3023, "EDIT", "", 173, 134, 50, 13, kEdit},
          {kNoId, "STATIC", "比例参数:", 242, 157, 37, 8, kLabel},
          {3096, "EDIT", "", 242, 173, 43, 14, kEdit},
          {kNoId, "STATIC", "%", 292, 175, 8, 8, kLabel},
      });
}

}  // namespace

void AddDialogTemplates(ModuleResources& res) {
  res.dialogs[IDD_BASIC_PAGE] = BasicPage();
  res.dialogs[IDD_LINK_PAGE] = LinkPage();
}
