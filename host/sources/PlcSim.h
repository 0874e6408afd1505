// A Modbus TCP server (libmodbus) standing in for a PLC: the profile's generators run into the
// registers of one Modbus source's tags, and what clients write stays (the tag's generator then
// goes on from the written value).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "host/app/HostError.h"
#include "host/app/ListenAddress.h"

namespace orv {

struct PlcSimOptions {
  std::string host = "127.0.0.1";   // loopback unless told otherwise
  int port = 1502;                  // 0: any free port, told through onListening
  std::string profileText;          // the host profile (JSON)
  std::string source;               // the Modbus source whose tags are served; empty: the first
  double tickSeconds = 0;           // generator step; 0: the profile's "tick"
  const std::atomic<bool>* stop = nullptr;      // set to end the server
  std::function<void(int port)> onListening;    // called once the socket listens
  std::function<void(const std::string&)> log;  // warnings; default: stderr
  std::atomic<uint64_t>* requests = nullptr;    // counts the requests answered
};

// Serves until *stop is set; an error when the profile or the socket will not do.
Status RunPlcSim(const PlcSimOptions& options);


}  // namespace orv
