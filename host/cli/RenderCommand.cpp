// orvantide render DISPLAY -o OUT.png [--runtime] [--profile F] [--palette F] [--dpi N]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/session/Commands.h"
#include "host/session/RuntimeSession.h"
#include "host/sources/HostSources.h"

namespace orv {

namespace {

struct RenderOptions {
  std::string display, out, profile, palette;
  bool runtime = false;
  int dpi = 96;
};

int RunRender(CliContext& c, const RenderOptions& o) {
  if (Status s = SetScreenDpi(o.dpi); !s) return Fail(s.error());
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = ApplyHostOptions(c, o.profile, o.palette, o.runtime); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  if (o.runtime) {
    if (c.hub) AwaitFirstValues(*c.hub, c.host->Tags());
    RuntimeSession session(*c.display, *c.host, "");
    if (Status s = session.Start(); !s) return Fail(s.error());
    if (Status s = session.Snapshot(o.out); !s) return Fail(s.error());
  } else {
    if (Status s = RenderEditorPng(*c.display, o.out); !s) return Fail(s.error());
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
  sub->add_option("--dpi", o->dpi,
                  "Screen resolution the module sees (default 96); stored objects keep their rectangles, so "
                  "it changes the picture only where the module asks for it");
  sub->callback([&c, o] { c.exitCode = RunRender(c, *o); });
}

}  // namespace orv
