// Test helper: the fuzz seeds of the XML document and settings loaders, for the tests that run
// the parser over real inputs.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace xmltest {

// The files of fuzz/corpus/xml_document and fuzz/corpus/settings_load; none when they are missing.
inline std::vector<std::filesystem::path> FuzzSeeds() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path corpus = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus";
  for (const char* dir : {"xml_document", "settings_load"})
    for (auto& e : fs::directory_iterator(corpus / dir, ec)) files.push_back(e.path());
  return files;
}

}  // namespace xmltest
