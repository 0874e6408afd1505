// The live runtime of the web server. One thread owns the module, the shared tag store and
// every client's runtime session: it ticks the simulation in real time, performs the clients'
// inputs, delivers notifications and repaints. Other threads only post work and wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/app/HostApp.h"

namespace orv {

struct LiveConfig {
  std::string displayPath;
  std::string modulePath;
  std::string profilePath;
  std::string palettePath;
  std::string recordDir;  // empty: nothing recorded
  std::string storePath;  // history store; empty: beside the display, DISPLAY.history.sqlite
};

// The server-sent events waiting for one client; the runtime thread fills it, the client's
// event stream empties it.
class Outbox {
 public:
  // False when the queue was full and has been emptied: the next frame must be a full one.
  bool Push(std::string message);
  // Waits up to `wait` for messages; false once closed.
  bool Take(std::deque<std::string>* out, std::chrono::milliseconds wait);
  void Close();
  bool Closed();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

struct ClientStart {
  int id = 0;
  int width = 0, height = 0;
};

class LiveRuntime {
 public:
  explicit LiveRuntime(LiveConfig config);
  ~LiveRuntime();
  LiveRuntime(const LiveRuntime&) = delete;
  LiveRuntime& operator=(const LiveRuntime&) = delete;

  // Starts the thread, loads module, profile and palette and the display once to check them.
  // The simulation then advances one profile "tick" per tick length of real time.
  Status Start();
  // Closes every session, flushes the recordings, ends the thread.
  void Stop();

  // The profile's user (the local user when the server runs without a users file).
  UserSession ProfileUser();
  Result<ClientStart> AddClient(const UserSession& user, std::shared_ptr<Outbox> outbox);
  void RemoveClient(int id);
  // Sends the whole picture next (a new event stream).
  void Resync(int id);
  // One input already checked for shape: press {x,y}, type {text}, key {key}.
  // Refused while a message box of the session waits for its answer.
  Status Input(int id, const Json& action);
  // The page's answer to message box `box` (the oldest one waiting), with one of its buttons.
  Status Answer(int id, int box, const std::string& button);
  // For tests and the benchmark: writes a tag as the process would.
  void WriteTag(const std::string& nameUtf8, double value);
  void WriteTags(const std::vector<std::pair<std::string, double>>& values);  // one batch
  size_t ClientCount();

  // --- the history store, for the page of one client (as that client's user) ---
  // PNG of object `object`'s trend view now.
  Result<std::string> TrendPng(int id, int object);
  // {"active": [...], "history": [...], "ack": bool, "shelve": bool (the user may)}.
  Result<Json> Alarms(int id);
  // {"do": "ack", "point", "kind"?} or {"do": "shelve", "point", "kind", "minutes", "reason"}.
  Status AlarmAction(int id, const Json& action);
  // The alarm performance figures of the user's points since `since` (a duration or a time;
  // empty: 24 h), as JSON.
  Result<Json> AlarmReport(int id, const std::string& since);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
