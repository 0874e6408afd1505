/*
 * Keeps the process-wide chain of modules and searches it for resources. AfxInitExtensionModule
 * fills a record, a CDynLinkLibrary built from that record appends itself to the chain, and
 * AfxTermExtensionModule deletes the entries again. The look-ups walk from the back, so a newer
 * module's string, dialog or bitmap hides an older one with the same key. The screen resolution,
 * the application name and the failed loads are kept here as well.
 */
#include "platform/Module.h"

#include <dlfcn.h>

#include <algorithm>

namespace {
std::vector<CDynLinkLibrary*>& Chain() {
  // Oldest first. Never destroyed: modules leave the chain from their unload hooks, which
  // may run after this file's statics are gone.
  static auto* chain = new std::vector<CDynLinkLibrary*>;
  return *chain;
}
int g_dpiX = 96, g_dpiY = 96;
}  // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance,
                            const ModuleResources* resources) {
  if (!hInstance || !resources) return FALSE;
  state.hModule = hInstance;
  state.hResource = hInstance;
  state.resources = resources;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all) {
  auto& chain = Chain();
  // The entries are collected first because each destructor erases from the chain, which would
  // invalidate a loop running over it. They are freed with delete, so they must have been made
  // with new.
  std::vector<CDynLinkLibrary*> doomed;
  for (CDynLinkLibrary* lib : chain)
    if (all || lib->m_hModule == state.hModule) doomed.push_back(lib);
  for (CDynLinkLibrary* lib : doomed) delete lib;  // the destructor unlinks
  state.bInitialized = FALSE;
}

// The resources pointer is copied now and the look-ups follow it unchecked, so the record must be
// filled before this runs.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state)
    : m_hModule(state.hModule), m_resources(state.resources) {
  Chain().push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
  auto& chain = Chain();
  chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
}

// The result points into the module's own table, so it must not be kept longer than that table
// lives.
const CString* AfxFindString(UINT id) {
  auto& chain = Chain();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto found = (*it)->m_resources->strings.find(id);
    if (found != (*it)->m_resources->strings.end()) return &found->second;
  }
  return nullptr;
}

const DialogTemplate* AfxFindDialog(UINT id) {
  auto& chain = Chain();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto found = (*it)->m_resources->dialogs.find(id);
    if (found != (*it)->m_resources->dialogs.end()) return &found->second;
  }
  return nullptr;
}

const BitmapResource* AfxFindBitmap(const std::string& name) {
  auto& chain = Chain();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto found = (*it)->m_resources->bitmaps.find(name);
    if (found != (*it)->m_resources->bitmaps.end()) return &found->second;
  }
  return nullptr;
}

// A copy of the list: later changes to the chain do not alter it, but the entries still belong to
// the chain.
std::vector<const CDynLinkLibrary*> AfxModuleChain() {
  auto& chain = Chain();
  return std::vector<const CDynLinkLibrary*>(chain.rbegin(), chain.rend());
}

const CDynLinkLibrary* AfxFindModule(HINSTANCE hInstance) {
  for (CDynLinkLibrary* lib : Chain())
    if (lib->m_hModule == hInstance) return lib;
  return nullptr;
}

// The handle is the object's load address; null when the address lies in no loaded object.
HINSTANCE AfxInstanceOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

BOOL CString::LoadString(UINT id) {
  const CString* text = AfxFindString(id);
  if (!text) {
    Empty();
    return FALSE;
  }
  *this = *text;
  return TRUE;
}

// Affects dialogs created from now on, since an existing one keeps the base units it computed at
// creation.
void AfxSetScreenDpi(int dpiX, int dpiY) {
  g_dpiX = dpiX;
  g_dpiY = dpiY;
}
int AfxGetScreenDpiX() { return g_dpiX; }
int AfxGetScreenDpiY() { return g_dpiY; }

// Built on first use, so it is ready even for calls made during static initialisation.
static CString& AppName() {
  static CString name("Orvantide");
  return name;
}
void AfxSetAppName(const CString& nameAnsi) { AppName() = nameAnsi; }
const CString& AfxGetAppName() { return AppName(); }

static std::vector<HINSTANCE>& FailedLoads() {
  static auto* failed = new std::vector<HINSTANCE>;
  return *failed;
}
void AfxSetModuleLoadFailed(HINSTANCE hInstance) { FailedLoads().push_back(hInstance); }
BOOL AfxModuleLoadFailed(HINSTANCE hInstance) {
  for (HINSTANCE h : FailedLoads())
    if (h == hInstance) return TRUE;
  return FALSE;
}
