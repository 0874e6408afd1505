// The `plc-sim` sub-command: options and the callback that runs the simulator until SIGINT/SIGTERM.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace orv {

struct PlcSimCommand {
  std::string listen = "127.0.0.1:1502";  // HOST:PORT
  std::string profile;                    // host profile with a modbus source
  std::string source;                     // which modbus source (default: the first)
  double tick = 0;                        // seconds per generator step (default: the profile's tick)
};

// Serves the profile's source; 0 after a signal, 1 with a message on stderr when it cannot start.
int RunPlcSimCommand(const PlcSimCommand& options);

// Registers `plc-sim` on the app; its callback runs the server. A failure ends parsing with
// CLI::RuntimeError carrying exit code 1 (the message is printed first).
CLI::App* AddPlcSimCommand(CLI::App& app, PlcSimCommand& options);

}  // namespace orv
