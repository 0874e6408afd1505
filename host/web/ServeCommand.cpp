#include "host/web/ServeCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <sodium.h>
#include <thread>

#include "host/app/Profile.h"
#include "host/display/DisplayFile.h"
#include "host/web/LiveRuntime.h"
#include "host/web/Users.h"
#include "host/web/WebServer.h"

namespace orv {

void AddWebCommands(CLI::App& app, WebCommands& w) {
  CLI::App* serve = app.add_subcommand("serve", "Run the display live for operators in a web browser");
  serve->add_option("DISPLAY", w.serve.displays,
                    "Display files, or folders of them; the page starts with the first and lists them all")
      ->required();
  serve->add_option("--time-zone", w.serve.timeZone,
                    "The plant's time zone for the page's times (e.g. Europe/Berlin; default: the profile's, else this machine's)");
  serve->add_option("--profile", w.serve.profile, "Host profile (JSON): the local user, tags, generators, audit log");
  serve->add_option("--users", w.serve.users, "Users file (JSON); without it only loopback and one local user");
  serve->add_option("--listen", w.serve.listen, "ADDR:PORT to listen on (default 127.0.0.1:8080; port 0: any free one)");
  serve->add_option("--palette", w.serve.palette, "Palette file replacing the built-in one");
  serve->add_option("--store", w.serve.store, "History store (SQLite; default DISPLAY.history.sqlite)");
  serve->add_option("--record", w.serve.record, "Folder that gets each client's inputs and tag changes as a run");
  serve->add_option("--idle-timeout", w.serve.idleSeconds, "Seconds without a request before a session ends (default 900)")
      ->check(CLI::Range(1, 86400 * 7));
  serve->add_option("--gone-timeout", w.serve.goneSeconds,
                    "Seconds a session lives on after its page closed (default 15)")
      ->check(CLI::Range(1, 86400));
  w.serveCommand = serve;

  CLI::App* user = app.add_subcommand("user", "Add, change or remove a user of the users file");
  user->add_option("ACTION", w.user.action, "add, set or remove")->required()->check(CLI::IsMember({"add", "set", "remove"}));
  user->add_option("USERS", w.user.users, "Users file (JSON), written with mode 0600")->required();
  user->add_option("NAME", w.user.name, "User name")->required();
  user->add_option("--level", w.user.level, "Rights level (default 1 for a new user)")->check(CLI::Range(0, 1000000));
  user->add_option("--areas", w.user.areas, "Comma-separated safety areas; * for all");
  user->add_option("--engineer", w.user.engineer, "yes: the user may change the display (design mode); no: not (default)")
      ->check(CLI::IsMember({"yes", "no"}));
  user->add_flag("--password-stdin", w.user.passwordStdin, "Read the password from standard input (one line)");
  user->add_flag("--password", w.user.newPassword, "set: ask for a new password on the terminal");
  w.userCommand = user;
}

std::optional<int> RunWebCommand(WebCommands& w, const std::string& modulePath) {
  if (w.serveCommand && *w.serveCommand) return RunServe(w.serve, modulePath);
  if (w.userCommand && *w.userCommand) return RunUserCommand(w.user);
  return std::nullopt;
}

namespace {

Result<std::vector<std::string>> ServedDisplays(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const std::string& item : given) {
    std::error_code ec;
    if (!std::filesystem::is_directory(item, ec)) {
      out.push_back(item);  // a missing or damaged file is reported when it is loaded
      continue;
    }
    // A folder: every display file in it, by name; other files (stores, logs) are passed over.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(item, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.front() == '.' || !entry.is_regular_file(ec)) continue;
      if (ReadDisplayFile(entry.path().string()).ok()) found.push_back(entry.path().string());
    }
    if (ec) return HostError{"cannot read the folder " + item + ": " + ec.message()};
    if (found.empty()) return HostError{"the folder " + item + " holds no display file"};
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  // One name, one display: the page and scripts open displays by file name.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t j = i + 1; j < out.size(); ++j)
      if (std::filesystem::path(out[i]).filename() == std::filesystem::path(out[j]).filename() && out[i] != out[j])
        return HostError{"two displays have the name " + std::filesystem::path(out[i]).filename().string() + ": " +
                         out[i] + " and " + out[j]};
  return out;
}

}  // namespace

int RunServe(const ServeOptions& given, const std::string& modulePath) {
  ServeOptions o = given;
  if (!o.displays.empty()) {
    Result<std::vector<std::string>> served = ServedDisplays(o.displays);
    if (!served.ok()) return Fail(served.error());
    o.displays = served.value();
    o.display = o.displays.front();
  }
  if (o.display.empty()) return Fail(HostError{"no display to serve"});
  if (!o.timeZone.empty() && !ValidTimeZoneName(o.timeZone))
    return Fail(HostError{"--time-zone '" + o.timeZone + "' is not a time zone this machine knows (e.g. Europe/Berlin, UTC)"});
  WebConfig web;
  if (Status s = ParseListen(o.listen, &web.listenHost, &web.listenPort); !s) return Fail(s.error());
  web.usersPath = o.users;
  web.idleSeconds = o.idleSeconds;
  web.goneSeconds = o.goneSeconds;
  if (web.usersPath.empty() && !IsLoopback(web.listenHost))
    return Fail(HostError{"without --users the server listens only on a loopback address (127.0.0.1, ::1, localhost)"});
  if (!o.record.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.record, ec);
    if (ec) return Fail(HostError{"cannot create " + o.record + ": " + ec.message()});
  }
  // The signals go to one thread that stops the server; every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  LiveConfig live{o.display, modulePath, o.profile, o.palette, o.record, o.store};
  if (o.displays.size() > 1) live.moreDisplays.assign(o.displays.begin() + 1, o.displays.end());
  live.timeZone = o.timeZone;
  LiveRuntime runtime(live);
  if (Status s = runtime.Start(); !s) return Fail(s.error());
  int rc = 0;
  {
    WebServer server(runtime, web);
    if (Status s = server.Bind(); !s) {
      runtime.Stop();
      return Fail(s.error());
    }
    std::atomic<bool> done{false};
    std::thread signals([&] {
      const timespec wait{0, 200 * 1000 * 1000};
      while (!done) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) {
          std::cerr << "orvantide: stopping\n";
          server.Stop();
          break;
        }
      }
    });
    std::cout << "orvantide: serving " << o.display << " on http://" << web.listenHost << ":" << server.Port() << "/"
              << (o.users.empty() ? " (one local user, no login)" : "") << std::endl;
    server.Run();
    server.Stop();
    done = true;
    signals.join();
  }
  runtime.Stop();
  std::cout << "orvantide: stopped" << std::endl;
  return rc;
}

namespace {

// One line from standard input, or from the terminal with echo off.
bool ReadPassword(bool fromStdin, const char* prompt, std::string* out) {
  out->clear();
  if (fromStdin) {
    if (!std::getline(std::cin, *out)) return false;
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return true;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  const bool isTerminal = tcgetattr(fd, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt, strlen(prompt));
  char c;
  bool ok = false;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      ok = true;
      break;
    }
    if (out->size() < 4096) out->push_back(c);
  }
  if (isTerminal) tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  return ok;
}

Result<std::string> NewPasswordHash(bool fromStdin) {
  std::string first, second;
  if (!ReadPassword(fromStdin, "Password: ", &first)) return HostError{"no password was given"};
  if (!fromStdin) {
    if (!ReadPassword(false, "Password again: ", &second) || first != second) {
      sodium_memzero(first.data(), first.size());
      return HostError{"the passwords do not match"};
    }
    sodium_memzero(second.data(), second.size());
  }
  if (first.empty()) return HostError{"the password must not be empty"};
  Result<std::string> hash = HashPassword(first);
  sodium_memzero(first.data(), first.size());
  return hash;
}

}  // namespace

int RunUserCommand(const UserOptions& o) {
  if (!ValidUserName(o.name)) return Fail(HostError{"the user name must be 1..64 printable bytes"});
  UsersFile file;
  std::error_code ec;
  if (std::filesystem::exists(o.users, ec)) {
    Result<UsersFile> loaded = LoadUsers(o.users);
    if (!loaded.ok()) return Fail(loaded.error());
    file = std::move(loaded.value());
  } else if (o.action != "add") {
    return Fail(HostError{"there is no users file " + o.users});
  }
  WebUser* user = file.Find(o.name);
  if (o.action == "add" && user) return Fail(HostError{"the user '" + o.name + "' is already there (use set)"});
  if (o.action != "add" && !user) return Fail(HostError{"there is no user '" + o.name + "'"});
  if (o.action == "remove") {
    file.users.erase(file.users.begin() + (user - file.users.data()));
  } else {
    if (o.action == "add") {
      file.users.push_back(WebUser{o.name});
      user = &file.users.back();
    }
    if (o.level) user->level = *o.level;
    if (o.areas) user->areas = SplitList(*o.areas);
    if (o.engineer) user->engineer = *o.engineer == "yes";
    if (o.action == "add" || o.passwordStdin || o.newPassword) {
      Result<std::string> hash = NewPasswordHash(o.passwordStdin);
      if (!hash.ok()) return Fail(hash.error());
      user->hash = hash.value();
    }
  }
  if (Status s = SaveUsers(o.users, file); !s) return Fail(s.error());
  std::cout << (o.action == "add" ? "added" : o.action == "set" ? "changed" : "removed") << " user '" << o.name << "'";
  if (o.action != "remove") {
    const WebUser* changed = file.Find(o.name);
    std::cout << " (level " << changed->level << (changed->engineer ? ", engineer" : "") << ")";
  }
  std::cout << " in " << o.users << "\n";
  return 0;
}

}  // namespace orv
