// Module entry and the two exports.
#include <new>

#include "core/IndicationWizard.h"
#include "platform/Module.h"
#include "res/Resources.h"

namespace {

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

AFX_EXTENSION_MODULE g_extension;

BOOL ModuleMain(HINSTANCE instance, DWORD reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!AfxInitExtensionModule(g_extension, instance, &ModuleResourcesAnsi())) return FALSE;
    new CDynLinkLibrary(g_extension);  // joins the chain; taken out again on detach
  } else if (reason == DLL_PROCESS_DETACH) {
    AfxTermExtensionModule(g_extension);
  }
  return TRUE;
}

// The loader's hooks stand in for the operating system's calls of the entry.
__attribute__((constructor)) void OnModuleLoad() {
  HINSTANCE instance = AfxInstanceOf(reinterpret_cast<const void*>(&OnModuleLoad));
  if (!ModuleMain(instance, DLL_PROCESS_ATTACH)) AfxSetModuleLoadFailed(instance);
}

__attribute__((destructor)) void OnModuleUnload() {
  ModuleMain(g_extension.hModule, DLL_PROCESS_DETACH);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CSuperWizard* CreateSuperWizard(CWizardHost* host) {
  CIndicationWizard* object = new (std::nothrow) CIndicationWizard(host);
  if (!object) return nullptr;
  if (host) host->SetObjectFlags(4);
  return object;
}

extern "C" __attribute__((visibility("default"))) void DeleteSuperWizard(CSuperWizard* object) {
  delete object;
}
