// Runs a property sheet from page actions (tab, set, check, pick, press, answer, apply, ok, cancel).
#pragma once

#include <vector>

#include "host/app/HostApp.h"

class CPropertyPage;

namespace orv {

// Runs one property sheet from page actions, from the position `next` onwards; stops at the
// action that closes the sheet. Returns 1 when closed with OK. An action that cannot be done
// leaves an error in *error and cancels the sheet.
int DriveSheet(const std::vector<CPropertyPage*>& pages, const Json& actions, size_t* next, HostApp& host,
               Status* error);

// Opens the sheet, shows every page in turn and describes each of its controls (page, id, kind,
// caption, value, enabled); then cancels the sheet. An error when it cannot be opened.
Status ListSheet(const std::vector<CPropertyPage*>& pages, std::vector<Json>* controls);

}  // namespace orv
