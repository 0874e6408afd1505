// The store's read commands of the orvantide CLI, registered in host/cli: an options struct
// and a function per command, writing to the given streams (results to out, errors to err).
#pragma once

#include <iosfwd>
#include <string>

namespace orv::store {

struct HistoryCommandOptions {
  std::string store;
  std::string tag;            // UTF-8
  std::string since = "10m";  // a duration back from now, or an ISO-8601 time
  std::string until;          // empty: now
  std::string format = "csv";  // csv or jsonl
};
int RunHistoryCommand(const HistoryCommandOptions& options, std::ostream& out, std::ostream& err);

struct AlarmsCommandOptions {
  std::string store;
  bool active = false;  // the alarms that are not normal (or shelved, or out of service)
  std::string since;    // empty: from the start (inclusive)
  std::string until;    // empty: now (exclusive)
  bool report = false;  // the performance figures of the period instead of the list
  // Filters; empty: every one.
  std::string point, kind, state, area;
  int priority = 0;
  std::string format = "csv";  // csv, jsonl or json
};
int RunAlarmsCommand(const AlarmsCommandOptions& options, std::ostream& out, std::ostream& err);

struct AuditCommandOptions {
  std::string store;
  std::string since;           // empty: from the start
  std::string format = "csv";  // csv or jsonl
};
int RunAuditCommand(const AuditCommandOptions& options, std::ostream& out, std::ostream& err);

struct TrendCommandOptions {
  std::string store;
  std::string display;        // display file whose object gives range, limits, decimals and unit
  int object = 0;
  std::string since = "10m";  // the window: a duration, or an ISO-8601 time where it starts
  std::string until;          // right edge; empty: now
  std::string output;         // PNG
  int width = 640;            // pixels
  int height = 360;
};
int RunTrendCommand(const TrendCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace orv::store
