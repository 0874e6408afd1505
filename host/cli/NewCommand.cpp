// orvantide new DISPLAY [--count N] [--dpi N] [--force]
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"

namespace orv {

namespace {

// Creates a display file with a given number of default objects. AddNewCommand binds the command
// line to a NewOptions, and its callback passes that to RunNew. RunNew checks the count, sets the
// resolution and looks at the target path before it opens the module, and writes the file last, so
// an earlier failure leaves the path as it was.
struct NewOptions {
  std::string display;
  int count = 1;
  int dpi = 96;
  bool force = false;
};

int RunNew(CliContext& c, const NewOptions& o) {
  // Zero is allowed and gives a display without objects.
  if (o.count < 0 || o.count > int(kMaxDisplayObjects)) return Fail(HostError{"--count must be 0.." + std::to_string(kMaxDisplayObjects)});
  // Must come before the objects are made: their size in pixels follows from this resolution.
  if (Status s = SetScreenDpi(o.dpi); !s) return Fail(s.error());
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  // A path that cannot be examined has a type other than not_found and is refused as well.
  if (!o.force && std::filesystem::symlink_status(o.display, ec).type() != std::filesystem::file_type::not_found)
    return Fail(HostError{"'" + o.display + "' exists already; give --force to replace it"});
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = AddDefaultObjects(*c.display, o.count, TerminalProgress("new: objects", 5000)); !s) return Fail(s.error());
  if (Status s = c.display->SaveFile(o.display); !s) return Fail(s.error());
  std::cout << "created " << o.display << " with " << o.count << " object" << (o.count == 1 ? "" : "s") << "\n";
  return 0;
}

}  // namespace

void AddNewCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<NewOptions>();
  CLI::App* sub = app.add_subcommand("new", "Create a display file with N default faceplates");
  sub->add_option("DISPLAY", o->display, "Display file to create")->required();
  sub->add_option("--count", o->count, "Number of faceplates (default 1)");
  sub->add_option("--dpi", o->dpi, "Screen resolution the module sees; a new faceplate is 50 x 85 mm at it (default 96)");
  sub->add_flag("--force", o->force, "Replace the display file if it exists");
  Document(sub, "orvantide new plant.orvd --count 4");
  sub->callback([&c, o] { c.exitCode = RunNew(c, *o); });
}

}  // namespace orv
