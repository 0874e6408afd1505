// What the store keeps: tag samples, audit records of runtime writes and alarm transitions.
// Texts are UTF-8 (the host converts its code page 936 names on the way in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/store/TimeText.h"

namespace orv::store {

// Quality of a sample, as the tag sources report it.
enum class Quality : int { Good = 0, Uncertain = 1, Bad = 2 };
const char* QualityName(Quality quality);

struct Sample {
  std::string tag;
  TimeMs time = 0;
  double value = 0.0;  // NaN is kept (stored as NULL)
  Quality quality = Quality::Good;
};

// One runtime write, as the JSON-lines audit log has it, plus its outcome and origin.
struct AuditRecord {
  TimeMs time = 0;
  std::string user;
  int level = 0;
  std::string tag;
  std::optional<double> oldValue;
  double newValue = 0.0;
  bool success = true;
  std::string reason;      // why a write failed; empty when it succeeded
  std::string display;     // display file the write came from
  int objectIndex = -1;    // object of that display, -1 when none
};

// FAIL is the faceplate's FAIL signal; BAD is the PV's quality not good.
enum class AlarmKind { HH, HI, LO, LL, Fail, Bad };
inline constexpr int kAlarmKinds = 6;
const char* AlarmKindName(AlarmKind kind);

// The ISA-18.2 states of one alarm; shelved and out of service are kept beside the state.
enum class AlarmState { Normal, ActiveUnacked, ActiveAcked, ReturnedUnacked };
const char* AlarmStateName(AlarmState state);

enum class AlarmEventKind { Raise, Return, Acknowledge, Shelve, Unshelve, OutOfService, InService };
const char* AlarmEventName(AlarmEventKind event);

// Everything known of one alarm at a moment: the active list, and what the store keeps so a
// later run takes the alarm up where this one left it.
struct ActiveAlarm {
  std::string point;
  AlarmKind kind = AlarmKind::HI;
  AlarmState state = AlarmState::Normal;
  TimeMs since = 0;  // time of the last raise (or of the return while it waits for its acknowledge)
  double value = 0.0;
  std::optional<double> limit;
  TimeMs shelvedUntil = 0;  // 0: not shelved
  std::string shelveReason;
  int priority = 3;        // 1 is the most urgent
  std::string area;        // safety area of the point's faceplate (UTF-8)
  std::string title;       // title of the point's faceplate (UTF-8)
  bool firstOut = false;   // the first of the alarms raised together
  TimeMs raisedAt = 0;
  TimeMs returnedAt = 0;   // 0: not returned since the last raise
  std::string ackedBy;
  TimeMs ackedAt = 0;
  std::string comment;     // given with the acknowledge
  bool outOfService = false;
  std::string outOfServiceBy, outOfServiceReason;
};

// One transition of one alarm.
struct AlarmEvent {
  TimeMs time = 0;
  std::string point;
  AlarmKind kind = AlarmKind::HI;
  AlarmEventKind event = AlarmEventKind::Raise;
  AlarmState state = AlarmState::Normal;  // after the transition
  double value = 0.0;                     // PV (or FAIL value) at the transition
  std::optional<double> limit;            // none for FAIL and BAD
  std::string user;                       // empty for transitions of the process
  std::string reason;                     // shelving or out-of-service reason, acknowledge comment
  int priority = 3;
  std::string area, title;
  bool firstOut = false;
  ActiveAlarm after;  // the alarm as the transition leaves it (kept as the alarm's state)
};

}  // namespace orv::store
