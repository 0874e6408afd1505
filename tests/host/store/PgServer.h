// A real PostgreSQL server for one test program: initdb in a temporary folder, the server on a
// free loopback port with its socket in that folder, stopped (and the folder removed) at the end.
// initdb refuses to run as root, so under root the server runs as Debian's postgres user.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace orv::store::test {

class PgServer {
 public:
  PgServer() = default;
  ~PgServer() { Destroy(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // The folder of Debian's server binaries, or empty when PostgreSQL is not installed.
  static std::string BinDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string best;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(entry.path() / "bin" / "initdb")) best = (entry.path() / "bin").string();
    return best;
  }

  // initdb and start; false (with Why()) when that cannot be done here.
  bool Start() {
    namespace fs = std::filesystem;
    bin_ = BinDir();
    if (bin_.empty()) return Fail("PostgreSQL server binaries not found under /usr/lib/postgresql");
    char tmpl[] = "/tmp/orv-pg-XXXXXX";
    if (!mkdtemp(tmpl)) return Fail("cannot make a temporary folder");
    dir_ = tmpl;
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) return Fail("running as root and there is no postgres user to run the server as");
      if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return Fail("cannot hand the folder to postgres");
      as_ = "runuser -u postgres -- ";
    }
    port_ = FreePort();
    const std::string data = dir_ + "/data";
    if (Run(bin_ + "/initdb -D " + data + " -A trust -U orv -E UTF8 --no-sync --locale=C.UTF-8 >" + dir_ +
            "/initdb.log 2>&1") != 0)
      return Fail("initdb failed (see " + dir_ + "/initdb.log)");
    std::ofstream(data + "/postgresql.conf", std::ios::app)
        << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = '" << dir_
        << "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\nmax_connections = 200\n";
    if (!Resume()) return false;
    if (Run(bin_ + "/createdb -h " + dir_ + " -p " + std::to_string(port_) + " -U orv orv") != 0)
      return Fail("createdb failed");
    Watch();
    return true;
  }

  // Stops the server, keeping its data (Resume starts it again).
  void Stop() {
    if (!running_) return;
    Run(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1");
    running_ = false;
  }

  bool Resume() {
    if (Run(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 start >/dev/null 2>&1") != 0)
      return Fail("the server did not start (see " + dir_ + "/server.log)");
    running_ = true;
    return true;
  }

  // A libpq connection string over TCP to the test database.
  std::string Conninfo(const std::string& db = "orv") const {
    return "postgresql://orv@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  // The same database over the socket in the server's folder.
  std::string SocketConninfo() const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " user=orv dbname=orv";
  }
  // psql with one command on the test database; its output.
  std::string Psql(const std::string& sql) const {
    const std::string out = dir_ + "/psql.out";
    const std::string file = dir_ + "/psql.sql";
    std::ofstream(file) << sql;
    std::system(("psql -X -q -t -A -h " + dir_ + " -p " + std::to_string(port_) + " -U orv -d orv -f " + file +
                 " >" + out + " 2>&1")
                    .c_str());
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  int Port() const { return port_; }
  const std::string& Why() const { return why_; }

 private:
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
  }

  // A child that waits for this process to end, however it ends, then stops the server and
  // removes its folder: a crashed or killed test leaves no server behind.
  void Watch() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string cleanup = as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1; rm -rf " + dir_;
    const pid_t child = fork();
    if (child == 0) {
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != fds[0]) close(fd);
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      execl("/bin/sh", "sh", "-c", cleanup.c_str(), static_cast<char*>(nullptr));
      _exit(0);
    }
    close(fds[0]);
    watchdog_ = fds[1];
    fcntl(watchdog_, F_SETFD, FD_CLOEXEC);  // servers and tools started later must not hold it
  }

  int Run(const std::string& command) const { return std::system((as_ + command).c_str()); }
  bool Fail(const std::string& why) {
    why_ = why;
    return false;
  }
  void Destroy() {
    Stop();
    if (watchdog_ >= 0) close(watchdog_);
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string bin_, dir_, as_, why_;
  int port_ = 0;
  int watchdog_ = -1;
  bool running_ = false;
};

// One server for the whole test program, started at the first call (starting one takes
// seconds) and stopped when the program ends; null, with `why` set, when none can run here.
inline PgServer* SharedPgServer(std::string* why) {
  static std::unique_ptr<PgServer> server;
  static std::string reason;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<PgServer>();
    if (!server->Start()) {
      reason = server->Why();
      server.reset();
    }
  }
  if (why) *why = reason;
  return server.get();
}

}  // namespace orv::store::test
