// sources: host/display/DisplayFile.cpp host/app/HostError.cpp
// libs: -lz
//
// Parses arbitrary bytes as a display file. A damaged file is refused with an offset inside it;
// a file that parses encodes again to bytes that parse to the same objects and scripts.
#include <cstdint>
#include <cstdlib>

#include "host/display/DisplayFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  orv::Result<orv::DisplayFileData> parsed = orv::ParseDisplayFile(bytes);
  if (!parsed.ok()) {
    if (parsed.error().offset > int64_t(size)) abort();
    return 0;
  }
  const std::vector<uint8_t> again = orv::EncodeDisplayFile(parsed.value());
  orv::Result<orv::DisplayFileData> reparsed = orv::ParseDisplayFile(again);
  if (!reparsed.ok() || reparsed->objects.size() != parsed->objects.size() || reparsed->scripts != parsed->scripts)
    abort();
  for (size_t i = 0; i < parsed->objects.size(); ++i)
    if (reparsed->objects[i].typeName != parsed->objects[i].typeName ||
        reparsed->objects[i].record != parsed->objects[i].record)
      abort();
  if (orv::EncodeDisplayFile(reparsed.value()) != again) abort();
  return 0;
}
