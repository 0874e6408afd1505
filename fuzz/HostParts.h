// What the session fuzz targets share: the module linked in, a palette, a host with tags.
#pragma once

#include "core/SuperWizard.h"
#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"

extern "C" CSuperWizard* CreateSuperWizard(CWizardHost* host);
extern "C" void DeleteSuperWizard(CSuperWizard* object);

namespace orv {
extern const char* const kDefaultPaletteText;
const char* const kDefaultPaletteText = "0 #000000\n32 #00ff00\n192 #c0c0c0\n224 #000000\n232 #ffff00\n1024 #a6caf0\n";

inline void FuzzHost(HostApp& host) {
  host.SetEventSink([](const Json&) {});
  host.SetAuditPath("/dev/null");
  for (const char* tag : {"FIC101_MES.PV", "FIC101.HH", "FIC101.HI", "FIC101.LO", "FIC101.LL", "FIC101.EULO", "FIC101.EUHI"})
    host.Tags().Define(tag, 50.0);
}
}  // namespace orv
