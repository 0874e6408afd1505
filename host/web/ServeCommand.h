// The sub-commands of the web runtime, registered in host/cli: `serve` and
// `user add|set|remove|list`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv {

struct ServeOptions {
  std::string display;                 // the start display (the first of `displays`)
  std::vector<std::string> displays;   // display files or folders of them, as given
  std::string timeZone;
  std::string profile;
  std::string users;
  std::string listen = "127.0.0.1:8080";
  std::string palette;
  std::string record;
  std::string store;  // empty: DISPLAY.history.sqlite
  int idleSeconds = 900;
  int goneSeconds = 15;
};

struct UserOptions {
  std::string action;  // add, set, remove, list
  std::string users;
  std::string name;
  std::optional<int> level;
  std::optional<std::string> areas;
  std::optional<std::string> engineer;  // yes or no
  bool passwordStdin = false;
  bool newPassword = false;  // set: ask for a new password on the terminal
  std::string format = "text";  // list: text or json
};

int RunServe(const ServeOptions& options, const std::string& modulePath);
int RunUserCommand(const UserOptions& options);

}  // namespace orv
