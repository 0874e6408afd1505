// orvantide demo [--out DIR]
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/cli/Demo.h"

namespace orv {

namespace {

struct DemoOptions {
  std::string out = "out";
};

}  // namespace

void AddDemoCommand(CLI::App& app, CliContext& c) {
  // CLI11 keeps a reference to out, so the callback's copy of the pointer must keep the struct
  // alive until parsing.
  auto o = std::make_shared<DemoOptions>();
  CLI::App* sub = app.add_subcommand("demo", "Configure, save, load, render and run a built-in display");
  sub->add_option("--out", o->out, "Folder for everything the demo writes (default ./out)");
  Document(sub, "orvantide demo --out /tmp/orvantide-demo");
  // ModulePath is called when the command runs, not when it is registered.
  sub->callback([&c, o] { c.exitCode = RunDemo(c.ModulePath(), o->out); });
}

}  // namespace orv
