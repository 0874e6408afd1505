// sources: platform/*.cpp core/*.cpp render/*.cpp runtime/*.cpp pages/*.cpp xml/*.cpp res/*.cpp raster/*.cpp host/app/*.cpp host/display/*.cpp host/session/[A-R]*.cpp host/session/SettingsKeys.cpp host/session/SheetDriver.cpp host/session/StoreLink.cpp host/sources/*.cpp host/store/*.cpp
// libs: -lpng -ldeflate -lz -lfreetype -lfontconfig -ldl -lsqlite3 -lpq -lmosquitto -lmodbus -lpthread
//
// Reads arbitrary bytes as the operator actions of `run` and runs them in a whole runtime
// session (window, editors, tags, repaints, snapshots) over one faceplate bound to a tag, the
// module linked in. Every input ends in the session done or an error, never a crash; the
// display then saves and loads again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/HostParts.h"
#include "host/display/Display.h"
#include "host/session/Actions.h"
#include "host/session/Commands.h"
#include "host/session/RuntimeSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::Result<orv::Json> actions = orv::ParseActions(std::string(reinterpret_cast<const char*>(data), size));
  if (!actions.ok()) return 0;
  static std::unique_ptr<orv::ModuleLibrary> module = orv::ModuleLibrary::Linked(CreateSuperWizard, DeleteSuperWizard);
  static const std::filesystem::path frames =
      std::filesystem::temp_directory_path() / ("orv-fuzz-frames-" + std::to_string(getpid()));
  std::filesystem::create_directories(frames);
  orv::HostApp host;
  orv::FuzzHost(host);
  orv::Display display(*module, host);
  display.Add();
  if (!orv::SetSettings(display, 0, {{"DevNum", "FIC101"}, {"Pv", "FIC101_MES.PV"}, {"bMhhOn", "1"}, {"bMhOn", "1"}}).ok())
    abort();
  {
    orv::RuntimeSession session(display, host, frames.string());
    if (!session.Start()) abort();
    session.RunAll(actions.value());
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(frames, ec)) std::filesystem::remove_all(entry.path(), ec);
  return 0;
}
