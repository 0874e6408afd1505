/*
 * Condenses a time-ordered run of alarm transitions, plus a snapshot of the alarm states, into the
 * figures of one period, and renders them as JSON. One pass over the events fills fixed 10-minute
 * buckets, a sliding minute per alarm and plain counters. The peak, floods and rankings are then
 * derived from those maps, while stale, shelved and out-of-service totals come from the snapshot
 * alone. The JSON step only converts units and leaves out empty priorities.
 */
#include "host/store/AlarmReport.h"

#include <algorithm>
#include <deque>
#include <map>

namespace orv::store {

namespace {

constexpr int64_t kTenMinutes = 600'000;
constexpr int64_t kMinute = 60'000;
constexpr int64_t kFloodAbove = 10;
constexpr int kChatterRaises = 3;
constexpr int64_t kStaleMs = 24LL * 3'600'000;

bool Active(AlarmState s) { return s == AlarmState::ActiveUnacked || s == AlarmState::ActiveAcked; }

}  // namespace

AlarmReport MakeAlarmReport(const std::vector<AlarmEvent>& events, const std::vector<ActiveAlarm>& states,
                            TimeMs from, TimeMs to) {
  AlarmReport r;
  // The period starts no earlier than the first event, so time before the records begin does not
  // dilute the average. With no events the requested start stands.
  if (!events.empty()) from = std::max(from, std::min(events.front().time, to));
  // Keeps the span at least 1 ms, since it is a divisor further down.
  if (to <= from) to = from + 1;
  r.from = from;
  r.to = to;
  std::map<int64_t, int64_t> buckets;  // 10-minute bucket from `from` -> raises
  std::map<std::pair<std::string, int>, std::deque<TimeMs>> recent;  // raises of the last minute
  std::map<std::pair<std::string, int>, int64_t> chatter, frequency;
  for (const AlarmEvent& e : events) {
    // The period is half-open: an event exactly at `to` is not counted.
    if (e.time < from || e.time >= to) continue;
    const std::pair<std::string, int> key{e.point, int(e.kind)};
    switch (e.event) {
      case AlarmEventKind::Raise: {
        ++r.alarms;
        ++buckets[(e.time - from) / kTenMinutes];
        ++frequency[key];
        // A priority outside 0 to 9 still counts as an alarm but has no slot here.
        if (e.priority >= 0 && e.priority < 10) ++r.byPriority[e.priority];
        std::deque<TimeMs>& minute = recent[key];
        // The raise just added is 0 ms old, so the trimming that follows can never empty the
        // deque. Raises at 0, 30 and 59 s make three; one at 60 s drops the first.
        minute.push_back(e.time);
        while (e.time - minute.front() >= kMinute) minute.pop_front();
        if (int64_t(minute.size()) >= kChatterRaises) chatter[key] = std::max<int64_t>(chatter[key], minute.size());
        break;
      }
      case AlarmEventKind::Shelve: ++r.shelves; break;
      case AlarmEventKind::OutOfService: ++r.outOfService; break;
      case AlarmEventKind::Acknowledge: ++r.acknowledged; break;
      default: break;
    }
  }
  const double tens = double(to - from) / double(kTenMinutes);
  // A period under 10 minutes counts as one whole span: 4 raises in 2 minutes average 4, not 20.
  r.averagePer10Min = tens > 0 ? double(r.alarms) / std::max(tens, 1.0) : 0.0;
  // Floods: runs of consecutive 10-minute spans with more than 10 alarms each.
  int64_t run = 0, last = -2;
  const auto endRun = [&] {
    if (!run) return;
    ++r.floods;
    r.floodMs += run * kTenMinutes;
    r.longestFloodMs = std::max(r.longestFloodMs, run * kTenMinutes);
    run = 0;
  };
  for (const auto& [bucket, count] : buckets) {
    if (count > r.peakPer10Min) {
      r.peakPer10Min = count;
      r.peakAt = from + bucket * kTenMinutes;
    }
    if (count > kFloodAbove) {
      // Spans without raises have no bucket, so a gap in the numbers also ends a flood: buckets 3
      // and 5 over the limit are two floods, 3 and 4 are one of 20 minutes.
      if (bucket != last + 1) endRun();
      ++run;
      last = bucket;
    } else {
      endRun();
    }
  }
  // Closes a flood that lasts until the final bucket.
  endRun();
  // The last bucket may reach past `to`: three flooded buckets in a 25-minute period give 30
  // minutes, cut to 25.
  r.floodMs = std::min<int64_t>(r.floodMs, to - from);
  r.longestFloodMs = std::min<int64_t>(r.longestFloodMs, to - from);
  r.floodPercent = 100.0 * double(r.floodMs) / double(to - from);
  for (const auto& [key, count] : chatter)
    r.chattering.push_back(AlarmCount{key.first, AlarmKind(key.second), count});
  std::vector<AlarmCount> all;
  for (const auto& [key, count] : frequency) all.push_back(AlarmCount{key.first, AlarmKind(key.second), count});
  // Equal counts keep the map's order, by point and then kind, so the ten chosen are repeatable.
  std::stable_sort(all.begin(), all.end(), [](const AlarmCount& a, const AlarmCount& b) { return a.count > b.count; });
  int64_t top = 0;
  for (size_t i = 0; i < all.size() && i < 10; ++i) {
    r.mostFrequent.push_back(all[i]);
    top += all[i].count;
  }
  r.topTenPercent = r.alarms ? 100.0 * double(top) / double(r.alarms) : 0.0;
  for (const ActiveAlarm& a : states) {
    // A zero `raisedAt` means no known raise time and would otherwise look decades old.
    if (Active(a.state) && a.raisedAt && to - a.raisedAt > kStaleMs)
      r.stale.push_back(AlarmCount{a.point, a.kind, to - a.raisedAt});
    if (a.shelvedUntil > to) ++r.shelvedNow;
    if (a.outOfService) ++r.outOfServiceNow;
  }
  std::stable_sort(r.stale.begin(), r.stale.end(), [](const AlarmCount& a, const AlarmCount& b) { return a.count > b.count; });
  return r;
}

nlohmann::ordered_json AlarmReportJson(const AlarmReport& r) {
  using Json = nlohmann::ordered_json;
  const auto list = [](const std::vector<AlarmCount>& counts, const char* what) {
    Json out = Json::array();
    for (const AlarmCount& c : counts) out.push_back(Json{{"point", c.point}, {"kind", AlarmKindName(c.kind)}, {what, c.count}});
    return out;
  };
  Json priorities = Json::object();
  for (int p = 0; p < 10; ++p)
    if (r.byPriority[p]) priorities[std::to_string(p)] = r.byPriority[p];
  Json stale = Json::array();
  // The count holds milliseconds here: 90,000,000 becomes 25 hours.
  for (const AlarmCount& c : r.stale)
    stale.push_back(Json{{"point", c.point}, {"kind", AlarmKindName(c.kind)}, {"active_hours", double(c.count) / 3.6e6}});
  return Json{{"from", FormatIsoTime(r.from)},
              {"to", FormatIsoTime(r.to)},
              {"alarms", r.alarms},
              {"per_10_minutes", {{"average", r.averagePer10Min}, {"peak", r.peakPer10Min},
                                  {"peak_at", r.peakPer10Min ? Json(FormatIsoTime(r.peakAt)) : Json(nullptr)}}},
              {"floods", {{"count", r.floods}, {"minutes", double(r.floodMs) / 60000.0},
                          {"longest_minutes", double(r.longestFloodMs) / 60000.0}, {"percent_of_time", r.floodPercent}}},
              {"chattering", list(r.chattering, "raises_in_a_minute")},
              {"stale", stale},
              {"most_frequent", list(r.mostFrequent, "raises")},
              {"most_frequent_percent", r.topTenPercent},
              {"acknowledged", r.acknowledged},
              {"shelved", {{"shelves", r.shelves}, {"now", r.shelvedNow}}},
              {"out_of_service", {{"times", r.outOfService}, {"now", r.outOfServiceNow}}},
              {"by_priority", priorities}};
}

}  // namespace orv::store
