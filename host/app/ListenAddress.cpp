/*
 * Splits a listen argument at its last colon, so the colons of a bracketed IPv6 host stay in the
 * host part, and writes the outputs only once the checks have passed.
 */
#include "host/app/ListenAddress.h"

namespace orv {

Status ParseListen(const std::string& text, std::string* host, int* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    return HostError{"--listen must be ADDR:PORT, e.g. 127.0.0.1:8080"};
  const std::string portText = text.substr(colon + 1);
  // Five digits at most keep std::stoi from overflowing; 70000 passes the length test and fails
  // the range test.
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(portText) > 65535)
    return HostError{"--listen: the port must be 0..65535"};
  *host = text.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  *port = std::stoi(portText);
  return Status::Ok();
}

}  // namespace orv
