// The sub-commands of the web runtime: `serve` and `user add|set|remove`. The CLI adds them
// with AddWebCommands before parsing and runs the chosen one with RunWebCommand.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace orv {

struct ServeOptions {
  std::string display;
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
  std::string action;  // add, set, remove
  std::string users;
  std::string name;
  std::optional<int> level;
  std::optional<std::string> areas;
  std::optional<std::string> engineer;  // yes or no
  bool passwordStdin = false;
  bool newPassword = false;  // set: ask for a new password on the terminal
};

struct WebCommands {
  ServeOptions serve;
  UserOptions user;
  CLI::App* serveCommand = nullptr;
  CLI::App* userCommand = nullptr;
};

void AddWebCommands(CLI::App& app, WebCommands& commands);
// The exit code when one of the web commands was chosen.
std::optional<int> RunWebCommand(WebCommands& commands, const std::string& modulePath);

int RunServe(const ServeOptions& options, const std::string& modulePath);
int RunUserCommand(const UserOptions& options);

}  // namespace orv
