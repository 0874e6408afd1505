// orvantide plc-sim --profile F [--listen HOST:PORT]: a profile's Modbus tags served with their generators.
#include <CLI/CLI.hpp>

#include "host/cli/CliContext.h"
#include "host/sources/PlcSimCommand.h"

namespace orv {

// Registers the subcommand that serves a profile's Modbus tags. The parsed options go straight to
// RunPlcSimCommand, whose result becomes the exit code; no module or display is opened on this
// path.
void AddPlcSimCommand(CLI::App& app, CliContext& c) {
  // Initial values come from PlcSimCommand itself. The help texts below repeat them as plain
  // words, so a changed default has to be changed in both places.
  auto o = std::make_shared<PlcSimCommand>();
  CLI::App* sub = app.add_subcommand("plc-sim", "Serve a profile's Modbus tags with their generators (a PLC to test against)");
  sub->add_option("--listen", o->listen, "HOST:PORT to listen on (default 127.0.0.1:1502)");
  sub->add_option("--profile", o->profile, "Host profile with a modbus source and its tags")->required();
  sub->add_option("--source", o->source, "Which modbus source of the profile (default: the first)");
  sub->add_option("--tick", o->tick, "Seconds per generator step (default: the profile's tick)");
  Document(sub, "orvantide plc-sim --profile plant.json --listen 127.0.0.1:1502",
           "Prints one JSON line, {\"event\":\"listening\",...}, on standard output when it listens. SIGINT and "
           "SIGTERM stop it (exit 0).");
  sub->callback([&c, o] { c.exitCode = RunPlcSimCommand(*o); });
}

}  // namespace orv
