// Owns the tag sources of a profile and is the tag store's only door to them. The sources run
// their own threads; Pump, on the UI thread, applies what they queued, so the store is touched
// by one thread and notifications happen as for any other change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "host/app/Tags.h"
#include "host/sources/Source.h"

namespace orv {

class MqttSource;

class SourceHub {
 public:
  SourceHub(TagStore& tags, SourcesConfig config);
  ~SourceHub();
  SourceHub(const SourceHub&) = delete;
  SourceHub& operator=(const SourceHub&) = delete;

  // Events for the host's log: {"event": "warning", "text", "source"} and
  // {"event": "source", "name", "state": "good"|"bad", "text"}. Never holds a password.
  void SetEventSink(std::function<void(const Json&)> sink) { sink_ = std::move(sink); }

  // Defines the bound tags (bad until their source answers; a generator of a bound tag is
  // dropped: the device feeds it) and starts every source's thread.
  Status Start();
  void Stop();

  // UI thread: applies queued values, qualities, warnings and tags of other stations, then
  // shares changed tags. Returns the number of queued updates applied.
  size_t Pump();

  // True when writes of this tag (936 bytes) go to a source or to the other stations.
  bool Owns(const std::string& tagAnsi) const;
  // UI thread: routes an operator write. On success the store holds what the device holds
  // afterwards; on failure the store is unchanged and the reason says why.
  WriteOutcome Write(const std::string& tagAnsi, double value);

  bool SourceGood(const std::string& source) const;
  const SourcesConfig& Config() const { return config_; }
  const std::string& Station() const { return station_; }

 private:
  struct SharedState;
  void Apply(const SourceUpdate& update);
  void ApplyShared(const SourceUpdate& update);
  void ShareChanges();
  bool IsShared(const std::string& tagAnsi) const;
  void Warn(const std::string& source, const std::string& text);

  TagStore& tags_;
  SourcesConfig config_;
  UpdateQueue queue_;
  std::vector<std::string> bindingNames_;  // 936 bytes, per binding
  std::map<std::string, int> bindingByName_;
  std::map<std::string, std::unique_ptr<Source>> sources_;
  std::map<std::string, bool> good_;
  std::function<void(const Json&)> sink_;

  // Sharing with other stations.
  MqttSource* share_ = nullptr;
  std::string station_;
  std::set<std::string> sharedNames_;          // 936 bytes; empty with share_: every tag
  std::map<std::string, double> lastShared_;   // 936 bytes -> value last sent or received
  std::set<std::string> unsharable_;           // reported once
  bool started_ = false;
};

}  // namespace orv
