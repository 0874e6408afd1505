// The logged-in user of a session: name, rights level and safety areas. Areas arrive in UTF-8
// (profile, command line, actions) and are converted to 936 bytes here, once.
#pragma once

#include <string>
#include <vector>

namespace orv {

struct UserSession {
  std::string name = "operator";   // UTF-8
  int level = 1;
  std::vector<std::string> areas;  // 936 bytes; "*" permits every area
  bool engineer = false;           // may change the display; never implied by the level

  // Replaces the areas with these UTF-8 texts.
  void SetAreasUtf8(const std::vector<std::string>& utf8);
  std::vector<std::string> AreasUtf8() const;
  // An empty area (936 bytes) is no restriction; "*" in the list permits every area.
  bool InArea(const std::string& areaAnsi) const;
};

}  // namespace orv
