#include "host/sources/ModbusSource.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>

#include "host/sources/Registers.h"

namespace orv {

namespace {

modbus_t* Ctx(void* p) { return static_cast<modbus_t*>(p); }

bool IsBits(ModbusTable table) { return table == ModbusTable::Coil || table == ModbusTable::Discrete; }

// An exception response: the device answered and refused.
bool IsException(int err) { return err >= EMBXILFUN && err <= EMBXGTAR; }

std::string ErrorText(int err) { return modbus_strerror(err); }

void SetTimeout(modbus_t* ctx, double seconds) {
  const double whole = std::floor(seconds);
  modbus_set_response_timeout(ctx, uint32_t(whole), uint32_t((seconds - whole) * 1e6));
}

}  // namespace

// --- planning ---------------------------------------------------------------------------------

std::vector<ReadBlock> PlanReads(const std::vector<TagBinding>& tags, const std::string& source) {
  std::vector<int> order;
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].source == source) order.push_back(int(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const ModbusAddress& x = tags[size_t(a)].modbus;
    const ModbusAddress& y = tags[size_t(b)].modbus;
    return std::tie(x.table, x.address) < std::tie(y.table, y.address);
  });
  std::vector<ReadBlock> blocks;
  for (int index : order) {
    const ModbusAddress& a = tags[size_t(index)].modbus;
    const int count = RegisterCount(a.table, a.type);
    const int limit = IsBits(a.table) ? kMaxReadBits : kMaxReadRegisters;
    if (!blocks.empty()) {
      ReadBlock& last = blocks.back();
      const int end = std::max(last.start + last.count, a.address + count);
      if (last.table == a.table && a.address <= last.start + last.count && end - last.start <= limit) {
        last.count = end - last.start;
        last.bindings.push_back(index);
        continue;
      }
    }
    blocks.push_back(ReadBlock{a.table, a.address, count, {index}});
  }
  return blocks;
}

// --- the source --------------------------------------------------------------------------------

struct ModbusSource::Job {
  int binding = -1;
  double value = 0;
  std::promise<WriteOutcome> done;
  std::atomic<bool> abandoned{false};  // the writer gave up waiting: do not write any more
};

ModbusSource::ModbusSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue)
    : config_(std::move(config)), tags_(tags), queue_(queue), blocks_(PlanReads(tags, config_.name)) {
  refusedBlocks_.resize(blocks_.size());
}

ModbusSource::~ModbusSource() { Stop(); }

void ModbusSource::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void ModbusSource::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (auto& job : jobs_) job->done.set_value(WriteOutcome{false, config_.name + " is stopping", {}});
  jobs_.clear();
  if (ctx_) {
    modbus_close(Ctx(ctx_));
    modbus_free(Ctx(ctx_));
    ctx_ = nullptr;
  }
}

WriteOutcome ModbusSource::Write(int binding, double value) {
  if (binding < 0 || size_t(binding) >= tags_.size() || tags_[size_t(binding)].source != config_.name)
    return WriteOutcome{false, "the tag is not fed by " + config_.name, {}};
  if (!tags_[size_t(binding)].writable) return WriteOutcome{false, "the tag is not writable", {}};
  if (!online_) return WriteOutcome{false, config_.name + " is not connected", {}};
  auto job = std::make_shared<Job>();
  job->binding = binding;
  job->value = value;
  std::future<WriteOutcome> result = job->done.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return WriteOutcome{false, config_.name + " is stopping", {}};
    jobs_.push_back(job);
  }
  wake_.notify_all();
  // A poll in progress, the write and the read-back each take at most one timeout.
  const auto limit = std::chrono::duration<double>(3 * config_.modbus.timeoutSeconds + 1.0);
  if (result.wait_for(limit) != std::future_status::ready) {
    job->abandoned = true;
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return WriteOutcome{false, config_.name + " did not answer in time", {}};
  }
  return result.get();
}

void ModbusSource::SetGood(bool good, const std::string& why, std::vector<SourceUpdate>* batch) {
  online_ = good;
  std::optional<SourceUpdate> u = QualityChange(good_, good, config_.name, why);
  if (!u) return;
  if (batch) batch->push_back(std::move(*u));
  else queue_.Push(std::move(*u));
}

bool ModbusSource::Connect() {
  if (!ctx_) {
    ctx_ = modbus_new_tcp(config_.modbus.host.c_str(), config_.modbus.port);
    if (!ctx_) {
      SetGood(false, "cannot make a Modbus context: " + ErrorText(errno));
      return false;
    }
    modbus_set_slave(Ctx(ctx_), config_.modbus.unitId);
    SetTimeout(Ctx(ctx_), config_.modbus.timeoutSeconds);
  }
  if (modbus_connect(Ctx(ctx_)) != 0) {
    const int err = errno;
    modbus_close(Ctx(ctx_));
    SetGood(false, "cannot connect to " + config_.modbus.host + ":" + std::to_string(config_.modbus.port) + ": " +
                       ErrorText(err));
    return false;
  }
  connected_ = true;
  backoffSeconds_ = 0;
  return true;
}

void ModbusSource::Disconnect(const std::string& why) {
  modbus_close(Ctx(ctx_));
  connected_ = false;
  SetGood(false, why);
}

bool ModbusSource::Poll() {
  uint16_t words[kMaxReadRegisters];
  uint8_t bits[kMaxReadBits];
  // One poll reaches the UI thread as one batch: its values together with the source's state,
  // so that no Pump sees the tags good while the source still counts as bad.
  std::vector<SourceUpdate> batch;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ReadBlock& block = blocks_[b];
    int rc = -1;
    switch (block.table) {
      case ModbusTable::Holding: rc = modbus_read_registers(Ctx(ctx_), block.start, block.count, words); break;
      case ModbusTable::Input: rc = modbus_read_input_registers(Ctx(ctx_), block.start, block.count, words); break;
      case ModbusTable::Coil: rc = modbus_read_bits(Ctx(ctx_), block.start, block.count, bits); break;
      case ModbusTable::Discrete: rc = modbus_read_input_bits(Ctx(ctx_), block.start, block.count, bits); break;
    }
    if (rc != block.count) {
      const int err = rc < 0 ? errno : EMBBADDATA;
      const std::string range = std::string(TableName(block.table)) + " " + std::to_string(block.start) + ".." +
                                std::to_string(block.start + block.count - 1);
      if (IsException(err)) {
        // The device is there and refuses this range: say so once, keep polling the rest.
        const std::string text = config_.name + ": reading " + range + " refused: " + ErrorText(err);
        if (refusedBlocks_[b] != text) {
          refusedBlocks_[b] = text;
          batch.push_back(SourceUpdate{SourceUpdate::Warning, -1, 0, false, false, config_.name, text});
        }
        continue;
      }
      queue_.PushAll(std::move(batch));
      Disconnect(config_.name + ": reading " + range + " failed: " + ErrorText(err));
      return false;
    }
    refusedBlocks_[b].clear();
    for (int index : block.bindings) {
      const TagBinding& tag = tags_[size_t(index)];
      const int at = tag.modbus.address - block.start;
      std::optional<double> value =
          IsBits(block.table) ? DecodeBit(tag, bits[at]) : DecodeValue(tag, words + at);
      if (!value) {
        batch.push_back(SourceUpdate{SourceUpdate::Warning, index, 0, false, false, config_.name,
                                 "tag '" + tag.tag + "': the registers do not hold a number; the last good value stays"});
        continue;
      }
      batch.push_back(SourceUpdate{SourceUpdate::Value, index, *value, true, false, config_.name, {}});
    }
  }
  SetGood(true, config_.name + " answers", &batch);
  queue_.PushAll(std::move(batch));
  return true;
}

void ModbusSource::Execute(Job& job) {
  const TagBinding& tag = tags_[size_t(job.binding)];
  const ModbusAddress& a = tag.modbus;
  WriteOutcome out;
  uint16_t words[4] = {};
  if (!connected_) {
    out.reason = config_.name + " is not connected";
  } else if (!EncodeValue(tag, job.value, words, &out.reason)) {
    // reason set
  } else {
    const int count = RegisterCount(a.table, a.type);
    int rc;
    if (a.table == ModbusTable::Coil) rc = modbus_write_bit(Ctx(ctx_), a.address, words[0] ? 1 : 0);
    else if (count == 1) rc = modbus_write_register(Ctx(ctx_), a.address, words[0]);
    else rc = modbus_write_registers(Ctx(ctx_), a.address, count, words);
    if (rc < 0) {
      const int err = errno;
      out.reason = (IsException(err) ? "the device refused the write: " : "the write failed: ") + ErrorText(err);
      if (!IsException(err)) Disconnect(config_.name + ": " + out.reason);
    } else {
      uint16_t back[4] = {};
      uint8_t bit = 0;
      rc = a.table == ModbusTable::Coil ? modbus_read_bits(Ctx(ctx_), a.address, 1, &bit)
                                        : modbus_read_registers(Ctx(ctx_), a.address, count, back);
      if (rc < 0) {
        const int err = errno;
        out.reason = "written, but reading it back failed: " + ErrorText(err);
        if (!IsException(err)) Disconnect(config_.name + ": " + out.reason);
      } else {
        out.value = a.table == ModbusTable::Coil ? DecodeBit(tag, bit) : DecodeValue(tag, back);
        if (!out.value) out.reason = "written, but the read-back is not a number";
        else out.ok = true;
        if (out.value) queue_.Push(SourceUpdate{SourceUpdate::Value, job.binding, *out.value, true, false, config_.name, {}});
      }
    }
  }
  job.done.set_value(out);
}

bool ModbusSource::WaitFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_ || !jobs_.empty(); });
  return !stopping_;
}

void ModbusSource::Run() {
  using Clock = std::chrono::steady_clock;
  const double poll = config_.modbus.pollSeconds;
  auto next = Clock::now();
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!connected_ && !Connect()) {
      // Back off from one poll period, doubling, up to 5 s (or the period when that is longer).
      backoffSeconds_ = backoffSeconds_ == 0 ? poll : std::min(backoffSeconds_ * 2, std::max(poll, 5.0));
      const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(backoffSeconds_));
      while (Clock::now() < until) {
        if (!WaitFor(std::chrono::duration<double>(until - Clock::now()).count())) return;
        std::deque<std::shared_ptr<Job>> jobs;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          jobs.swap(jobs_);
        }
        for (auto& job : jobs) job->done.set_value(WriteOutcome{false, config_.name + " is not connected", {}});
      }
      next = Clock::now();
      continue;
    }
    // Writes first: an operator waits for them.
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.empty()) break;
        job = jobs_.front();
        jobs_.pop_front();
      }
      if (job->abandoned) job->done.set_value(WriteOutcome{false, config_.name + " did not answer in time", {}});
      else Execute(*job);
    }
    if (!connected_) continue;
    if (Clock::now() >= next) {
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(poll));
      if (!Poll()) continue;
      if (next < Clock::now()) next = Clock::now();  // a slow device: no burst of catch-up polls
    }
    if (!WaitFor(std::chrono::duration<double>(next - Clock::now()).count())) return;
  }
}

}  // namespace orv
