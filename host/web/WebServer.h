// The HTTP side of `orvantide serve`: login, sessions, the page and its assets, the event
// stream of frames and the input endpoint. Handlers never touch the module: they check the
// request, then hand it to the live runtime and wait for its answer.
#pragma once

#include <memory>
#include <string>

#include "host/app/HostError.h"
#include "host/app/ListenAddress.h"
#include "host/web/LiveRuntime.h"

namespace orv {

struct WebConfig {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;  // 0: any free port
  std::string usersPath;  // empty: one local user from the profile, loopback only
  int idleSeconds = 900;  // a session without any request for this long ends
  int goneSeconds = 15;   // a session whose page has had no event stream for this long ends
  size_t threads = 256;   // an event stream holds a thread: 50 clients need well over 50
  size_t maxBody = 16 * 1024;
};

bool IsLoopback(const std::string& host);

class WebServer {
 public:
  WebServer(LiveRuntime& runtime, WebConfig config);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Loads the users file, binds the socket; the bound port is Port() afterwards.
  Status Bind();
  int Port() const;
  // Serves until Stop() (blocks).
  void Run();
  // Ends every event stream and the listening; safe from any thread, more than once.
  void Stop();
  size_t SessionCount();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
