#include "host/store/AlarmEngine.h"

#include <algorithm>
#include <cmath>

#include "host/store/Csv.h"

namespace orv::store {

namespace {

constexpr AlarmKind kAllKinds[kAlarmKinds] = {AlarmKind::HH, AlarmKind::HI, AlarmKind::LO, AlarmKind::LL,
                                              AlarmKind::Fail};

bool IsHigh(AlarmKind kind) { return kind == AlarmKind::HH || kind == AlarmKind::HI; }

bool Unacked(AlarmState state) {
  return state == AlarmState::ActiveUnacked || state == AlarmState::ReturnedUnacked;
}

std::string Which(const std::string& point, AlarmKind kind) { return point + " " + AlarmKindName(kind); }

}  // namespace

Result<AlarmKind> ParseAlarmKind(const std::string& text) {
  std::string names;
  for (AlarmKind kind : kAllKinds) {
    if (text == AlarmKindName(kind)) return kind;
    names += names.empty() ? "" : ", ";
    names += AlarmKindName(kind);
  }
  return HostError{"'" + text + "' is not an alarm kind (" + names + ")"};
}

AlarmEngine::AlarmEngine(AlarmSettings settings, TagReader read) : settings_(settings), read_(std::move(read)) {}

void AlarmEngine::SetPoints(std::vector<AlarmPoint> points) {
  points_ = std::move(points);
  alarms_.assign(points_.size(), std::vector<Alarm>(kAlarmKinds));
}

AlarmEngine::Alarm* AlarmEngine::Find(const std::string& point, AlarmKind kind, size_t* pointIndex) {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].name == point) {
      if (pointIndex) *pointIndex = i;
      return &alarms_[i][size_t(kind)];
    }
  return nullptr;
}

AlarmState AlarmEngine::State(const std::string& point, AlarmKind kind) const {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].name == point) return alarms_[i][size_t(kind)].state;
  return AlarmState::Normal;
}

AlarmEvent AlarmEngine::Transition(size_t point, AlarmKind kind, Alarm& alarm, AlarmEventKind event, AlarmState to,
                                   TimeMs now, const std::string& user, const std::string& reason) {
  alarm.state = to;
  if (event == AlarmEventKind::Raise || event == AlarmEventKind::Return) alarm.since = now;
  AlarmEvent e{now, points_[point].name, kind, event, to, alarm.value, alarm.limit, user, reason};
  if (sink_) sink_(e);
  return e;
}

void AlarmEngine::Evaluate(size_t index, AlarmKind kind, Alarm& alarm, TimeMs now, std::vector<AlarmEvent>& out) {
  const AlarmPoint& point = points_[index];
  bool crossed = false, back = false;
  if (kind == AlarmKind::Fail) {
    if (point.failTag.empty()) return;
    std::optional<double> fail = read_(point.failTag);
    if (!fail || std::isnan(*fail)) return;  // no news: the alarm keeps its state
    alarm.value = *fail;
    alarm.limit.reset();
    crossed = *fail != 0.0;
    back = !crossed;
  } else {
    const AlarmLimit& limit = point.limits[size_t(kind)];
    if (!limit.enabled) return;
    std::optional<double> pv = read_(point.pvTag);
    double level = limit.value;
    if (!limit.tag.empty())
      if (std::optional<double> bound = read_(limit.tag)) level = *bound;
    if (!pv || std::isnan(*pv) || std::isnan(level)) return;
    double hysteresis = settings_.hysteresisPercent / 100.0 * std::fabs(point.rangeEnd - point.rangeStart);
    if (!std::isfinite(hysteresis) || hysteresis < 0) hysteresis = 0.0;
    alarm.value = *pv;
    alarm.limit = level;
    // As on the bar graph, a value equal to a limit is in the band above it.
    crossed = IsHigh(kind) ? *pv >= level : *pv < level;
    back = IsHigh(kind) ? *pv < level - hysteresis : *pv >= level + hysteresis;
  }
  if (!alarm.condition) {
    if (!crossed) {
      alarm.pendingSince = -1;
    } else {
      if (alarm.pendingSince < 0) alarm.pendingSince = now;
      if (now - alarm.pendingSince >= settings_.onDelayMs) alarm.condition = true;
    }
  } else if (back) {
    alarm.condition = false;
    alarm.pendingSince = -1;
  }
  if (alarm.shelvedUntil) return;  // shelved: the condition is followed, nothing is annunciated
  const bool active = alarm.state == AlarmState::ActiveUnacked || alarm.state == AlarmState::ActiveAcked;
  if (alarm.condition && !active) {
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Raise, AlarmState::ActiveUnacked, now, "", ""));
  } else if (!alarm.condition && active) {
    const AlarmState to = alarm.state == AlarmState::ActiveAcked ? AlarmState::Normal : AlarmState::ReturnedUnacked;
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Return, to, now, "", ""));
  }
}

std::vector<AlarmEvent> AlarmEngine::Update(TimeMs now) {
  std::vector<AlarmEvent> out;
  for (size_t i = 0; i < points_.size(); ++i)
    for (AlarmKind kind : kAllKinds) {
      Alarm& alarm = alarms_[i][size_t(kind)];
      if (alarm.shelvedUntil && now >= alarm.shelvedUntil) {
        alarm.shelvedUntil = 0;
        alarm.shelveReason.clear();
        out.push_back(Transition(i, kind, alarm, AlarmEventKind::Unshelve, alarm.state, now, "", "shelving expired"));
      }
      Evaluate(i, kind, alarm, now, out);
    }
  return out;
}

Result<AlarmEvent> AlarmEngine::Acknowledge(const std::string& point, AlarmKind kind, const AlarmUser& user,
                                            TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (user.level < settings_.ackLevel)
    return HostError{"acknowledging needs level " + std::to_string(settings_.ackLevel) + "; " + user.name +
                     " has level " + std::to_string(user.level)};
  if (!Unacked(alarm->state)) return HostError{Which(point, kind) + " has nothing to acknowledge"};
  const AlarmState to =
      alarm->state == AlarmState::ActiveUnacked ? AlarmState::ActiveAcked : AlarmState::Normal;
  return Transition(index, kind, *alarm, AlarmEventKind::Acknowledge, to, now, user.name, "");
}

Result<AlarmEvent> AlarmEngine::Shelve(const std::string& point, AlarmKind kind, int64_t durationMs,
                                       const std::string& reason, const AlarmUser& user, TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (user.level < settings_.shelveLevel)
    return HostError{"shelving needs level " + std::to_string(settings_.shelveLevel) + "; " + user.name +
                     " has level " + std::to_string(user.level)};
  if (durationMs <= 0 || durationMs > settings_.maxShelveMs)
    return HostError{"an alarm is shelved for more than 0 and at most " + std::to_string(settings_.maxShelveMs / 60000) +
                     " minutes"};
  if (reason.find_first_not_of(" \t") == std::string::npos) return HostError{"shelving needs a reason"};
  alarm->shelvedUntil = now + durationMs;
  alarm->shelveReason = reason;
  return Transition(index, kind, *alarm, AlarmEventKind::Shelve, alarm->state, now, user.name, reason);
}

Result<AlarmEvent> AlarmEngine::Unshelve(const std::string& point, AlarmKind kind, const AlarmUser& user, TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (user.level < settings_.shelveLevel)
    return HostError{"unshelving needs level " + std::to_string(settings_.shelveLevel) + "; " + user.name +
                     " has level " + std::to_string(user.level)};
  if (!alarm->shelvedUntil) return HostError{Which(point, kind) + " is not shelved"};
  alarm->shelvedUntil = 0;
  alarm->shelveReason.clear();
  return Transition(index, kind, *alarm, AlarmEventKind::Unshelve, alarm->state, now, user.name, "");
}

std::vector<ActiveAlarm> AlarmEngine::Active() const {
  std::vector<ActiveAlarm> out;
  for (size_t i = 0; i < points_.size(); ++i)
    for (AlarmKind kind : kAllKinds) {
      const Alarm& a = alarms_[i][size_t(kind)];
      if (a.state == AlarmState::Normal && !a.shelvedUntil) continue;
      out.push_back(ActiveAlarm{points_[i].name, kind, a.state, a.since, a.value, a.limit, a.shelvedUntil,
                                a.shelveReason});
    }
  std::stable_sort(out.begin(), out.end(), [](const ActiveAlarm& x, const ActiveAlarm& y) {
    if (Unacked(x.state) != Unacked(y.state)) return Unacked(x.state);
    return x.since > y.since;
  });
  return out;
}

std::string ActiveAlarmsCsv(const std::vector<ActiveAlarm>& alarms) {
  std::string out = "point,kind,state,since,value,limit,shelved_until,shelve_reason\n";
  for (const ActiveAlarm& a : alarms) {
    out += CsvText(a.point) + "," + AlarmKindName(a.kind) + "," + AlarmStateName(a.state) + "," +
           FormatIsoTime(a.since) + "," + CsvNumber(a.value) + "," + CsvNumber(a.limit) + "," +
           (a.shelvedUntil ? FormatIsoTime(a.shelvedUntil) : "") + "," + CsvText(a.shelveReason) + "\n";
  }
  return out;
}

std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events) {
  std::string out = "time,point,kind,event,state,value,limit,user,reason\n";
  for (const AlarmEvent& e : events) {
    out += FormatIsoTime(e.time) + "," + CsvText(e.point) + "," + AlarmKindName(e.kind) + "," +
           AlarmEventName(e.event) + "," + AlarmStateName(e.state) + "," + CsvNumber(e.value) + "," +
           CsvNumber(e.limit) + "," + CsvText(e.user) + "," + CsvText(e.reason) + "\n";
  }
  return out;
}

}  // namespace orv::store
