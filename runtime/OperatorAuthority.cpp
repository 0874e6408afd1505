#include "runtime/OperatorAuthority.h"

#include "core/IndicationWizard.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

int CIndicationWizard::CheckOperatorAuthority(int requiredLevel, CString safeArea) {
  // Without a host nobody is logged in to act.
  if (!Host) {
    AfxMessageBox(IDS_LEVEL_TOO_LOW);
    return 0;
  }
  // Asked on every call, also when no level is required.
  int userLevel = Host->GetUserLevel();
  // The page's level index n asks for host level n - 1 or higher; index 0 asks for nothing.
  if (requiredLevel > 0 && userLevel < requiredLevel - 1) {
    AfxMessageBox(IDS_LEVEL_TOO_LOW);
    return 0;
  }
  if (!Host->IsInSafetyArea(safeArea)) {
    AfxMessageBox(IDS_OUTSIDE_AREA);
    return 0;
  }
  return 1;
}

int CheckUpdateRule(CWizardHost* host) {
  if (!host || host->GetUserLevel() < 1) {
    AfxMessageBox(IDS_NO_UPDATE_RIGHT);
    return 0;
  }
  return 1;
}
