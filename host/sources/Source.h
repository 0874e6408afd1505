// A tag source runs its own I/O thread and hands what it learns to the UI thread through an
// UpdateQueue; only SourceHub::Pump, on the UI thread, touches the tag store.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/app/TagWriter.h"
#include "host/sources/SourcesConfig.h"

namespace orv {

struct SourceUpdate {
  enum Kind {
    Value,       // binding's tag has a new value (and so is good)
    Quality,     // the source's connection became good, stale or bad
    Warning,     // text for the host's event log (a value that cannot be decoded, a refused read)
    Shared,      // a tag value or write from another station (tag, value, write)
    TagQuality,  // one binding's tag is bad for a reason of its own (text), the source being good
    WriteDone,   // how the write with this ticket went
  };
  Kind kind = Value;
  int binding = -1;     // index into SourcesConfig::tags
  double value = 0.0;
  bool good = false;
  bool write = false;
  std::string source;   // name of the source
  std::string text;     // Warning: the text; Shared: the tag's UTF-8 name; Quality, TagQuality: why
  bool stale = false;   // Quality: answers come, but later than the poll period
  uint64_t ticket = 0;  // WriteDone
  WriteOutcome outcome; // WriteDone
  Json message;         // Shared: the whole message
  bool retained = false;  // Shared: a retained message (a state kept by the broker)
};

inline SourceUpdate WarningUpdate(const std::string& source, std::string text, int binding = -1) {
  SourceUpdate u;
  u.kind = SourceUpdate::Warning;
  u.binding = binding;
  u.source = source;
  u.text = std::move(text);
  return u;
}

inline SourceUpdate ValueUpdate(const std::string& source, int binding, double value) {
  SourceUpdate u;
  u.kind = SourceUpdate::Value;
  u.binding = binding;
  u.value = value;
  u.good = true;
  u.source = source;
  return u;
}

inline SourceUpdate WriteDoneUpdate(const std::string& source, uint64_t ticket, WriteOutcome outcome) {
  SourceUpdate u;
  u.kind = SourceUpdate::WriteDone;
  u.source = source;
  u.ticket = ticket;
  u.outcome = std::move(outcome);
  return u;
}

class UpdateQueue {
 public:
  void Push(SourceUpdate update) {
    std::lock_guard<std::mutex> lock(mutex_);
    updates_.push_back(std::move(update));
  }
  // All at once: a Pump sees either none or all of them (one poll's values and the source's state).
  void PushAll(std::vector<SourceUpdate> updates) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SourceUpdate& u : updates) updates_.push_back(std::move(u));
  }
  std::vector<SourceUpdate> Take() {
    std::vector<SourceUpdate> out;
    std::lock_guard<std::mutex> lock(mutex_);
    out.swap(updates_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<SourceUpdate> updates_;
};

// The connection state of a source as its tags see it: only Good makes them good.
enum class SourceState { Good, Stale, Bad };

// The update for a source's new connection state, or none when the state is unchanged (the
// first state is always sent).
inline std::optional<SourceUpdate> QualityChange(std::optional<SourceState>& state, SourceState now,
                                                 const std::string& source, const std::string& why) {
  if (state && *state == now) return std::nullopt;
  state = now;
  SourceUpdate u;
  u.kind = SourceUpdate::Quality;
  u.source = source;
  u.good = now == SourceState::Good;
  u.stale = now == SourceState::Stale;
  u.text = why;
  return u;
}
inline std::optional<SourceUpdate> QualityChange(std::optional<SourceState>& state, bool good,
                                                 const std::string& source, const std::string& why) {
  return QualityChange(state, good ? SourceState::Good : SourceState::Bad, source, why);
}

// What a source that can carry messages between stations offers the hub for sharing.
class StationLink {
 public:
  // Called on the source's I/O thread for a message on the filter.
  using Handler = std::function<void(const std::string& topic, const std::string& payload, bool retained)>;
  virtual ~StationLink() = default;
  // Before Start: messages matching `filter` go to the handler instead of the tags.
  virtual void Subscribe(const std::string& filter, Handler handler) = 0;
  // Publishes with QoS 1 without waiting; false when not connected.
  virtual bool PublishNoWait(const std::string& topic, const std::string& payload, bool retain) = 0;
  virtual bool Online() const = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual const std::string& Name() const = 0;
  // Before Start, what can fail at once (a password file that cannot be read); Start then
  // reports nothing of it again.
  virtual Status Prepare() { return Status::Ok(); }
  virtual void Start() = 0;
  // Stops the I/O thread; idempotent. Writes still under way get no outcome.
  virtual void Stop() = 0;
  // Returns at once: the outcome comes through the queue as a WriteDone update with this ticket,
  // and once more (settles) after an Unknown when a read-back or a late answer settles it.
  virtual void Write(int binding, double value, uint64_t ticket) = 0;
  // The source's way to the other stations, when it can carry one.
  virtual StationLink* Sharing() { return nullptr; }
};

// Makes the source of a configuration (the one place that knows the kinds).
std::unique_ptr<Source> MakeSource(const SourceConfig& config, const std::vector<TagBinding>& tags, UpdateQueue& queue);

}  // namespace orv
