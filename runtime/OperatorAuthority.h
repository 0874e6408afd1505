// Who may act on a running faceplate. The action rule is CIndicationWizard's
// CheckOperatorAuthority (every left-button press); the update rule below guards confirming
// new alarm limits on the panel.
#pragma once

class CWizardHost;

// 1 when the host's current user level is 1 or more; otherwise shows message 73 and gives 0.
// The faceplate's configured level and safety area play no part here.
int CheckUpdateRule(CWizardHost* host);
