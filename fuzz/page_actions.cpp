// sources: platform/*.cpp core/*.cpp render/*.cpp runtime/*.cpp pages/*.cpp xml/*.cpp res/*.cpp raster/*.cpp host/app/*.cpp host/display/*.cpp host/session/[A-R]*.cpp host/session/SettingsKeys.cpp host/session/SheetDriver.cpp host/session/StoreLink.cpp host/sources/*.cpp host/store/*.cpp
// libs: -lpng -ldeflate -lz -lfreetype -lfontconfig -ldl -lsqlite3 -lpq -lmosquitto -lmodbus -lpthread
//
// Reads arbitrary bytes as the page actions of `configure` and runs them on the property sheet
// of one faceplate, the module linked in. Every input ends in the sheet closed or an error,
// never a crash; a sheet closed with OK leaves an object that saves and loads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/HostParts.h"
#include "host/display/Display.h"
#include "host/session/Actions.h"
#include "host/session/Commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::Result<orv::Json> actions = orv::ParseActions(std::string(reinterpret_cast<const char*>(data), size));
  if (!actions.ok()) return 0;
  static std::unique_ptr<orv::ModuleLibrary> module = orv::ModuleLibrary::Linked(CreateSuperWizard, DeleteSuperWizard);
  orv::HostApp host;
  orv::FuzzHost(host);
  orv::Display display(*module, host);
  display.Add();
  bool ok = false;
  if (!orv::ConfigureObject(display, 0, actions.value(), &ok)) return 0;
  if (ok) {
    orv::Result<orv::DisplayFileData> stored = display.Store();
    if (!stored.ok()) abort();
    orv::Display reloaded(*module, host);
    if (!reloaded.Load(stored.value())) abort();
  }
  return 0;
}
