// orvantide render DISPLAY -o OUT.png [--runtime] [--profile F] [--palette F] [--dpi N]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"
#include "host/session/Runtime.h"
#include "host/session/RuntimeSession.h"
#include "host/sources/HostSources.h"

namespace orv {

namespace {

// Draws a display into a PNG, either as stored or as it looks when running. RunRender first turns
// the options into a PictureOptions, then takes one of two paths: with --runtime it builds a
// Runtime and draws what that shows, otherwise it opens the module, applies the profile and
// palette and loads the file itself. Both end in the same "wrote" line.
struct RenderOptions {
  std::string display, out, profile, palette;
  bool runtime = false;
  int dpi = 96;
  // Negative means the whole display; 0 and up select one object.
  int object = -1;
  std::string region;
};

int RunRender(CliContext& c, const RenderOptions& o) {
  // Set ahead of both paths, so the module sees this resolution from the start.
  if (Status s = SetScreenDpi(o.dpi); !s) return Fail(s.error());
  PictureOptions picture;
  picture.only = o.object;
  picture.progress = TerminalProgress("render: objects", 2000);
  if (!o.region.empty()) {
    Result<RECT> region = ParseObjectRect(o.region);
    // The prefix tells the user which option was wrong, since the parser's own message is about a
    // rectangle in general.
    if (!region.ok()) return Fail(HostError{"--region: " + region.error().message});
    picture.region = region.value();
  }
  // Either a region or a single object makes it a part. Object 0 counts as one, hence >= 0.
  const bool part = picture.region || picture.only >= 0;
  if (o.runtime) {
    // The running display: tags bound and read, after the devices answered once. A part of it
    // is drawn without the display window.
    Result<RuntimeOptions> options = CliRuntimeOptions(c, stderr, o.display, o.profile, o.palette);
    if (!options.ok()) return Fail(options.error());
    options->auditBesideDisplay = false;
    options->awaitFirstValues = true;
    // Snapshot below needs a session, so the whole display is built up to Session. A part is drawn
    // by RenderEditorPng, which needs only the display, so Bound is enough.
    options->stage = part ? RuntimeOptions::Stage::Bound : RuntimeOptions::Stage::Session;
    // The options are moved into the runtime and must not be read after this line.
    Result<std::unique_ptr<Runtime>> runtime = Runtime::Build(std::move(options.value()));
    if (!runtime.ok()) return Fail(runtime.error());
    Display& display = runtime.value()->Shown();
    // The index can be checked only now, because the number of objects is known once the display
    // is loaded.
    if (o.object >= 0)
      if (Status s = CheckObjectIndex(display, o.object); !s) return Fail(s.error());
    // picture, with its region, object and progress, applies to a part only; the snapshot of the
    // whole display gets just the output path.
    if (Status s = part ? RenderEditorPng(display, o.out, picture) : runtime.value()->Session()->Snapshot(o.out); !s)
      return Fail(s.error());
  } else {
    if (Status s = Open(c, stderr); !s) return Fail(s.error());
    if (Status s = ApplyHostOptions(c, o.profile, o.palette, false); !s) return Fail(s.error());
    if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
    // Skipped for -1, which stands for every object and would not pass as an index.
    if (o.object >= 0)
      if (Status s = CheckObjectIndex(*c.display, o.object); !s) return Fail(s.error());
    if (Status s = RenderEditorPng(*c.display, o.out, picture); !s) return Fail(s.error());
  }
  std::cout << "wrote " << o.out << "\n";
  return 0;
}

}  // namespace

void AddRenderCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<RenderOptions>();
  CLI::App* sub = app.add_subcommand("render", "Draw the display into a PNG");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  sub->add_option("-o,--output", o->out, "PNG file to write")->required();
  sub->add_flag("--runtime", o->runtime, "Draw the running display (tags bound, values read)");
  sub->add_option("--profile", o->profile, "Host profile (JSON): user, tags, generators");
  sub->add_option("--palette", o->palette, "Palette file replacing the built-in one");
  AddObjectOption(sub, o->object, ObjectDefault::Every);
  sub->add_option("--region", o->region,
                  "Draw only the part L,T,R,B of the display (for a display too large for one picture)");
  sub->add_option("--dpi", o->dpi,
                  "Screen resolution the module sees (default 96); stored objects keep their rectangles, so "
                  "it changes the picture only where the module asks for it");
  Document(sub, "orvantide render plant.orvd -o plant.png --runtime --profile plant.json");
  sub->callback([&c, o] { c.exitCode = RunRender(c, *o); });
}

}  // namespace orv
