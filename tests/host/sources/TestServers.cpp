/*
 * Starts and stops the servers that the source tests talk to, and gives the tests ways to wait for
 * them. The broker runs as a child process steered by signals, while the PLC simulator and the
 * Modbus server each run in a thread that is told to end through an atomic flag. Start comes back
 * once the port is listening or has failed to open, so a test can connect straight away, and Stop
 * waits until the process or thread has ended. The waits on a port, on the hub and on the broker's
 * answers are bounded by deadlines.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <condition_variable>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/sources/PlcSim.h"

extern char** environ;

namespace orv::test {

// Binding to port 0 makes the kernel choose an unused port, and getsockname reads back which one.
// The socket is closed before returning because the caller's server has to bind the port itself.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // A fresh socket for each attempt, since the state of a socket is unspecified after a failed
    // connect.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool PumpUntil(SourceHub& hub, const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    hub.Pump();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more pump and test, so that what arrived during the last sleep still counts. With a
  // deadline of 0 this is the single try.
  hub.Pump();
  return pred();
}

WriteOutcome WriteAndWait(SourceHub& hub, const std::string& tagAnsi, double value, std::chrono::milliseconds deadline) {
  std::optional<WriteOutcome> got;
  hub.Write(tagAnsi, value, [&got](const WriteOutcome& out) {
    // The first outcome stands; a later one does not overwrite it.
    if (!got) got = out;
  });
  PumpUntil(hub, [&] { return got.has_value(); }, deadline);
  return got ? *got : WriteOutcome::Failure("no outcome");
}

// --- Broker ----------------------------------------------------------------------------------

Broker::Broker() {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array, not a
  // string literal.
  char pattern[] = "/tmp/orv-broker-XXXXXX";
  dir_ = mkdtemp(pattern);
  // Chosen once and written into the config, so a broker started again after Stop is found on the
  // same port. With persistence off, its retained messages and sessions are gone by then.
  port_ = FreePort();
  std::ofstream(dir_ + "/mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                           << "allow_anonymous true\n"
                                           << "persistence false\n";
}

Broker::~Broker() {
  Stop();
  std::filesystem::remove_all(dir_);
}

bool Broker::Start() {
  const std::string conf = dir_ + "/mosquitto.conf";
  const std::string log = dir_ + "/broker.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout and stderr open the same file separately; O_APPEND keeps them from overwriting each
  // other and keeps the log of an earlier Start.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  char* argv[] = {const_cast<char*>(ORV_MOSQUITTO_PATH), const_cast<char*>("-c"), const_cast<char*>(conf.c_str()),
                  nullptr};
  const int rc = posix_spawn(&pid_, ORV_MOSQUITTO_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. pid_ goes back to -1 because Stop takes a
  // negative value as nothing to kill.
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  // When the port stays closed for 10 s the result is false but pid_ is kept, so Stop still ends
  // the child.
  return WaitForPort(port_, std::chrono::seconds(10));
}

void Broker::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);  // as a crash: no goodbye to the clients
  // Returns only when the child has ended, so its listening socket is closed before a following
  // Start binds the same port.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// A stopped broker keeps its sockets, and the kernel still completes new TCP connections for it:
// clients meet silence, not a disconnect. The test of pid_ matters, as kill with -1 would signal
// every process it may reach.
bool Broker::Pause() { return pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
bool Broker::Resume() { return pid_ > 0 && kill(pid_, SIGCONT) == 0; }

// --- plc-sim ---------------------------------------------------------------------------------

PlcSimServer::PlcSimServer(std::string profile, int port, double tick)
    : profile_(std::move(profile)), port_(port), tick_(tick) {}

PlcSimServer::~PlcSimServer() { Stop(); }

bool PlcSimServer::Start() {
  stop_ = false;
  std::promise<int> listening;
  std::future<int> port = listening.get_future();
  thread_ = std::thread([this, &listening] {
    PlcSimOptions o;
    o.port = port_;
    o.profileText = profile_;
    o.tickSeconds = tick_;
    o.stop = &stop_;
    o.requests = &requests_;
    bool told = false;
    o.onListening = [&](int p) {
      told = true;
      listening.set_value(p);
    };
    o.log = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(text);
    };
    Status error = RunPlcSim(o);
    // Without this, Start would wait in port.get() forever when the simulator ends before it
    // listens. A promise takes one value and a second set_value throws, hence told.
    if (!told) listening.set_value(-1);
    // Status tests true on success, whatever the variable's name suggests. A failure after
    // listening does not reach Start's result and is only logged.
    if (!error) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back("error: " + error.error().message);
    }
  });
  const int p = port.get();
  if (p < 0) {
    // A thread left joinable would end the program when the next Start assigns to thread_.
    thread_.join();
    return false;
  }
  port_ = p;
  return true;
}

void PlcSimServer::Stop() {
  stop_ = true;
  // The joinable test lets Stop run twice or without a Start.
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> PlcSimServer::Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// --- plain libmodbus server --------------------------------------------------------------------

ModbusServer::ModbusServer() : map_(modbus_mapping_new(0, 0, 1000, 0)) {}

ModbusServer::~ModbusServer() {
  Stop();
  modbus_mapping_free(static_cast<modbus_mapping_t*>(map_));
}

// Addresses run from 0 to 999, the registers allocated by the constructor; the array is indexed
// unchecked. Serve holds the same lock while it replies.
void ModbusServer::SetHolding(int address, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  static_cast<modbus_mapping_t*>(map_)->tab_registers[address] = value;
}

uint16_t ModbusServer::Holding(int address) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<modbus_mapping_t*>(map_)->tab_registers[address];
}

bool ModbusServer::Start() {
  if (port_ == 0) port_ = FreePort();
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
  const int listener = modbus_tcp_listen(ctx, 4);
  // Frees only the context. The listening socket stays open and passes to Serve, which closes it;
  // early clients wait in its backlog until the thread runs.
  modbus_free(ctx);
  if (listener < 0) return false;
  stop_ = false;
  thread_ = std::thread([this, listener] { Serve(listener); });
  return true;
}

void ModbusServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ModbusServer::Serve(int listener) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
  const int header = modbus_get_header_length(ctx);
  std::set<int> clients;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  while (!stop_) {
    // select overwrites the set and may change the timeout, so both are built anew each round. The
    // 20 ms bound how long an idle server takes to notice stop_.
    fd_set read;
    FD_ZERO(&read);
    FD_SET(listener, &read);
    int top = listener;
    for (int fd : clients) {
      FD_SET(fd, &read);
      top = std::max(top, fd);
    }
    timeval tv{0, 20000};
    if (select(top + 1, &read, nullptr, nullptr, &tv) <= 0) continue;
    if (FD_ISSET(listener, &read)) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) clients.insert(fd);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &read)) {
        ++it;
        continue;
      }
      modbus_set_socket(ctx, *it);
      const int rc = modbus_receive(ctx, query);
      if (rc <= 0) {
        close(*it);
        it = clients.erase(it);
        continue;
      }
      // Counted before the reply, so a client that has its answer finds the request included.
      // Refused writes count too.
      ++requests_;
      const uint8_t function = query[header];
      // Big-endian, right after the function code: bytes 0x01 0x2C give 256 + 44 = 300.
      const int address = (query[header + 1] << 8) | query[header + 2];
      const bool write = function == MODBUS_FC_WRITE_SINGLE_REGISTER || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
      int count = 1;
      if (function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) count = (query[header + 3] << 8) | query[header + 4];
      bool refuse = false;
      // One refused address rejects the whole write: 3 registers from 10 on checks 10, 11 and 12.
      // For reads the loop does not run.
      for (int a = address; write && a < address + count; ++a) refuse = refuse || refused_.count(a) != 0;
      std::lock_guard<std::mutex> lock(mutex_);
      if (refuse) modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      else modbus_reply(ctx, query, rc, static_cast<modbus_mapping_t*>(map_));
      ++it;
    }
  }
  for (int fd : clients) close(fd);
  close(listener);
  modbus_set_socket(ctx, -1);
  modbus_free(ctx);
}

bool ReadHolding(int port, int address, int count, uint16_t* out) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  bool ok = modbus_connect(ctx) == 0 && modbus_read_registers(ctx, address, count, out) == count;
  modbus_close(ctx);
  modbus_free(ctx);
  return ok;
}

bool WriteHolding(int port, int address, uint16_t value) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  bool ok = modbus_connect(ctx) == 0 && modbus_write_register(ctx, address, value) == 1;
  modbus_close(ctx);
  modbus_free(ctx);
  return ok;
}

// --- subscriber --------------------------------------------------------------------------------

struct Subscriber::Impl {
  mosquitto* mosq = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> messages;
  std::set<int> acked;
  bool subscribed = false;
};

Subscriber::Subscriber(int port, const std::string& filter) : impl_(new Impl) {
  mosquitto_lib_init();
  // A null id makes the library generate one, which requires a clean session. impl_ comes back as
  // p in the callbacks.
  impl_->mosq = mosquitto_new(nullptr, true, impl_);
  mosquitto_message_callback_set(impl_->mosq, [](mosquitto*, void* p, const mosquitto_message* m) {
    auto* impl = static_cast<Impl*>(p);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->messages.emplace_back(m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)));
    impl->cv.notify_all();
  });
  mosquitto_subscribe_callback_set(impl_->mosq, [](mosquitto*, void* p, int, int, const int*) {
    auto* impl = static_cast<Impl*>(p);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->subscribed = true;
    impl->cv.notify_all();
  });
  mosquitto_publish_callback_set(impl_->mosq, [](mosquitto*, void* p, int mid) {
    auto* impl = static_cast<Impl*>(p);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->acked.insert(mid);
    impl->cv.notify_all();
  });
  mosquitto_connect(impl_->mosq, "127.0.0.1", port, 30);
  mosquitto_subscribe(impl_->mosq, nullptr, filter.c_str(), 1);
  mosquitto_loop_start(impl_->mosq);
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Waiting for the broker's answer keeps messages published after construction from being missed.
  // After 10 s without one the constructor returns all the same.
  impl_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return impl_->subscribed; });
}

Subscriber::~Subscriber() {
  // Disconnecting lets the network thread finish, and loop_stop waits for it. Only then can the
  // client and impl_ go, because the callbacks use them.
  mosquitto_disconnect(impl_->mosq);
  mosquitto_loop_stop(impl_->mosq, false);
  mosquitto_destroy(impl_->mosq);
  delete impl_;
}

bool Subscriber::WaitFor(const std::function<bool(const std::string&, const std::string&)>& pred,
                         std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Earlier messages are searched too, so one that came before the call counts. pred runs with the
  // mutex held and must not call Count or Publish, which lock it again.
  return impl_->cv.wait_for(lock, deadline, [&] {
    for (auto& [topic, payload] : impl_->messages)
      if (pred(topic, payload)) return true;
    return false;
  });
}

size_t Subscriber::Count() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->messages.size();
}

bool Subscriber::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  if (mosquitto_publish(impl_->mosq, &mid, topic.c_str(), int(payload.size()), payload.data(), 1, retain) != 0)
    return false;
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // An acknowledgement that came before this lock is not lost: its id is already in acked, and
  // wait_for tests before it sleeps.
  return impl_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return impl_->acked.count(mid) != 0; });
}

}  // namespace orv::test
