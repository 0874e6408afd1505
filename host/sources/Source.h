// A tag source runs its own I/O thread and hands what it learns to the UI thread through an
// UpdateQueue; only SourceHub::Pump, on the UI thread, touches the tag store.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/sources/SourcesConfig.h"

namespace orv {

struct SourceUpdate {
  enum Kind {
    Value,    // binding's tag has a new value
    Quality,  // the source's connection became good or bad
    Warning,  // text for the host's event log (a value that cannot be decoded, a refused read)
    Shared,   // a tag value or write from another station (tag, value, write)
  };
  Kind kind = Value;
  int binding = -1;     // index into SourcesConfig::tags
  double value = 0.0;
  bool good = false;
  bool write = false;
  std::string source;   // name of the source
  std::string text;     // Warning: the text; Shared: the tag's UTF-8 name
};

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

// What a write achieved: ok only when the device (or the broker, for MQTT) took it.
struct WriteOutcome {
  bool ok = false;
  std::string reason;           // why not, for the event and the audit line
  std::optional<double> value;  // what the device holds afterwards, when it was read back
};

// The update for a source's new connection state, or none when the state is unchanged (the
// first state is always sent).
inline std::optional<SourceUpdate> QualityChange(std::optional<bool>& state, bool good, const std::string& source,
                                                 const std::string& why) {
  if (state && *state == good) return std::nullopt;
  state = good;
  SourceUpdate u;
  u.kind = SourceUpdate::Quality;
  u.source = source;
  u.good = good;
  u.text = why;
  return u;
}

class Source {
 public:
  virtual ~Source() = default;
  virtual const std::string& Name() const = 0;
  virtual void Start() = 0;
  // Stops the I/O thread; idempotent.
  virtual void Stop() = 0;
  // Called on the UI thread; blocks for at most about the source's timeout.
  virtual WriteOutcome Write(int binding, double value) = 0;
};

}  // namespace orv
