// The host profile (JSON): the logged-in user, the tags with their simulation generators, the
// answers of the variable browser and the safety-area chooser, and where the audit log goes.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostError.h"
#include "host/app/Tags.h"
#include "host/app/UserSession.h"

namespace orv {

struct TagDefinition {
  std::string name;  // UTF-8
  double value = 0.0;
  std::optional<Generator> generator;
};

// Settings of the history store, its alarms and its trend view (plain values: the store reads them).
struct HistoryProfile {
  double deadband = 0.0;                        // absolute, for every tag without its own
  std::vector<std::pair<std::string, double>> deadbands;  // UTF-8 tag name, absolute deadband
  double retentionDays = 30.0;
  double trendMinutes = 10.0;
  double alarmOnDelaySeconds = 0.0;
  double alarmHysteresisPercent = 1.0;          // of the range span
  int ackLevel = 1;
  int shelveLevel = 2;
  double maxShelveMinutes = 480.0;
  double alarmOffDelaySeconds = 0.0;
  double badQualityDelaySeconds = 5.0;          // a PV not good this long is the BAD alarm
  int serviceLevel = 3;                         // taking alarms out of service
  double firstOutWindowSeconds = 1.0;
  // Priorities (1 most urgent) by condition name ("HH" .. "BAD"): for every point, then per point.
  std::map<std::string, int> priorities;
  std::map<std::string, std::map<std::string, int>> pointPriorities;  // UTF-8 point -> condition -> priority
};

struct HostProfile {
  UserSession user;
  uint64_t seed = 1;            // random-walk generators
  double tickSeconds = 1.0;     // default length of one simulation tick
  std::vector<TagDefinition> tags;
  std::deque<std::string> browseAnswers;  // UTF-8; "" answers "nothing chosen"
  std::deque<std::string> areaAnswers;    // UTF-8
  std::string auditPath;                  // empty: next to the display file
  HistoryProfile history;                 // "history" and "alarms"
};

// An error names the JSON path, or the byte offset of a syntax error.
Result<HostProfile> ParseProfile(const std::string& jsonText);
Result<HostProfile> LoadProfile(const std::string& path);

// "a,b,c" into its parts (empty parts dropped).
std::vector<std::string> SplitList(const std::string& text);

}  // namespace orv
