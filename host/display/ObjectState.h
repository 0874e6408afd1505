// What an object's own drawing says about its state: the host learns it from what the object
// draws, never from a copy of the object's rules.
#pragma once

#include "core/SuperWizard.h"

namespace orv {

// Whether the faceplate draws its alarm-setting panel now (it draws the panel's title then).
bool ShowsLimitPanel(CSuperWizard* object);

}  // namespace orv
