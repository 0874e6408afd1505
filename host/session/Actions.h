// Scripted actions (JSON): page actions for a property sheet (SheetDriver.h) and operator
// actions for a runtime session (RuntimeSession.h). The action file is a JSON list of objects,
// each with "do" naming the action.
#pragma once

#include <string>

#include "host/app/HostApp.h"

namespace orv {

// The list of actions of a file (a list, or an object with "actions": list).
Result<Json> LoadActions(const std::string& path);
Result<Json> ParseActions(const std::string& jsonText);

// Chooser answers that both kinds of script know: {"do": "answer", "color"|"font"|"browse"|"area": ...}.
Status QueueAnswer(HostApp& host, const Json& action);

}  // namespace orv
