// orvantide trace DISPLAY [--object N] [--runtime] [--profile F] [--palette F]
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/display/Compositor.h"
#include "host/display/Trace.h"
#include "host/session/Commands.h"
#include "host/session/PointWatch.h"
#include "host/sources/HostSources.h"

namespace orv {

namespace {

struct TraceOptions {
  std::string display, profile, palette;
  int object = -1;  // every object
  bool runtime = false;
};

int RunTrace(CliContext& c, const TraceOptions& o) {
  const int only = o.object;
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = ApplyHostOptions(c, o.profile, o.palette, o.runtime); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  if (only >= 0)
    if (Status s = CheckObjectIndex(*c.display, only); !s) return Fail(s.error());
  if (o.runtime) {
    if (c.hub) AwaitFirstValues(*c.hub, c.host->Tags());
    StartRuntime(*c.display, *c.host);
    // Points whose value is not good are marked over their objects, and said on stderr.
    PointWatch points(*c.display, *c.host);
    points.ReloadAll();
    points.Update();
  }
  RecordingSurface recording;
  DrawObjects(recording, *c.display, only);
  for (const RecordedPrimitive& p : recording.Primitives()) PrintJsonLine(stdout, PrimitiveJson(p));
  return 0;
}

}  // namespace

void AddTraceCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<TraceOptions>();
  CLI::App* sub = app.add_subcommand("trace", "Print the drawing primitives of one pass as JSON lines");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  AddObjectOption(sub, o->object, ObjectDefault::Every);
  sub->add_flag("--runtime", o->runtime, "Trace the running display");
  sub->add_option("--profile", o->profile, "Host profile (JSON)");
  sub->add_option("--palette", o->palette, "Palette file replacing the built-in one");
  Document(sub, "orvantide trace plant.orvd --object 0 --runtime --profile plant.json");
  sub->callback([&c, o] { c.exitCode = RunTrace(c, *o); });
}

}  // namespace orv
