// Alarms of faceplates: each point's PV against its enabled limits (HH, HI, LO, LL), its FAIL
// tag and the PV's quality (BAD), with the ISA-18.2 states, on- and off-delay, a hysteresis,
// priorities, first-out, acknowledging (with a comment), shelving and out-of-service.
// Pure logic: time comes in as a parameter and tag values through a reader.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"
#include "host/store/StoreTypes.h"

namespace orv::store {

struct AlarmLimit {
  bool enabled = false;
  std::string tag;     // the limit tag the object binds; its value wins when it has a good one
  double value = 0.0;  // the object's own setting, used while the tag has no good value
};

struct AlarmPoint {
  std::string name;     // how operators know the point (its device number)
  std::string pvTag;
  std::string failTag;  // empty: no FAIL alarm
  AlarmLimit limits[4];  // HH, HI, LO, LL
  double rangeStart = 0.0;
  double rangeEnd = 100.0;
  std::string title, area;  // UTF-8, for the list
  // Per condition (HH, HI, LO, LL, FAIL, BAD); 0 takes the engine's default of that condition.
  int priority[kAlarmKinds] = {};
};

struct AlarmSettings {
  int64_t onDelayMs = 0;            // a condition must hold this long before the alarm is raised
  int64_t offDelayMs = 0;           // and be gone this long before it returns
  int64_t badQualityDelayMs = 5000; // a PV not good this long raises BAD (a source's first poll is quicker)
  double hysteresisPercent = 1.0;   // of the range span: how far back past the limit a value returns
  int ackLevel = 1;                 // lowest user level that may acknowledge
  int shelveLevel = 2;              // lowest user level that may shelve
  int serviceLevel = 3;             // lowest user level that may take an alarm out of service
  int64_t maxShelveMs = 8LL * 3'600'000;
  int64_t firstOutWindowMs = 1000;  // raises this close to the first of a group belong to it
  int priority[kAlarmKinds] = {1, 2, 2, 1, 1, 2};  // defaults of HH, HI, LO, LL, FAIL, BAD
};

struct AlarmUser {
  std::string name;
  int level = 0;
};

// A tag's value and whether its source vouches for it.
struct TagReading {
  double value = 0.0;
  bool good = true;
};
using TagReader = std::function<std::optional<TagReading>(const std::string& tag)>;

// The faceplate shows FAIL while the FAIL value truncates to 1.
bool FailShown(double failValue);

class AlarmEngine {
 public:
  AlarmEngine(AlarmSettings settings, TagReader read);

  // Replaces the watched points. An alarm of a point that stays keeps its state; a condition
  // that is no longer configured returns to normal (an event at `now`).
  void SetPoints(std::vector<AlarmPoint> points, TimeMs now = 0);
  const std::vector<AlarmPoint>& Points() const { return points_; }
  // States an earlier run left in the store; taken up by the points of those names.
  void Restore(const std::vector<ActiveAlarm>& states);
  // Every transition goes here too (the store), which may give it the time it is kept at.
  void SetSink(std::function<void(AlarmEvent&)> sink) { sink_ = std::move(sink); }

  // Evaluates every point at `now`; the transitions, in order.
  std::vector<AlarmEvent> Update(TimeMs now);
  Result<AlarmEvent> Acknowledge(const std::string& point, AlarmKind kind, const AlarmUser& user, TimeMs now,
                                 const std::string& comment = "");
  Result<AlarmEvent> Shelve(const std::string& point, AlarmKind kind, int64_t durationMs, const std::string& reason,
                            const AlarmUser& user, TimeMs now);
  // Ends a shelve early; the alarm comes back as it would at the shelve's end.
  Result<std::vector<AlarmEvent>> Unshelve(const std::string& point, AlarmKind kind, const AlarmUser& user,
                                           TimeMs now);
  Result<AlarmEvent> SetOutOfService(const std::string& point, AlarmKind kind, bool outOfService,
                                     const std::string& reason, const AlarmUser& user, TimeMs now);
  // Whether the point has this condition (an enabled limit, a FAIL tag, a PV for BAD).
  bool Configured(const std::string& point, AlarmKind kind) const;

  AlarmState State(const std::string& point, AlarmKind kind) const;
  // Every alarm that is not normal, shelved or out of service: by priority, unacknowledged
  // first, then the newest first.
  std::vector<ActiveAlarm> Active() const;
  const AlarmSettings& Settings() const { return settings_; }

 private:
  struct Alarm {
    ActiveAlarm status;
    bool condition = false;     // the process condition, with delays and hysteresis
    TimeMs pendingSince = -1;   // condition seen, not yet for the on-delay
    TimeMs clearingSince = -1;  // condition gone, not yet for the off-delay
    // While shelved: the state it had when shelved and whether the condition went away since.
    AlarmState shelvedFrom = AlarmState::Normal;
    bool clearedWhileShelved = false;
  };

  Alarm* Find(const std::string& point, AlarmKind kind, size_t* pointIndex);
  const Alarm* Find(const std::string& point, AlarmKind kind) const;
  AlarmEvent Transition(size_t point, AlarmKind kind, Alarm& alarm, AlarmEventKind event, AlarmState to, TimeMs now,
                        const std::string& user, const std::string& reason);
  void Evaluate(size_t point, AlarmKind kind, Alarm& alarm, TimeMs now, bool suppressed, std::vector<AlarmEvent>& out);
  void EndShelve(size_t point, AlarmKind kind, Alarm& alarm, TimeMs now, const std::string& user,
                 const std::string& reason, std::vector<AlarmEvent>& out);
  bool IsConfigured(const AlarmPoint& point, AlarmKind kind) const;
  void Describe(size_t point, AlarmKind kind, Alarm& alarm) const;
  Status CanAct(const char* what, int level, const AlarmUser& user) const;

  AlarmSettings settings_;
  TagReader read_;
  std::function<void(AlarmEvent&)> sink_;
  std::vector<AlarmPoint> points_;
  std::vector<std::vector<Alarm>> alarms_;  // per point, per kind
  std::map<std::pair<std::string, int>, ActiveAlarm> restored_;
  TimeMs groupStart_ = -1;  // first raise of the current first-out group
};

// "HH" .. "BAD" to the kind; an error names the valid ones.
Result<AlarmKind> ParseAlarmKind(const std::string& text);
Result<AlarmState> ParseAlarmState(const std::string& text);

// By priority, unacknowledged first, then the newest first.
void SortAlarms(std::vector<ActiveAlarm>& alarms);

// CSV with a header row; texts are quoted where needed.
std::string ActiveAlarmsCsv(const std::vector<ActiveAlarm>& alarms);
std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events);

}  // namespace orv::store
