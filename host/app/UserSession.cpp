/*
 * Converts safety areas between UTF-8 and the 936 bytes the session keeps, and checks a permission
 * by exact byte comparison in that form.
 */
#include "host/app/UserSession.h"

#include "platform/Codepage.h"

namespace orv {

void UserSession::SetAreasUtf8(const std::vector<std::string>& utf8) {
  areas.clear();
  for (const std::string& area : utf8) areas.push_back(cp936::FromUtf8(area));
}

std::vector<std::string> UserSession::AreasUtf8() const {
  std::vector<std::string> out;
  for (const std::string& area : areas) out.push_back(cp936::ToUtf8(area));
  return out;
}

bool UserSession::InArea(const std::string& areaAnsi) const {
  if (areaAnsi.empty()) return true;
  for (const std::string& permitted : areas)
    if (permitted == "*" || permitted == areaAnsi) return true;
  // With no areas listed, only the empty area passes.
  return false;
}

}  // namespace orv
