#include "platform/Codepage.h"
#include "res/Resources.h"

void AddStringTable(ModuleResources& res) {
  static const struct {
    UINT id;
    const char* utf8;
  } table[] = {
      {22, "测量值"},
      {43, "请输入PID手操器名称"},
      {55, "无"},
      {56, "操作工级"},
      {57, "班长级"},
      {58, "工程师级"},
      {59, "系统管理员级"},
      {60, "用户权限不够,无法操作,请重新登陆"},
      {61, "不在用户可操作的安全区域内,无法操作,请重新登陆"},
      {62, "报警值设定"},
      {63, "高高报MHH"},
      {64, "高报MH"},
      {65, "低报ML"},
      {66, "低低报MLL"},
      {71, "确定"},
      {72, "取消"},
      {73, "权限不够,不能更新"},
      {74, "宋体"},
      {75, "高高限MHH不能小于等于高限MH"},
      {76, "高限MH不能小于等于低限ML"},
      {77, "低限ML不能小于等于低低限MLL"},
      {78, "高高限MHH超出量程范围"},
      {79, "高限MH超出量程范围"},
      {80, "低限ML超出量程范围"},
      {81, "低低限MLL超出量程范围"},
      {82, "脚本编译错误"},
      {83, "脚本错误"},
      {84, "设置内容过长,无法保存"},
  };
  for (const auto& entry : table) res.strings[entry.id] = cp936::Ansi(entry.utf8);
}
