// The users file of the web server (JSON): per user a name, a rights level, safety areas and an
// argon2id password hash. Passwords never leave this file's functions except as hashes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/app/HostError.h"

namespace orv {

struct WebUser {
  std::string name;                // UTF-8
  int level = 1;
  std::vector<std::string> areas;  // UTF-8; "*" permits every area
  std::string hash;                // crypto_pwhash_str text
  // The right to change displays (design mode); given only here, never implied by a level.
  bool engineer = false;
};

struct UsersFile {
  std::vector<WebUser> users;
  WebUser* Find(const std::string& name);
  const WebUser* Find(const std::string& name) const;
};

// The longest password a user may set and log in with, in bytes.
inline constexpr size_t kMaxPasswordBytes = 1024;

Result<UsersFile> ParseUsers(const std::string& jsonText);
Result<UsersFile> LoadUsers(const std::string& path);
std::string EncodeUsers(const UsersFile& file);
// Writes a temporary file of mode 0600 beside the target, syncs it and renames it over the target.
// A symbolic link is followed (the link stays, its target is replaced); the owner and group of a
// file that is there are kept, and a new file run as root gets those of its folder.
Status SaveUsers(const std::string& path, const UsersFile& file);

// Changes the users file under an exclusive lock of its folder, so two writers at once cannot
// lose each other's change: reads the file as it is now (none there: an empty list when
// `create`, else an error), lets `change` edit it and saves it. Readers need no lock.
Status UpdateUsers(const std::string& path, bool create, const std::function<Status(UsersFile&)>& change);

// The users file's permissions as the web server takes them: an error when others may write it;
// a warning text (else empty) when others may read it.
Result<std::string> CheckUsersFileMode(const std::string& path);

// argon2id through libsodium; an error when libsodium cannot start or memory runs out.
Result<std::string> HashPassword(const std::string& password);
// True when the password matches the hash (a malformed hash never matches).
bool VerifyPassword(const std::string& hash, const std::string& password);

// A user name is 1..64 bytes of valid UTF-8 without control characters.
bool ValidUserName(const std::string& name);
// What a new user name must also be: no path separators and no characters that change the
// direction of text (a name that shows as another); a safety area may hold separators. The
// reason it is refused, or empty when it is fine.
std::string RefusedNameReason(const std::string& name, bool separatorsAllowed = false);
// Valid UTF-8 without control characters.
bool ValidUtf8Text(const std::string& text);

}  // namespace orv
