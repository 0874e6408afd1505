// The host's services as a faceplate module sees them. Texts are in the ANSI code page;
// an argument taken by value is the host's own copy.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

class CWnd;
class CPropertyPage;

// A palette index; the host turns it into a colour each time something is drawn.
using ColorIndex = int16_t;

class CWizardHost {
 public:
  // The chosen name, or null / empty; the host keeps the text alive until its next call.
  virtual const char* BrowseVariable(int reserved1, int reserved2, const char* current) = 0;
  virtual ColorIndex ChooseColor(ColorIndex current) = 0;
  virtual COLORREF GetPaletteColor(ColorIndex index) = 0;
  virtual BOOL IsRuntime() = 0;
  virtual BOOL CompileScript(const char* name, const char* source) = 0;
  virtual BOOL RunScript(const char* name) = 0;
  virtual BOOL CheckScript(const char* source) = 0;
  virtual BOOL WriteVariable(const char* name, double value) = 0;
  // Stores the current value in *value when the host has one.
  virtual BOOL ReadVariable(const char* name, double* value) = 0;
  virtual void Invalidate() = 0;
  virtual CWnd* GetHostWindow() = 0;
  virtual int GetUserLevel() = 0;
  virtual void CheckVariable(const char* name) = 0;
  // Nonzero: take the text left in *result.
  virtual BOOL ChooseSafetyArea(CString* result, CString current) = 0;
  virtual BOOL IsInSafetyArea(CString area) = 0;
  virtual void AddPropertyPage(CPropertyPage* page) = 0;
  virtual void BeginPropertySheet() = 0;
  // 1 when the sheet was closed with OK.
  virtual int RunPropertySheet() = 0;
  virtual int GetVariableId(CString name) = 0;
  virtual void SetObjectFlags(int flags) = 0;

 protected:
  virtual ~CWizardHost() = default;
};
