// Resource ids of the module.
#pragma once

// Strings.
constexpr unsigned IDS_PV_LABEL = 22;
constexpr unsigned IDS_ENTER_TITLE = 43;
constexpr unsigned IDS_LEVEL_NONE = 55;  // 55..59: the five rights levels
constexpr unsigned IDS_LEVEL_ADMIN = 59;
constexpr unsigned IDS_LEVEL_TOO_LOW = 60;
constexpr unsigned IDS_OUTSIDE_AREA = 61;
constexpr unsigned IDS_PANEL_TITLE = 62;
constexpr unsigned IDS_ROW_MHH = 63;  // 63..66: labels of the four limit rows
constexpr unsigned IDS_ROW_MLL = 66;
constexpr unsigned IDS_OK = 71;
constexpr unsigned IDS_CANCEL = 72;
constexpr unsigned IDS_NO_UPDATE_RIGHT = 73;
constexpr unsigned IDS_DEFAULT_FONT_FACE = 74;
constexpr unsigned IDS_MHH_NOT_ABOVE_MH = 75;
constexpr unsigned IDS_MH_NOT_ABOVE_ML = 76;
constexpr unsigned IDS_ML_NOT_ABOVE_MLL = 77;
constexpr unsigned IDS_MHH_OUT_OF_RANGE = 78;
constexpr unsigned IDS_MH_OUT_OF_RANGE = 79;
constexpr unsigned IDS_ML_OUT_OF_RANGE = 80;
constexpr unsigned IDS_MLL_OUT_OF_RANGE = 81;
constexpr unsigned IDS_SCRIPT_COMPILE_ERROR = 82;
constexpr unsigned IDS_SCRIPT_ERROR = 83;

// Dialog templates.
constexpr unsigned IDD_BASIC_PAGE = 3003;
constexpr unsigned IDD_LINK_PAGE = 3021;

// Bitmaps.
constexpr const char* BMP_SUBFACE = "BMP_SUBFACE";
constexpr const char* BMP_3022 = "3022";

// Control ids of the in-place limit editors.
constexpr unsigned IDC_EDIT_MHH = 4002;
constexpr unsigned IDC_EDIT_MH = 4003;
constexpr unsigned IDC_EDIT_ML = 4004;
constexpr unsigned IDC_EDIT_MLL = 4005;
