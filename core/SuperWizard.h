// The graphic object as its host drives it: Serialize plus twenty operations, in the order of
// the table the host calls through. Unnamed slots keep fixed results.
#pragma once

#include "platform/Object.h"
#include "platform/Types.h"
#include "core/WizardHost.h"

class CDC;

// One entry of a value-change notification; only the id belongs to the object.
struct ValueRecord {
  int32_t id;
  uint8_t hostData[28];
};
static_assert(sizeof(ValueRecord) == 32);

class CSuperWizard : public CObject {
 public:
  void Serialize(CArchive& ar) override = 0;

  virtual RECT GetBounds() = 0;                                          // 1
  virtual BOOL SetBounds(const RECT* proposed) = 0;                      // 2
  virtual int Activate(int reserved) = 0;                                // 3
  virtual int Draw(CDC* dc) = 0;                                         // 4
  virtual int ShowProperties() = 0;                                      // 5
  virtual void Reserved6() = 0;                                          // 6
  virtual int OnRuntimeMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;  // 7
  virtual int Reserved8() = 0;                                           // 8: -1
  virtual int Reserved9(int, int, int, int, int, int) = 0;               // 9: -1
  virtual void Reserved10(int, int, int, int, int, int) = 0;             // 10
  virtual void Reserved11(int) = 0;                                      // 11
  virtual int Reserved12(int, int, int, int) = 0;                        // 12: 1
  virtual int GetSetProperty(int index, BOOL set, int* value) = 0;       // 13
  virtual void OnValuesChanged(const ValueRecord* records, int count) = 0;  // 14
  virtual int ResolveVariables() = 0;                                    // 15
  virtual void Reserved16() = 0;                                         // 16
  virtual void Reserved17(int, int) = 0;                                 // 17
  virtual int Reserved18(int, int, int) = 0;                             // 18: 0
  virtual CString GetTypeName() = 0;                                     // 19
  virtual void Reserved20() = 0;                                         // 20
};

// The module's two exports.
extern "C" {
CSuperWizard* CreateSuperWizard(CWizardHost* host);
void DeleteSuperWizard(CSuperWizard* object);
}
using CreateSuperWizardFn = CSuperWizard* (*)(CWizardHost*);
using DeleteSuperWizardFn = void (*)(CSuperWizard*);
