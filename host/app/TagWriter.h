// The seam between the host and whatever holds a tag outside the host's own store (a device, the
// other stations): one outcome type for every write path, and the writer the host hands
// operator writes to. A writer never makes its caller wait for a device.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orv {

struct WriteOutcome {
  enum class State {
    Ok,       // the device (or, without a read-back, the broker) took it
    Refused,  // the device answered no: nothing changed there
    Failed,   // it did not reach the device: nothing changed there
    Unknown,  // sent, but no answer in time: it may yet have happened; settled by a read-back
  };
  State state = State::Failed;
  std::string reason;           // why not, for the event and the audit record
  std::optional<double> value;  // what the device holds afterwards, when that is known
  // This outcome settles an earlier Unknown of the same write.
  bool settles = false;

  bool ok() const { return state == State::Ok; }
  static WriteOutcome Taken(std::optional<double> value = std::nullopt) { return {State::Ok, {}, value, false}; }
  static WriteOutcome Refusal(std::string why) { return {State::Refused, std::move(why), std::nullopt, false}; }
  static WriteOutcome Failure(std::string why) { return {State::Failed, std::move(why), std::nullopt, false}; }
  static WriteOutcome Unsure(std::string why) { return {State::Unknown, std::move(why), std::nullopt, false}; }
};

// "ok", "refused", "failed", "unknown": the words of events and audit records.
inline const char* WriteStateName(WriteOutcome::State s) {
  switch (s) {
    case WriteOutcome::State::Ok: return "ok";
    case WriteOutcome::State::Refused: return "refused";
    case WriteOutcome::State::Failed: return "failed";
    case WriteOutcome::State::Unknown: return "unknown";
  }
  return "failed";
}

class TagWriter {
 public:
  // Runs on the thread that calls Pump (the runtime thread), never inside Write. It runs once;
  // after an Unknown it runs once more with the outcome that settles it (`settles` set), unless
  // the writer stops first.
  using Done = std::function<void(const WriteOutcome&)>;

  virtual ~TagWriter() = default;
  // Whether writes of this tag (code page 936) go here rather than into the host's store.
  virtual bool Owns(const std::string& tagAnsi) const = 0;
  // Starts the write and returns at once.
  virtual void Write(const std::string& tagAnsi, double value, Done done) = 0;
  // Whether a write of the tag is under way (no outcome yet, or only Unknown).
  virtual bool Pending(const std::string& tagAnsi) const = 0;
};

}  // namespace orv
