// The alarm system's performance over a period, as alarm management judges it: alarms per
// 10 minutes (average and peak), floods (more than 10 in 10 minutes) and how long they last,
// chattering alarms (3 or more raises in a minute), stale alarms (active over 24 h), the 10
// most frequent alarms, and how many were shelved or out of service.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/StoreTypes.h"

namespace orv::store {

struct AlarmCount {
  std::string point;
  AlarmKind kind = AlarmKind::HI;
  int64_t count = 0;
};

struct AlarmReport {
  TimeMs from = 0, to = 0;
  int64_t alarms = 0;           // raises in the period
  double averagePer10Min = 0;
  int64_t peakPer10Min = 0;
  TimeMs peakAt = 0;            // start of the busiest 10 minutes
  int64_t floods = 0;
  int64_t floodMs = 0;          // time spent in floods
  int64_t longestFloodMs = 0;
  double floodPercent = 0;      // of the period
  std::vector<AlarmCount> chattering;  // most raises within one minute, 3 or more
  std::vector<AlarmCount> stale;       // count: how long active, in ms
  std::vector<AlarmCount> mostFrequent;
  double topTenPercent = 0;     // of all alarms, raised by the 10 most frequent
  int64_t shelves = 0, shelvedNow = 0;
  int64_t outOfService = 0, outOfServiceNow = 0;
  int64_t acknowledged = 0;
  int64_t byPriority[10] = {};
};

// From the transitions of the period (in time order) and every alarm's state now.
AlarmReport MakeAlarmReport(const std::vector<AlarmEvent>& events, const std::vector<ActiveAlarm>& states,
                            TimeMs from, TimeMs to);
nlohmann::ordered_json AlarmReportJson(const AlarmReport& report);

}  // namespace orv::store
