// Test helper: a fixture with a display of the module of this build on a host of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"

namespace orv::test {

class ModuleDisplayTest : public ::testing::Test {
 protected:
  // Loads the module and makes `display`, still without objects; a fatal failure when the module
  // does not load (call it under ASSERT_NO_FATAL_FAILURE).
  void LoadDisplay() {
    Result<std::unique_ptr<ModuleLibrary>> loaded = ModuleLibrary::Load(ORV_MODULE_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error().Describe();
    module = std::move(loaded.value());
    display = std::make_unique<Display>(*module, host);
  }

  HostApp host;
  std::unique_ptr<ModuleLibrary> module;
  std::unique_ptr<Display> display;
};

}  // namespace orv::test
