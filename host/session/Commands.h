// The jobs behind the sub-commands, usable on their own (the demo and the tests call them).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/display/Display.h"
#include "host/app/HostApp.h"

namespace orv {

// Lays out `count` new default objects in rows of up to eight.
Status AddDefaultObjects(Display& display, int count);

// Runs ShowProperties of one object with the page actions; *closedWithOk tells how it ended.
// An action that could not be done, or actions left over, is an error.
Status ConfigureObject(Display& display, size_t index, const Json& actions, bool* closedWithOk);

// Changes settings by document key (values in UTF-8) through the object's own save and load.
// Gives back each key with the value the object holds afterwards (UTF-8).
Result<std::vector<std::pair<std::string, std::string>>> SetSettings(
    Display& display, size_t index, const std::vector<std::pair<std::string, std::string>>& changes);

// The editor picture of a display (no window, no runtime state) as a PNG.
Status RenderEditorPng(Display& display, const std::string& path);

// Brings a display into the runtime state: activated, bound, first values delivered. A display
// window, if there is one, is given to the host before.
void StartRuntime(Display& display, HostApp& host);

// "l,t,r,b" into a rectangle.
Result<RECT> ParseRect(const std::string& text);

}  // namespace orv
