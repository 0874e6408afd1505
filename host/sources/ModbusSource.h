// A Modbus TCP device polled by a thread of its own. Reads are grouped into as few requests as
// the protocol allows, and a range the device refuses is split until each tag has its own
// answer; writes go through the same thread, are read back, and come back as outcomes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/sources/ModbusClient.h"
#include "host/sources/Source.h"

namespace orv {

// One read request: a contiguous range of one table and the bindings inside it.
struct ReadBlock {
  ModbusTable table = ModbusTable::Holding;
  int start = 0;
  int count = 0;              // registers or bits
  std::vector<int> bindings;  // indices into the tag list, by address
};

constexpr int kMaxReadRegisters = 125;  // the protocol's limit per request
constexpr int kMaxReadBits = 2000;

// Adjacent or overlapping addresses of the source's bindings merge into one block, up to the limits.
std::vector<ReadBlock> PlanReads(const std::vector<TagBinding>& tags, const std::string& source);
// The block's bindings in two blocks of about half each (a block of one binding stays whole).
std::vector<ReadBlock> SplitBlock(const ReadBlock& block, const std::vector<TagBinding>& tags);

class ModbusSource : public Source {
 public:
  ModbusSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue);
  ~ModbusSource() override;

  const std::string& Name() const override { return config_.name; }
  void Start() override;
  void Stop() override;
  void Write(int binding, double value, uint64_t ticket) override;

 private:
  struct Job {
    int binding = -1;
    double value = 0;
    uint64_t ticket = 0;
  };
  // A write whose answer did not come: what it wrote, to compare with the read-back.
  struct Unsettled {
    Job job;
    uint16_t words[4] = {};
    int count = 1;
  };
  void Run();
  bool Connect();
  void Disconnect(const std::string& why);
  bool Poll();
  void Execute(const Job& job);
  void Settle();
  // A binding bad for a reason of its own: told once per change of reason.
  void TagBad(int binding, const std::string& why, std::vector<SourceUpdate>& batch);
  // The state change goes into batch when given, else straight into the queue.
  void SetState(SourceState state, const std::string& why, std::vector<SourceUpdate>* batch = nullptr);
  void Done(const Job& job, WriteOutcome outcome);
  bool WaitFor(double seconds);  // false when stopping; wakes early for a job
  // Reads the words (or the coil) of a binding; the answer of the read.
  ModbusAnswer ReadBack(const TagBinding& tag, uint16_t* words, uint8_t* bit);

  SourceConfig config_;
  const std::vector<TagBinding>& tags_;
  UpdateQueue& queue_;
  std::vector<ReadBlock> blocks_;
  std::vector<std::string> tagBad_;  // per binding: why it is bad on its own, empty when not
  std::vector<Unsettled> unsettled_;
  ModbusClient client_;  // used by the I/O thread only
  std::optional<SourceState> state_;
  double backoffSeconds_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<bool> online_{false};
  std::thread thread_;
};

}  // namespace orv
