// The host as one object sees it: the module is handed one of these per object it creates, so
// every call it makes into the host names its object (scripts, audit records, events).
#pragma once

#include "core/WizardHost.h"

namespace orv {

class HostApp;

class ObjectHost : public CWizardHost {
 public:
  ObjectHost(HostApp& host, int index) : host_(host), index_(index) {}
  ObjectHost(const ObjectHost&) = delete;
  ObjectHost& operator=(const ObjectHost&) = delete;

  int Index() const { return index_; }
  // The object moved in the display (one before it was removed).
  void SetIndex(int index) { index_ = index; }
  HostApp& Host() const { return host_; }

  const char* BrowseVariable(int reserved1, int reserved2, const char* current) override;
  ColorIndex ChooseColor(ColorIndex current) override;
  COLORREF GetPaletteColor(ColorIndex index) override;
  BOOL IsRuntime() override;
  BOOL CompileScript(const char* name, const char* source) override;
  BOOL RunScript(const char* name) override;
  BOOL CheckScript(const char* source) override;
  BOOL WriteVariable(const char* name, double value) override;
  BOOL ReadVariable(const char* name, double* value) override;
  void Invalidate() override;
  CWnd* GetHostWindow() override;
  int GetUserLevel() override;
  void CheckVariable(const char* name) override;
  BOOL ChooseSafetyArea(CString* result, CString current) override;
  BOOL IsInSafetyArea(CString area) override;
  void AddPropertyPage(CPropertyPage* page) override;
  void BeginPropertySheet() override;
  int RunPropertySheet() override;
  int GetVariableId(CString name) override;
  void SetObjectFlags(int flags) override;

 private:
  HostApp& host_;
  int index_;
};

}  // namespace orv
