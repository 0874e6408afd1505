#include "host/cli/Cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/cli/CliContext.h"
#include "host/sources/PlcSimCommand.h"
#include "host/store/StoreCommand.h"
#include "host/web/ServeCommand.h"
#include "raster/RasterSurface.h"

namespace orv {

int RunCli(int argc, char** argv) {
  // A closed standard output (`| head -1`) is an error a command sees and handles (a run then
  // ends cleanly, its display and store complete), not a signal that kills it half way.
  signal(SIGPIPE, SIG_IGN);
  CLI::App app{"orvantide: the reference host of the OrvantideIndication faceplate module"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "orvantide " ORV_VERSION);
  app.footer("Exit codes: 0 success, 1 the command failed, 2 the command line is wrong (usage).");
  app.fallthrough();
  CliContext c;
  app.add_option("--module", c.modulePath, "Faceplate module to load (default: ../lib/OrvantideIndication.so or ../lib/orvantide/OrvantideIndication.so beside this program)");

  // In the order --help lists them; the one given runs from its callback after parsing.
  AddNewCommand(app, c);
  AddShowCommand(app, c);
  AddSetCommand(app, c);
  AddObjectCommands(app, c);
  AddRenderCommand(app, c);
  AddTraceCommand(app, c);
  AddConfigureCommand(app, c);
  AddRunCommand(app, c);
  AddProfileCommand(app, c);
  AddInfoCommand(app, c);
  AddDemoCommand(app, c);
  PlcSimCommand plcSim;
  AddPlcSimCommand(app, plcSim);
  store::StoreCommands storeCommands(app);  // history, alarms, audit, trend
  WebCommands web;  // serve, user
  AddWebCommands(app, web);

  // The first word that is not an option names the command: an unknown one is said so plainly.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--module") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) == 0) continue;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) known = known || sub->check_name(word);
    if (!known) return UsageError("'" + word + "' is not a command");
    break;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // Every other parser error is a usage error: one line, one exit code.
    return UsageError(e.what());
  }
  if (storeCommands.Selected()) c.exitCode = storeCommands.Run();
  if (std::optional<int> webRc = RunWebCommand(web, c.ModulePath())) c.exitCode = *webRc;

  // Objects go before the host and the module that made them.
  c.display.reset();
  c.host.reset();
  c.module.reset();
  RasterSurface::ReleaseFontCache();
  // What a command printed is its result: output that did not arrive is a failure.
  std::cout.flush();
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  const int why = errno ? errno : OutputErrno();
  if (!flushed || ferror(stdout) || !std::cout || OutputErrno()) {
    std::cerr << "orvantide: error: cannot write to standard output" << (why ? std::string(": ") + strerror(why) : "")
              << "\n";
    return 1;
  }
  return c.exitCode;
}

}  // namespace orv
