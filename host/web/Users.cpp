/*
 * Reads, checks, changes and writes the users file, and hashes and checks the passwords it holds.
 * ParseUsers turns the JSON text into a UsersFile or stops at the first bad entry; EncodeUsers is
 * its way back. UpdateUsers ties them together for a change: it locks the folder, loads the list
 * as it is now, lets the caller edit it and hands it to SaveUsers, which replaces the file by a
 * rename, so a reader sees either the old list or the new one. SaveUsers takes no lock itself.
 * Hashing and verifying share one process-wide mutex.
 */
#include "host/web/Users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/app/JsonRead.h"

namespace orv {

namespace {

bool SodiumReady() {
  // sodium_init gives 0 the first time, 1 when it was done before and -1 on failure, so both good
  // answers count. The result is kept for the life of the process, a failure too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Only a few hashes at once: each takes the interactive memory limit (64 MiB).
std::mutex& HashGate() {
  // HashPassword and VerifyPassword both hold this mutex, so one hash runs at a time and the other
  // callers wait their turn.
  static std::mutex gate;
  return gate;
}

}  // namespace

// The pointer leads into the `users` vector: adding or removing a user may leave it dangling.
WebUser* UsersFile::Find(const std::string& name) {
  for (WebUser& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

const WebUser* UsersFile::Find(const std::string& name) const {
  return const_cast<UsersFile*>(this)->Find(name);
}

namespace {

// The code points of `text`, or false when it is not valid UTF-8 (overlong forms, surrogates
// and values past U+10FFFF are not).
bool DecodeUtf8(const std::string& text, std::vector<char32_t>* out) {
  // Each turn reads one code point. Example: E2 82 AC has length 3 and starts with cp = 0x2; the
  // next bytes make it 0x82 and then 0x20AC, the euro sign.
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t cp = 0;
    // A lead byte of 0x80..0xBF is a continuation byte out of place. C0 and C1 could only start
    // overlong two-byte forms, so the two-byte range begins at C2 and needs no check further down.
    if (lead < 0x80) length = 1, cp = lead;
    else if (lead >= 0xC2 && lead < 0xE0) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead < 0xF0) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead < 0xF5) length = 4, cp = lead & 0x07;
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, which belongs in one
    // byte, and F4 90 80 80 to 0x110000, past the last code point.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (out) out->push_back(cp);
    i += length;
  }
  return true;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Marks, embeddings, overrides and isolates: they make a text show in another order.
bool IsBidiControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

bool ValidUtf8Text(const std::string& text) {
  std::vector<char32_t> cps;
  if (!DecodeUtf8(text, &cps)) return false;
  for (char32_t cp : cps)
    if (IsControl(cp)) return false;
  return true;
}

bool ValidUserName(const std::string& name) {
  // The limit counts bytes, not letters: 64 bytes hold 32 letters of two bytes each.
  return !name.empty() && name.size() <= 64 && ValidUtf8Text(name);
}

std::string RefusedNameReason(const std::string& name, bool separatorsAllowed) {
  std::vector<char32_t> cps;
  if (!DecodeUtf8(name, &cps)) return "is not valid UTF-8";
  for (char32_t cp : cps) {
    if (IsControl(cp)) return "holds a control character";
    if (!separatorsAllowed && (cp == '/' || cp == '\\')) return "holds a path separator";
    if (IsBidiControl(cp)) return "holds a character that changes the direction of text";
  }
  // Checked on the whole name, since a dot inside a longer name is fine.
  if (!separatorsAllowed && (name == "." || name == "..")) return "is a folder name";
  return "";
}

Result<UsersFile> ParseUsers(const std::string& jsonText) {
  Result<Json> parsed = ParseJsonText(jsonText, "users file is not valid JSON");
  if (!parsed.ok()) return parsed.error();
  const Json& root = parsed.value();
  // The order matters: operator[] on a const JSON object must not be asked for a key that is not
  // there, so contains comes first, here and for the fields below.
  if (!root.is_object() || !root.contains("users") || !root["users"].is_array())
    return HostError{"users file must be an object with a \"users\" list"};
  UsersFile file;
  const Json& list = root["users"];
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& u = list[i];
    const std::string where = "users[" + std::to_string(i) + "]";
    if (!u.is_object()) return HostError{where + " must be an object"};
    WebUser user;
    // Only the basic name rule applies here. A name that RefusedNameReason would turn down, such
    // as one with a slash, still loads.
    if (!u.contains("name") || !u["name"].is_string() || !ValidUserName(u["name"].get<std::string>()))
      return HostError{where + ".name must be a text of 1..64 printable bytes"};
    user.name = u["name"].get<std::string>();
    // Level, areas and engineer may be left out and then keep the defaults of WebUser: level 1, no
    // areas, no engineer right. A field of the wrong type is an error, not a default.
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
    // Looked up before the user is added, so it is the second entry of a name that is reported.
    // Names are compared byte by byte.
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

namespace {

// The file a write of `path` replaces: the target of a symbolic link (of a chain of them), else
// `path` itself.
Result<std::string> WriteTarget(const std::string& path) {
  std::error_code ec;
  // A rename onto a link would replace the link itself and leave its target as it was, so the
  // target is resolved first. A file that does not exist yet is no link, and its path comes back
  // unchanged.
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) return HostError{"the users file " + path + " is a link to nothing: " + ec.message()};
  return target.string();
}

std::string FolderOf(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  // A bare file name has an empty parent, which open and stat would not take as the current
  // folder; "users.json" gives "." and "conf/users.json" gives "conf".
  return parent.empty() ? "." : parent.string();
}

}  // namespace

Status SaveUsers(const std::string& givenPath, const UsersFile& file) {
  Result<std::string> target = WriteTarget(givenPath);
  if (!target.ok()) return target.error();
  const std::string& path = target.value();
  const std::string text = EncodeUsers(file);
  // Who owns it now keeps it; as root, a new file goes to whoever owns its folder (the service).
  struct stat owner {};
  const bool had = ::stat(path.c_str(), &owner) == 0;
  if (!had && ::stat(FolderOf(path).c_str(), &owner) != 0) owner = {};
  // The temporary file lies in the target's own folder because rename works only within one file
  // system. The process id keeps two processes from using the same name.
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  // O_EXCL makes the open fail when the name is taken, so nothing that is already there gets
  // written to.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return HostError{"cannot write " + temp + ": " + strerror(errno)};
  bool ok = ::fchmod(fd, 0600) == 0;  // whatever the umask
  // The owner is changed only when it differs from the process's own. EPERM is let through: a
  // process that may not give files away still saves, and the file is then its own.
  if (ok && (had || ::geteuid() == 0) && (owner.st_uid != ::geteuid() || owner.st_gid != ::getegid()) &&
      ::fchown(fd, owner.st_uid, owner.st_gid) != 0 && errno != EPERM)
    ok = false;
  // write may take part of the text or be interrupted by a signal, so the loop goes on from `done`
  // until all of it is written.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // The data is synced before the rename, so that the name does not come to point at contents that
  // a crash could still lose.
  ok = ok && ::fsync(fd) == 0;
  // Kept here because close may overwrite errno before the message is built.
  const int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = strerror(ok ? errno : saved);
    ::unlink(temp.c_str());
    return HostError{"cannot write the users file " + path + ": " + why};
  }
  return Status::Ok();
}

Status UpdateUsers(const std::string& path, bool create, const std::function<Status(UsersFile&)>& change) {
  Result<std::string> target = WriteTarget(path);
  if (!target.ok()) return target.error();
  // The folder is locked, not the file: the file is replaced by a rename, the folder stays.
  const std::string folder = FolderOf(target.value());
  const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return HostError{"cannot open the folder " + folder + " of the users file: " + strerror(errno)};
  // Waits for as long as another writer holds the lock; a signal only restarts the wait.
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const std::string why = strerror(errno);
    ::close(lock);
    return HostError{"cannot lock the folder " + folder + " of the users file: " + why};
  }
  // A lambda, so that each early return still passes the close that gives up the lock. The load
  // lies inside the lock too, else `change` could edit a list that another writer is just
  // replacing.
  Status result = [&]() -> Status {
    UsersFile file;
    struct stat st {};
    // Only a file that is truly absent may start as an empty list. Any other stat error ends here,
    // so an unreadable file is not taken for an empty one and overwritten.
    if (::stat(target->c_str(), &st) == 0) {
      Result<UsersFile> loaded = LoadUsers(target.value());
      if (!loaded.ok()) return loaded.error();
      file = std::move(loaded.value());
    } else if (errno != ENOENT || !create) {
      return HostError{"there is no users file " + path};
    }
    if (Status s = change(file); !s) return s;
    return SaveUsers(target.value(), file);
  }();
  ::close(lock);  // and with it the lock
  return result;
}

Result<std::string> CheckUsersFileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return HostError{"cannot read the users file " + path + ": " + strerror(errno)};
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  // Tested before the read bit because it is the graver one: 0666 gives the error, 0644 the
  // warning and 0640 the empty text.
  if (st.st_mode & S_IWOTH)
    return HostError{"the users file " + path + " may be written by anyone (mode " + mode +
                     "): anyone could add a user; chmod 600 it"};
  if (st.st_mode & S_IROTH)
    return "the users file " + path + " may be read by anyone (mode " + mode +
           "): its password hashes can be attacked offline; chmod 600 it";
  return std::string();
}

Result<std::string> HashPassword(const std::string& password) {
  if (!SodiumReady()) return HostError{"libsodium could not be initialised"};
  if (password.size() > kMaxPasswordBytes)
    return HostError{"the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes"};
  char out[crypto_pwhash_STRBYTES];
  std::lock_guard<std::mutex> lock(HashGate());
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return HostError{"out of memory while hashing the password"};
  // The text carries the salt and the cost settings with the hash, so VerifyPassword needs nothing
  // else to check it.
  return std::string(out);
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  // A hash must leave room for its closing zero within crypto_pwhash_STRBYTES. These cheap
  // refusals come before the mutex, so they do not wait for a running hash.
  if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || password.size() > kMaxPasswordBytes)
    return false;
  std::lock_guard<std::mutex> lock(HashGate());
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace orv
