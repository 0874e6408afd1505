// sources: host/app/Palette.cpp host/app/HostError.cpp
//
// Reads arbitrary bytes as a palette file. A bad line is refused with its offset inside the
// text; a palette that reads gives, written out again, the same palette.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/app/Palette.h"

namespace orv {
extern const char* const kDefaultPaletteText;
const char* const kDefaultPaletteText = "0 #000000\n192 #c0c0c0\n";
}  // namespace orv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  orv::Result<orv::Palette> palette = orv::Palette::Parse(text);
  if (!palette.ok()) {
    if (palette.error().offset < 0 || palette.error().offset > int64_t(size)) abort();
    return 0;
  }
  // Every index a line names, written as the file format and read back.
  std::string again;
  for (size_t at = 0; at < size;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = size;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const long index = strtol(line.c_str(), nullptr, 10);
    if (index < -32768 || index > 32767) continue;
    again += std::to_string(index) + " " + orv::Palette::Hex(palette->Color(int(index))) + "\n";
  }
  orv::Result<orv::Palette> reread = orv::Palette::Parse(again);
  if (!reread.ok()) abort();
  for (size_t at = 0; at < again.size();) {
    size_t end = again.find('\n', at);
    const int index = int(strtol(again.c_str() + at, nullptr, 10));
    if (reread->Color(index) != palette->Color(index)) abort();
    at = end + 1;
  }
  return 0;
}
