// Resource ids of the module.
#pragma once

// Strings.
constexpr unsigned IDS_PV_LABEL = 22;
constexpr unsigned IDS_ENTER_TITLE = 43;
// The names match the order of the rights levels, from none at 55 to administrator at 59.
constexpr unsigned IDS_LEVEL_NONE = 55;  // 55..59: the five rights levels
constexpr unsigned IDS_LEVEL_OPERATOR = 56;
constexpr unsigned IDS_LEVEL_FOREMAN = 57;
constexpr unsigned IDS_LEVEL_ENGINEER = 58;
constexpr unsigned IDS_LEVEL_ADMIN = 59;
// CheckOperatorAuthority shows this for a user level that is too low and also when there is no
// host.
constexpr unsigned IDS_LEVEL_TOO_LOW = 60;
constexpr unsigned IDS_OUTSIDE_AREA = 61;
constexpr unsigned IDS_PANEL_TITLE = 62;
// DrawFaceplate loads the labels as IDS_ROW_MHH + row, so the four ids must stay consecutive and
// in the order MHH, MH, ML, MLL. Row 2, for example, gives 65, the ML label.
constexpr unsigned IDS_ROW_MHH = 63;  // 63..66: labels of the four limit rows
constexpr unsigned IDS_ROW_MH = 64;
constexpr unsigned IDS_ROW_ML = 65;
constexpr unsigned IDS_ROW_MLL = 66;
// This and the cancel text are drawn into rectangles of the faceplate; no button controls stand
// behind them.
constexpr unsigned IDS_OK = 71;
constexpr unsigned IDS_CANCEL = 72;
// Shown by CheckUpdateRule, when new limits are confirmed with a user level below 1 or without a
// host.
constexpr unsigned IDS_NO_UPDATE_RIGHT = 73;
constexpr unsigned IDS_DEFAULT_FONT_FACE = 74;
// The texts of this and the next two messages reject equal limits as well as reversed ones.
constexpr unsigned IDS_MHH_NOT_ABOVE_MH = 75;
constexpr unsigned IDS_MH_NOT_ABOVE_ML = 76;
constexpr unsigned IDS_ML_NOT_ABOVE_MLL = 77;
constexpr unsigned IDS_MHH_OUT_OF_RANGE = 78;
constexpr unsigned IDS_MH_OUT_OF_RANGE = 79;
constexpr unsigned IDS_ML_OUT_OF_RANGE = 80;
constexpr unsigned IDS_MLL_OUT_OF_RANGE = 81;
constexpr unsigned IDS_SCRIPT_COMPILE_ERROR = 82;
constexpr unsigned IDS_SCRIPT_ERROR = 83;
constexpr unsigned IDS_SETTINGS_TOO_LONG = 84;  // a page's values would not fit in the record

// Dialog templates.
constexpr unsigned IDD_BASIC_PAGE = 3003;
constexpr unsigned IDD_LINK_PAGE = 3021;

// Bitmaps.
constexpr const char* BMP_SUBFACE = "BMP_SUBFACE";
// AddBitmaps registers this picture under the literal "3022", so a change here has to be made
// there too.
constexpr const char* BMP_3022 = "3022";

// Control ids of the in-place limit editors.
constexpr unsigned IDC_EDIT_MHH = 4002;
// The editors take their ids from a table in row order, not by adding the row to the first id.
constexpr unsigned IDC_EDIT_MH = 4003;
constexpr unsigned IDC_EDIT_ML = 4004;
constexpr unsigned IDC_EDIT_MLL = 4005;

// Controls of the basic page (template 3003).
constexpr unsigned IDC_TITLE = 3024;
// The numbers on both pages follow neither position nor tab order, so no code may count from one
// control to the next. They have to be unique within a template for a lookup by id to find the
// right control.
constexpr unsigned IDC_TITLE_FONT = 3016;
constexpr unsigned IDC_DEVNUM_FONT = 3020;
constexpr unsigned IDC_TITLE_COLOR = 3017;
constexpr unsigned IDC_TITLE_BK_COLOR = 3018;
constexpr unsigned IDC_PANEL_COLOR = 3019;
constexpr unsigned IDC_DEVNUM_COLOR = 3044;
constexpr unsigned IDC_NORMAL_COLOR = 3056;
constexpr unsigned IDC_MHH_COLOR = 3063;
constexpr unsigned IDC_MH_COLOR = 3070;
constexpr unsigned IDC_ML_COLOR = 3065;
constexpr unsigned IDC_MLL_COLOR = 3066;

// Controls of the variable-link page (template 3021).
constexpr unsigned IDC_GENERATE = 3075;
constexpr unsigned IDC_CHECK = 3077;
// The edit for the device number; its font button and colour swatch belong to the basic page.
constexpr unsigned IDC_DEVNUM = 3074;
constexpr unsigned IDC_PV = 3007;
constexpr unsigned IDC_BROWSE_PV = 3051;
constexpr unsigned IDC_FAIL = 3058;
constexpr unsigned IDC_BROWSE_FAIL = 3064;
constexpr unsigned IDC_PULSE_TIME = 3076;
constexpr unsigned IDC_SAFETY_AREA = 3081;
constexpr unsigned IDC_RIGHTS = 3082;
constexpr unsigned IDC_FAIL_ON = 3085;
constexpr unsigned IDC_MHH_ON = 3086;
constexpr unsigned IDC_MH_ON = 3087;
constexpr unsigned IDC_MHH = 3088;
constexpr unsigned IDC_MH = 3089;
constexpr unsigned IDC_ML_ON = 3090;
constexpr unsigned IDC_MLL_ON = 3091;
constexpr unsigned IDC_ML = 3092;
constexpr unsigned IDC_MLL = 3093;
constexpr unsigned IDC_TREND_ON = 3094;
constexpr unsigned IDC_TREND_NAME = 3095;
constexpr unsigned IDC_RANGE_LOW = 3053;
constexpr unsigned IDC_RANGE_HIGH = 3002;
constexpr unsigned IDC_UNIT = 3025;
constexpr unsigned IDC_DECIMALS = 3023;
constexpr unsigned IDC_RATE = 3096;
