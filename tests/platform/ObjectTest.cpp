/*
 * Checks creating objects by class name and looking up strings along a chain of extension modules.
 * The first test uses a dynamic base and a creatable class derived from it; the second links two
 * modules, then ends them one at a time and repeats the lookup after each step.
 */
#include <gtest/gtest.h>

#include "platform/Module.h"
#include "platform/Object.h"

namespace {

class CSampleBase : public CObject {
  DECLARE_DYNAMIC(CSampleBase)
};
IMPLEMENT_DYNAMIC(CSampleBase, CObject)

class CSampleCreatable : public CSampleBase {
  DECLARE_DYNCREATE(CSampleCreatable)
 public:
  int value = 42;
};
IMPLEMENT_DYNCREATE(CSampleCreatable, CSampleBase)

TEST(RuntimeClass, CreatesByNameAndKnowsItsBases) {
  CObject* o = CRuntimeClass::CreateObject("CSampleCreatable");
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CSampleBase)));
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_EQ(static_cast<CSampleCreatable*>(o)->value, 42);
  EXPECT_EQ(o->GetRuntimeClass()->m_wSchema, 0xFFFFu);
  // The caller owns an object made by CreateObject.
  delete o;
  EXPECT_EQ(CRuntimeClass::CreateObject("CSampleBase"), nullptr);  // not creatable
  EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
  EXPECT_EQ(CRuntimeClass::CreateObject(nullptr), nullptr);
}

TEST(ModuleChain, NewestModuleWinsAndTermRemovesOnlyItsOwn) {
  // Static, so the tables outlive the test body, as the modules are given their addresses.
  static ModuleResources older, newer;
  older.strings[9001] = CString("old");
  older.strings[9002] = CString("only-old");
  newer.strings[9001] = CString("new");
  // Only the addresses matter: they serve as two distinct module handles.
  int a = 0, b = 0;
  AFX_EXTENSION_MODULE first, second;
  ASSERT_TRUE(AfxInitExtensionModule(first, &a, &older));
  ASSERT_TRUE(AfxInitExtensionModule(second, &b, &newer));
  new CDynLinkLibrary(first);
  new CDynLinkLibrary(second);

  CString s;
  EXPECT_TRUE(s.LoadString(9001));
  EXPECT_EQ(s, "new");
  // The newer module lacks 9002, so the search goes on to the older one.
  EXPECT_TRUE(s.LoadString(9002));
  EXPECT_EQ(s, "only-old");

  AfxTermExtensionModule(second);
  EXPECT_TRUE(s.LoadString(9001));
  EXPECT_EQ(s, "old");
  AfxTermExtensionModule(first);
  EXPECT_FALSE(s.LoadString(9001));
  // A failed load empties the string instead of leaving "old" in it.
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(AfxFindModule(&a), nullptr);

  AFX_EXTENSION_MODULE bad;
  EXPECT_FALSE(AfxInitExtensionModule(bad, nullptr, &older));
}

}  // namespace
