/*
 * Serves the display page over HTTP and keeps one session per login, each tied to a client of the
 * LiveRuntime. Bind loads the users, registers the routes, opens the port and starts the reaper
 * thread; Run then handles requests until Stop. Login creates the session and its two secrets, a
 * cookie and a token. Later requests find the session by cookie, and those that change something
 * also need the token and a matching Origin before they reach the runtime. What the runtime puts
 * in the session's outbox goes to the page through the event stream, and the reaper ends sessions
 * whose page is idle or gone.
 */
#include "host/web/WebServer.h"

#include "host/session/StoreLink.h"

#include <httplib.h>
#include <sodium.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "host/app/JsonRead.h"
#include "host/display/Compositor.h"
#include "host/web/Assets.h"
#include "host/web/Users.h"
#include "host/web/WebSecurity.h"

namespace orv {

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

namespace {

constexpr const char* kCookie = "orv_session";
using Clock = std::chrono::steady_clock;

// One logged-in page. Its mutex guards lastSeen, streamGone and streams. The key, token, user,
// client id and size are set before the session enters the table and are read without the lock
// afterwards.
struct WebSession {
  std::string key;    // hash of the cookie: the table is looked up by it
  std::string token;  // sent by the page with every state-changing request
  UserSession user;
  int clientId = 0;
  int width = 0, height = 0;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::mutex mutex;
  Clock::time_point lastSeen = Clock::now();
  // Starts at the login, so a session whose page never opens a stream ends like one whose page
  // went away.
  Clock::time_point streamGone = Clock::now();
  // A count, not a flag: when a page reconnects, the old and the new stream overlap for a moment.
  int streams = 0;
  // Goes up with each new stream. A stream remembers its own number and stops when it is no longer
  // the latest.
  std::atomic<int> streamGeneration{0};
};

// The table is keyed by a hash of the cookie, so it never holds a value that could be sent back as
// a cookie, and the time of a lookup tells nothing useful about the cookie itself.
std::string KeyOf(const std::string& cookie) {
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(cookie.data()), cookie.size(), nullptr, 0);
  // 32 bytes as hex digits and the closing zero.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

void Reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(JsonLine(body), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& why) { Reply(res, status, Json{{"error", why}}); }

// An input of the page as a runtime action, or why it is refused. Only what an operator can do
// with pointer and keyboard gets through: never tags, ticks, users or snapshots.
Result<Json> CheckInput(const Json& body) {
  if (!body.is_object() || !body.contains("do") || !body["do"].is_string()) return HostError{"an input needs \"do\""};
  const std::string what = body["do"].get<std::string>();
  if (what == "press") {
    // The range is tested in 64 bits before the value is read as int, so a huge number cannot wrap
    // into a valid coordinate. The largest one allowed is kMaxCanvasSide - 1.
    for (const char* k : {"x", "y"})
      if (!body.contains(k) || !body[k].is_number_integer() || body[k].get<int64_t>() < 0 ||
          body[k].get<int64_t>() >= kMaxCanvasSide)
        return HostError{std::string("press needs \"") + k + "\" as a whole number 0.." + std::to_string(kMaxCanvasSide - 1)};
    // The action is built anew from the checked fields, here and below, so anything else in the
    // body is dropped before the runtime sees it.
    return Json{{"do", "press"}, {"x", body["x"].get<int>()}, {"y", body["y"].get<int>()}};
  }
  if (what == "type") {
    if (!body.contains("text") || !body["text"].is_string()) return HostError{"type needs \"text\""};
    const std::string text = body["text"].get<std::string>();
    if (text.empty() || text.size() > 256) return HostError{"type: the text must be 1..256 bytes"};
    // The loop variable is unsigned on purpose: as signed chars the bytes of a UTF-8 letter would
    // be negative and fail the < 0x20 test. A tab or a line break is refused here and has to come
    // as a key.
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7F) return HostError{"type: control characters go as keys"};
    return Json{{"do", "type"}, {"text", text}};
  }
  if (what == "key") {
    if (!body.contains("key") || !body["key"].is_string()) return HostError{"key needs \"key\""};
    const std::string key = body["key"].get<std::string>();
    if (key != "backspace" && key != "enter" && key != "tab" && key != "escape" && key != "select_all")
      return HostError{"key must be backspace, enter, tab, escape or select_all"};
    return Json{{"do", "key"}, {"key", key}};
  }
  return HostError{"\"" + what + "\" is not an input (press, type, key)"};
}

// The page's answer to a message box: {"box": N, "button": "ok"}.
Result<std::pair<int, std::string>> CheckAnswer(const Json& body) {
  // The upper bound makes the cast to int below exact: without it 4294967297 would turn into box
  // 1. Whether the box exists and has that button is for the runtime to say.
  if (!body.is_object() || !body.contains("box") || !body["box"].is_number_integer() ||
      body["box"].get<int64_t>() < 1 || body["box"].get<int64_t>() > INT32_MAX)
    return HostError{"an answer needs \"box\" as a whole number from 1"};
  if (!body.contains("button") || !body["button"].is_string() || body["button"].get<std::string>().size() > 16)
    return HostError{"an answer needs \"button\""};
  return std::make_pair(int(body["box"].get<int64_t>()), body["button"].get<std::string>());
}

// An alarm action from the page, in its shape (the one rule of the runtime's actions); the
// level comes from the session, not from here.
Result<Json> CheckAlarmAction(const Json& body) {
  Result<AlarmAction> action = ParseAlarmAction(body);
  if (!action.ok()) return action.error();
  // The body goes on as it came, unlike in CheckInput; the parsed action serves only as the check.
  return body;
}

}  // namespace

// The server's whole state. `mutex` guards the session table and nothing else. The config, users,
// local, origin and port are settled in Bind before requests are handled, and handlers read them
// without a lock. Where the table's and a session's mutex are held together, the table's is taken
// first; keep that order, or two threads can block each other.
struct WebServer::Impl {
  LiveRuntime& runtime;
  WebConfig config;
  httplib::Server server;
  UsersFile users;
  bool local = false;
  OriginRule origin;
  LoginLimiter limiter;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WebSession>> sessions;
  std::atomic<bool> stopping{false};
  std::thread reaper;
  std::mutex reaperMutex;
  // Lets Stop cut the reaper's pause short.
  std::condition_variable reaperWake;
  int port = 0;

  Impl(LiveRuntime& r, WebConfig c) : runtime(r), config(std::move(c)) {}

  std::shared_ptr<WebSession> Find(const httplib::Request& req) {
    const std::string cookie = CookieValue(req.get_header_value("Cookie"), kCookie);
    // RandomToken makes 64 digits, so a missing cookie or one of another length is dropped before
    // any hashing.
    if (cookie.size() != 64) return nullptr;
    const std::string key = KeyOf(cookie);
    std::shared_ptr<WebSession> s;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = sessions.find(key);
      if (it == sessions.end()) return nullptr;
      // The shared pointer keeps the session alive for this request even if it is ended meanwhile.
      // The table lock is released before the session's own is taken.
      s = it->second;
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    // An expired session is refused at once but not removed here; the reaper does that within its
    // next rounds.
    if (Clock::now() - s->lastSeen > std::chrono::seconds(config.idleSeconds)) return nullptr;
    // Each request that finds its session puts off the idle end.
    s->lastSeen = Clock::now();
    return s;
  }

  bool OriginOk(const httplib::Request& req) {
    return origin.Allows(req.get_header_value("Origin"), req.get_header_value("Host"));
  }

  // Session, Origin and token: what every state-changing request must bring. A read of the
  // session's data (originRequired false): browsers send no Origin with a same-origin GET, so an
  // Origin is checked when there is one; the token is always needed (another site cannot know it).
  std::shared_ptr<WebSession> Authorize(const httplib::Request& req, httplib::Response& res, bool originRequired = true) {
    // The three checks answer differently: a wrong origin or token gives 403, a missing or expired
    // session 401.
    if ((originRequired || req.has_header("Origin")) && !OriginOk(req)) {
      Refuse(res, 403, "the request does not come from this server's page");
      return nullptr;
    }
    std::shared_ptr<WebSession> s = Find(req);
    if (!s) {
      Refuse(res, 401, "not logged in");
      return nullptr;
    }
    if (!SameSecret(req.get_header_value("X-Orv-Token"), s->token)) {
      Refuse(res, 403, "the request token is missing or wrong");
      return nullptr;
    }
    return s;
  }

  void End(const std::shared_ptr<WebSession>& s, const char* why) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A logout and the reaper may both want to end the same session. The one whose erase removes
      // the entry goes on, so the client is removed from the runtime just once.
      if (sessions.erase(s->key) == 0) return;
    }
    // Closing the outbox makes the open stream finish.
    s->outbox->Close();
    runtime.RemoveClient(s->clientId);
    fprintf(stderr, "orvantide: session of '%s' ended (%s)\n", s->user.name.c_str(), why);
  }

  void Reap() {
    while (!stopping) {
      {
        std::unique_lock<std::mutex> lock(reaperMutex);
        // Wakes four times a second, or at once when Stop notifies. A notice that falls just
        // before the wait costs 250 ms at most.
        reaperWake.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping.load(); });
      }
      // The sessions are collected first and ended after the lock is gone, because End locks the
      // same mutex, which is not recursive.
      std::vector<std::pair<std::shared_ptr<WebSession>, const char*>> ended;
      {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = Clock::now();
        for (auto& [key, s] : sessions) {
          std::lock_guard<std::mutex> slock(s->mutex);
          // Idle is tested first and applies with or without a stream. The second rule gives a
          // page time to come back: with goneSeconds at 15, a reload that reopens its stream after
          // 3 seconds keeps the session.
          if (now - s->lastSeen > std::chrono::seconds(config.idleSeconds)) ended.emplace_back(s, "idle");
          else if (s->streams == 0 && now - s->streamGone > std::chrono::seconds(config.goneSeconds))
            ended.emplace_back(s, "the page went away");
        }
      }
      for (auto& [s, why] : ended) End(s, why);
    }
  }

  void Login(const httplib::Request& req, httplib::Response& res) {
    if (!OriginOk(req)) return Refuse(res, 403, "the request does not come from this server's page");
    Result<Json> parsed = ParseJsonText(req.body, "the body is not valid JSON");
    if (!parsed.ok()) return Refuse(res, 400, parsed.error().message);
    const Json& body = parsed.value();
    if (!body.is_object()) return Refuse(res, 400, "the body must be a JSON object");
    UserSession user;
    // Without a users file there is no password to check, and the login takes the runtime's
    // profile user. Bind allows this on loopback addresses only.
    if (local) {
      user = runtime.ProfileUser();
    } else {
      if (!body.contains("name") || !body["name"].is_string() || !body.contains("password") ||
          !body["password"].is_string())
        return Refuse(res, 400, "name and password are needed");
      const std::string name = body["name"].get<std::string>();
      const std::string password = body["password"].get<std::string>();
      // Refused before the limiter is asked, so an oversized request does not use up one of the
      // address's attempts.
      if (name.size() > 64 || password.size() > kMaxPasswordBytes) return Refuse(res, 400, "name or password too long");
      // From Go onwards each path must call limiter.End once, or the address keeps a slot in
      // flight and ends up answered with Busy.
      switch (limiter.Begin(req.remote_addr)) {
        case LoginLimiter::Attempt::Blocked: return Refuse(res, 429, "too many failed logins; try again later");
        case LoginLimiter::Attempt::Busy: return Refuse(res, 429, "another login from this address is being checked");
        case LoginLimiter::Attempt::Go: break;
      }
      // The pointer stays valid because the list is not changed after Bind.
      const WebUser* found = users.Find(name);
      // An unknown name costs as much as a wrong password.
      static const std::string dummy = [] {
        // A hash of a random password that nobody is told. It is made once, at the first login
        // that gets this far, and static initialisation makes parallel logins wait for it.
        Result<std::string> h = HashPassword(RandomToken());
        return h.ok() ? h.value() : std::string();
      }();
      // VerifyPassword stands first so that it runs for unknown names too; `&& found` then refuses
      // them whatever it returned.
      const bool ok = VerifyPassword(found ? found->hash : dummy, password) && found;
      if (!ok) {
        fprintf(stderr, "orvantide: failed login from %s\n", req.remote_addr.c_str());
        // Holds this worker thread and the address's slot for a second, which slows down guessing.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        limiter.End(req.remote_addr, false);  // the pause counts as in flight
        return Refuse(res, 401, "wrong name or password");
      }
      limiter.End(req.remote_addr, true);
      user.name = found->name;
      user.level = found->level;
      user.engineer = found->engineer;
      user.SetAreasUtf8(found->areas);
    }
    auto s = std::make_shared<WebSession>();
    // The cookie's value goes to the browser and is not stored; the session keeps its hash. The
    // token is a second, independent secret.
    const std::string cookie = RandomToken();
    s->key = KeyOf(cookie);
    s->token = RandomToken();
    s->user = user;
    // The session enters the table only after the runtime has accepted the client, so a failure
    // here leaves nothing to undo and no request can find a session without its client id.
    Result<ClientStart> started = runtime.AddClient(user, s->outbox);
    if (!started.ok()) return Refuse(res, 503, "the display cannot be run: " + started.error().Describe());
    s->clientId = started->id;
    s->width = started->width;
    s->height = started->height;
    {
      std::lock_guard<std::mutex> lock(mutex);
      sessions[s->key] = s;
    }
    fprintf(stderr, "orvantide: '%s' logged in from %s\n", user.name.c_str(), req.remote_addr.c_str());
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps the browser from sending
    // it with requests that other sites start. The page's script therefore proves itself with the
    // token from the reply.
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + cookie + "; HttpOnly; SameSite=Strict; Path=/");
    Reply(res, 200, Me(*s));
  }

  // The answer to both a login and /api/me. It carries the token, so a reloaded page, which still
  // has its cookie but has lost its variables, can go on without a new login.
  Json Me(const WebSession& s) {
    Json areas = Json::array();
    for (const std::string& a : s.user.areas) areas.push_back(Utf8(a));
    return Json{{"user", s.user.name},  {"level", s.user.level},   {"engineer", s.user.engineer},
                {"token", s.token},     {"width", s.width},        {"height", s.height},
                {"local", local},       {"areas", areas},          {"time_zone", runtime.TimeZone()},
                {"displays", runtime.Displays()}, {"idle_seconds", config.idleSeconds}};
  }

  void Events(const httplib::Request& req, httplib::Response& res) {
    // Find rather than Authorize: a browser's EventSource cannot send a header of its own, so the
    // cookie has to do here.
    std::shared_ptr<WebSession> s = Find(req);
    if (!s) return Refuse(res, 401, "not logged in");
    // From here on any older stream of the session is out of date. If a page on stream 1
    // reconnects, this gives 2, and the old stream ends when it next compares.
    const int generation = ++s->streamGeneration;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      // Counted before the response starts, so the reaper does not take a page that is just
      // connecting for one that has gone. The release callback at the end counts it down.
      ++s->streams;
    }
    runtime.Resync(s->clientId);
    res.set_header("Cache-Control", "no-store");
    // Asks a proxy such as nginx not to buffer the response, which would hold events back.
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the first function again and again for more data and the second once the
    // response is over, however it ended. Both hold the session by shared pointer, so it outlives
    // its place in the table.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, s, generation](size_t, httplib::DataSink& sink) {
          std::deque<std::string> messages;
          // Waits half a second at most, so that the checks below run regularly even when the
          // display does not change.
          const bool open = s->outbox->Take(&messages, std::chrono::milliseconds(500));
          // A newer stream of the same page takes over; a closed session ends the stream.
          if (!open || stopping || s->streamGeneration != generation) {
            // Ends the response in good order; returning false, as after a failed write, breaks it
            // off.
            sink.done();
            return true;
          }
          // Finds a client that went away, and tells the page its server is still there.
          if (messages.empty()) messages.push_back("event: alive\ndata: {}\n\n");
          for (const std::string& m : messages)
            if (!sink.write(m.data(), m.size())) return false;
          // A page watching its stream is not idle.
          std::lock_guard<std::mutex> lock(s->mutex);
          s->lastSeen = Clock::now();
          return true;
        },
        [s](bool) {
          std::lock_guard<std::mutex> lock(s->mutex);
          --s->streams;
          // The time for coming back runs from here. It matters only once the count is 0, so an
          // old stream that closes after its successor has opened does no harm.
          s->streamGone = Clock::now();
        });
  }

  // The displays a page can change to, and a point's trend samples for the page to draw.
  void DisplayRoutes() {
    server.Post("/api/display", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res);
      if (!s) return;
      Result<Json> parsed = ParseJsonText(req.body, "the body is not valid JSON");
      if (!parsed.ok()) return Refuse(res, 400, parsed.error().message);
      const Json& body = parsed.value();
      // The name is only checked for type and length here; whether it may be opened is left to the
      // runtime, and its refusal becomes a 404.
      if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
          body["name"].get<std::string>().size() > 255)
        return Refuse(res, 400, "a display change needs \"name\"");
      if (Status status = runtime.OpenDisplay(s->clientId, body["name"].get<std::string>()); !status)
        return Refuse(res, 404, status.error().message);
      Reply(res, 200, Json{{"done", true}});
    });
    server.Get("/api/trend-data", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res, false);
      if (!s) return;
      // Reads a query value made of digits. An absent or empty one gives the fallback, a sign, a
      // letter or too many digits give nothing. At most 15 digits are let through, which fits 64
      // bits, so stoll cannot throw.
      auto whole = [&](const char* key, size_t most, int64_t fallback) -> std::optional<int64_t> {
        const std::string text = req.get_param_value(key);
        if (text.empty()) return fallback;
        if (text.size() > most || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoll(text);
      };
      // The object has no usable default: its fallback of -1 is caught by the next check. Without
      // minutes the call asks for 10, and without an end it passes 0.
      const std::optional<int64_t> object = whole("object", 6, -1), minutes = whole("minutes", 5, 10),
                                   end = whole("end", 15, 0);
      if (!object || *object < 0) return Refuse(res, 400, "object must be a whole number");
      if (!minutes || !end) return Refuse(res, 400, "minutes and end must be whole numbers");
      Result<Json> data = runtime.TrendData(s->clientId, int(*object), double(*minutes), *end);
      if (!data.ok()) return Refuse(res, 404, data.error().message);
      res.set_header("Cache-Control", "no-store");
      Reply(res, 200, data.value());
    });
  }

  void Routes() {
    auto asset = [this](const char* path, const std::string* content, const char* type) {
      // The handler keeps the pointer to the content, not a copy, so the assets must live as long
      // as the server.
      server.Get(path, [content, type](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // The page may load and connect to its own server only, apart from data: and blob: images,
        // and may not be shown inside a frame of another page.
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(*content, type);
      });
    };
    asset("/", &WebAssets().page, "text/html; charset=utf-8");
    asset("/app.js", &WebAssets().script, "text/javascript; charset=utf-8");
    asset("/style.css", &WebAssets().style, "text/css; charset=utf-8");
    server.Get("/api/me", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Find(req);
      // Tells a page without a session whether the server runs locally, that is, whether a login
      // needs a name and a password.
      if (!s) return Reply(res, 401, Json{{"error", "not logged in"}, {"local", local}});
      Reply(res, 200, Me(*s));
    });
    server.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) { Login(req, res); });
    server.Post("/api/logout", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res);
      if (!s) return;
      End(s, "logged out");
      // The browser drops a cookie when one of the same name and path arrives with Max-Age=0.
      res.set_header("Set-Cookie", std::string(kCookie) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
      Reply(res, 200, Json{{"ended", true}});
    });
    server.Post("/api/input", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res);
      if (!s) return;
      Result<Json> parsed = ParseJsonText(req.body, "the body is not valid JSON");
      if (!parsed.ok()) return Refuse(res, 400, parsed.error().message);
      const Json& body = parsed.value();
      Result<Json> action = CheckInput(body);
      if (!action.ok()) return Refuse(res, 400, action.error().message);
      bool editing = false;
      // Here and in the routes below, 400 means that the request was malformed and 409 that the
      // runtime turned down a well-formed one.
      if (Status status = runtime.Input(s->clientId, action.value(), &editing); !status)
        return Refuse(res, 409, status.error().message);
      Reply(res, 200, Json{{"done", true}, {"editing", editing}});
    });
    server.Post("/api/answer", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res);
      if (!s) return;
      Json body;
      try {
        body = Json::parse(req.body);
      } catch (const Json::exception&) {
        return Refuse(res, 400, "the body must be JSON");
      }
      Result<std::pair<int, std::string>> answer = CheckAnswer(body);
      if (!answer.ok()) return Refuse(res, 400, answer.error().message);
      if (Status status = runtime.Answer(s->clientId, answer->first, answer->second); !status)
        return Refuse(res, 409, status.error().message);
      Reply(res, 200, Json{{"done", true}});
    });
    server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) { Events(req, res); });
    // Reads of the session's store: cookie and token as for inputs, an Origin only if sent.
    server.Get("/api/trend", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res, false);
      if (!s) return;
      const std::string text = req.get_param_value("object");
      // Six digits at most, so stoi can neither throw nor overflow.
      if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return Refuse(res, 400, "object must be a whole number");
      Result<std::string> png = runtime.TrendPng(s->clientId, std::stoi(text));
      if (!png.ok()) return Refuse(res, 404, png.error().message);
      res.set_header("Cache-Control", "no-store");
      res.set_content(png.value(), "image/png");
    });
    DisplayRoutes();
    server.Get("/api/alarms", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res, false);
      if (!s) return;
      Result<Json> alarms = runtime.Alarms(s->clientId);
      if (!alarms.ok()) return Refuse(res, 503, alarms.error().message);
      res.set_header("Cache-Control", "no-store");
      Reply(res, 200, alarms.value());
    });
    // The alarm performance figures of the session's points: ?since=24h (a duration or a time).
    server.Get("/api/alarms/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res, false);
      if (!s) return;
      const std::string since = req.has_param("since") ? req.get_param_value("since") : "";
      // Only the length is checked here. The runtime reads the text, and what it refuses comes
      // back as 400.
      if (since.size() > 64) return Refuse(res, 400, "since is too long");
      Result<Json> report = runtime.AlarmReport(s->clientId, since);
      if (!report.ok()) return Refuse(res, 400, report.error().message);
      res.set_header("Cache-Control", "no-store");
      Reply(res, 200, report.value());
    });
    server.Post("/api/alarm", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<WebSession> s = Authorize(req, res);
      if (!s) return;
      Result<Json> parsed = ParseJsonText(req.body, "the body is not valid JSON");
      if (!parsed.ok()) return Refuse(res, 400, parsed.error().message);
      const Json& body = parsed.value();
      Result<Json> action = CheckAlarmAction(body);
      if (!action.ok()) return Refuse(res, 400, action.error().message);
      // The session's client id goes along, not a user or level from the body.
      if (Status status = runtime.AlarmAction(s->clientId, action.value()); !status)
        return Refuse(res, 409, status.error().message);
      Reply(res, 200, Json{{"done", true}});
    });
  }
};

WebServer::WebServer(LiveRuntime& runtime, WebConfig config)
    : impl_(std::make_unique<Impl>(runtime, std::move(config))) {}

// The reaper works on the Impl, so it must be joined before that is destroyed. It is not joinable
// when Bind failed or was never called.
WebServer::~WebServer() {
  Stop();
  if (impl_->reaper.joinable()) impl_->reaper.join();
}

Status WebServer::Bind() {
  Impl& m = *impl_;
  m.local = m.config.usersPath.empty();
  if (m.local && !IsLoopback(m.config.listenHost))
    return HostError{"without --users the server listens only on a loopback address (127.0.0.1, ::1, localhost)"};
  if (!m.local) {
    // The list is read once; users changed in the file later count from the next start.
    Result<UsersFile> users = LoadUsers(m.config.usersPath);
    if (!users.ok()) return users.error();
    m.users = std::move(users.value());
  }
  // The library keeps a worker busy for as long as a connection lasts, and an open event stream
  // holds one the whole time. The thread count therefore limits how many pages can be served at
  // once.
  const size_t threads = m.config.threads;
  m.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  m.server.set_payload_max_length(m.config.maxBody);
  // Short, so that a quiet connection soon gives its worker back.
  m.server.set_keep_alive_timeout(2);
  m.server.set_read_timeout(10, 0);
  m.server.set_write_timeout(10, 0);
  m.Routes();
  // The library listens with a backlog of 5: a burst of clients would see resets. The socket is
  // kept here so that the backlog can be raised once it listens.
  int listening = -1;
  m.server.set_socket_options([&listening](int sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  // Port 0 lets the system choose a free one, and the chosen number comes back. Both ways give -1
  // on failure.
  m.port = m.config.listenPort == 0 ? m.server.bind_to_any_port(m.config.listenHost)
                                    : (m.server.bind_to_port(m.config.listenHost, m.config.listenPort) ? m.config.listenPort : -1);
  if (m.port <= 0) return HostError{"cannot listen on " + m.config.listenHost + ":" + std::to_string(m.config.listenPort)};
  // On a socket that already listens, a second listen call just changes the backlog.
  if (listening >= 0) ::listen(listening, 1024);
  // Set after binding because the rule compares the real port, which is not known before when the
  // config says 0.
  m.origin = OriginRule{m.config.listenHost, m.port};
  // Started last, so that no error return above leaves a thread running.
  m.reaper = std::thread([&m] { m.Reap(); });
  return Status::Ok();
}

int WebServer::Port() const { return impl_->port; }

void WebServer::Run() {
  // A Stop that came before Run is honoured: the server does not start listening for requests.
  if (!impl_->stopping) impl_->server.listen_after_bind();
}

void WebServer::Stop() {
  Impl& m = *impl_;
  // The exchange lets just one caller through, so Stop may be called by hand and again by the
  // destructor.
  if (m.stopping.exchange(true)) return;
  m.reaperWake.notify_all();
  std::vector<std::shared_ptr<WebSession>> all;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // Copied under the lock so that the outboxes are closed without holding it. A session added
    // after this is still covered, as its stream checks `stopping`.
    for (auto& [key, s] : m.sessions) all.push_back(s);
  }
  // Wakes the streams waiting in Take, so their workers finish now and not at the next timeout.
  for (auto& s : all) s->outbox->Close();
  m.server.stop();
}

size_t WebServer::SessionCount() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Sessions past their idle time count until the reaper has taken them out.
  return impl_->sessions.size();
}

}  // namespace orv
