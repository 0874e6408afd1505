/*
 * Turns command-line options into a running web server and, separately, lists or edits the users
 * file. The serve path settles the displays, the listen address and the users file, then blocks
 * the stop signals, starts the runtime, binds the server to it and takes both down in reverse
 * order. The user path checks its arguments and looks into the users file before it asks for a
 * password, then makes the change inside a callback given to UpdateUsers. Both paths return a
 * process exit code: 0 when done, 1 after an error line on stderr.
 */
#include "host/web/ServeCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sodium.h>
#include <thread>

#include "host/app/Profile.h"
#include "host/display/DisplayFile.h"
#include "host/web/LiveRuntime.h"
#include "host/web/Users.h"
#include "host/web/WebServer.h"

namespace orv {

namespace {

int Fail(const std::string& message) {
  std::cerr << "orvantide: error: " << message << "\n";
  return 1;
}

}  // namespace

namespace {

// Keeps the given order and expands a folder in its place: for {b, d}, where folder d holds z and
// a, the result is b, d/a, d/z. An empty list gives an empty list.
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
      // The content decides, not the file extension, so each candidate is actually read here.
      if (ReadDisplayFile(entry.path().string()).ok()) found.push_back(entry.path().string());
    }
    if (ec) return HostError{"cannot read the folder " + item + ": " + ec.message()};
    if (found.empty()) return HostError{"the folder " + item + " holds no display file"};
    // Directory iteration has no defined order. Sorting keeps the result stable, which matters
    // because the caller takes the first entry as the main display.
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

// Blocks until the server has stopped. Call it before other threads exist, since only threads
// created later inherit the signal mask set below.
int RunServe(const ServeOptions& given, const std::string& modulePath) {
  ServeOptions o = given;
  // A display list overrides the single display: its first entry becomes o.display and the rest go
  // to moreDisplays further down.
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
    return Fail("without --users the server listens only on a loopback address (127.0.0.1, ::1, localhost)");
  if (!web.usersPath.empty()) {
    // An error refuses to start, while a non-empty text is only a warning and the start goes on.
    Result<std::string> mode = CheckUsersFileMode(web.usersPath);
    if (!mode.ok()) return Fail(mode.error().Describe());
    if (!mode->empty()) std::cerr << "orvantide: warning: " << mode.value() << "\n";
  }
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
  // Must precede runtime.Start() and the signal thread, because new threads copy this mask. A
  // thread without it could receive SIGINT and end the process without a flush. A signal that
  // comes during startup stays pending until sigtimedwait collects it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Filled by position, so the order must follow the members of LiveConfig. They are all strings,
  // so the compiler would not notice a swap.
  LiveConfig live{o.display, modulePath, o.profile, o.palette, o.record, o.store};
  if (o.displays.size() > 1) live.moreDisplays.assign(o.displays.begin() + 1, o.displays.end());
  live.timeZone = o.timeZone;
  LiveRuntime runtime(live);
  if (Status s = runtime.Start(); !s) return Fail(s.error());
  int rc = 0;
  {
    // The server uses the runtime by reference, so this block destroys it before the runtime is
    // stopped.
    WebServer server(runtime, web);
    if (Status s = server.Bind(); !s) {
      runtime.Stop();
      return Fail(s.error());
    }
    std::atomic<bool> done{false};
    std::thread signals([&] {
      const timespec wait{0, 200 * 1000 * 1000};
      // The 200 ms timeout lets this thread notice `done` when Run() returns without a signal;
      // otherwise the join below would wait forever.
      while (!done) {
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) {
          std::cerr << "orvantide: stopping\n";
          server.Stop();
          break;
        }
      }
    });
    // Host events are the data on stdout; what the server says about itself goes to stderr.
    std::cerr << "orvantide: serving " << o.display << " on http://" << web.listenHost << ":" << server.Port() << "/"
              << (o.users.empty() ? " (one local user, no login)" : "") << std::endl;
    server.Run();
    // After a signal this is a second call, so Stop() has to tolerate being repeated.
    server.Stop();
    done = true;
    // The thread refers to `server` and `done`, so it must end before they go out of scope.
    signals.join();
  }
  runtime.Stop();
  std::cerr << "orvantide: stopped" << std::endl;
  return rc;
}

namespace {

// One line from standard input, or from the terminal with echo off; false when there is none.
// A line longer than the password bound sets *tooLong (and is not kept).
bool ReadPassword(bool fromStdin, const char* prompt, std::string* out, bool* tooLong) {
  out->clear();
  *tooLong = false;
  if (fromStdin) {
    // An int, so that EOF stays distinct from the byte 0xFF.
    int ch;
    bool any = false;
    while ((ch = std::cin.get()) != EOF && ch != '\n') {
      any = true;
      // Keeps at most one byte over the bound: with a bound of N, N+1 stored bytes mark the line
      // as too long, and the rest is read but dropped.
      if (out->size() <= kMaxPasswordBytes) out->push_back(char(ch));
    }
    // An empty line still counts as a line; only end of input with nothing read returns false.
    if (!any && ch == EOF) return false;
    if (!out->empty() && out->back() == '\r' && out->size() <= kMaxPasswordBytes) out->pop_back();
    *tooLong = out->size() > kMaxPasswordBytes;
    return true;
  }
  // Opens the controlling terminal directly, so the prompt works even when standard input is
  // redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  const bool isTerminal = tcgetattr(fd, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards anything typed before the prompt.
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
    if (out->size() <= kMaxPasswordBytes) out->push_back(c);
  }
  *tooLong = out->size() > kMaxPasswordBytes;
  if (isTerminal) tcsetattr(fd, TCSAFLUSH, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  // False when input ended before Enter, so a partial line is not accepted here, unlike on
  // standard input.
  return ok;
}

Result<std::string> NewPasswordHash(bool fromStdin) {
  std::string first, second;
  bool tooLong = false;
  if (!ReadPassword(fromStdin, "Password: ", &first, &tooLong)) return HostError{"no password was given"};
  if (tooLong) {
    sodium_memzero(first.data(), first.size());
    return HostError{"the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes"};
  }
  if (!fromStdin) {
    // An overlong second entry needs no check of its own: it holds more bytes than the bound, and
    // `first` does not, so they differ.
    if (!ReadPassword(false, "Password again: ", &second, &tooLong) || first != second) {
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

int ListUsers(const UserOptions& o) {
  Result<UsersFile> file = LoadUsers(o.users);
  if (!file.ok()) return Fail(file.error().Describe());
  // Names, levels and areas; the hashes stay in the file.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WebUser& u : file->users) {
    // JSON entries are collected and printed as one array, [] for no users; text lines are printed
    // at once.
    if (o.format == "json") {
      list.push_back({{"name", u.name}, {"level", u.level}, {"areas", u.areas}});
      continue;
    }
    std::string areas;
    for (const std::string& a : u.areas) areas += (areas.empty() ? "" : ",") + a;
    std::cout << u.name << "\tlevel " << u.level << "\tareas " << (areas.empty() ? "-" : areas) << "\n";
  }
  if (o.format == "json") std::cout << list.dump(2) << "\n";
  return 0;
}

}  // namespace

int RunUserCommand(const UserOptions& o) {
  if (o.action == "list") {
    if (!o.name.empty()) return Fail("user list takes no NAME");
    return ListUsers(o);
  }
  if (o.name.empty()) return Fail("user " + o.action + " needs the NAME of the user");
  if (!ValidUserName(o.name)) return Fail("the user name must be 1..64 bytes of UTF-8 without control characters");
  // Removal skips this check, so an entry that already has such a name can still be deleted.
  if (o.action != "remove")
    if (const std::string why = RefusedNameReason(o.name); !why.empty())
      return Fail("the user name " + why);
  std::vector<std::string> areas;
  if (o.areas) {
    areas = SplitList(*o.areas);
    for (const std::string& a : areas)
      if (const std::string why = RefusedNameReason(a, true); !why.empty()) return Fail("the safety area " + why);
  }
  // Asked before the password, so a typo costs no typing; asked again under the lock.
  {
    std::error_code ec;
    if (std::filesystem::exists(o.users, ec)) {
      Result<UsersFile> now = LoadUsers(o.users);
      if (!now.ok()) return Fail(now.error().Describe());
      const bool there = now->Find(o.name) != nullptr;
      if (o.action == "add" && there) return Fail("the user '" + o.name + "' is already there (use set)");
      if (o.action != "add" && !there) return Fail("there is no user '" + o.name + "'");
    } else if (o.action != "add") {
      return Fail("there is no users file " + o.users);
    }
  }
  // Stays empty when `set` asks for no new password, and the stored hash is then kept.
  std::optional<std::string> hash;
  if (o.action == "add" || (o.action == "set" && (o.passwordStdin || o.newPassword))) {
    Result<std::string> made = NewPasswordHash(o.passwordStdin);
    if (!made.ok()) return Fail(made.error().Describe());
    hash = made.value();
  }
  int level = 0;
  bool engineer = false;
  Status saved = UpdateUsers(o.users, o.action == "add", [&](UsersFile& file) -> Status {
    WebUser* user = file.Find(o.name);
    if (o.action == "add" && user) return HostError{"the user '" + o.name + "' is already there (use set)"};
    if (o.action != "add" && !user) return HostError{"there is no user '" + o.name + "'"};
    if (o.action == "remove") {
      // Find() points into the vector, so the subtraction gives the index: 2 for the third user.
      file.users.erase(file.users.begin() + (user - file.users.data()));
      return Status::Ok();
    }
    if (o.action == "add") {
      file.users.push_back(WebUser{o.name});
      // Taken after push_back, which may move the elements.
      user = &file.users.back();
    }
    // Options that were not given leave their fields alone; a new user keeps the defaults of
    // WebUser.
    if (o.level) user->level = *o.level;
    if (o.areas) user->areas = areas;
    if (o.engineer) user->engineer = *o.engineer == "yes";
    if (hash) user->hash = *hash;
    level = user->level;
    engineer = user->engineer;
    return Status::Ok();
  });
  if (!saved) return Fail(saved.error().Describe());
  std::cout << (o.action == "add" ? "added" : o.action == "set" ? "changed" : "removed") << " user '" << o.name << "'";
  if (o.action != "remove") std::cout << " (level " << level << (engineer ? ", engineer" : "") << ")";
  std::cout << " in " << o.users << "\n";
  return 0;
}

}  // namespace orv
