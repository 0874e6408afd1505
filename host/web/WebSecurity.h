// The checks every request of the web server goes through: random session ids and tokens,
// constant-time comparison, the Origin rule and the per-address limit on failed logins.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace orv {

// 256 random bits as 64 hex digits.
std::string RandomToken();
bool SameSecret(const std::string& a, const std::string& b);  // constant time for equal lengths

// The value of one cookie in a Cookie header, or "".
std::string CookieValue(const std::string& header, const std::string& name);

// A state-changing request must come from the page this server serves: its Origin is exactly
// "http://" + its Host, and (unless the server listens on every address) that Host names the
// server: the listening address or, on loopback, localhost, with the bound port.
struct OriginRule {
  std::string listenHost;  // as given to --listen; "0.0.0.0" or "::" accepts any Host
  int port = 0;
  bool Allows(const std::string& origin, const std::string& host) const;
};

// Failed logins per client address: after `limit` failures within `window`, every further
// attempt from that address is refused until the window has passed.
class LoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginLimiter(int limit = 5, std::chrono::seconds window = std::chrono::seconds(300), int inFlight = 2)
      : limit_(limit), window_(window), maxInFlight_(inFlight) {}
  bool Blocked(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);
  enum class Attempt { Go, Blocked, Busy };
  // Counts the attempt as failed before the slow check, so parallel attempts cannot all slip
  // under the limit; Busy when `inFlight` attempts of the address are being checked already.
  Attempt Begin(const std::string& address);
  // After Begin gave Go: a right password clears the address's failures.
  void End(const std::string& address, bool succeeded);

 private:
  struct Entry {
    int failures = 0;
    int inFlight = 0;
    Clock::time_point first;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  int limit_;
  std::chrono::seconds window_;
  int maxInFlight_;
};

}  // namespace orv
