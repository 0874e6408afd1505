/*
 * Polls one Modbus device on its own thread and carries out writes to it between polls. Tags are
 * merged into read blocks; Poll decodes each block into value updates, and values, quality changes
 * and write outcomes all leave through the shared update queue. Write only checks and queues a
 * job, which Run hands to Execute ahead of the next poll. A write whose answer was lost is kept
 * until Settle can read the device back after reconnecting. The mutex guards the job queue and the
 * stop flag; the client, the blocks and the unsettled writes belong to the worker thread while it
 * runs.
 */
#include "host/sources/ModbusSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "host/sources/Registers.h"

namespace orv {

namespace {

bool IsBits(ModbusTable table) { return table == ModbusTable::Coil || table == ModbusTable::Discrete; }

// Both ends are included: start 100 with count 4 reads as 100..103.
std::string RangeText(const ReadBlock& block) {
  return std::string(TableName(block.table)) + " " + std::to_string(block.start) + ".." +
         std::to_string(block.start + block.count - 1);
}

// Needs at least one binding, and the lowest address first, as PlanReads sorts them. The end is a
// maximum because an earlier tag can reach past a later one: four registers at 10 and one at 12
// end at 14.
ReadBlock BlockOf(const std::vector<int>& bindings, const std::vector<TagBinding>& tags) {
  ReadBlock b;
  b.table = tags[size_t(bindings.front())].modbus.table;
  b.start = tags[size_t(bindings.front())].modbus.address;
  int end = b.start;
  for (int index : bindings) {
    const ModbusAddress& a = tags[size_t(index)].modbus;
    end = std::max(end, a.address + RegisterCount(a.table, a.type));
  }
  b.count = end - b.start;
  b.bindings = bindings;
  return b;
}

}  // namespace

// --- planning ---------------------------------------------------------------------------------

std::vector<ReadBlock> PlanReads(const std::vector<TagBinding>& tags, const std::string& source) {
  std::vector<int> order;
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].source == source) order.push_back(int(i));
  // Sorting by table and address lets the loop below look only at the last block to decide on a
  // merge.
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
      // Merges tags that touch or overlap, never across a gap, since a device may refuse addresses
      // no tag asked for. Two registers at 10 and one at 12 become a block at 10 with count 3; a
      // tag at 14 starts a new block because 14 is past 13.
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

// Halves by number of tags, not by registers: 5 bindings become 2 and 3. A block with a single
// binding comes back alone, so a caller that wants two halves must check the size first.
std::vector<ReadBlock> SplitBlock(const ReadBlock& block, const std::vector<TagBinding>& tags) {
  if (block.bindings.size() < 2) return {block};
  const auto half = block.bindings.begin() + std::ptrdiff_t(block.bindings.size() / 2);
  return {BlockOf(std::vector<int>(block.bindings.begin(), half), tags),
          BlockOf(std::vector<int>(half, block.bindings.end()), tags)};
}

// --- the source --------------------------------------------------------------------------------

ModbusSource::ModbusSource(SourceConfig config, const std::vector<TagBinding>& tags, UpdateQueue& queue)
    : config_(std::move(config)),
      tags_(tags),
      queue_(queue),
      blocks_(PlanReads(tags, config_.name)),
      tagBad_(tags.size()),
      client_(config_.modbus.host, config_.modbus.port, config_.modbus.unitId, config_.modbus.timeoutSeconds) {}

// The thread uses this object's members, so it must be joined before they are destroyed.
ModbusSource::~ModbusSource() { Stop(); }

void ModbusSource::Start() {
  // A joinable thread means the source was already started; assigning over it would end the
  // program.
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the thread exists, so that a source can be started again after Stop.
    stopping_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void ModbusSource::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the worker cannot check the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  // A request under way is not interrupted, so this can wait until it is answered or times out.
  if (thread_.joinable()) thread_.join();
  jobs_.clear();
  // The client may be touched here only because the worker has ended.
  client_.Close();
  online_ = false;
}

void ModbusSource::Done(const Job& job, WriteOutcome outcome) {
  queue_.Push(WriteDoneUpdate(config_.name, job.ticket, std::move(outcome)));
}

// Does not wait for the device. A write turned down here gets its outcome through the queue under
// its ticket, just like one that was carried out.
void ModbusSource::Write(int binding, double value, uint64_t ticket) {
  const Job job{binding, value, ticket};
  if (binding < 0 || size_t(binding) >= tags_.size() || tags_[size_t(binding)].source != config_.name)
    return Done(job, WriteOutcome::Failure("the tag is not fed by " + config_.name));
  if (!tags_[size_t(binding)].writable) return Done(job, WriteOutcome::Refusal("the tag is not writable"));
  if (!online_) return Done(job, WriteOutcome::Failure(config_.name + " is not connected"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock as the push, so no job is added once Stop has set the flag.
    if (stopping_) return Done(job, WriteOutcome::Failure(config_.name + " is stopping"));
    jobs_.push_back(job);
  }
  wake_.notify_all();
}

// A stale source still counts as online and takes writes. With a batch, the change travels
// together with the values of that poll; without one it is queued at once.
void ModbusSource::SetState(SourceState state, const std::string& why, std::vector<SourceUpdate>* batch) {
  online_ = state != SourceState::Bad;
  std::optional<SourceUpdate> u = QualityChange(state_, state, config_.name, why);
  if (!u) return;
  if (batch) batch->push_back(std::move(*u));
  else queue_.Push(std::move(*u));
}

// Success does not mark the source good: that waits for the first complete poll. Until then Write
// still turns jobs down after a lost connection.
bool ModbusSource::Connect() {
  std::string why;
  if (!client_.Connect(&why)) {
    SetState(SourceState::Bad,
             "cannot connect to " + config_.modbus.host + ":" + std::to_string(config_.modbus.port) + ": " + why);
    return false;
  }
  backoffSeconds_ = 0;
  return true;
}

void ModbusSource::Disconnect(const std::string& why) {
  client_.Close();
  SetState(SourceState::Bad, why);
}

// Reports a reason only when it differs from the tag's last one, so a lasting fault does not
// repeat its warning with each poll. Poll clears the reason when a value arrives, so the same
// fault is reported again if it returns.
void ModbusSource::TagBad(int binding, const std::string& why, std::vector<SourceUpdate>& batch) {
  if (tagBad_[size_t(binding)] == why) return;
  tagBad_[size_t(binding)] = why;
  SourceUpdate u;
  u.kind = SourceUpdate::TagQuality;
  u.binding = binding;
  u.source = config_.name;
  u.text = why;
  batch.push_back(u);
  batch.push_back(WarningUpdate(config_.name, "tag '" + tags_[size_t(binding)].tag + "': " + why, binding));
}

// Returns false when the connection was given up, and true even if single tags were refused or
// could not be decoded.
bool ModbusSource::Poll() {
  uint16_t words[kMaxReadRegisters];
  uint8_t bits[kMaxReadBits];
  // One poll reaches the UI thread as one batch: its values together with the source's state,
  // so that no Pump sees the tags good while the source still counts as bad.
  std::vector<SourceUpdate> batch;
  double slowest = 0;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    // A copy, because splitting below changes blocks_ and may move its elements.
    const ReadBlock block = blocks_[b];
    ModbusAnswer answer;
    switch (block.table) {
      case ModbusTable::Holding: answer = client_.ReadRegisters(false, block.start, block.count, words); break;
      case ModbusTable::Input: answer = client_.ReadRegisters(true, block.start, block.count, words); break;
      case ModbusTable::Coil: answer = client_.ReadBits(false, block.start, block.count, bits); break;
      case ModbusTable::Discrete: answer = client_.ReadBits(true, block.start, block.count, bits); break;
    }
    slowest = std::max(slowest, client_.LastWaitSeconds());
    if (answer.code == ModbusAnswer::Exception) {
      // The device is there and refuses this range. Merged ranges are split until the tag it
      // refuses is found: the others are read on their own.
      if (block.bindings.size() > 1) {
        std::vector<ReadBlock> halves = SplitBlock(block, tags_);
        // The split is kept for later polls, so the search is paid for once. With 8 tags and one
        // refused, the ranges shrink to 4, 2 and 1, and the other tags stay in blocks of 4, 2 and
        // 1.
        blocks_[b] = halves[0];
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(b) + 1, halves[1]);
        // Steps back so that the loop reads the first half next. At b = 0 the unsigned index wraps
        // and the loop's ++b brings it back to 0.
        --b;
        continue;
      }
      TagBad(block.bindings.front(), "reading " + RangeText(block) + " refused: " + answer.why, batch);
      continue;
    }
    if (!answer.ok()) {
      // Values already read are queued before Disconnect reports the source bad, so they cannot
      // arrive after that report.
      queue_.PushAll(std::move(batch));
      Disconnect(config_.name + ": reading " + RangeText(block) + " failed: " + answer.why);
      return false;
    }
    for (int index : block.bindings) {
      const TagBinding& tag = tags_[size_t(index)];
      // The tag's offset within the block: address 104 in a block starting at 100 is element 4.
      const int at = tag.modbus.address - block.start;
      std::optional<double> value = IsBits(block.table) ? DecodeBit(tag, bits[at]) : DecodeValue(tag, words + at);
      if (!value) {
        TagBad(index, "the registers do not hold a number", batch);
        continue;
      }
      tagBad_[size_t(index)].clear();
      batch.push_back(ValueUpdate(config_.name, index, *value));
    }
  }
  const double period = config_.modbus.pollSeconds;
  // One answer slower than the period is enough: 0.8 s with a period of 0.5 s makes the source
  // stale. Its values are still delivered.
  if (slowest > period) {
    char text[160];
    snprintf(text, sizeof text, "%s answers late: %.2f s for a poll period of %.2f s", config_.name.c_str(), slowest,
             period);
    SetState(SourceState::Stale, text, &batch);
  } else {
    SetState(SourceState::Good, config_.name + " answers", &batch);
  }
  queue_.PushAll(std::move(batch));
  return true;
}

// Reads coils with function 1 and everything else as holding registers, which are the tables the
// write functions reach. The words buffer must have room for the tag's full register count.
ModbusAnswer ModbusSource::ReadBack(const TagBinding& tag, uint16_t* words, uint8_t* bit) {
  const ModbusAddress& a = tag.modbus;
  if (a.table == ModbusTable::Coil) return client_.ReadBits(false, a.address, 1, bit);
  return client_.ReadRegisters(false, a.address, RegisterCount(a.table, a.type), words);
}

// Reports an outcome on each path, and reads the device back after a confirmed write so that the
// outcome carries the value it really holds.
void ModbusSource::Execute(const Job& job) {
  const TagBinding& tag = tags_[size_t(job.binding)];
  const ModbusAddress& a = tag.modbus;
  Unsettled sent{job, {}, RegisterCount(a.table, a.type)};
  std::string why;
  // Nothing has been sent up to here, so these are definite answers and not unsure ones.
  if (!client_.Connected()) return Done(job, WriteOutcome::Failure(config_.name + " is not connected"));
  if (!EncodeValue(tag, job.value, sent.words, &why)) return Done(job, WriteOutcome::Refusal(why));
  ModbusAnswer answer;
  if (a.table == ModbusTable::Coil) answer = client_.WriteCoil(a.address, sent.words[0] != 0);
  else if (sent.count == 1) answer = client_.WriteRegister(a.address, sent.words[0]);
  else answer = client_.WriteRegisters(a.address, sent.count, sent.words);
  switch (answer.code) {
    case ModbusAnswer::Ok: break;
    case ModbusAnswer::Exception: return Done(job, WriteOutcome::Refusal("the device refused the write: " + answer.why));
    case ModbusAnswer::Timeout:
      // It went out and may have been done: what the device holds settles it.
      unsettled_.push_back(sent);
      Done(job, WriteOutcome::Unsure("no answer in time (" + answer.why + "); the device is read back"));
      return Disconnect(config_.name + ": a write got no answer in time");
    case ModbusAnswer::Broken:
      // Broken after the request went out is as unsure as a timeout.
      unsettled_.push_back(sent);
      Done(job, WriteOutcome::Unsure("the write failed (" + answer.why + "); the device is read back"));
      return Disconnect(config_.name + ": " + answer.why);
  }
  uint16_t back[4] = {};
  uint8_t bit = 0;
  answer = ReadBack(tag, back, &bit);
  if (!answer.ok()) {
    // The device confirmed the write: it was taken; its value comes with the next poll.
    Done(job, WriteOutcome::Taken());
    if (answer.code != ModbusAnswer::Exception) Disconnect(config_.name + ": reading back failed: " + answer.why);
    return;
  }
  std::optional<double> held = a.table == ModbusTable::Coil ? DecodeBit(tag, bit) : DecodeValue(tag, back);
  WriteOutcome out = WriteOutcome::Taken(held);
  Done(job, out);
  // Shows the new value at once and not only after the next poll.
  if (held) queue_.Push(ValueUpdate(config_.name, job.binding, *held));
}

// Goes through unanswered writes in the order they were sent and gives each its final outcome. It
// needs a live connection, so Run calls it after connecting and before new writes could change the
// same registers.
void ModbusSource::Settle() {
  while (!unsettled_.empty() && client_.Connected()) {
    const Unsettled u = unsettled_.front();
    const TagBinding& tag = tags_[size_t(u.job.binding)];
    uint16_t back[4] = {};
    uint8_t bit = 0;
    ModbusAnswer answer = ReadBack(tag, back, &bit);
    if (answer.code == ModbusAnswer::Timeout || answer.code == ModbusAnswer::Broken) {
      // The entry is still in the list, so it is tried again after the next connection.
      Disconnect(config_.name + ": reading back an unanswered write failed: " + answer.why);
      return;
    }
    unsettled_.erase(unsettled_.begin());
    WriteOutcome out;
    if (answer.code == ModbusAnswer::Exception) {
      out = WriteOutcome::Failure("the device did not answer the write and refuses to be read back: " + answer.why);
    } else {
      const bool coil = tag.modbus.table == ModbusTable::Coil;
      const bool holds = coil ? (bit != 0) == (u.words[0] != 0)
                              : std::memcmp(back, u.words, sizeof(uint16_t) * size_t(u.count)) == 0;
      std::optional<double> held = coil ? DecodeBit(tag, bit) : DecodeValue(tag, back);
      out = holds ? WriteOutcome::Taken(held)
                  : WriteOutcome::Failure("the device did not answer the write and does not hold the value");
      out.value = held;
      if (held) queue_.Push(ValueUpdate(config_.name, u.job.binding, *held));
    }
    // Marks this as the final word on a ticket that was already reported as unsure.
    out.settles = true;
    Done(u.job, out);
  }
}

// Ends early for a stop or a queued write; a negative time counts as zero. Returns false only when
// stopping. With jobs still queued it returns at once, so callers must empty the queue before
// waiting again or they would spin.
bool ModbusSource::WaitFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                 [this] { return stopping_ || !jobs_.empty(); });
  return !stopping_;
}

// Each pass runs in a fixed order: connect, settle old writes, carry out new ones, then poll if it
// is due. A step that loses the connection starts the next pass, which reconnects.
void ModbusSource::Run() {
  using Clock = std::chrono::steady_clock;
  const double poll = config_.modbus.pollSeconds;
  auto next = Clock::now();
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (!client_.Connected() && !Connect()) {
      // Back off from one poll period, doubling, up to 5 s (or the period when that is longer).
      backoffSeconds_ = backoffSeconds_ == 0 ? poll : std::min(backoffSeconds_ * 2, std::max(poll, 5.0));
      const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(backoffSeconds_));
      // Loops because a write ends the wait early: it is answered with a failure and the rest of
      // the back-off goes on.
      while (Clock::now() < until) {
        if (!WaitFor(std::chrono::duration<double>(until - Clock::now()).count())) return;
        std::deque<Job> jobs;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Takes the jobs out under the lock and answers them after releasing it.
          jobs.swap(jobs_);
        }
        for (const Job& job : jobs) Done(job, WriteOutcome::Failure(config_.name + " is not connected"));
      }
      // The old schedule is dropped after an outage, so a poll is due as soon as the connection is
      // back.
      next = Clock::now();
      continue;
    }
    Settle();
    if (!client_.Connected()) continue;
    // Writes first: an operator waits for them.
    while (client_.Connected()) {
      Job job;
      {
        // The lock is released before Execute, which waits on the network, so callers of Write are
        // not held up.
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.empty() || stopping_) break;
        job = jobs_.front();
        jobs_.pop_front();
      }
      Execute(job);
    }
    if (!client_.Connected()) continue;
    if (Clock::now() >= next) {
      // Counts from the planned time and not from now, so the time a poll takes does not make the
      // schedule drift.
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(poll));
      if (!Poll()) continue;
      // With a period of 1 s, a poll due at 10 that ends at 13.5 leaves next at 11; it moves to
      // 13.5, and the polls missed in between are dropped.
      if (next < Clock::now()) next = Clock::now();  // a slow device: no burst of catch-up polls
    }
    if (!WaitFor(std::chrono::duration<double>(next - Clock::now()).count())) return;
  }
}

}  // namespace orv
