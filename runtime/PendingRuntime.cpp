// Scaffolding until the runtime handling lands; removed by that work.
#include "core/IndicationWizard.h"
int CIndicationWizard::OnRuntimeMessage(UINT, WPARAM, LPARAM) { return 1; }
void CIndicationWizard::DestroyEditors() {}
