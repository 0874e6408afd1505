// Owns the tag sources of a profile and is the tag store's only door to them. The sources run
// their own threads; Pump, on the UI thread, applies what they queued, so the store is touched
// by one thread and notifications happen as for any other change. Writes return at once; their
// outcomes arrive through the same queue.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "host/app/TagWriter.h"
#include "host/app/Tags.h"
#include "host/sources/Source.h"

namespace orv {

class SourceHub : public TagWriter {
 public:
  SourceHub(TagStore& tags, SourcesConfig config);
  ~SourceHub() override;
  SourceHub(const SourceHub&) = delete;
  SourceHub& operator=(const SourceHub&) = delete;

  // Events for the host's log: {"event": "warning", "text", "source"} and
  // {"event": "source", "name", "state": "good"|"stale"|"bad", "text"}. Never holds a password.
  void SetEventSink(std::function<void(const Json&)> sink) { sink_ = std::move(sink); }

  // Defines the bound tags (bad until their source answers; a generator of a bound tag is
  // dropped: the device feeds it) and starts every source's thread.
  Status Start();
  // Writes under way get no outcome after this.
  void Stop();

  // UI thread: applies queued values, qualities, warnings, write outcomes and tags of other
  // stations, then shares changed tags. Returns the number of queued updates applied.
  size_t Pump();
  // Pumps until no write waits for its first outcome, at most `seconds`.
  void Drain(double seconds);

  // --- TagWriter ---
  // True when writes of this tag (936 bytes) go to a source or to the other stations.
  bool Owns(const std::string& tagAnsi) const override;
  // On Ok the store holds what the device holds afterwards; otherwise the store keeps the
  // device's value and the reason says why.
  void Write(const std::string& tagAnsi, double value, Done done) override;
  bool Pending(const std::string& tagAnsi) const override;

  bool SourceGood(const std::string& source) const;
  const SourcesConfig& Config() const { return config_; }
  const std::string& Station() const { return station_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingWrite {
    std::string tagAnsi;
    Done done;
    bool unknown = false;  // told Unknown: waits for what settles it
    // A write sent to the station that owns the tag: its answer settles it.
    uint64_t sharedId = 0;
    Clock::time_point deadline{};
  };
  // Which of two stations' values of an unowned tag counts: the later one, then the greater
  // station name; the owner's always.
  struct Stamp {
    double value = 0;
    int64_t time = 0;  // ms since the epoch when the value was set; 0 for a profile's value
    std::string station;
  };
  void Apply(const SourceUpdate& update);
  void ApplyShared(const SourceUpdate& update);
  void ApplyCommand(const std::string& name, int binding, const SourceUpdate& u);
  void AnswerCommand(const std::string& name, const std::string& origin, uint64_t id, const WriteOutcome& out);
  void ShareChanges();
  void PublishState(const std::string& name, double value, const Json& extra);
  void Finish(uint64_t ticket, const WriteOutcome& out);
  void CheckSharedDeadlines();
  bool IsShared(const std::string& tagAnsi) const;
  void Warn(const std::string& source, const std::string& text);
  void UpdateQuality(size_t binding);
  void Fail(Done& done, WriteOutcome out);

  TagStore& tags_;
  SourcesConfig config_;
  UpdateQueue queue_;
  std::vector<std::string> bindingNames_;  // 936 bytes, per binding
  std::map<std::string, int> bindingByName_;
  std::map<std::string, std::unique_ptr<Source>> sources_;
  std::map<std::string, SourceState> state_;
  std::vector<bool> seen_;            // per binding: a value since its source was last bad
  std::vector<std::string> ownBad_;   // per binding: why it is bad on its own
  std::function<void(const Json&)> sink_;
  std::map<uint64_t, PendingWrite> pending_;
  uint64_t nextTicket_ = 1;
  std::vector<std::pair<Done, WriteOutcome>> early_;  // outcomes known in Write, told in Pump

  // Sharing with other stations.
  StationLink* share_ = nullptr;
  std::string shareSource_;
  std::string station_;
  std::set<std::string> sharedNames_;          // 936 bytes; empty with share_: every tag
  std::map<std::string, double> lastShared_;   // 936 bytes -> value last sent or received
  std::set<std::string> published_;  // shared tags this station has said
  std::map<std::string, Stamp> stamps_;        // 936 bytes -> the value's origin
  std::set<std::string> ownedElsewhere_;       // tags another station's device feeds
  std::set<std::string> unsharable_;           // reported once
  uint64_t nextSharedId_ = 1;
  bool started_ = false;
};

}  // namespace orv
