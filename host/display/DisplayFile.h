// The host's display file: a header, then per object its type name, its rectangle and the
// object's own archive record with its length and checksum. All integers little-endian.
//
//   offset 0   8 bytes  magic "ORVDSPL\x1A"
//          8   uint32   format version (1, 2 or 3)
//         12   uint32   object count
//   then per object:
//              uint16   type name length n, then n bytes (ANSI code page)
//              int32 x4 rectangle left, top, right, bottom
//              uint32   record length m
//              uint32   CRC-32 of the record
//              m bytes  the record written by the object's Serialize
//   then (version 2 and 3) the scripts the module compiled, which the runtime runs:
//              uint32   script count
//   per script:
//              int32    (version 3 only) index of the object it belongs to, -1 for none
//              uint32   name length, then the name (ANSI code page)
//              uint32   source length, then the source (ANSI code page)
//              uint32   CRC-32 of the object index (version 3), the name and the source
//
// Version 2 scripts belong to no object: every object whose own script is missing runs them.
// Nothing may follow the last object (version 1) or the last script. All three versions are
// read; version 3 is written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/app/HostError.h"
#include "platform/Types.h"

namespace orv {

struct DisplayObjectRecord {
  std::string typeName;  // ANSI code page
  RECT rect{};
  std::vector<uint8_t> record;
  int64_t recordOffset = 0;  // where the record starts in the file (set when read)
};

struct DisplayFileData {
  std::vector<DisplayObjectRecord> objects;
  std::map<std::pair<int, std::string>, std::string> scripts;  // (object, name) to source, ANSI code page
};

inline constexpr uint32_t kDisplayFormatVersion = 3;
inline constexpr uint32_t kMaxDisplayObjects = 1u << 20;

Result<DisplayFileData> ParseDisplayFile(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> EncodeDisplayFile(const DisplayFileData& data);

Result<DisplayFileData> ReadDisplayFile(const std::string& path);
// Writes a temporary file next to the target and renames it over the target, so a failed
// save leaves the old file as it was.
Status WriteDisplayFile(const std::string& path, const DisplayFileData& data);

uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace orv
