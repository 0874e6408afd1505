// orvsettingsdoc [--check FILE | --write FILE]: docs/settings.md from the module's key table.
// Without an option it prints the page; --check fails (and names the first differing line)
// when FILE is not what the table gives; --write writes it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/session/SettingsKeys.h"

int main(int argc, char** argv) {
  const std::string page = orv::SettingsKeysMarkdown();
  if (argc == 1) {
    std::cout << page;
    return 0;
  }
  if (argc != 3 || (strcmp(argv[1], "--check") != 0 && strcmp(argv[1], "--write") != 0)) {
    std::cerr << "usage: orvsettingsdoc [--check FILE | --write FILE]\n";
    return 2;
  }
  const std::string path = argv[2];
  if (strcmp(argv[1], "--write") == 0) {
    std::ofstream out(path, std::ios::binary);
    out << page;
    if (!out.flush()) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (text.str() == page) return 0;
  std::istringstream want(page), have(text.str());
  std::string a, b;
  for (int line = 1;; ++line) {
    const bool moreWant = bool(std::getline(want, a)), moreHave = bool(std::getline(have, b));
    if (!moreWant && !moreHave) break;
    if (!moreWant || !moreHave || a != b) {
      std::cerr << path << " differs from the key table at line " << line << ":\n  file:  " << (moreHave ? b : "(end)")
                << "\n  table: " << (moreWant ? a : "(end)")
                << "\nRun `cmake --build --preset default --target settings-doc` to write it again.\n";
      return 1;
    }
  }
  std::cerr << path << " differs from the key table (line ends)\n";
  return 1;
}
