#include "host/cli/CliContext.h"

#include <cerrno>
#include <iostream>

#include "host/sources/HostSources.h"
#include "platform/Module.h"

namespace orv {

int Fail(const HostError& error) {
  std::cerr << "orvantide: error: " << error.Describe() << "\n";
  return 1;
}

namespace {
int outputErrno = 0;
}

int OutputErrno() { return outputErrno; }

void PrintJsonLine(FILE* out, const Json& event) {
  if (fprintf(out, "%s\n", JsonLine(event).c_str()) < 0 || fflush(out) != 0) outputErrno = errno;
}

Status Open(CliContext& c, FILE* events) {
  Result<std::unique_ptr<ModuleLibrary>> module =
      ModuleLibrary::Load(c.ModulePath());
  if (!module.ok()) return module.error();
  c.module = std::move(module.value());
  c.host = std::make_unique<HostApp>();
  const bool everything = events == stdout;
  c.host->SetEventSink([events, everything](const Json& e) {
    const std::string kind = e.value("event", "");
    if (everything || kind == "message" || kind == "warning") PrintJsonLine(events, e);
  });
  c.display = std::make_unique<Display>(*c.module, *c.host);
  return Status::Ok();
}

Status ApplyHostOptions(CliContext& c, const std::string& profilePath, const std::string& palettePath,
                        bool startSources) {
  if (!palettePath.empty()) {
    Result<Palette> palette = Palette::Load(palettePath);
    if (!palette.ok()) return palette.error();
    c.host->SetPalette(palette.value());
  }
  if (!profilePath.empty()) {
    Result<ProfileWithSources> profile = LoadProfileWithSources(profilePath);
    if (!profile.ok()) return profile.error();
    c.host->ApplyProfile(profile->profile);
    if (startSources) {
      Result<std::unique_ptr<SourceHub>> hub = StartSources(*c.host, profile->sources);
      if (!hub.ok()) return InFile(profilePath, hub.error());
      c.hub = std::move(hub.value());
    }
  }
  return Status::Ok();
}

Status CheckObjectIndex(const Display& display, int index) {
  if (index < 0 || size_t(index) >= display.Size())
    return HostError{"there is no object " + std::to_string(index) + " (the display has " +
                     std::to_string(display.Size()) + ")"};
  return Status::Ok();
}

Status SetScreenDpi(int dpi) {
  if (dpi < 1 || dpi > 2400) return HostError{"--dpi must be 1..2400"};
  AfxSetScreenDpi(dpi, dpi);
  return Status::Ok();
}

std::string RectText(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

}  // namespace orv
