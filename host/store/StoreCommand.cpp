/*
 * Reads the store and prints a tag's samples, alarms or audit records, or draws a trend to a PNG.
 * Each command checks its options, turns since and until into a span of milliseconds, opens a
 * reader, queries it and formats the rows. A malformed option is refused before the reader is
 * opened. The step that fails goes through Fail, whose value the command returns; success returns
 * 0. The clock is read once per command, so both ends of a span are measured from the same
 * instant.
 */
#include "host/store/StoreCommand.h"

#include <cmath>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "host/app/HostApp.h"
#include "host/store/AlarmEngine.h"
#include "host/store/AlarmReport.h"
#include "host/store/Csv.h"
#include "host/store/HistoryStore.h"
#include "host/store/Store.h"
#include "host/store/PointSettings.h"
#include "host/store/TrendView.h"

namespace orv::store {

namespace {

using Json = nlohmann::ordered_json;

using orv::Fail;
using orv::NumberJson;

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
  // Equal bounds pass and select nothing, as `to` is exclusive. With no until, a since later than
  // now + 1 is refused here.
  if (*from > *to) return HostError{"--since is after --until"};
  return Status::Ok();
}

Json ActiveJson(const ActiveAlarm& a) {
  // 0 stands for a moment that has not come, such as the return of an alarm still active, and
  // becomes null instead of a date in 1970. `since` bypasses this and is written as a time in
  // every case.
  const auto time = [](TimeMs t) { return t ? Json(FormatIsoTime(t)) : Json(nullptr); };
  return Json{{"point", a.point},
              {"kind", AlarmKindName(a.kind)},
              {"state", AlarmStateName(a.state)},
              {"since", FormatIsoTime(a.since)},
              {"value", NumberJson(a.value)},
              {"limit", a.limit ? NumberJson(*a.limit) : Json(nullptr)},
              {"shelved_until", time(a.shelvedUntil)},
              {"shelve_reason", a.shelveReason},
              {"priority", a.priority},
              {"area", a.area},
              {"title", a.title},
              {"first_out", a.firstOut},
              {"raised_at", time(a.raisedAt)},
              {"returned_at", time(a.returnedAt)},
              {"acked_by", a.ackedBy},
              {"acked_at", time(a.ackedAt)},
              {"comment", a.comment},
              {"out_of_service", a.outOfService},
              {"out_of_service_reason", a.outOfServiceReason}};
}

// Writes the transition's own fields and leaves out the `after` snapshot. An absent limit, as for
// FAIL and BAD, becomes null, which keeps it apart from a limit of 0.
Json EventJson(const AlarmEvent& e) {
  return Json{{"time", FormatIsoTime(e.time)}, {"point", e.point},         {"kind", AlarmKindName(e.kind)},
              {"event", AlarmEventName(e.event)}, {"state", AlarmStateName(e.state)}, {"value", NumberJson(e.value)},
              {"limit", e.limit ? NumberJson(*e.limit) : Json(nullptr)}, {"user", e.user}, {"reason", e.reason},
              {"priority", e.priority}, {"area", e.area}, {"title", e.title}, {"first_out", e.firstOut}};
}

// Rows as CSV, one JSON object a line, or one JSON array.
template <typename T>
void PrintRows(std::ostream& out, const std::string& format, const std::vector<T>& rows,
               std::string (*csv)(const std::vector<T>&), Json (*json)(const T&)) {
  // Any format other than csv and jsonl ends in the array branch, so callers must validate it
  // first. With no rows jsonl prints nothing, while the array form still prints [].
  if (format == "csv") {
    out << csv(rows);
  } else if (format == "jsonl") {
    for (const T& row : rows) out << JsonLine(json(row)) << "\n";
  } else {
    Json all = Json::array();
    for (const T& row : rows) all.push_back(json(row));
    out << all.dump(2) << "\n";
  }
}

}  // namespace

int RunHistoryCommand(const HistoryCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (Status s = CheckFormat(o.format); !s) return Fail(err, s.error());
  if (o.tag.empty()) return Fail(err, HostError{"--tag names the tag whose history to print"});
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, o.until, NowMs(), &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<StoreReader>> reader = OpenStoreReader(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  Result<std::vector<std::string>> tags = reader.value()->Tags();
  if (!tags.ok()) return Fail(err, tags.error());
  // An unknown tag is an error, while a known tag without samples in the span gives just the CSV
  // header, or nothing for jsonl. Without this lookup a misspelt name would look like a quiet
  // period.
  if (std::find(tags->begin(), tags->end(), o.tag) == tags->end())
    return Fail(err, HostError{"the store has no samples of the tag '" + o.tag + "'"});
  Result<std::vector<Sample>> samples = reader.value()->Samples(o.tag, from, to);
  if (!samples.ok()) return Fail(err, samples.error());
  // Rows are gathered into large writes: a day of one point is 86,400 of them.
  std::string buffer;
  buffer.reserve(1 << 20);
  const auto drain = [&](bool all) {
    // Tested after each row: the buffer is written once it holds 1,048,320 bytes, 256 short of
    // what was reserved. The margin takes one more row of usual length without the string growing;
    // a longer row still fits, at the price of a reallocation.
    if (all || buffer.size() >= (1u << 20) - 256) {
      out.write(buffer.data(), std::streamsize(buffer.size()));
      buffer.clear();
    }
  };
  if (o.format == "csv") buffer += "time,tag,value,quality\n";
  const std::string tagText = CsvText(o.tag);
  for (const Sample& s : samples.value()) {
    if (o.format == "csv") {
      buffer += FormatIsoTime(s.time);
      buffer += ',';
      buffer += tagText;
      buffer += ',';
      buffer += CsvNumber(s.value);
      buffer += ',';
      buffer += QualityName(s.quality);
      buffer += '\n';
    } else {
      buffer += JsonLine(Json{{"time", FormatIsoTime(s.time)}, {"tag", s.tag}, {"value", NumberJson(s.value)},
                              {"quality", QualityName(s.quality)}});
      buffer += '\n';
    }
    drain(false);
  }
  // Writes what is left below the threshold; for a short span that is the whole output.
  drain(true);
  out.flush();
  // A failed write leaves the stream's error state set, so one test after the flush also covers
  // the writes before it.
  if (!out) return Fail(err, HostError{"cannot write the output"});
  return 0;
}

int RunAlarmsCommand(const AlarmsCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (o.format != "csv" && o.format != "jsonl" && o.format != "json")
    return Fail(err, HostError{"--format must be csv, jsonl or json, not '" + o.format + "'"});
  std::optional<AlarmKind> kind;
  if (!o.kind.empty()) {
    Result<AlarmKind> k = ParseAlarmKind(o.kind);
    if (!k.ok()) return Fail(err, HostError{"--kind: " + k.error().message});
    kind = k.value();
  }
  std::optional<AlarmState> state;
  // These two words are not AlarmState values, as the store keeps them beside the state. They skip
  // the parser and leave `state` unset, and inState tests their text itself.
  if (!o.state.empty() && o.state != "shelved" && o.state != "out_of_service") {
    Result<AlarmState> st = ParseAlarmState(o.state);
    if (!st.ok()) return Fail(err, HostError{"--state: " + st.error().message + ", shelved or out_of_service"});
    state = st.value();
  }
  // 0 is let through because it means no priority filter.
  if (o.priority < 0 || o.priority > 9) return Fail(err, HostError{"--priority must be 1..9"});
  const TimeMs now = NowMs();
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, o.until, now, &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<StoreReader>> reader = OpenStoreReader(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  // The filters are combined with "and"; one left empty passes any row. Area A with priority 2
  // keeps only alarms that match both.
  const auto wanted = [&](const std::string& point, AlarmKind k, const std::string& area, int priority) {
    return (o.point.empty() || point == o.point) && (!kind || k == *kind) && (o.area.empty() || area == o.area) &&
           (!o.priority || priority == o.priority);
  };
  const auto inState = [&](AlarmState s, TimeMs shelvedUntil, bool outOfService) {
    if (o.state == "shelved") return shelvedUntil != 0;
    if (o.state == "out_of_service") return outOfService;
    return !state || s == *state;
  };
  Result<std::vector<ActiveAlarm>> states = reader.value()->AlarmStates();
  if (!states.ok()) return Fail(err, states.error());
  if (o.active) {
    std::vector<ActiveAlarm> active;
    for (const ActiveAlarm& a : states.value()) {
      if (a.state == AlarmState::Normal && !a.shelvedUntil && !a.outOfService) continue;
      if (!wanted(a.point, a.kind, a.area, a.priority) || !inState(a.state, a.shelvedUntil, a.outOfService)) continue;
      // The bounds apply only if the options were given. Without until, an alarm stamped later
      // than now is still listed, although `to` is then now + 1.
      if (!o.since.empty() && a.since < from) continue;
      if (!o.until.empty() && a.since >= to) continue;
      active.push_back(a);
    }
    SortAlarms(active);
    PrintRows<ActiveAlarm>(out, o.format, active, ActiveAlarmsCsv, ActiveJson);
    return 0;
  }
  Result<std::vector<AlarmEvent>> events = reader.value()->AlarmEvents(from, to);
  if (!events.ok()) return Fail(err, events.error());
  std::vector<AlarmEvent> rows;
  // A transition matches shelved or out_of_service only if it is the one that put the alarm there.
  // The event's time serves merely as a nonzero mark for inState, so a Raise or an Unshelve of the
  // same alarm does not match.
  for (const AlarmEvent& e : events.value())
    if (wanted(e.point, e.kind, e.area, e.priority) &&
        inState(e.state, e.event == AlarmEventKind::Shelve ? e.time : 0, e.event == AlarmEventKind::OutOfService))
      rows.push_back(e);
  if (o.report) {
    // The present alarms are chosen by point, kind, area and priority but not by state, while
    // `rows` has passed the state filter too.
    std::vector<ActiveAlarm> chosen;
    for (const ActiveAlarm& a : states.value())
      if (wanted(a.point, a.kind, a.area, a.priority)) chosen.push_back(a);
    // Without since the period starts at the first row kept, because `from` is then the smallest
    // int64 and subtracting it from the end would overflow. A given since is used as it is, even
    // if the first event came later.
    const TimeMs start = o.since.empty() ? (rows.empty() ? to - 1 : rows.front().time) : from;
    // An until in the future is cut to now + 1, so the period holds no time that has yet to pass.
    const Json report = AlarmReportJson(MakeAlarmReport(rows, chosen, start, std::min(to, now + 1)));
    out << (o.format == "jsonl" ? JsonLine(report) : report.dump(2)) << "\n";
    return 0;
  }
  PrintRows<AlarmEvent>(out, o.format, rows, AlarmEventsCsv, EventJson);
  return 0;
}

int RunAuditCommand(const AuditCommandOptions& o, std::ostream& out, std::ostream& err) {
  if (Status s = CheckFormat(o.format); !s) return Fail(err, s.error());
  TimeMs from, to;
  if (Status s = ParseSpan(o.since, "", NowMs(), &from, &to); !s) return Fail(err, s.error());
  Result<std::unique_ptr<StoreReader>> reader = OpenStoreReader(o.store);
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
      // An absent old value and an object index of -1 become null, so neither can be taken for a
      // real number. The CSV form leaves the object's cell empty.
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
      // Counted from the right edge, not from now: until 1h with since 10m shows the span from 70
      // to 60 minutes ago. This is why ParseTimeOrAgo is not used for the value.
      begin = end - window.value();
    } else {
      Result<TimeMs> t = ParseIsoTime(o.since);
      // Both parsers have refused the text by now, so ParseTimeOrAgo is sure to fail too; it is
      // called just for its message, which names both accepted forms.
      if (!t.ok()) return Fail(err, HostError{"--since: " + ParseTimeOrAgo(o.since, now).error().message});
      begin = t.value();
    }
  }
  // This also refuses a zero duration, so windowMs below is above 0.
  if (begin >= end) return Fail(err, HostError{"--since must be before the right edge of the trend"});
  Result<PointSettings> settings = ReadPointSettingsOfDisplay(o.display, o.object);
  if (!settings.ok()) return Fail(err, settings.error());
  if (settings->pvAnsi.empty())
    return Fail(err, HostError{"object " + std::to_string(o.object) + " of " + o.display + " binds no PV tag"});
  Result<std::unique_ptr<StoreReader>> reader = OpenStoreReader(o.store);
  if (!reader.ok()) return Fail(err, reader.error());
  TrendViewInput input = ToTrendInput(settings.value());
  // Limits and range as their tags held them at the right edge, where the store has them.
  auto latest = [&](const std::string& tagAnsi, double* value) -> Status {
    if (tagAnsi.empty()) return Status::Ok();
    // end + 1 lets a sample stamped exactly at the right edge count. The name is converted because
    // the store keeps its texts in UTF-8.
    Result<std::optional<Sample>> last = reader.value()->LastBefore(Utf8(tagAnsi), end + 1);
    if (!last.ok()) return last.error();
    // A missing or non-finite sample leaves the value from the display settings in place, so a
    // stored NaN cannot displace a usable limit.
    if (last.value() && std::isfinite(last.value()->value)) *value = last.value()->value;
    return Status::Ok();
  };
  for (int i = 0; i < 4; ++i)
    if (Status s = latest(settings->limitTagAnsi[i], &input.limits[i].value); !s) return Fail(err, s.error());
  if (Status s = latest(settings->startTagAnsi, &input.rangeStart); !s) return Fail(err, s.error());
  if (Status s = latest(settings->endTagAnsi, &input.rangeEnd); !s) return Fail(err, s.error());
  input.endTime = end;
  input.heldUntil = std::min(end, now);  // nothing is known of the future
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
    // The earlier sample is moved to `begin` because DrawTrend skips samples outside the window,
    // and goes in front to keep the time order. With a window from 09:00, a value of 08:50 is
    // drawn level from the left edge. Its quality is kept, so a bad one starts the trend with a
    // gap.
    Sample first = *before.value();
    first.time = begin;
    samples->insert(samples->begin(), first);
  }
  if (Status s = WriteTrendPng(o.output, input, samples.value()); !s) return Fail(err, s.error());
  // The count includes the value carried in from before the window.
  out << "wrote " << o.output << " (" << samples->size() << " samples of " << pvTag << ")\n";
  return 0;
}

}  // namespace orv::store
