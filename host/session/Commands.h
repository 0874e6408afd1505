// The jobs behind the sub-commands, usable on their own (the demo and the tests call them).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/display/Display.h"
#include "host/app/HostApp.h"

namespace orv {

// Where the i-th default object of a display goes: rows of up to eight, w x h each.
RECT DefaultSlot(size_t i, LONG w, LONG h);

// Lays out `count` new default objects in rows of up to eight; `progress` hears each one.
Status AddDefaultObjects(Display& display, int count, const std::function<void(size_t done, size_t total)>& progress = {});

// Runs ShowProperties of one object with the page actions; *closedWithOk tells how it ended.
// An action that could not be done, or actions left over, is an error.
Status ConfigureObject(Display& display, size_t index, const Json& actions, bool* closedWithOk);

// Every control of every page of the object's property sheet (the sheet is cancelled).
Result<std::vector<Json>> ListControls(Display& display, size_t index);

// Changes settings by document key (values in UTF-8) through the object's own save and load.
// Gives back each key with the value the object holds afterwards (UTF-8). What the object's
// property pages would refuse is refused with their message, and the object keeps what it had.
Result<std::vector<std::pair<std::string, std::string>>> SetSettings(
    Display& display, size_t index, const std::vector<std::pair<std::string, std::string>>& changes);

struct PictureOptions {
  std::optional<RECT> region;  // only this part of the display
  int only = -1;               // only this object (and, without a region, only its rectangle)
  std::function<void(size_t done, size_t total)> progress;
};

// The picture of a display as it stands (no window) as a PNG: the editor picture, or the
// running one after StartRuntime.
Status RenderEditorPng(Display& display, const std::string& path, const PictureOptions& options = {});

// Brings a display into the runtime state: activated, bound, first values delivered. A display
// window, if there is one, is given to the host before.
void StartRuntime(Display& display, HostApp& host);

// "l,t,r,b" into a rectangle.
Result<RECT> ParseRect(const std::string& text);

}  // namespace orv
