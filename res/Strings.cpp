/*
 * Fills the string table with the faceplate's labels, the rights level names, the messages and a
 * default font face. The texts are kept as UTF-8 literals beside their ids and converted one by
 * one as they are stored, so a new text needs an id and a row here.
 */
#include "platform/Codepage.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

void AddStringTable(ModuleResources& res) {
  static const struct {
    UINT id;
    const char* utf8;
  } table[] = {
      {IDS_PV_LABEL, "测量值"},
      {IDS_ENTER_TITLE, "请输入PID手操器名称"},
      {IDS_LEVEL_NONE, "无"},
      {IDS_LEVEL_OPERATOR, "操作工级"},
      {IDS_LEVEL_FOREMAN, "班长级"},
      {IDS_LEVEL_ENGINEER, "工程师级"},
      {IDS_LEVEL_ADMIN, "系统管理员级"},
      {IDS_LEVEL_TOO_LOW, "用户权限不够,无法操作,请重新登陆"},
      {IDS_OUTSIDE_AREA, "不在用户可操作的安全区域内,无法操作,请重新登陆"},
      {IDS_PANEL_TITLE, "报警值设定"},
      {IDS_ROW_MHH, "高高报MHH"},
      {IDS_ROW_MH, "高报MH"},
      {IDS_ROW_ML, "低报ML"},
      {IDS_ROW_MLL, "低低报MLL"},
      {IDS_OK, "确定"},
      {IDS_CANCEL, "取消"},
      {IDS_NO_UPDATE_RIGHT, "权限不够,不能更新"},
      {IDS_DEFAULT_FONT_FACE, "宋体"},
      {IDS_MHH_NOT_ABOVE_MH, "高高限MHH不能小于等于高限MH"},
      {IDS_MH_NOT_ABOVE_ML, "高限MH不能小于等于低限ML"},
      {IDS_ML_NOT_ABOVE_MLL, "低限ML不能小于等于低低限MLL"},
      {IDS_MHH_OUT_OF_RANGE, "高高限MHH超出量程范围"},
      {IDS_MH_OUT_OF_RANGE, "高限MH超出量程范围"},
      {IDS_ML_OUT_OF_RANGE, "低限ML超出量程范围"},
      {IDS_MLL_OUT_OF_RANGE, "低低限MLL超出量程范围"},
      {IDS_SCRIPT_COMPILE_ERROR, "脚本编译错误"},
      {IDS_SCRIPT_ERROR, "脚本错误"},
      {IDS_SETTINGS_TOO_LONG, "设置内容过长,无法保存"},
  };
  // Assigning through the id means that a second row with the same id would silently replace the
  // first.
  for (const auto& entry : table) res.strings[entry.id] = cp936::Ansi(entry.utf8);
}
