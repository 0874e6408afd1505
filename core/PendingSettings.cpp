// Scaffolding until the settings document lands; removed by that work.
#include "core/IndicationWizard.h"
void CIndicationWizard::Serialize(CArchive&) {}
