// Alarms of faceplates: each point's PV against its enabled limits (HH, HI, LO, LL) and its
// FAIL tag, with the ISA-18.2 states, an on-delay, a hysteresis, acknowledging and shelving.
// Pure logic: time comes in as a parameter and tag values through a reader.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

struct AlarmLimit {
  bool enabled = false;
  std::string tag;     // the limit tag the object binds; its value wins when it has one
  double value = 0.0;  // the object's own setting, used while the tag has no value
};

struct AlarmPoint {
  std::string name;     // how operators know the point (its device number)
  std::string pvTag;
  std::string failTag;  // empty: no FAIL alarm
  AlarmLimit limits[4];  // HH, HI, LO, LL
  double rangeStart = 0.0;
  double rangeEnd = 100.0;
};

struct AlarmSettings {
  int64_t onDelayMs = 0;            // a limit must stay crossed this long before the alarm is raised
  double hysteresisPercent = 1.0;   // of the range span: how far back past the limit a value returns
  int ackLevel = 1;                 // lowest user level that may acknowledge
  int shelveLevel = 2;              // lowest user level that may shelve
  int64_t maxShelveMs = 8LL * 3'600'000;
};

struct AlarmUser {
  std::string name;
  int level = 0;
};

// One alarm that is not normal (or is shelved), for the active list.
struct ActiveAlarm {
  std::string point;
  AlarmKind kind = AlarmKind::HI;
  AlarmState state = AlarmState::Normal;
  TimeMs since = 0;  // time of the last raise or return
  double value = 0.0;
  std::optional<double> limit;
  TimeMs shelvedUntil = 0;  // 0: not shelved
  std::string shelveReason;
};

using TagReader = std::function<std::optional<double>(const std::string& tag)>;

class AlarmEngine {
 public:
  AlarmEngine(AlarmSettings settings, TagReader read);

  // Replaces the watched points; every alarm starts normal.
  void SetPoints(std::vector<AlarmPoint> points);
  const std::vector<AlarmPoint>& Points() const { return points_; }
  // Every transition goes here too (the store).
  void SetSink(std::function<void(const AlarmEvent&)> sink) { sink_ = std::move(sink); }

  // Evaluates every point at `now`; the transitions, in order.
  std::vector<AlarmEvent> Update(TimeMs now);
  Result<AlarmEvent> Acknowledge(const std::string& point, AlarmKind kind, const AlarmUser& user, TimeMs now);
  Result<AlarmEvent> Shelve(const std::string& point, AlarmKind kind, int64_t durationMs, const std::string& reason,
                            const AlarmUser& user, TimeMs now);
  Result<AlarmEvent> Unshelve(const std::string& point, AlarmKind kind, const AlarmUser& user, TimeMs now);

  AlarmState State(const std::string& point, AlarmKind kind) const;
  // Unacknowledged first, then the newest first.
  std::vector<ActiveAlarm> Active() const;

 private:
  struct Alarm {
    AlarmState state = AlarmState::Normal;
    bool condition = false;       // the process condition, with on-delay and hysteresis
    TimeMs pendingSince = -1;     // crossed but not yet for the on-delay
    TimeMs since = 0;
    double value = 0.0;
    std::optional<double> limit;
    TimeMs shelvedUntil = 0;
    std::string shelveReason;
  };

  Alarm* Find(const std::string& point, AlarmKind kind, size_t* pointIndex);
  AlarmEvent Transition(size_t point, AlarmKind kind, Alarm& alarm, AlarmEventKind event, AlarmState to, TimeMs now,
                        const std::string& user, const std::string& reason);
  void Evaluate(size_t point, AlarmKind kind, Alarm& alarm, TimeMs now, std::vector<AlarmEvent>& out);

  AlarmSettings settings_;
  TagReader read_;
  std::function<void(const AlarmEvent&)> sink_;
  std::vector<AlarmPoint> points_;
  std::vector<std::vector<Alarm>> alarms_;  // per point, per kind
};

// "HH" .. "FAIL" to the kind; an error names the valid ones.
Result<AlarmKind> ParseAlarmKind(const std::string& text);

// CSV with a header row; texts are quoted where needed.
std::string ActiveAlarmsCsv(const std::vector<ActiveAlarm>& alarms);
std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events);

}  // namespace orv::store
