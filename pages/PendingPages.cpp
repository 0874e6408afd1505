// Scaffolding until the property pages land; removed by that work.
#include "core/IndicationWizard.h"
int CIndicationWizard::ShowProperties() { return 0; }
