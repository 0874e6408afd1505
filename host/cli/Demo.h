// The demo: a built-in display of four faceplates (normal, high alarm, FAIL, panel open with an
// editor shown) with simulated tags, taken through configure, save, load, render and run.
#pragma once

#include <string>

namespace orv {

int RunDemo(const std::string& modulePath, const std::string& outDir);

}  // namespace orv
