// Binding to host variables: derived limit tag names, variable ids, value notifications.
#include "core/IndicationWizard.h"
#include "core/Numeric.h"
#include "core/TagNames.h"

void CIndicationWizard::UpdateLimitTags() {
  if (!Fail.IsEmpty()) Host->CheckVariable(Fail);
  if (!Pv.IsEmpty()) Host->CheckVariable(Pv);
  if (DevNum.IsEmpty()) return;
  CString* const names[kLimitTagCount] = {&csMHH, &csMH, &csML, &csMLL, &csStart, &csEnd};
  FormLimitTagNames(DevNum, names);
  for (const CString* name : names) Host->CheckVariable(*name);
}

int CIndicationWizard::Activate(int) {
  if (Host->IsRuntime()) UpdateLimitTags();
  return 1;
}

int CIndicationWizard::ResolveVariables() {
  FailVarId = -1;
  PvVarId = -1;
  if (!Fail.IsEmpty()) FailVarId = Host->GetVariableId(Fail);
  if (!Pv.IsEmpty()) PvVarId = Host->GetVariableId(Pv);
  return Pv.IsEmpty() ? 0 : PvVarId;
}

void CIndicationWizard::OnValuesChanged(const ValueRecord* records, int count) {
  if (count == 0) return;
  // One double for all reads: a read the host does not answer keeps the value before it.
  double value = 0.0;
  if (FailVarId != -1 && count > 0) {
    for (int i = 0; i < count; ++i) {
      if (records[i].id != FailVarId) continue;
      Host->ReadVariable(Fail, &value);
      FailValue = TruncToInt(value);
    }
  }
  if (PvVarId != -1 && count > 0) {
    for (int i = 0; i < count; ++i) {
      if (records[i].id != PvVarId) continue;
      Host->ReadVariable(Pv, &value);
      PvValue = TruncToInt(value);
    }
  }
  Host->Invalidate();
}
