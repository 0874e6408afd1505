#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/SuperWizard.h"
#include "platform/Codepage.h"
#include "platform/Module.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "tests/support/RecordingHost.h"

namespace {

TEST(ModuleResources, StringTableIsRegisteredIn936) {
  struct Case {
    unsigned id;
    const char* utf8;
  } cases[] = {
      {22, "测量值"},
      {43, "请输入PID手操器名称"},
      {58, "工程师级"},
      {60, "用户权限不够,无法操作,请重新登陆"},
      {62, "报警值设定"},
      {66, "低低报MLL"},
      {73, "权限不够,不能更新"},
      {74, "宋体"},
      {81, "低低限MLL超出量程范围"},
      {83, "脚本错误"},
      {84, "设置内容过长,无法保存"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(StringResource(c.id), cp936::FromUtf8(c.utf8));
  }
  const auto& strings = ModuleResourcesAnsi().strings;
  std::vector<unsigned> ids;
  for (const auto& [id, text] : strings) ids.push_back(id);
  std::vector<unsigned> expected = {22, 43};
  for (unsigned i = 55; i <= 66; ++i) expected.push_back(i);
  for (unsigned i = 71; i <= 84; ++i) expected.push_back(i);
  EXPECT_EQ(ids, expected);
}

TEST(ModuleResources, VersionBlockAndBitmaps) {
  const ModuleResources& res = ModuleResourcesAnsi();
  EXPECT_EQ(res.version.fileVersion[0], 6);
  EXPECT_EQ(res.version.fileVersion[3], 1);
  EXPECT_EQ(res.version.language, 0x0804);
  EXPECT_EQ(res.version.codePage, 1200);
  auto find = [&](const std::string& key) {
    for (const auto& [k, v] : res.version.strings)
      if (k == key) return v;
    return std::string();
  };
  EXPECT_EQ(find("FileDescription"), "OrvantideIndication DLL");
  EXPECT_EQ(find("InternalName"), "OrvantideIndication");
  EXPECT_EQ(find("OriginalFilename"), "OrvantideIndication.DLL");
  EXPECT_EQ(find("ProductName"), "OrvantideIndication Dynamic Link Library");
  const BitmapResource* sub = AfxFindBitmap(BMP_SUBFACE);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->width, 80);
  EXPECT_EQ(sub->height, 84);
  const BitmapResource* link = AfxFindBitmap(BMP_3022);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->width, 121);
  EXPECT_EQ(link->height, 86);
  EXPECT_EQ(link->pixels.size(), size_t(121 * 86));
}

// The built module, loaded as a host loads it.
TEST(ModuleLoading, ExportsCreateAndDeleteAndJoinsTheChain) {
  void* lib = dlopen(ORV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateSuperWizardFn>(dlsym(lib, "CreateSuperWizard"));
  auto destroy = reinterpret_cast<DeleteSuperWizardFn>(dlsym(lib, "DeleteSuperWizard"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN17CIndicationWizardC1EP11CWizardHost"), nullptr);  // nothing else leaks out

  HINSTANCE instance = AfxInstanceOf(reinterpret_cast<const void*>(create));
  EXPECT_NE(AfxFindModule(instance), nullptr);
  EXPECT_FALSE(AfxModuleLoadFailed(instance));

  RecordingHost host;
  CSuperWizard* o = create(&host);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetTypeName(), "OrvantideIndication");
  EXPECT_EQ(host.Ops(), std::vector<std::string>{"SetObjectFlags"});
  destroy(o);
  destroy(nullptr);
  dlclose(lib);
}

}  // namespace
