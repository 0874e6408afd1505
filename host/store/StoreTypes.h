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

enum class AlarmKind { HH, HI, LO, LL, Fail };
inline constexpr int kAlarmKinds = 5;
const char* AlarmKindName(AlarmKind kind);

// The ISA-18.2 states of one alarm.
enum class AlarmState { Normal, ActiveUnacked, ActiveAcked, ReturnedUnacked };
const char* AlarmStateName(AlarmState state);

enum class AlarmEventKind { Raise, Return, Acknowledge, Shelve, Unshelve };
const char* AlarmEventName(AlarmEventKind event);

// One transition of one alarm.
struct AlarmEvent {
  TimeMs time = 0;
  std::string point;
  AlarmKind kind = AlarmKind::HI;
  AlarmEventKind event = AlarmEventKind::Raise;
  AlarmState state = AlarmState::Normal;  // after the transition
  double value = 0.0;                     // PV (or FAIL value) at the transition
  std::optional<double> limit;            // none for FAIL
  std::string user;                       // empty for transitions of the process
  std::string reason;                     // shelving reason
};

}  // namespace orv::store
