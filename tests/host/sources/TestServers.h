// Real servers for the source tests, each on a free loopback port: a Mosquitto broker with a
// config file of its own, plc-sim in a thread, and a plain libmodbus server that counts requests
// and can refuse writes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/sources/SourceHub.h"

namespace orv::test {

// Collects the events a source reports; Has() finds one of a kind whose JSON contains `text`.
struct Events {
  std::vector<Json> all;
  std::function<void(const Json&)> Sink() {
    return [this](const Json& e) { all.push_back(e); };
  }
  bool Has(const std::string& kind, const std::string& text) const {
    for (const Json& e : all)
      if (e.value("event", "") == kind && e.dump().find(text) != std::string::npos) return true;
    return false;
  }
};

// The tag's value in the store, NaN when it has none.
inline double Value(TagStore& store, const std::string& name) {
  double v = std::nan("");
  store.Read(name, &v);
  return v;
}

int FreePort();
// Until connect() to 127.0.0.1:port succeeds or the deadline passes.
bool WaitForPort(int port, std::chrono::milliseconds deadline);
// Pumps the hub until pred() or the deadline.
bool PumpUntil(SourceHub& hub, const std::function<bool()>& pred, std::chrono::milliseconds deadline);

// Starts the write and pumps until its first outcome (Failed "no outcome" after the deadline).
WriteOutcome WriteAndWait(SourceHub& hub, const std::string& tagAnsi, double value,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10));

class Broker {
 public:
  Broker();
  ~Broker();
  bool Start();  // on the same port every time
  void Stop();
  // SIGSTOP and SIGCONT: a broker that hangs, then goes on.
  bool Pause();
  bool Resume();
  int Port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

class PlcSimServer {
 public:
  explicit PlcSimServer(std::string profile, int port = 0, double tick = 0.05);
  ~PlcSimServer();
  bool Start();
  void Stop();
  int Port() const { return port_; }
  uint64_t Requests() const { return requests_; }
  std::vector<std::string> Log();

 private:
  std::string profile_;
  int port_;
  double tick_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> requests_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

class ModbusServer {
 public:
  ModbusServer();
  ~ModbusServer();
  bool Start();
  void Stop();
  int Port() const { return port_; }
  // Holding registers, set before Start or between requests (the server thread reads them under a lock).
  void SetHolding(int address, uint16_t value);
  uint16_t Holding(int address);
  // Writes touching these holding addresses get an exception response (illegal data value).
  void RefuseWritesAt(int address) { refused_.insert(address); }
  uint64_t Requests() const { return requests_; }

 private:
  void Serve(int listener);
  int port_ = 0;
  void* map_ = nullptr;
  std::set<int> refused_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> requests_{0};
  std::thread thread_;
};

// A separate libmodbus client, as a second party reading the device.
bool ReadHolding(int port, int address, int count, uint16_t* out);
bool WriteHolding(int port, int address, uint16_t value);

// A separate MQTT client that records what arrives on a filter.
class Subscriber {
 public:
  Subscriber(int port, const std::string& filter);
  ~Subscriber();
  bool WaitFor(const std::function<bool(const std::string& topic, const std::string& payload)>& pred,
               std::chrono::milliseconds deadline);
  size_t Count();  // messages so far
  // Publishes with QoS 1 (retained when asked) and waits for the acknowledgement.
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace orv::test
