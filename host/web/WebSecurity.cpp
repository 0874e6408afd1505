/*
 * Makes random tokens, compares secrets, reads cookies, and decides whether a request's origin or
 * a login attempt is acceptable. LoginLimiter keeps one entry per address behind a mutex: Begin
 * counts an attempt as failed in advance and End settles it, so each Go from Begin needs exactly
 * one End.
 */
#include "host/web/WebSecurity.h"

#include <sodium.h>

namespace orv {

std::string RandomToken() {
  if (sodium_init() < 0) abort();  // no randomness: nothing may be served
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte and the closing zero: 32 bytes need 65 characters.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Two empty texts do not match, so a missing header, read as "", cannot pass for a token.
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';')) ++pos;
    const size_t end = header.find(';', pos);
    // Example: "a=1; orv_session=ff" gives the parts "a=1" and "orv_session=ff". The name must
    // match in full up to the first '=', and the first match wins.
    const std::string part = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const size_t eq = part.find('=');
    if (eq != std::string::npos && part.compare(0, eq, name) == 0 && eq == name.size()) return part.substr(eq + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

bool OriginRule::Allows(const std::string& origin, const std::string& host) const {
  // Origin and Host agreeing is not enough: a page under another host name that resolves to this
  // machine has both alike. The checks below therefore compare Host with the listening address.
  if (origin.empty() || host.empty() || origin != "http://" + host) return false;
  if (listenHost == "0.0.0.0" || listenHost == "::") return true;
  const std::string suffix = ":" + std::to_string(port);
  // A Host header writes an IPv6 address in brackets.
  const bool v6 = listenHost.find(':') != std::string::npos;
  if (host == (v6 ? "[" + listenHost + "]" : listenHost) + suffix) return true;
  const bool loopback = listenHost == "127.0.0.1" || listenHost == "localhost" || listenHost == "::1";
  return loopback && (host == "localhost" + suffix || host == "127.0.0.1" + suffix);
}

bool LoginLimiter::Blocked(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return false;
  if (Clock::now() - it->second.first > window_) {
    // An entry with an attempt still in flight stays, as End must find it to count it down.
    if (it->second.inFlight == 0) entries_.erase(it);
    return false;
  }
  return it->second.failures >= limit_;
}

void LoginLimiter::Failed(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forget old entries so that the table cannot grow without bound.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.inFlight == 0 && Clock::now() - it->second.first > window_ ? entries_.erase(it) : std::next(it);
  Entry& e = entries_[address];
  if (e.failures == 0) e.first = Clock::now();
  ++e.failures;
}

LoginLimiter::Attempt LoginLimiter::Begin(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = Clock::now();
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.inFlight == 0 && now - it->second.first > window_ ? entries_.erase(it) : std::next(it);
  Entry& e = entries_[address];
  // The sweep above has removed the expired entries that had nothing in flight, so this resets one
  // that outlived its window during a check.
  if (e.failures > 0 && now - e.first > window_) e.failures = 0;
  if (e.failures >= limit_) return Attempt::Blocked;
  if (e.inFlight >= maxInFlight_) return Attempt::Busy;
  if (e.failures == 0) e.first = now;
  // With a limit of 5 the fifth attempt still gets Go and the sixth is blocked, until the window
  // counted from the first one has passed or a success clears the count.
  ++e.failures;
  ++e.inFlight;
  return Attempt::Go;
}

void LoginLimiter::End(const std::string& address, bool succeeded) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return;
  // A failed attempt needs no more than this, since Begin has already counted it.
  --it->second.inFlight;
  if (succeeded) it->second.failures = 0;
  if (it->second.inFlight == 0 && it->second.failures == 0) entries_.erase(it);
}

void LoginLimiter::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return;
  it->second.failures = 0;
  if (it->second.inFlight == 0) entries_.erase(it);
}

}  // namespace orv
