// Loaded modules and their resources: the extension-module record and the chain that
// string, dialog and bitmap look-ups search, newest module first.
#pragma once

#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Resources.h"

struct AFX_EXTENSION_MODULE {
  BOOL bInitialized = FALSE;
  HINSTANCE hModule = nullptr;
  HINSTANCE hResource = nullptr;
  const ModuleResources* resources = nullptr;
};

// Fills the record; fails for a null instance or missing resources.
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hInstance,
                            const ModuleResources* resources);
// Takes this module's entries out of the chain (not those of other modules).
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

// Joining the chain: one of these per loaded extension module.
class CDynLinkLibrary : public CObject {
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
  ~CDynLinkLibrary() override;
  HINSTANCE m_hModule;
  const ModuleResources* m_resources;
};

// Look-ups along the chain; null when no module has the resource.
const CString* AfxFindString(UINT id);
const DialogTemplate* AfxFindDialog(UINT id);
const BitmapResource* AfxFindBitmap(const std::string& name);
// The modules now in the chain, newest first.
std::vector<const CDynLinkLibrary*> AfxModuleChain();
const CDynLinkLibrary* AfxFindModule(HINSTANCE hInstance);

// Instance handle of the shared object that contains the given address.
HINSTANCE AfxInstanceOf(const void* address);

// The screen device's resolution, which a host sets (96 by default).
void AfxSetScreenDpi(int dpiX, int dpiY);
int AfxGetScreenDpiX();
int AfxGetScreenDpiY();

// Caption of the host application's message boxes.
void AfxSetAppName(const CString& nameAnsi);
const CString& AfxGetAppName();

// A module whose entry refused to attach; the host treats its load as failed.
void AfxSetModuleLoadFailed(HINSTANCE hInstance);
BOOL AfxModuleLoadFailed(HINSTANCE hInstance);
