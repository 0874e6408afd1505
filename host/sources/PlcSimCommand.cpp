#include "host/sources/PlcSimCommand.h"

#include <CLI/CLI.hpp>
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
  gStop = false;
  sim.stop = &gStop;
  sim.onListening = [&](int port) {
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

CLI::App* AddPlcSimCommand(CLI::App& app, PlcSimCommand& options) {
  CLI::App* sub = app.add_subcommand("plc-sim", "Serve a profile's Modbus tags with their generators (a PLC to test against)");
  sub->add_option("--listen", options.listen, "HOST:PORT to listen on (default 127.0.0.1:1502)");
  sub->add_option("--profile", options.profile, "Host profile with a modbus source and its tags")->required();
  sub->add_option("--source", options.source, "Which modbus source of the profile (default: the first)");
  sub->add_option("--tick", options.tick, "Seconds per generator step (default: the profile's tick)");
  sub->callback([&options] {
    if (RunPlcSimCommand(options) != 0) throw CLI::RuntimeError(1);
  });
  return sub;
}

}  // namespace orv
