/*
 * Runs the simulated PLC as a command: the options become a PlcSimOptions, the call blocks until
 * SIGINT or SIGTERM sets the stop flag, and failures turn into exit code 1.
 */
#include "host/sources/PlcSimCommand.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include "host/app/HostError.h"
#include "host/sources/PlcSim.h"

namespace orv {

namespace {

std::atomic<bool> gStop{false};

extern "C" void StopOnSignal(int) { gStop = true; }

}  // namespace

int RunPlcSimCommand(const PlcSimCommand& options) {
  PlcSimOptions sim;
  if (Status error = ParseListen(options.listen, &sim.host, &sim.port); !error) {
    std::cerr << "orvantide: error: " << error.error().Describe() << "\n";
    return 1;
  }
  Result<std::string> text = ReadTextFile(options.profile, "profile");
  if (!text.ok()) {
    std::cerr << "orvantide: error: " << text.error().Describe() << "\n";
    return 1;
  }
  sim.profileText = text.value();
  sim.source = options.source;
  sim.tickSeconds = options.tick;
  // Cleared before the handlers go in, so a stop left from an earlier call in this process does
  // not end the new run at once.
  gStop = false;
  sim.stop = &gStop;
  sim.onListening = [&](int port) {
    // Prints the port it is given, which tells the caller the real one when port 0 was asked for;
    // endl flushes it through a pipe.
    std::cout << "{\"event\":\"listening\",\"host\":\"" << sim.host << "\",\"port\":" << port << "}" << std::endl;
  };
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  Status error = RunPlcSim(sim);
  if (!error) {
    std::cerr << "orvantide: error: " << InFile(options.profile, error.error()).Describe() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace orv
