// The web runtime's own parts, and the real server over real HTTP on a free loopback port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/Layout.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"
#include "host/session/Commands.h"
#include "host/web/Frames.h"
#include "host/web/LiveRuntime.h"
#include "host/web/Users.h"
#include "host/web/WebSecurity.h"
#include "host/web/WebServer.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// The process id keeps parallel runs apart. A second call with the same name in one process wipes
// the first folder, so each test passes a name of its own.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("orv-web-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A missing file reads as an empty string. The empty braces stand for the end-of-stream iterator.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the command line tool through the shell, with input on its standard input, and gives back
// its exit code. The shell splits args at spaces, so paths must contain none. Input sits between
// single quotes and must not contain one.
int RunCli(const std::string& args, const std::string& input = "", std::string* out = nullptr) {
  // The '%s' format passes backslashes and percent signs in the input unchanged. Standard error is
  // merged into the output, so a check that something is not printed covers both streams.
  // ORV_CLI_PATH has to be a string literal, because it is joined with its neighbours at compile
  // time.
  const std::string command = "printf '%s' '" + input + "' | " ORV_CLI_PATH " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  // A pipeline reports the status of its last command, so this is the tool's result and not that
  // of printf.
  const int status = pclose(pipe);
  if (out) *out = text;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(WebUsers, TheUserCommandHashesWritesAtomicallyWithMode0600AndNeverShowsThePassword) {
  const fs::path dir = TempDir("users");
  const std::string file = (dir / "users.json").string();
  std::string out;
  // The line break sent after the password is not part of it: the check below succeeds without
  // one.
  ASSERT_EQ(RunCli("user add " + file + " ann --level 4 --areas A1,A2 --password-stdin", "s3cret-Pass\n", &out), 0) << out;
  EXPECT_EQ(out.find("s3cret-Pass"), std::string::npos) << out;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadAll(file);
  EXPECT_EQ(text.find("s3cret-Pass"), std::string::npos);
  Result<UsersFile> users = LoadUsers(file);
  ASSERT_TRUE(users.ok()) << users.error().Describe();
  const WebUser* ann = users->Find("ann");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->level, 4);
  EXPECT_EQ(ann->areas, (std::vector<std::string>{"A1", "A2"}));
  // A reverse search limited to position 0 asks whether the text starts with this prefix.
  EXPECT_EQ(ann->hash.rfind("$argon2id$", 0), 0u) << ann->hash;
  EXPECT_TRUE(VerifyPassword(ann->hash, "s3cret-Pass"));
  EXPECT_FALSE(VerifyPassword(ann->hash, "s3cret-pass"));
  // Text that is no hash counts as a failed check, so a damaged entry lets no password through and
  // raises no exception.
  EXPECT_FALSE(VerifyPassword("not a hash", "s3cret-Pass"));
  // Copied, because ann is a pointer obtained from users and users is assigned anew below.
  const std::string hash = ann->hash;

  // Adding the same name again fails and leaves the file as it was; set changes the level only.
  EXPECT_NE(RunCli("user add " + file + " ann --password-stdin", "x\n"), 0);
  EXPECT_EQ(ReadAll(file), text);
  ASSERT_EQ(RunCli("user set " + file + " ann --level 2"), 0);
  users = LoadUsers(file);
  EXPECT_EQ(users->Find("ann")->level, 2);
  // Setting the level without giving a password must carry the old hash over unchanged, or the
  // user could no longer log in.
  EXPECT_EQ(users->Find("ann")->hash, hash);
  // No temporary file is left beside it.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  ASSERT_EQ(RunCli("user remove " + file + " ann"), 0);
  // The file still has to load after its last user is gone. An empty list is valid, and only the
  // lookup comes back empty.
  EXPECT_FALSE(LoadUsers(file)->Find("ann"));
  EXPECT_NE(RunCli("user remove " + file + " ann"), 0);
  EXPECT_NE(RunCli("user add " + file + " empty --password-stdin", "\n"), 0) << "an empty password is refused";
}

TEST(WebUsers, MalformedUsersFilesAreErrors) {
  // Each text has one defect. In the control character row the backslash is doubled for C++, so
  // the JSON itself is well formed and the line break appears only once the name is decoded. The
  // check must therefore look at the decoded name.
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"not json", "{"},
      {"no list", R"({"people": []})"},
      {"no hash", R"({"users": [{"name": "a"}]})"},
      {"bad level", R"({"users": [{"name": "a", "level": "high", "hash": "h"}]})"},
      {"twice", R"({"users": [{"name": "a", "hash": "h"}, {"name": "a", "hash": "h"}]})"},
      {"control character in name", "{\"users\": [{\"name\": \"a\\n\", \"hash\": \"h\"}]}"},
      {"engineer not a boolean", R"({"users": [{"name": "a", "engineer": "yes", "hash": "h"}]})"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseUsers(c.text).ok()) << c.name;
}

TEST(WebSecurity, TokensCookiesAndOrigins) {
  const std::string a = RandomToken(), b = RandomToken();
  // The forged session in the server test uses a cookie value of this same length, so it cannot be
  // refused for its length alone.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SameSecret(a, a));
  EXPECT_FALSE(SameSecret(a, b));
  // Two empty secrets do not match. Otherwise a request without a token would pass wherever the
  // expected token was also empty.
  EXPECT_FALSE(SameSecret("", ""));
  EXPECT_EQ(CookieValue("x=1; orv_session=abc; y=2", "orv_session"), "abc");
  // The name must match as a whole. A cookie whose name merely ends in the wanted one is ignored.
  EXPECT_EQ(CookieValue("xorv_session=abc", "orv_session"), "");
  EXPECT_EQ(CookieValue("", "orv_session"), "");

  // The rule knows the address listened on and port 8080. On loopback the host must be a loopback
  // name, so evil.example is refused even when Origin and Host agree, as they do after a name was
  // rebound to 127.0.0.1. On an any-address listener no fixed name is known, so Origin has to
  // match the Host header. An IPv6 address counts only in brackets, and a missing Origin is
  // refused.
  struct Case {
    const char* name;
    std::string listen;
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"same origin", "127.0.0.1", "http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"localhost on loopback", "127.0.0.1", "http://localhost:8080", "localhost:8080", true},
      {"foreign origin", "127.0.0.1", "http://evil.example", "127.0.0.1:8080", false},
      {"no origin", "127.0.0.1", "", "127.0.0.1:8080", false},
      {"other port", "127.0.0.1", "http://127.0.0.1:9090", "127.0.0.1:9090", false},
      {"rebound host name", "127.0.0.1", "http://evil.example:8080", "evil.example:8080", false},
      {"https origin", "127.0.0.1", "https://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"any address, matching", "0.0.0.0", "http://plant.local:8080", "plant.local:8080", true},
      {"any address, not matching", "0.0.0.0", "http://evil.example", "plant.local:8080", false},
      {"IPv6 loopback", "::1", "http://[::1]:8080", "[::1]:8080", true},
      {"IPv6 loopback, localhost", "::1", "http://localhost:8080", "localhost:8080", true},
      {"IPv6 loopback, unbracketed", "::1", "http://::1:8080", "::1:8080", false},
      {"IPv6 loopback, other port", "::1", "http://[::1]:9090", "[::1]:9090", false},
      {"IPv6 address", "fd00::5", "http://[fd00::5]:8080", "[fd00::5]:8080", true},
      {"IPv6 any address, matching", "::", "http://plant.local:8080", "plant.local:8080", true},
      {"IPv6 any address, not matching", "::", "http://evil.example", "plant.local:8080", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OriginRule({c.listen, 8080}).Allows(c.origin, c.host), c.allowed) << c.name;

  LoginLimiter limiter(3, std::chrono::seconds(60));
  for (int i = 0; i < 3; ++i) {
    // Asked before each failure is recorded, so the third attempt is still let in. Only after the
    // third failure is the address blocked.
    EXPECT_FALSE(limiter.Blocked("10.0.0.1"));
    limiter.Failed("10.0.0.1");
  }
  EXPECT_TRUE(limiter.Blocked("10.0.0.1"));
  EXPECT_FALSE(limiter.Blocked("10.0.0.2")) << "per address";

  // Attempts count before the check; at most two are checked at once per address.
  using A = LoginLimiter::Attempt;
  // Three attempts per 60 seconds, at most two of them being checked at the same time.
  LoginLimiter gate(3, std::chrono::seconds(60), 2);
  EXPECT_EQ(gate.Begin("10.0.0.3"), A::Go);
  EXPECT_EQ(gate.Begin("10.0.0.3"), A::Go);
  // Two checks are running, so this one is turned away. It does not use up an attempt: after one
  // check ends, the next Begin still gets through as the third.
  EXPECT_EQ(gate.Begin("10.0.0.3"), A::Busy);
  EXPECT_EQ(gate.Begin("10.0.0.4"), A::Go) << "per address";
  // A failed check gives back its place among the running ones but stays in the count, which is
  // still 2.
  gate.End("10.0.0.3", false);
  EXPECT_EQ(gate.Begin("10.0.0.3"), A::Go);
  // Now three attempts are counted and two are running, so both limits are reached. Blocked takes
  // precedence over Busy.
  EXPECT_EQ(gate.Begin("10.0.0.3"), A::Blocked) << "three counted, none finished";
  gate.End("10.0.0.4", true);
  EXPECT_EQ(gate.Begin("10.0.0.4"), A::Go) << "a right password clears the count";
}

TEST(WebFrames, DiffRectsCoverExactlyTheChangedTiles) {
  // Neither side is a multiple of the 16-pixel tile. The last tile column is 2 pixels wide, from
  // 48 to 49, and the last row is 8 high, from 32 to 39.
  const int w = 50, h = 40;
  std::vector<uint32_t> a(size_t(w * h), 0x112233), b = a;
  EXPECT_TRUE(DiffRects(a.data(), b.data(), w, h).empty());
  b[size_t(5 * w + 5)] = 1;    // tile (0,0)
  b[size_t(39 * w + 49)] = 2;  // the last, partial tile
  std::vector<PixelRect> rects = DiffRects(a.data(), b.data(), w, h);
  ASSERT_EQ(rects.size(), 2u);
  // Looks a rectangle up wherever it stands in the list, so the test does not depend on the order
  // of the result.
  auto has = [&](int x, int y, int rw, int rh) {
    return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) { return r.x == x && r.y == y && r.w == rw && r.h == rh; });
  };
  EXPECT_TRUE(has(0, 0, 16, 16));
  EXPECT_TRUE(has(48, 32, 2, 8));
  // Every changed pixel lies in a rectangle; a vertical run of tiles is one rectangle.
  std::vector<uint32_t> c = a;
  // Column 20 lies in the tiles that start at x 16. Three tiles of 16, 16 and 8 rows change, and
  // they must be joined into one rectangle 40 high.
  for (int y = 0; y < h; ++y) c[size_t(y * w + 20)] = 3;
  rects = DiffRects(a.data(), c.data(), w, h);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(has(16, 0, 16, 40));
  EXPECT_FALSE(EncodePng(c.data(), w, h, PixelRect{16, 0, 16, 40}).empty());
  // The rectangle would reach from 40 to 56 in a picture 50 wide. Nothing is encoded then, not
  // even the part that would fit.
  EXPECT_TRUE(EncodePng(c.data(), w, h, PixelRect{40, 0, 16, 40}).empty()) << "outside the picture";
}

// --- the real server ---------------------------------------------------------------------------

class ServerTest : public ::testing::Test {
 protected:
  // moreUsers: further `user add` arguments after the name, each with its password.
  void Start(bool withUsers, int goneSeconds = 15, int idleSeconds = 900,
             const std::vector<std::pair<std::string, std::string>>& moreUsers = {}) {
    // Named after the running test, so each test of the fixture works in its own folder.
    dir_ = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    display_ = (dir_ / "d.orvd").string();
    ASSERT_EQ(RunCli("new " + display_ + " --count 3"), 0);
    WebConfig web;
    // Port 0 lets the system choose a free port. The real number is known only after Bind, through
    // Port.
    web.listenPort = 0;
    web.goneSeconds = goneSeconds;
    web.idleSeconds = idleSeconds;
    if (withUsers) {
      web.usersPath = (dir_ / "users.json").string();
      ASSERT_EQ(RunCli("user add " + web.usersPath + " ann --level 3 --password-stdin", "pw-ann\n"), 0);
      // The first string of each pair goes straight into the command line after the file name, so
      // it may carry options as well as the user's name.
      for (const auto& [args, password] : moreUsers)
        ASSERT_EQ(RunCli("user add " + web.usersPath + " " + args + " --password-stdin", password + "\n"), 0) << args;
    }
    runtime_ = std::make_unique<LiveRuntime>(LiveConfig{display_, ORV_MODULE_PATH, "", "", ""});
    // The runtime has to be running before the server that is built on it starts to answer.
    ASSERT_TRUE(runtime_->Start().ok());
    server_ = std::make_unique<WebServer>(*runtime_, web);
    // Binding is separate from running, so a refused address fails here on the test's own thread
    // and the port is settled before any client is made.
    Status bound = server_->Bind();
    ASSERT_TRUE(bound.ok()) << bound.error().Describe();
    // Run holds this thread until Stop is called, so it cannot be joined before that.
    thread_ = std::thread([this] { server_->Run(); });
    origin_ = "http://127.0.0.1:" + std::to_string(server_->Port());
  }
  // The order matters. Stop makes Run return, the join waits for that, and only then is the server
  // destroyed and the runtime under it stopped. The checks cover a Start that gave up halfway,
  // which leaves some members empty. A thread that is still joinable when it is destroyed would
  // end the whole process.
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    if (runtime_) runtime_->Stop();
  }
  // An open event stream keeps its client busy, so a test that holds one makes a second client for
  // its other requests.
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server_->Port());
    c.set_read_timeout(60, 0);
    c.set_connection_timeout(10, 0);  // the server's listen backlog is short: a connect may be retried
    return c;
  }
  // Logs in; gives back the cookie header and the token.
  std::pair<std::string, std::string> Login(const std::string& body, bool expectRefusal = false) {
    httplib::Client c = Client();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/api/login", httplib::Headers{{"Origin", origin_}}, body, "application/json");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r || r->status != 200) {
      // A refusal is accepted only when the caller expects it and only as 401. No answer at all is
      // a failure in both cases. The failure is non-fatal because a fatal assertion cannot be used
      // in a function that returns a value, so callers check the cookie for being empty.
      if (!expectRefusal || !r || r->status != 401) ADD_FAILURE() << "login: " << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error())) << " after " << seconds << " s";
      return {};
    }
    const std::string cookie = r->get_header_value("Set-Cookie");
    // Set-Cookie has attributes after the first semicolon. What stands before it, the name and
    // value, is exactly what a Cookie header sends back.
    return {cookie.substr(0, cookie.find(';')), Json::parse(r->body)["token"].get<std::string>()};
  }

  fs::path dir_;
  std::string display_, origin_;
  std::unique_ptr<LiveRuntime> runtime_;
  // Declared after the runtime, so it is destroyed before the runtime it refers to.
  std::unique_ptr<WebServer> server_;
  std::thread thread_;
};

TEST_F(ServerTest, EveryStateChangingRequestNeedsSessionOriginAndToken) {
  Start(true);
  EXPECT_EQ(Login(R"({"name": "ann", "password": "wrong"})", true).first, "");
  auto [cookie, token] = Login(R"({"name": "ann", "password": "pw-ann"})");
  ASSERT_NE(cookie, "");
  // The refused login before this one must not have left a client behind in the runtime.
  EXPECT_EQ(runtime_->ClientCount(), 1u);
  const std::string press = R"({"do": "press", "x": 5, "y": 5})";
  // The rows start from a complete request and spoil one thing at a time. A missing session gives
  // 401, a bad origin or token 403, an unusable body 400 and one that is too large 413. Changing
  // the user level and writing a tag are well-formed JSON, but they are not inputs a page may
  // send. The coordinate 1e300 fits a double but no pixel position, while 1e400 exceeds even a
  // double. The accepted row comes last and shows that the shared headers are valid.
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string body;
    int status;
  } cases[] = {
      {"no session", {{"Origin", origin_}, {"X-Orv-Token", token}}, press, 401},
      {"forged session", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", "orv_session=" + std::string(64, 'a')}}, press, 401},
      {"foreign origin", {{"Origin", "http://evil.example"}, {"X-Orv-Token", token}, {"Cookie", cookie}}, press, 403},
      {"no origin", {{"X-Orv-Token", token}, {"Cookie", cookie}}, press, 403},
      {"no token", {{"Origin", origin_}, {"Cookie", cookie}}, press, 403},
      {"wrong token", {{"Origin", origin_}, {"X-Orv-Token", RandomToken()}, {"Cookie", cookie}}, press, 403},
      {"malformed JSON", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, "{\"do\":", 400},
      {"not an input", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, R"({"do": "user", "level": 9})", 400},
      {"tag write", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, R"({"do": "tag", "name": "a", "value": 1})", 400},
      {"huge coordinate", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, R"({"do": "press", "x": 1e300, "y": 1})", 400},
      {"negative coordinate", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, R"({"do": "press", "x": -1, "y": 1})", 400},
      {"nested too deep", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}},
       R"({"do": "press", "x": 5, "y": 5, "z": )" + std::string(300, '[') + std::string(300, ']') + "}", 400},
      {"number beyond a double", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}},
       R"({"do": "press", "x": 5, "y": 5, "z": 1e400})", 400},
      {"oversized", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, std::string(100000, ' '), 413},
      {"accepted", {{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}}, press, 200},
  };
  httplib::Client c = Client();
  for (const Case& k : cases) {
    auto r = c.Post("/api/input", k.headers, k.body, "application/json");
    // A dropped connection counts as a failure. Even the oversized body must get a proper answer.
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name << ": " << r->body;
  }
  // The host's one bounded reader answers, with where the body went wrong.
  auto deep = c.Post("/api/input", httplib::Headers{{"Origin", origin_}, {"X-Orv-Token", token}, {"Cookie", cookie}},
                     std::string(300, '[') + std::string(300, ']'), "application/json");
  ASSERT_TRUE(deep);
  // Of the 300 opening brackets the first 256 are allowed. The 257th is one level too deep, which
  // is why the message names column 257.
  EXPECT_NE(deep->body.find("the body is not valid JSON: nested deeper than 256 levels, at line 1 column 257"), std::string::npos)
      << deep->body;
  auto login = c.Post("/api/login", httplib::Headers{{"Origin", origin_}}, "{\"name\": 1e400}", "application/json");
  ASSERT_TRUE(login);
  // A login body is read with the same limits before there is any session. The number makes it
  // unreadable, so the answer is 400 and not the 401 of a wrong password.
  EXPECT_EQ(login->status, 400);
  EXPECT_NE(login->body.find("number overflow"), std::string::npos) << login->body;
  // Logout needs the same; afterwards the cookie is worth nothing.
  EXPECT_EQ(c.Post("/api/logout", httplib::Headers{{"Origin", origin_}, {"Cookie", cookie}}, "{}", "application/json")->status, 403);
  EXPECT_EQ(c.Post("/api/logout", httplib::Headers{{"Origin", origin_}, {"Cookie", cookie}, {"X-Orv-Token", token}}, "{}",
                   "application/json")->status, 200);
  EXPECT_EQ(c.Get("/api/me", httplib::Headers{{"Cookie", cookie}})->status, 401);
  EXPECT_EQ(runtime_->ClientCount(), 0u);
}

TEST_F(ServerTest, TheEngineeringRightIsGivenInTheUsersFileNeverByALevel) {
  // Boss gets a very high level without the right and eve the lowest level with it, so a right
  // derived from the level would show up in either of them.
  Start(true, 15, 900, {{"boss --level 1000000", "pw-boss"}, {"eve --level 0 --engineer yes", "pw-eve"}});
  const std::string users = ReadAll(dir_ / "users.json");
  ASSERT_NE(users.find("\"engineer\": true"), std::string::npos) << users;
  // The first and the last occurrence are the same one, so the key stands in the file exactly
  // once.
  EXPECT_EQ(users.find("\"engineer\""), users.rfind("\"engineer\"")) << "only eve's entry names the right";
  for (const auto& [name, engineer] : {std::pair{"ann", false}, {"boss", false}, {"eve", true}}) {
    httplib::Client c = Client();
    auto r = c.Post("/api/login", httplib::Headers{{"Origin", origin_}},
                    Json{{"name", name}, {"password", std::string("pw-") + name}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << name;
    // The fallback is the opposite of what is expected, so an answer without the field fails as
    // surely as a wrong one.
    EXPECT_EQ(Json::parse(r->body).value("engineer", !engineer), engineer) << name << ": " << r->body;
  }
  std::string out;
  ASSERT_EQ(RunCli("user set " + (dir_ / "users.json").string() + " eve --engineer no", "", &out), 0) << out;
  EXPECT_FALSE(LoadUsers((dir_ / "users.json").string())->Find("eve")->engineer);
  // Anything but a clear yes or no must be an error, not a silent no.
  EXPECT_NE(RunCli("user set " + (dir_ / "users.json").string() + " eve --engineer maybe"), 0);
}

TEST_F(ServerTest, ParallelWrongLoginsFromOneAddressAreCountedBeforeTheCheck) {
  Start(true);
  const std::string wrong = R"({"name": "ann", "password": "wrong"})";
  // Every call has its own client, so the requests do not wait for each other on one connection.
  // The value -1 marks a request that got no answer.
  auto post = [this](const std::string& body) {
    httplib::Client c = Client();
    auto r = c.Post("/api/login", httplib::Headers{{"Origin", origin_}}, body, "application/json");
    return r ? r->status : -1;
  };
  std::vector<std::future<int>> tries;
  // The async policy forces a thread per attempt. Deferred calls would run one after another
  // inside get, and nothing would happen in parallel.
  for (int i = 0; i < 8; ++i) tries.push_back(std::async(std::launch::async, post, wrong));
  int checked = 0, refused = 0;
  for (auto& f : tries) {
    const int status = f.get();
    checked += status == 401;
    refused += status == 429;
  }
  // Every attempt was either checked or turned away. A lost connection or another status would
  // make the sum fall short.
  EXPECT_EQ(checked + refused, 8);
  EXPECT_LE(checked, 5) << "no more than the limit (5) is checked";
  EXPECT_GE(refused, 3);
  // One at a time until the address is blocked: exactly the limit was checked in all.
  for (int i = 0; i < 10 && post(wrong) == 401; ++i) ++checked;
  // The burst may have had fewer than five checked, because attempts can be turned away while
  // others are running. If it was 2, three more single attempts answer 401 and the next one ends
  // the loop, so the sum is 5 either way.
  EXPECT_EQ(checked, 5);
  EXPECT_EQ(post(R"({"name": "ann", "password": "pw-ann"})"), 429) << "blocked even with the right password";
}

TEST_F(ServerTest, WithoutUsersOnlyLoopbackAndTheLocalUser) {
  Start(false);
  // Without a users file the login needs neither name nor password and gives the one local user.
  auto [cookie, token] = Login("{}");
  ASSERT_NE(cookie, "");
  httplib::Client c = Client();
  auto me = c.Get("/api/me", httplib::Headers{{"Cookie", cookie}});
  ASSERT_TRUE(me);
  EXPECT_EQ(Json::parse(me->body)["user"], "operator");
  // A server without a users file refuses any address that is not loopback.
  LiveRuntime other(LiveConfig{display_, ORV_MODULE_PATH, "", "", ""});
  WebConfig open;
  open.listenHost = "0.0.0.0";
  open.listenPort = 0;
  WebServer refused(other, open);
  // The refusal has to come from Bind itself. The runtime behind this server was not even started.
  Status s = refused.Bind();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("loopback"), std::string::npos);
}

TEST_F(ServerTest, AClientThatGoesAwayFreesItsSession) {
  // A stream may be gone for only one second here, while the idle timeout stays at 900 s. A
  // session that ends within the test therefore ended because its stream was gone.
  Start(false, 1);
  auto [cookie, token] = Login("{}");
  ASSERT_NE(cookie, "");
  {
    // The page's event stream: the first frame comes, then the client hangs up.
    httplib::Client c = Client();
    std::string got;
    // Returning false from the receiver cancels the request and closes the connection, which is
    // how this client hangs up. The library reports a cancelled request as an error, so the result
    // is not looked at.
    c.Get("/api/events", httplib::Headers{{"Cookie", cookie}}, [&](const char* data, size_t n) {
      got.append(data, n);
      return got.find("\n\n") == std::string::npos;  // stop after the first event
    });
    // An event is a line with its name, a line with its data and an empty line. The first one must
    // carry the whole picture, since the page has nothing yet to patch.
    EXPECT_EQ(got.rfind("event: frame\ndata: {\"full\":true", 0), 0u) << got.substr(0, 80);
  }
  // Freed once the stream has been gone for the gone-timeout (1 s); a loaded machine may take longer.
  // The runtime lets its client go on its own thread, just after the server drops the session.
  for (int i = 0; i < 400 && (server_->SessionCount() > 0 || runtime_->ClientCount() > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above lasts up to 400 times 50 ms, or 20 s, and ends as soon as both counts are zero.
  EXPECT_EQ(server_->SessionCount(), 0u);
  EXPECT_EQ(runtime_->ClientCount(), 0u);
}

TEST_F(ServerTest, AnOpenStreamKeepsItsSessionButAnIdleOneWithoutAStreamEnds) {
  // The timeouts are swapped against the test before: 60 s after a lost stream and 1 s when idle.
  // Only the idle rule can end the session in the time this test takes.
  Start(false, 60, 1);
  auto [cookie, token] = Login("{}");
  ASSERT_NE(cookie, "");
  // Both flags are shared between the test's thread and the one reading the stream, so they have
  // to be atomic.
  std::atomic<bool> frame{false}, stop{false};
  std::thread stream([&] {
    httplib::Client c = Client();
    std::string got;
    c.Get("/api/events", httplib::Headers{{"Cookie", cookie}}, [&](const char* data, size_t n) {
      got.append(data, n);
      if (got.find("event: frame") != std::string::npos) frame = true;
      // The flag is looked at only when data arrives, so the stream ends with the first data after
      // stop is set, not at that very moment.
      return !stop;
    });
  });
  for (int i = 0; i < 400 && !frame; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(frame);
  // Well past the idle timeout (1 s) with no request but the stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  httplib::Client c = Client();
  auto me = c.Get("/api/me", httplib::Headers{{"Cookie", cookie}});
  ASSERT_TRUE(me);
  // Two and a half idle timeouts have passed, so only the open stream can have kept this session
  // alive.
  EXPECT_EQ(me->status, 200) << me->body;
  stop = true;
  stream.join();
  // Without its stream the session ends as idle (the gone-timeout is 60 s).
  for (int i = 0; i < 400 && server_->SessionCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server_->SessionCount(), 0u);
}

TEST_F(ServerTest, FiftyClientsAtOnceEachWithItsStream) {
  Start(false);
  constexpr int kClients = 50;
  std::vector<std::future<bool>> done;
  std::atomic<bool> stop{false};
  std::atomic<int> framed{0};
  for (int i = 0; i < kClients; ++i) {
    // Each task is one page: it logs in, holds its stream, and sends an input once the stream has
    // ended. Captured references stay valid because the test waits for every future before it
    // returns.
    done.push_back(std::async(std::launch::async, [this, &stop, &framed] {
      auto [cookie, token] = Login("{}");
      if (cookie.empty()) return false;
      httplib::Client c = Client();
      std::string got;
      bool frame = false;
      // Hold the stream open until everyone has had a frame, then press once.
      c.Get("/api/events", httplib::Headers{{"Cookie", cookie}}, [&](const char* data, size_t n) {
        got.append(data, n);
        // The local flag makes each client count once, however many frames it receives.
        if (!frame && got.find("event: frame") != std::string::npos) frame = true, ++framed;
        return !(frame && stop);
      });
      httplib::Client p = Client();
      auto r = p.Post("/api/input", httplib::Headers{{"Origin", origin_}, {"Cookie", cookie}, {"X-Orv-Token", token}},
                      R"({"do": "press", "x": 3, "y": 3})", "application/json");
      return frame && r && r->status == 200;
    }));
  }
  // Waits until all fifty are logged in at the same time. No stream lets go before stop is set, so
  // the count cannot fall again meanwhile.
  for (int i = 0; i < 400 && runtime_->ClientCount() < size_t(kClients); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // These checks are not fatal on purpose of what follows: leaving before stop is set would block
  // for good, since the future of an async task waits for its task when destroyed.
  EXPECT_EQ(runtime_->ClientCount(), size_t(kClients));
  for (int i = 0; i < 400 && framed < kClients; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(framed, kClients);
  stop = true;
  int ok = 0;
  // Each future gives true when its client had a frame and its press was accepted, so the sum
  // counts the clients that managed both.
  for (auto& f : done) ok += f.get();
  EXPECT_EQ(ok, kClients);
}

// The store behind serve: an alarm raised by a tag write is listed, acknowledging needs the
// session's level (never one the page sends), and the trend picture and the alarm list need
// the session and its token like every other request of the page.
TEST_F(ServerTest, AlarmsAndTheTrendOfTheStoreThroughTheSessionsEndpoints) {
  // Set up by hand rather than through Start, because the display has to be configured first and
  // the runtime needs a store. The same members are filled, so TearDown works unchanged.
  dir_ = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  display_ = (dir_ / "d.orvd").string();
  ASSERT_EQ(RunCli("new " + display_), 0);
  const std::string configure = (dir_ / "configure.json").string();
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // tool reads it.
  std::ofstream(configure) << R"([{"do": "set", "control": 3074, "text": "FIC101"}, {"do": "press", "control": 3075},
    {"do": "check", "control": 3087, "value": true}, {"do": "ok"}])";
  ASSERT_EQ(RunCli("configure " + display_ + " --actions " + configure), 0);
  const std::string users = (dir_ / "users.json").string();
  ASSERT_EQ(RunCli("user add " + users + " low --level 0 --password-stdin", "pw-low\n"), 0);
  ASSERT_EQ(RunCli("user add " + users + " ann --level 3 --password-stdin", "pw-ann\n"), 0);
  const std::string store = (dir_ / "h.sqlite").string();
  runtime_ = std::make_unique<LiveRuntime>(LiveConfig{display_, ORV_MODULE_PATH, "", "", "", store});
  ASSERT_TRUE(runtime_->Start().ok());
  WebConfig web;
  web.listenPort = 0;
  web.usersPath = users;
  server_ = std::make_unique<WebServer>(*runtime_, web);
  ASSERT_TRUE(server_->Bind().ok());
  thread_ = std::thread([this] { server_->Run(); });
  origin_ = "http://127.0.0.1:" + std::to_string(server_->Port());
  // Two sessions at once: low has level 0 and ann level 3. What one is refused and the other
  // allowed below depends on the level alone.
  auto [lowCookie, lowToken] = Login(R"({"name": "low", "password": "pw-low"})");
  auto [cookie, token] = Login(R"({"name": "ann", "password": "pw-ann"})");
  ASSERT_NE(cookie, "");
  runtime_->WriteTag("FIC101_MES.PV", 95);  // above HI 90 (no on-delay by default)

  httplib::Client c = Client();
  const httplib::Headers ann{{"Origin", origin_}, {"Cookie", cookie}, {"X-Orv-Token", token}};
  const httplib::Headers low{{"Origin", origin_}, {"Cookie", lowCookie}, {"X-Orv-Token", lowToken}};
  Json alarms;
  // The alarm need not be listed as soon as WriteTag returns, so this asks up to 100 times with 20
  // ms between.
  for (int i = 0; i < 100; ++i) {
    auto r = c.Get("/api/alarms", ann);
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    alarms = Json::parse(r->body);
    if (!alarms["active"].empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(alarms["active"].size(), 1u) << alarms.dump();
  EXPECT_EQ(alarms["active"][0]["point"], "FIC101");
  EXPECT_EQ(alarms["active"][0]["state"], "active_unacked");
  // Tells the page whether this session may acknowledge, which at ann's level it may.
  EXPECT_EQ(alarms["ack"], true);

  // These requests change nothing, yet they need the token as well as the cookie. A missing
  // session is 401, a missing token or foreign origin 403. Object 7 is a valid number with no
  // object behind it and gives 404, while -1 is no valid number and gives 400.
  struct Case {
    const char* name;
    const char* path;
    httplib::Headers headers;
    int status;
  } reads[] = {
      {"alarms without a session", "/api/alarms", {{"Origin", origin_}, {"X-Orv-Token", token}}, 401},
      {"alarms without the token", "/api/alarms", {{"Cookie", cookie}}, 403},
      {"alarms from another site", "/api/alarms", {{"Origin", "http://evil.example"}, {"Cookie", cookie}, {"X-Orv-Token", token}}, 403},
      {"trend without the token", "/api/trend?object=0", {{"Cookie", cookie}}, 403},
      {"trend of no object", "/api/trend?object=7", ann, 404},
      {"trend, bad object", "/api/trend?object=-1", ann, 400},
      {"trend", "/api/trend?object=0", ann, 200},
  };
  for (const Case& k : reads) {
    auto r = c.Get(k.path, k.headers);
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name << ": " << r->body.substr(0, 200);
    // A PNG begins with one byte that is not text, followed by these three letters.
    if (k.status == 200) EXPECT_EQ(r->body.substr(1, 3), "PNG") << k.name;
  }
  const std::string ack = R"({"do": "ack", "point": "FIC101", "kind": "HI", "level": 99})";
  // The rows run in order on one alarm. The refused ones must leave it unacknowledged, otherwise
  // the first proper ack could not succeed. Repeating it then gives 409, because there is nothing
  // left to acknowledge.
  struct Post {
    const char* name;
    httplib::Headers headers;
    std::string body;
    int status;
  } posts[] = {
      {"ack without the token", {{"Origin", origin_}, {"Cookie", cookie}}, ack, 403},
      {"ack without an origin", {{"Cookie", cookie}, {"X-Orv-Token", token}}, ack, 403},
      {"ack below the level (the body's level counts for nothing)", low, ack, 409},
      {"shelve without minutes", ann, R"({"do": "shelve", "point": "FIC101", "kind": "HI", "reason": "x"})", 400},
      {"not an alarm action", ann, R"({"do": "press", "point": "FIC101"})", 400},
      {"ack", ann, ack, 200},
      {"ack again", ann, ack, 409},
  };
  for (const Post& k : posts) {
    auto r = c.Post("/api/alarm", k.headers, k.body, "application/json");
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name << ": " << r->body;
  }
  alarms = Json::parse(c.Get("/api/alarms", ann)->body);
  ASSERT_EQ(alarms["active"].size(), 1u);
  EXPECT_EQ(alarms["active"][0]["state"], "active_acked");
  // At least the raising of the alarm and its acknowledgement are recorded.
  ASSERT_GE(alarms["history"].size(), 2u) << alarms.dump();
  EXPECT_EQ(alarms["history"][0]["event"], "ack") << "newest first";
  EXPECT_EQ(alarms["history"][0]["user"], "ann");
  EXPECT_EQ(alarms["active"][0]["acked_by"], "ann");

  // Shelved, then unshelved early: the list shows the shelve, then the alarm as it was.
  const std::string shelve = R"({"do": "shelve", "point": "FIC101", "kind": "HI", "minutes": 30, "reason": "valve work"})";
  auto shelved = c.Post("/api/alarm", ann, shelve, "application/json");
  ASSERT_TRUE(shelved && shelved->status == 200) << (shelved ? shelved->body : "no answer");
  alarms = Json::parse(c.Get("/api/alarms", ann)->body);
  ASSERT_EQ(alarms["active"].size(), 1u);
  // A time here means shelved and null means not shelved. The state field is separate and keeps
  // its value through both steps.
  EXPECT_TRUE(alarms["active"][0]["shelved_until"].is_string()) << alarms.dump();
  // Ending a shelve needs the level too, and the refusal must leave the shelve in place for ann to
  // end.
  EXPECT_EQ(c.Post("/api/alarm", low, R"({"do": "unshelve", "point": "FIC101", "kind": "HI"})", "application/json")->status,
            409);
  auto unshelved = c.Post("/api/alarm", ann, R"({"do": "unshelve", "point": "FIC101", "kind": "HI"})", "application/json");
  ASSERT_TRUE(unshelved && unshelved->status == 200) << (unshelved ? unshelved->body : "no answer");
  alarms = Json::parse(c.Get("/api/alarms", ann)->body);
  ASSERT_EQ(alarms["active"].size(), 1u);
  EXPECT_TRUE(alarms["active"][0]["shelved_until"].is_null()) << alarms.dump();
  EXPECT_EQ(alarms["active"][0]["state"], "active_acked") << "acknowledged and active throughout";
  EXPECT_EQ(c.Post("/api/alarm", ann, R"({"do": "shelve", "point": "FIC101", "kind": "LL", "minutes": 5, "reason": "x"})",
                   "application/json")->status,
            409)
      << "LL is not configured";

  // The performance figures of the session's points.
  auto report = c.Get("/api/alarms/report?since=1h", ann);
  ASSERT_TRUE(report && report->status == 200) << (report ? report->body : "no answer");
  const Json figures = Json::parse(report->body);
  // One raised alarm counts once, however often it was acknowledged, shelved or unshelved since.
  EXPECT_EQ(figures["alarms"], 1) << figures.dump();
  EXPECT_EQ(figures["shelved"]["shelves"], 1) << figures.dump();
  EXPECT_EQ(figures["most_frequent"][0]["point"], "FIC101") << figures.dump();
  EXPECT_EQ(c.Get("/api/alarms/report", {{"Cookie", cookie}})->status, 403);
  // The text is neither a duration nor a time, so the request is refused rather than answered for
  // some default period.
  EXPECT_EQ(c.Get("/api/alarms/report?since=yesterday", ann)->status, 400);
}

// --- pictures shared between sessions ----------------------------------------------------------

namespace {

// Two faceplates on P0 and P1, and a profile defining them.
std::pair<std::string, std::string> TwoFaceplates(const fs::path& dir, RECT* firstBounds) {
  auto module = ModuleLibrary::Load(ORV_MODULE_PATH);
  EXPECT_TRUE(module.ok());
  const std::string display = (dir / "two.orvd").string(), profile = (dir / "two.json").string();
  HostApp host;
  Display d(*module.value(), host);
  EXPECT_TRUE(AddDefaultObjects(d, 2));
  // Each object gets its own tag by its index, so writing P0 changes the first faceplate and
  // leaves the second alone.
  for (size_t i = 0; i < d.Size(); ++i) EXPECT_TRUE(SetSettings(d, i, {{"Pv", "P" + std::to_string(i)}}).ok());
  *firstBounds = d.At(0)->GetBounds();
  EXPECT_TRUE(d.SaveFile(display));
  // Both tags start at 50, so the later write of 87.5 is a real change that has to be drawn.
  std::ofstream(profile) << Json{{"tick", 3600}, {"tags", {{"P0", 50.0}, {"P1", 50.0}}}}.dump();
  return {display, profile};
}

// The next frame event's data, waiting for it up to ten seconds.
std::string NextFrame(Outbox& box) {
  std::deque<std::string> got;
  // Up to 100 waits of 100 ms each. Other messages taken together with the frame are dropped with
  // the local queue, so callers take one frame per change before causing the next.
  for (int i = 0; i < 100; ++i) {
    box.Take(&got, std::chrono::milliseconds(100));
    for (const std::string& m : got)
      if (m.rfind("event: frame", 0) == 0) return m;
    got.clear();
  }
  // An empty string means that no frame came in time, so callers must compare with it.
  return "";
}

// The runtime shares ownership of the box, so it may still post to it while the viewer is being
// dropped. The id stays 0 if the client could not be added.
struct Viewer {
  std::shared_ptr<Outbox> box = std::make_shared<Outbox>();
  int id = 0;
};

// Logs in a viewer (level 3), takes its whole picture; with `panel`, opens the panel of object 0.
Viewer Join(LiveRuntime& runtime, const RECT& bounds, bool panel) {
  Viewer v;
  UserSession user;
  user.level = 3;
  Result<ClientStart> started = runtime.AddClient(user, v.box);
  EXPECT_TRUE(started.ok());
  if (!started.ok()) return v;
  v.id = started->id;
  runtime.Resync(v.id);
  // Taking the whole picture here matters: the next frame in the box is then the patch of the next
  // change.
  EXPECT_NE(NextFrame(*v.box).find("\"full\":true"), std::string::npos);
  if (panel) {
    // The button is found with the program's own layout function, so the press still hits it if
    // the faceplate's proportions change.
    const CRect glyph = ComputeFaceplateLayout(bounds).LeftButtonRect;
    const POINT at{(glyph.left + glyph.right) / 2, (glyph.top + glyph.bottom) / 2};
    EXPECT_TRUE(runtime.Input(v.id, Json{{"do", "press"}, {"x", at.x}, {"y", at.y}}));
    // Also takes the panel's own frame out of the box. Left there, it would be mistaken for the
    // patch of the tag write.
    EXPECT_NE(NextFrame(*v.box), "") << "the panel is drawn";
  }
  return v;
}

}  // namespace

// Sessions in the same state get the very same patch; a session with its panel open on the
// changed faceplate gets its own, the one it gets when it is alone.
TEST(WebSharedPictures, SameStateSamePatchAnOpenPanelItsOwn) {
  const fs::path dir = TempDir("shared-pictures");
  RECT bounds{};
  const auto [display, profile] = TwoFaceplates(dir, &bounds);
  std::string a, b, c;
  {
    LiveRuntime runtime(LiveConfig{display, ORV_MODULE_PATH, profile, "", ""});
    ASSERT_TRUE(runtime.Start().ok());
    // All three have taken their earlier frames before the tag is written, so the next frame of
    // each shows the same change.
    Viewer va = Join(runtime, bounds, false), vb = Join(runtime, bounds, false), vc = Join(runtime, bounds, true);
    runtime.WriteTag("P0", 87.5);
    a = NextFrame(*va.box), b = NextFrame(*vb.box), c = NextFrame(*vc.box);
    runtime.Stop();
  }
  std::string alone, aloneOpen;
  // Each run starts a fresh runtime from the same two files with a single viewer. Its patch is the
  // reference for what the shared runtime must send.
  for (bool panel : {false, true}) {
    LiveRuntime runtime(LiveConfig{display, ORV_MODULE_PATH, profile, "", ""});
    ASSERT_TRUE(runtime.Start().ok());
    Viewer v = Join(runtime, bounds, panel);
    runtime.WriteTag("P0", 87.5);
    (panel ? aloneOpen : alone) = NextFrame(*v.box);
    runtime.Stop();
  }
  ASSERT_NE(a, "");
  // The frame must be a patch. Two whole pictures would also be equal and prove nothing about
  // shared patches.
  EXPECT_NE(a.find("\"full\":false"), std::string::npos);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, alone);
  EXPECT_NE(c, a);
  // Comparing with the run alone shows that the open panel's patch is right, and not merely
  // different from the others.
  EXPECT_EQ(c, aloneOpen);
}
