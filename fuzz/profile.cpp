// sources: host/app/Profile.cpp host/app/JsonRead.cpp host/app/HostError.cpp host/app/UserSession.cpp platform/CString.cpp platform/Codepage.cpp
//
// Reads arbitrary bytes as a host profile. Every input ends in a profile or an error with its
// place, never an exception; the host's JSON reader accepts exactly what the JSON library
// accepts (within its depth bound) and builds the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/app/JsonRead.h"
#include "host/app/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orv::Result<orv::HostProfile> profile = orv::ParseProfile(text);
  if (!profile.ok() && profile.error().message.empty()) abort();
  orv::Result<orv::Json> ours = orv::ParseJsonText(text, "fuzz");
  const orv::Json theirs = orv::Json::parse(text, nullptr, false);
  if (ours.ok()) {
    if (theirs.is_discarded() || ours.value() != theirs) abort();
  } else if (ours.error().message.find("nested deeper") == std::string::npos) {
    if (!theirs.is_discarded()) abort();
    if (ours.error().message.find(", at line ") == std::string::npos) abort();
  }
  return 0;
}
