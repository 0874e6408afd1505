// A Modbus TCP device polled by a thread of its own (libmodbus). Reads are grouped into as few
// requests as the protocol allows; writes go through the same thread and are read back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/sources/Source.h"

namespace orv {

// One read request: a contiguous range of one table and the bindings inside it.
struct ReadBlock {
  ModbusTable table = ModbusTable::Holding;
  int start = 0;
  int count = 0;              // registers or bits
  std::vector<int> bindings;  // indices into the tag list
};

constexpr int kMaxReadRegisters = 125;  // the protocol's limit per request
constexpr int kMaxReadBits = 2000;

// Adjacent or overlapping addresses of the source's bindings merge into one block, up to the limits.
std::vector<ReadBlock> PlanReads(const std::vector<TagBinding>& tags, const std::string& source);

class ModbusSource : public Source {
 public:
  ModbusSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue);
  ~ModbusSource() override;

  const std::string& Name() const override { return config_.name; }
  void Start() override;
  void Stop() override;
  WriteOutcome Write(int binding, double value) override;

 private:
  struct Job;
  void Run();
  bool Connect();
  void Disconnect(const std::string& why);
  bool Poll();
  void Execute(Job& job);
  // The state change goes into batch when given, else straight into the queue.
  void SetGood(bool good, const std::string& why, std::vector<SourceUpdate>* batch = nullptr);
  bool WaitFor(double seconds);  // false when stopping; wakes early for a job

  SourceConfig config_;
  const std::vector<TagBinding>& tags_;
  UpdateQueue& queue_;
  std::vector<ReadBlock> blocks_;
  std::vector<std::string> refusedBlocks_;  // last refusal text per block, reported once
  void* ctx_ = nullptr;  // modbus_t*, used by the I/O thread only
  bool connected_ = false;
  std::optional<bool> good_;
  double backoffSeconds_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::atomic<bool> online_{false};
  std::thread thread_;
};

}  // namespace orv
