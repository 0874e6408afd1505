// The users file of the web server (JSON): per user a name, a rights level, safety areas and an
// argon2id password hash. Passwords never leave this file's functions except as hashes.
#pragma once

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

Result<UsersFile> ParseUsers(const std::string& jsonText);
Result<UsersFile> LoadUsers(const std::string& path);
std::string EncodeUsers(const UsersFile& file);
// Writes a temporary file of mode 0600 beside the target, syncs it and renames it over the target.
Status SaveUsers(const std::string& path, const UsersFile& file);

// argon2id through libsodium; an error when libsodium cannot start or memory runs out.
Result<std::string> HashPassword(const std::string& password);
// True when the password matches the hash (a malformed hash never matches).
bool VerifyPassword(const std::string& hash, const std::string& password);

// A user name is 1..64 bytes of printable UTF-8 without control characters.
bool ValidUserName(const std::string& name);

}  // namespace orv
