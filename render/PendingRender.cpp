// Scaffolding until the drawing pass lands; removed by that work.
#include "core/IndicationWizard.h"
int CIndicationWizard::Draw(CDC*) { return 1; }
