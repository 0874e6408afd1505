// orvantide trace DISPLAY [--object N] [--runtime] [--profile F] [--palette F]
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/session/Runtime.h"
#include "host/display/Compositor.h"
#include "host/display/Trace.h"
#include "host/session/Commands.h"
#include "host/session/PointWatch.h"
#include "host/sources/HostSources.h"

namespace orv {

namespace {

// CLI11 writes into these fields while it parses, and RunTrace reads them afterwards, so a field
// whose option is not given keeps the value set here.
struct TraceOptions {
  std::string display, profile, palette;
  int object = -1;  // every object
  bool runtime = false;
};

// Both branches end with a display that draws into a RecordingSurface, so the output is the
// recorded calls and not pixels. Each failure returns before the first line goes to standard
// output.
int RunTrace(CliContext& c, const TraceOptions& o) {
  const int only = o.object;
  // Declared outside the branch because `display` points into the runtime, which must live until
  // the drawing is done.
  std::unique_ptr<Runtime> runtime;
  Display* display = nullptr;
  if (o.runtime) {
    // The running display, bound to its tags after the devices answered once.
    Result<RuntimeOptions> options = CliRuntimeOptions(c, stderr, o.display, o.profile, o.palette);
    if (!options.ok()) return Fail(options.error());
    options->auditBesideDisplay = false;
    options->awaitFirstValues = true;
    options->stage = RuntimeOptions::Stage::Bound;
    Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(options.value()));
    if (!built.ok()) return Fail(built.error());
    runtime = std::move(built.value());
    display = &runtime->Shown();
  } else {
    if (Status s = Open(c, stderr); !s) return Fail(s.error());
    if (Status s = ApplyHostOptions(c, o.profile, o.palette, false); !s) return Fail(s.error());
    if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
    display = c.display.get();
  }
  // DrawObjects skips an index it does not find and would print nothing, so a number past the end
  // is turned into an error here. The default of -1 passes unchecked and draws every object.
  if (only >= 0)
    if (Status s = CheckObjectIndex(*display, only); !s) return Fail(s.error());
  RecordingSurface recording;
  DrawObjects(recording, *display, only);
  for (const RecordedPrimitive& p : recording.Primitives()) PrintJsonLine(stdout, PrimitiveJson(p));
  return 0;
}

}  // namespace

void AddTraceCommand(CLI::App& app, CliContext& c) {
  // CLI11 keeps references to these fields and runs the callback after this function has returned.
  // The copy of the pointer in the callback keeps them alive until then.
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
