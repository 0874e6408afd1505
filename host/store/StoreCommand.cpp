#include "host/store/StoreCommand.h"

#include <cmath>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "host/app/HostApp.h"
#include "host/store/AlarmEngine.h"
#include "host/store/Csv.h"
#include "host/store/HistoryStore.h"
#include "host/store/PointSettings.h"
#include "host/store/TrendView.h"

namespace orv::store {

namespace {

using Json = nlohmann::ordered_json;

int Fail(std::ostream& err, const HostError& error) {
  err << "orvantide: error: " << error.Describe() << "\n";
  return 1;
}

Json NumberJson(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Status CheckFormat(const std::string& format) {
  if (format == "csv" || format == "jsonl") return Status::Ok();
  return HostError{"--format must be csv or jsonl, not '" + format + "'"};
}

// since..until from the options; an empty since is the start of time, an empty until is now.
Status ParseSpan(const std::string& since, const std::string& until, TimeMs now, TimeMs* from, TimeMs* to) {
  *from = std::numeric_limits<int64_t>::min();
  *to = std::numeric_limits<int64_t>::max();
  if (!since.empty()) {
    Result<TimeMs> t = ParseTimeOrAgo(since, now);
    if (!t.ok()) return HostError{"--since: " + t.error().message};
    *from = t.value();
  }
  if (!until.empty()) {
    Result<TimeMs> t = ParseTimeOrAgo(until, now);
    if (!t.ok()) return HostError{"--until: " + t.error().message};
    *to = t.value();
  } else {
    *to = now + 1;  // up to and including now
  }
  if (*from > *to) return HostError{"--since is after --until"};
  return Status::Ok();
}

// The alarms whose last transition left them other than normal.
std::vector<ActiveAlarm> ActiveFromEvents(const std::vector<AlarmEvent>& events) {
  std::map<std::pair<std::string, int>, ActiveAlarm> last;
  for (const AlarmEvent& e : events) {
    ActiveAlarm& a = last[{e.point, int(e.kind)}];
    a.point = e.point;
    a.kind = e.kind;
    a.state = e.state;
    if (e.event == AlarmEventKind::Raise || e.event == AlarmEventKind::Return || a.since == 0) {
      a.since = e.time;
      a.value = e.value;
      a.limit = e.limit;
    }
    if (e.event == AlarmEventKind::Shelve) a.shelveReason = e.reason;
    if (e.event == AlarmEventKind::Unshelve) a.shelveReason.clear();
  }
  std::vector<ActiveAlarm> out;
  for (auto& [key, a] : last)
    if (a.state != AlarmState::Normal) out.push_back(a);
  std::stable_sort(out.begin(), out.end(), [](const ActiveAlarm& x, const ActiveAlarm& y) {
    const bool ux = x.state != AlarmState::ActiveAcked, uy = y.state != AlarmState::ActiveAcked;
    if (ux != uy) return ux;
    return x.since > y.since;
  });
  return out;
}

}  // namespace

int RunHistoryCommand(const HistoryCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (Status s = CheckFormat(o.format); !s) return Fail(err, s.error());
  if (o.tag.empty()) return Fail(err, HostError{"--tag names the tag whose history to print"});
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, o.until, NowMs(), &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  Result<std::vector<std::string>> tags = reader.value()->Tags();
  if (!tags.ok()) return Fail(err, tags.error());
  if (std::find(tags->begin(), tags->end(), o.tag) == tags->end())
    return Fail(err, HostError{"the store has no samples of the tag '" + o.tag + "'"});
  Result<std::vector<Sample>> samples = reader.value()->Samples(o.tag, from, to);
  if (!samples.ok()) return Fail(err, samples.error());
  if (o.format == "csv") out << "time,tag,value,quality\n";
  for (const Sample& s : samples.value()) {
    if (o.format == "csv")
      out << FormatIsoTime(s.time) << "," << CsvText(s.tag) << "," << CsvNumber(s.value) << ","
          << QualityName(s.quality) << "\n";
    else
      out << JsonLine(Json{{"time", FormatIsoTime(s.time)}, {"tag", s.tag}, {"value", NumberJson(s.value)},
                           {"quality", QualityName(s.quality)}})
          << "\n";
  }
  return 0;
}

int RunAlarmsCommand(const AlarmsCommandOptions& o, std::ostream& out, std::ostream& err) {
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, "", NowMs(), &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  // The active list needs every transition, whatever --since says.
  Result<std::vector<AlarmEvent>> events =
      reader.value()->AlarmEvents(o.active ? std::numeric_limits<int64_t>::min() : from, to);
  if (!events.ok()) return Fail(err, events.error());
  if (o.active) {
    std::vector<ActiveAlarm> active = ActiveFromEvents(events.value());
    if (!o.since.empty())
      active.erase(std::remove_if(active.begin(), active.end(), [&](const ActiveAlarm& a) { return a.since < from; }),
                   active.end());
    out << ActiveAlarmsCsv(active);
  } else {
    out << AlarmEventsCsv(events.value());
  }
  return 0;
}

int RunAuditCommand(const AuditCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (Status s = CheckFormat(o.format); !s) return Fail(err, s.error());
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, "", NowMs(), &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  Result<std::vector<AuditRecord>> audits = reader.value()->Audits(from, to);
  if (!audits.ok()) return Fail(err, audits.error());
  if (o.format == "csv") out << "time,user,level,tag,old,new,success,reason,display,object\n";
  for (const AuditRecord& a : audits.value()) {
    if (o.format == "csv") {
      out << FormatIsoTime(a.time) << "," << CsvText(a.user) << "," << a.level << "," << CsvText(a.tag) << ","
          << CsvNumber(a.oldValue) << "," << CsvNumber(a.newValue) << "," << (a.success ? "true" : "false") << ","
          << CsvText(a.reason) << "," << CsvText(a.display) << ","
          << (a.objectIndex >= 0 ? std::to_string(a.objectIndex) : "") << "\n";
    } else {
      out << JsonLine(Json{{"time", FormatIsoTime(a.time)},
                           {"user", a.user},
                           {"level", a.level},
                           {"tag", a.tag},
                           {"old", a.oldValue ? NumberJson(*a.oldValue) : Json(nullptr)},
                           {"new", NumberJson(a.newValue)},
                           {"success", a.success},
                           {"reason", a.reason},
                           {"display", a.display},
                           {"object", a.objectIndex >= 0 ? Json(a.objectIndex) : Json(nullptr)}})
          << "\n";
    }
  }
  return 0;
}

int RunTrendCommand(const TrendCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (o.output.empty()) return Fail(err, HostError{"-o names the PNG file to write"});
  if (o.width < 100 || o.width > 8192 || o.height < 100 || o.height > 8192)
    return Fail(err, HostError{"--width and --height must be 100..8192"});
  const TimeMs now = NowMs();
  TimeMs end = now;
  if (!o.until.empty()) {
    Result<TimeMs> t = ParseTimeOrAgo(o.until, now);
    if (!t.ok()) return Fail(err, HostError{"--until: " + t.error().message});
    end = t.value();
  }
  TimeMs begin = end - 10 * 60'000;
  if (!o.since.empty()) {
    // A duration is the window back from the right edge; a time is where the window starts.
    if (Result<int64_t> window = ParseDuration(o.since); window.ok()) {
      begin = end - window.value();
    } else {
      Result<TimeMs> t = ParseIsoTime(o.since);
      if (!t.ok()) return Fail(err, HostError{"--since: " + ParseTimeOrAgo(o.since, now).error().message});
      begin = t.value();
    }
  }
  if (begin >= end) return Fail(err, HostError{"--since must be before the right edge of the trend"});
  Result<PointSettings> settings = ReadPointSettingsOfDisplay(o.display, o.object);
  if (!settings.ok()) return Fail(err, settings.error());
  if (settings->pvAnsi.empty())
    return Fail(err, HostError{"object " + std::to_string(o.object) + " of " + o.display + " binds no PV tag"});
  Result<std::unique_ptr<HistoryReader>> reader = HistoryReader::Open(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  TrendViewInput input = ToTrendInput(settings.value());
  // Limits and range as their tags held them at the right edge, where the store has them.
  auto latest = [&](const std::string& tagAnsi, double* value) -> Status {
    if (tagAnsi.empty()) return Status::Ok();
    Result<std::optional<Sample>> last = reader.value()->LastBefore(Utf8(tagAnsi), end + 1);
    if (!last.ok()) return last.error();
    if (last.value() && std::isfinite(last.value()->value)) *value = last.value()->value;
    return Status::Ok();
  };
  for (int i = 0; i < 4; ++i)
    if (Status s = latest(settings->limitTagAnsi[i], &input.limits[i].value); !s) return Fail(err, s.error());
  if (Status s = latest(settings->startTagAnsi, &input.rangeStart); !s) return Fail(err, s.error());
  if (Status s = latest(settings->endTagAnsi, &input.rangeEnd); !s) return Fail(err, s.error());
  input.endTime = end;
  input.windowMs = end - begin;
  input.width = o.width;
  input.height = o.height;
  const std::string pvTag = Utf8(settings->pvAnsi);
  Result<std::vector<Sample>> samples = reader.value()->Samples(pvTag, begin, end + 1);
  if (!samples.ok()) return Fail(err, samples.error());
  // The line enters the window from the value it held before it.
  Result<std::optional<Sample>> before = reader.value()->LastBefore(pvTag, begin);
  if (!before.ok()) return Fail(err, before.error());
  if (before.value()) {
    Sample first = *before.value();
    first.time = begin;
    samples->insert(samples->begin(), first);
  }
  if (Status s = WriteTrendPng(o.output, input, samples.value()); !s) return Fail(err, s.error());
  out << "wrote " << o.output << " (" << samples->size() << " samples of " << pvTag << ")\n";
  return 0;
}

}  // namespace orv::store
