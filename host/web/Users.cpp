#include "host/web/Users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/app/JsonRead.h"

namespace orv {

namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Only a few hashes at once: each takes the interactive memory limit (64 MiB).
std::mutex& HashGate() {
  static std::mutex gate;
  return gate;
}

}  // namespace

WebUser* UsersFile::Find(const std::string& name) {
  for (WebUser& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

const WebUser* UsersFile::Find(const std::string& name) const {
  return const_cast<UsersFile*>(this)->Find(name);
}

bool ValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

Result<UsersFile> ParseUsers(const std::string& jsonText) {
  Result<Json> parsed = ParseJsonText(jsonText, "users file is not valid JSON");
  if (!parsed.ok()) return parsed.error();
  const Json& root = parsed.value();
  if (!root.is_object() || !root.contains("users") || !root["users"].is_array())
    return HostError{"users file must be an object with a \"users\" list"};
  UsersFile file;
  const Json& list = root["users"];
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& u = list[i];
    const std::string where = "users[" + std::to_string(i) + "]";
    if (!u.is_object()) return HostError{where + " must be an object"};
    WebUser user;
    if (!u.contains("name") || !u["name"].is_string() || !ValidUserName(u["name"].get<std::string>()))
      return HostError{where + ".name must be a text of 1..64 printable bytes"};
    user.name = u["name"].get<std::string>();
    if (u.contains("level")) {
      if (!u["level"].is_number_integer()) return HostError{where + ".level must be a whole number"};
      const int64_t level = u["level"].get<int64_t>();
      if (level < 0 || level > 1000000) return HostError{where + ".level must be 0..1000000"};
      user.level = int(level);
    }
    if (u.contains("areas")) {
      if (!u["areas"].is_array()) return HostError{where + ".areas must be a list of texts"};
      for (const auto& a : u["areas"]) {
        if (!a.is_string()) return HostError{where + ".areas must be a list of texts"};
        user.areas.push_back(a.get<std::string>());
      }
    }
    if (u.contains("engineer")) {
      if (!u["engineer"].is_boolean()) return HostError{where + ".engineer must be true or false"};
      user.engineer = u["engineer"].get<bool>();
    }
    if (!u.contains("hash") || !u["hash"].is_string()) return HostError{where + ".hash must be a text"};
    user.hash = u["hash"].get<std::string>();
    if (file.Find(user.name)) return HostError{where + ": the name '" + user.name + "' is given twice"};
    file.users.push_back(std::move(user));
  }
  return file;
}

Result<UsersFile> LoadUsers(const std::string& path) { return LoadTextFile(path, "users file", ParseUsers); }

std::string EncodeUsers(const UsersFile& file) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const WebUser& u : file.users) {
    nlohmann::ordered_json entry{{"name", u.name}, {"level", u.level}, {"areas", u.areas}};
    if (u.engineer) entry["engineer"] = true;  // files of users without the right stay as they were
    entry["hash"] = u.hash;
    list.push_back(std::move(entry));
  }
  return nlohmann::ordered_json{{"users", list}}.dump(2) + "\n";
}

Status SaveUsers(const std::string& path, const UsersFile& file) {
  const std::string text = EncodeUsers(file);
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return HostError{"cannot write " + temp + ": " + strerror(errno)};
  bool ok = ::fchmod(fd, 0600) == 0;  // whatever the umask
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = strerror(ok ? errno : saved);
    ::unlink(temp.c_str());
    return HostError{"cannot write the users file " + path + ": " + why};
  }
  return Status::Ok();
}

Result<std::string> HashPassword(const std::string& password) {
  if (!SodiumReady()) return HostError{"libsodium could not be initialised"};
  char out[crypto_pwhash_STRBYTES];
  std::lock_guard<std::mutex> lock(HashGate());
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return HostError{"out of memory while hashing the password"};
  return std::string(out);
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  std::lock_guard<std::mutex> lock(HashGate());
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace orv
