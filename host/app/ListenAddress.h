// ADDR:PORT as given to --listen, for every server the host runs (serve, plc-sim).
#pragma once

#include <string>

#include "host/app/HostError.h"

namespace orv {

// "127.0.0.1:8080", "[::1]:8080" (brackets dropped) or "localhost:0" (any free port).
Status ParseListen(const std::string& text, std::string* host, int* port);

}  // namespace orv
