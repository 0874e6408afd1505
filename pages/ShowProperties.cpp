// The property sheet of a faceplate: the variable-link page first, then the basic page.
#include "core/IndicationWizard.h"
#include "pages/AdvPro.h"
#include "pages/BasicPro.h"

int CIndicationWizard::ShowProperties() {
  Host->BeginPropertySheet();
  // The pages write into this object while the sheet runs; they live only for this call.
  CAdvPro linkPage(this);
  CBasicPro basicPage(this);
  Host->AddPropertyPage(&linkPage);
  Host->AddPropertyPage(&basicPage);
  if (Host->RunPropertySheet() == 1) {
    UpdateLimitTags();
    return 1;
  }
  return 0;
}
