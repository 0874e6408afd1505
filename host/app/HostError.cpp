#include "host/app/HostError.h"

#include <fstream>
#include <sstream>

namespace orv {

Result<std::string> ReadTextFile(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return HostError{"cannot read " + what + " '" + path + "'"};
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace orv
