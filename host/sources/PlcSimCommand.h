// The `plc-sim` sub-command (registered in host/cli): options and the run until SIGINT/SIGTERM.
#pragma once

#include <string>

namespace orv {

struct PlcSimCommand {
  std::string listen = "127.0.0.1:1502";  // HOST:PORT
  std::string profile;                    // host profile with a modbus source
  std::string source;                     // which modbus source (default: the first)
  double tick = 0;                        // seconds per generator step (default: the profile's tick)
};

// Serves the profile's source; 0 after a signal, 1 with a message on stderr when it cannot start.
int RunPlcSimCommand(const PlcSimCommand& options);

}  // namespace orv
