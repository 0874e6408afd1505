/*
 * Runs the alarms of a list of points: each point has one alarm per kind, and each alarm moves
 * between normal, active and returned, with or without acknowledgement. Update, called again and
 * again with the current time, reads the tags, applies delays and hysteresis and raises or returns
 * alarms. Operator calls such as Acknowledge and Shelve work on the same alarms in between. Both
 * build their events in Transition, store the new state first and then pass the events to the
 * sink. Restore has to come before the SetPoints call that first names a point, or its saved state
 * is not taken over.
 */
#include "host/store/AlarmEngine.h"

#include <algorithm>
#include <cmath>

#include "host/store/Csv.h"

namespace orv::store {

namespace {

constexpr AlarmKind kAllKinds[kAlarmKinds] = {AlarmKind::HH, AlarmKind::HI,   AlarmKind::LO,
                                              AlarmKind::LL, AlarmKind::Fail, AlarmKind::Bad};
// FAIL and BAD first: either one suppresses the point's limit alarms.
constexpr AlarmKind kEvaluationOrder[kAlarmKinds] = {AlarmKind::Fail, AlarmKind::Bad, AlarmKind::HH,
                                                     AlarmKind::HI,   AlarmKind::LO,  AlarmKind::LL};
constexpr AlarmState kAllStates[] = {AlarmState::Normal, AlarmState::ActiveUnacked, AlarmState::ActiveAcked,
                                     AlarmState::ReturnedUnacked};

bool IsHigh(AlarmKind kind) { return kind == AlarmKind::HH || kind == AlarmKind::HI; }
// Relies on the four limit kinds having the enum values 0 to 3, which also index a point's limits.
// Likewise a kind's value indexes the priorities and the alarms of a point.
bool IsLimit(AlarmKind kind) { return size_t(kind) < 4; }

bool Unacked(AlarmState state) {
  return state == AlarmState::ActiveUnacked || state == AlarmState::ReturnedUnacked;
}
bool IsActive(AlarmState state) { return state == AlarmState::ActiveUnacked || state == AlarmState::ActiveAcked; }

std::string Which(const std::string& point, AlarmKind kind) { return point + " " + AlarmKindName(kind); }
bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// A range rather than a comparison with 1: 1.0 and 1.7 count as failed, 0.9 and 2.0 do not, and
// neither does NaN.
bool FailShown(double failValue) { return failValue >= 1.0 && failValue < 2.0; }

Result<AlarmKind> ParseAlarmKind(const std::string& text) {
  std::string names;
  for (AlarmKind kind : kAllKinds) {
    if (text == AlarmKindName(kind)) return kind;
    names += names.empty() ? "" : ", ";
    names += AlarmKindName(kind);
  }
  return HostError{"'" + text + "' is not an alarm kind (" + names + ")"};
}

Result<AlarmState> ParseAlarmState(const std::string& text) {
  std::string names;
  for (AlarmState state : kAllStates) {
    if (text == AlarmStateName(state)) return state;
    names += names.empty() ? "" : ", ";
    names += AlarmStateName(state);
  }
  return HostError{"'" + text + "' is not an alarm state (" + names + ")"};
}

AlarmEngine::AlarmEngine(AlarmSettings settings, TagReader read) : settings_(settings), read_(std::move(read)) {}

// A limit needs both its switch and a PV tag. BAD has no switch: a point with a PV tag always has
// that alarm.
bool AlarmEngine::IsConfigured(const AlarmPoint& point, AlarmKind kind) const {
  if (IsLimit(kind)) return point.limits[size_t(kind)].enabled && !point.pvTag.empty();
  if (kind == AlarmKind::Fail) return !point.failTag.empty();
  return !point.pvTag.empty();
}

bool AlarmEngine::Configured(const std::string& point, AlarmKind kind) const {
  for (const AlarmPoint& p : points_)
    if (p.name == point) return IsConfigured(p, kind);
  return false;
}

// Copies the point's current settings into the status, so events and lists follow a changed
// configuration. A priority above 0 on the point wins over the default for the kind; 0 means use
// the default.
void AlarmEngine::Describe(size_t index, AlarmKind kind, Alarm& alarm) const {
  const AlarmPoint& p = points_[index];
  ActiveAlarm& s = alarm.status;
  s.point = p.name;
  s.kind = kind;
  s.priority = p.priority[size_t(kind)] > 0 ? p.priority[size_t(kind)] : settings_.priority[size_t(kind)];
  s.area = p.area;
  s.title = p.title;
}

// Only stores the states; SetPoints takes each one out when a point of that name first appears. A
// second entry for the same point and kind replaces the first.
void AlarmEngine::Restore(const std::vector<ActiveAlarm>& states) {
  for (const ActiveAlarm& a : states) restored_[{a.point, int(a.kind)}] = a;
}

// Points are matched by name, so an alarm survives a reload or a new order of the list. The new
// table is filled while the old points and alarms are still in place, because the search needs
// both; only then are they replaced together, as they share one index.
void AlarmEngine::SetPoints(std::vector<AlarmPoint> points, TimeMs now) {
  std::vector<std::vector<Alarm>> alarms(points.size(), std::vector<Alarm>(kAlarmKinds));
  for (size_t i = 0; i < points.size(); ++i) {
    size_t old = 0;
    while (old < points_.size() && points_[old].name != points[i].name) ++old;
    for (AlarmKind kind : kAllKinds) {
      Alarm& alarm = alarms[i][size_t(kind)];
      if (old < points_.size()) {
        // Takes over the whole alarm, including delays that are running, so a reload does not
        // restart them.
        alarm = alarms_[old][size_t(kind)];
      } else if (auto found = restored_.find({points[i].name, int(kind)}); found != restored_.end()) {
        alarm.status = found->second;
        // The condition is derived from the saved state, so an alarm that was active is not raised
        // a second time and does not wait for the on-delay again. Shelving leaves the state as it
        // was, which is why the saved state also serves as the one it was shelved from.
        alarm.condition = IsActive(alarm.status.state);
        alarm.shelvedFrom = alarm.status.state;
        restored_.erase(found);
      }
    }
  }
  points_ = std::move(points);
  alarms_ = std::move(alarms);
  // A condition switched off (a limit disabled on the panel or by a reload) ends its alarm.
  std::vector<AlarmEvent> out;
  for (size_t i = 0; i < points_.size(); ++i)
    for (AlarmKind kind : kAllKinds) {
      Alarm& alarm = alarms_[i][size_t(kind)];
      if (IsConfigured(points_[i], kind)) continue;
      const ActiveAlarm& s = alarm.status;
      // Nothing was shown for this alarm, so it ends without an event; the reset only drops a
      // delay that may be running.
      if (s.state == AlarmState::Normal && !s.shelvedUntil && !s.outOfService) {
        alarm = Alarm{};
        continue;
      }
      // Cleared before Transition, because the event takes a full copy of the status.
      alarm.condition = false;
      alarm.status.shelvedUntil = 0;
      alarm.status.shelveReason.clear();
      alarm.status.outOfService = false;
      out.push_back(Transition(i, kind, alarm, AlarmEventKind::Return, AlarmState::Normal, now, "",
                               "the condition is no longer configured"));
      alarm = Alarm{};
    }
  // The sink is called when the new tables are complete, so a sink that asks the engine for its
  // state gets the final one.
  if (sink_)
    for (AlarmEvent& e : out) sink_(e);
}

// The pointer is valid until SetPoints replaces the table. pointIndex is written only when the
// point is found.
AlarmEngine::Alarm* AlarmEngine::Find(const std::string& point, AlarmKind kind, size_t* pointIndex) {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].name == point) {
      if (pointIndex) *pointIndex = i;
      return &alarms_[i][size_t(kind)];
    }
  return nullptr;
}

const AlarmEngine::Alarm* AlarmEngine::Find(const std::string& point, AlarmKind kind) const {
  for (size_t i = 0; i < points_.size(); ++i)
    if (points_[i].name == point) return &alarms_[i][size_t(kind)];
  return nullptr;
}

// An unknown point reads as Normal, the same as a quiet alarm.
AlarmState AlarmEngine::State(const std::string& point, AlarmKind kind) const {
  const Alarm* alarm = Find(point, kind);
  return alarm ? alarm->status.state : AlarmState::Normal;
}

// Sets the new state and builds the event for it, but does not send it. Callers must set other
// fields, such as ackedBy or shelvedUntil, beforehand, because the event's after member is a copy
// of the status taken here. Only a raise or a return moves since; acknowledging and shelving leave
// it alone.
AlarmEvent AlarmEngine::Transition(size_t point, AlarmKind kind, Alarm& alarm, AlarmEventKind event, AlarmState to,
                                   TimeMs now, const std::string& user, const std::string& reason) {
  ActiveAlarm& s = alarm.status;
  Describe(point, kind, alarm);
  s.state = to;
  // A raise begins a new occurrence, so the acknowledgement, comment and return time of the last
  // one are wiped. firstOut starts as false and is set later by Update, once it knows which raise
  // came first.
  if (event == AlarmEventKind::Raise) {
    s.since = s.raisedAt = now;
    s.returnedAt = 0;
    s.ackedBy.clear();
    s.ackedAt = 0;
    s.comment.clear();
    s.firstOut = false;
  } else if (event == AlarmEventKind::Return) {
    s.since = s.returnedAt = now;
  }
  AlarmEvent e;
  e.time = now;
  e.point = s.point;
  e.kind = kind;
  e.event = event;
  e.state = to;
  e.value = s.value;
  e.limit = s.limit;
  e.user = user;
  e.reason = reason;
  e.priority = s.priority;
  e.area = s.area;
  e.title = s.title;
  e.firstOut = event == AlarmEventKind::Raise && s.firstOut;  // the raise says it; the list shows it
  e.after = s;
  return e;
}

// Works in two steps: the tags and delays decide whether the condition holds, then the condition
// is compared with the state to raise or return the alarm. The first step also runs for shelved
// and out-of-service alarms, so their condition is up to date when they come back. One call adds
// at most one event.
void AlarmEngine::Evaluate(size_t index, AlarmKind kind, Alarm& alarm, TimeMs now, bool suppressed,
                           std::vector<AlarmEvent>& out) {
  const AlarmPoint& point = points_[index];
  if (!IsConfigured(point, kind)) return;
  ActiveAlarm& s = alarm.status;
  bool crossed = false, back = false;
  int64_t onDelay = settings_.onDelayMs;
  // Without news (no value, or one its source does not vouch for) the alarm keeps its state
  // and a delay that was running starts again.
  const auto noNews = [&] { alarm.pendingSince = alarm.clearingSince = -1; };
  if (kind == AlarmKind::Fail) {
    std::optional<TagReading> fail = read_(point.failTag);
    if (!fail || !fail->good || std::isnan(fail->value)) return noNews();
    s.value = fail->value;
    s.limit.reset();
    crossed = FailShown(fail->value);
    back = !crossed;
  } else if (kind == AlarmKind::Bad) {
    std::optional<TagReading> pv = read_(point.pvTag);
    if (!pv) return noNews();
    s.value = pv->value;
    s.limit.reset();
    crossed = !pv->good;
    back = !crossed;
    // The longer of the two delays counts: with 2000 ms in general and 5000 ms for bad quality,
    // BAD is raised after 5000 ms.
    onDelay = std::max(onDelay, settings_.badQualityDelayMs);
  } else {
    // Suppression freezes a limit alarm rather than ending it: an active HI stays active while
    // FAIL or BAD holds.
    if (suppressed) return noNews();  // FAIL or BAD stands for the limits of this point
    const AlarmLimit& limit = point.limits[size_t(kind)];
    std::optional<TagReading> pv = read_(point.pvTag);
    if (!pv || !pv->good || std::isnan(pv->value)) return noNews();
    // A limit read from a tag replaces the fixed value, which remains in force while that tag is
    // absent or bad.
    double level = limit.value;
    if (!limit.tag.empty())
      if (std::optional<TagReading> bound = read_(limit.tag); bound && bound->good) level = bound->value;
    if (std::isnan(level)) return noNews();
    // A percentage of the range's width; the absolute value allows a range that runs downwards. 1
    // percent of 0..200 is 2.0.
    double hysteresis = settings_.hysteresisPercent / 100.0 * std::fabs(point.rangeEnd - point.rangeStart);
    if (!std::isfinite(hysteresis) || hysteresis < 0) hysteresis = 0.0;
    s.value = pv->value;
    s.limit = level;
    // As on the bar graph, a value equal to a limit is in the band above it.
    crossed = IsHigh(kind) ? pv->value >= level : pv->value < level;
    // With a hysteresis of 2, HI at 150 is crossed from 150 up and is back only below 148; LO at
    // 20 is crossed below 20 and back from 22 up. In between, neither is true and the condition
    // stays as it is.
    back = IsHigh(kind) ? pv->value < level - hysteresis : pv->value >= level + hysteresis;
  }
  // At most one of the two delays runs at a time, and -1 means not running. A single evaluation
  // without the crossing sets the on-delay back to its start.
  if (!alarm.condition) {
    alarm.clearingSince = -1;
    if (!crossed) {
      alarm.pendingSince = -1;
    } else {
      if (alarm.pendingSince < 0) alarm.pendingSince = now;
      // With a delay of 2000 and a first crossing at 10000, the condition holds from the first
      // evaluation at 12000 or later. A delay of 0 takes effect in the same call.
      if (now - alarm.pendingSince >= onDelay) alarm.condition = true;
    }
  } else {
    alarm.pendingSince = -1;
    // A value inside the hysteresis band is not back, so it also restarts the off-delay.
    if (!back) {
      alarm.clearingSince = -1;
    } else {
      if (alarm.clearingSince < 0) alarm.clearingSince = now;
      if (now - alarm.clearingSince >= settings_.offDelayMs) {
        alarm.condition = false;
        alarm.clearingSince = -1;
      }
    }
  }
  if (s.outOfService) return;  // followed, never annunciated
  if (s.shelvedUntil) {
    // Remembered for EndShelve: an acknowledged alarm that cleared in the meantime and came back
    // counts as a new occurrence.
    if (!alarm.condition) alarm.clearedWhileShelved = true;
    return;
  }
  const bool active = IsActive(s.state);
  // A returned alarm that nobody acknowledged is not active, so it is raised anew when its
  // condition comes back.
  if (alarm.condition && !active) {
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Raise, AlarmState::ActiveUnacked, now, "", ""));
  } else if (!alarm.condition && active) {
    // An acknowledged alarm ends with its return; an unacknowledged one waits as returned until
    // someone acknowledges it.
    const AlarmState to = s.state == AlarmState::ActiveAcked ? AlarmState::Normal : AlarmState::ReturnedUnacked;
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Return, to, now, "", ""));
  }
}

// Reports the unshelving and then, if needed, one raise or return to catch up with what happened
// meanwhile. An alarm shelved while normal whose condition now holds gives Unshelve and Raise. The
// condition used is the one from the last evaluation, and a return gets the present time, not the
// moment the value went back.
void AlarmEngine::EndShelve(size_t index, AlarmKind kind, Alarm& alarm, TimeMs now, const std::string& user,
                            const std::string& reason, std::vector<AlarmEvent>& out) {
  ActiveAlarm& s = alarm.status;
  const AlarmState from = alarm.shelvedFrom;
  s.shelvedUntil = 0;
  s.shelveReason.clear();
  // A returned alarm that was shelved has had its answer; it is normal again.
  AlarmState state = from == AlarmState::ReturnedUnacked && !alarm.condition ? AlarmState::Normal : from;
  out.push_back(Transition(index, kind, alarm, AlarmEventKind::Unshelve, state, now, user, reason));
  if (alarm.condition) {
    // Acknowledged and active throughout: it stays acknowledged and is not annunciated again.
    if (from == AlarmState::ActiveAcked && !alarm.clearedWhileShelved) return;
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Raise, AlarmState::ActiveUnacked, now, "", ""));
  } else if (IsActive(from)) {
    // It returned while shelved: the return is annunciated now.
    const AlarmState to = from == AlarmState::ActiveAcked ? AlarmState::Normal : AlarmState::ReturnedUnacked;
    out.push_back(Transition(index, kind, alarm, AlarmEventKind::Return, to, now, "", ""));
  }
}

std::vector<AlarmEvent> AlarmEngine::Update(TimeMs now) {
  std::vector<AlarmEvent> out;
  // Holds positions rather than pointers, because the event vector may move its elements as it
  // grows.
  struct Raised {
    size_t event, point;
    AlarmKind kind;
  };
  std::vector<Raised> raised;
  for (size_t i = 0; i < points_.size(); ++i) {
    bool suppressed = false;
    for (AlarmKind kind : kEvaluationOrder) {
      Alarm& alarm = alarms_[i][size_t(kind)];
      // An expired shelving ends before the evaluation, so the alarm is evaluated normally in the
      // same pass.
      if (alarm.status.shelvedUntil && now >= alarm.status.shelvedUntil)
        EndShelve(i, kind, alarm, now, "", "shelving expired", out);
      // Taken after EndShelve, so only raises from Evaluate count for the first-out group.
      const size_t before = out.size();
      Evaluate(i, kind, alarm, now, suppressed, out);
      for (size_t e = before; e < out.size(); ++e)
        if (out[e].event == AlarmEventKind::Raise) raised.push_back({e, i, kind});
      // Tests the condition, not the state, so a FAIL or BAD that is shelved or out of service
      // still suppresses the limits. BAD itself is evaluated even while FAIL holds.
      if (!IsLimit(kind) && alarm.condition) suppressed = true;
    }
  }
  // The first of alarms raised together is the first-out: a group starts with a raise after
  // a quiet spell of the window and takes every raise within the window.
  if (!raised.empty()) {
    // The window is measured from the group's first raise and is not extended by later ones. With
    // 5000 ms and a start at 1000, a raise at 6000 still belongs to the group and one at 6001
    // starts the next.
    if (groupStart_ < 0 || now - groupStart_ > settings_.firstOutWindowMs) {
      groupStart_ = now;
      // Among raises of one pass, the order of the points decides, then the evaluation order of
      // the kinds. The flag goes into the live status, the event and the event's copy of the
      // status, which was made before the winner was known.
      const Raised& first = raised.front();
      Alarm& alarm = alarms_[first.point][size_t(first.kind)];
      alarm.status.firstOut = true;
      out[first.event].firstOut = true;
      out[first.event].after.firstOut = true;
    }
  }
  if (sink_)
    for (AlarmEvent& e : out) sink_(e);
  return out;
}

Status AlarmEngine::CanAct(const char* what, int level, const AlarmUser& user) const {
  if (user.level >= level) return Status::Ok();
  return HostError{std::string(what) + " needs level " + std::to_string(level) + "; " + user.name + " has level " +
                   std::to_string(user.level)};
}

// Needs no check for a configured alarm: SetPoints resets unconfigured ones to normal, and those
// have nothing to acknowledge.
Result<AlarmEvent> AlarmEngine::Acknowledge(const std::string& point, AlarmKind kind, const AlarmUser& user,
                                            TimeMs now, const std::string& comment) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (Status s = CanAct("acknowledging", settings_.ackLevel, user); !s) return s.error();
  if (alarm->status.shelvedUntil) return HostError{Which(point, kind) + " is shelved"};
  if (!Unacked(alarm->status.state)) return HostError{Which(point, kind) + " has nothing to acknowledge"};
  // An active alarm stays in the list as acknowledged; a returned one is finished and becomes
  // normal.
  const AlarmState to =
      alarm->status.state == AlarmState::ActiveUnacked ? AlarmState::ActiveAcked : AlarmState::Normal;
  alarm->status.ackedBy = user.name;
  alarm->status.ackedAt = now;
  alarm->status.comment = comment;
  AlarmEvent e = Transition(index, kind, *alarm, AlarmEventKind::Acknowledge, to, now, user.name, comment);
  if (sink_) sink_(e);
  return e;
}

Result<AlarmEvent> AlarmEngine::Shelve(const std::string& point, AlarmKind kind, int64_t durationMs,
                                       const std::string& reason, const AlarmUser& user, TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (Status s = CanAct("shelving", settings_.shelveLevel, user); !s) return s.error();
  if (!IsConfigured(points_[index], kind)) return HostError{Which(point, kind) + " is not a configured alarm"};
  if (alarm->status.outOfService) return HostError{Which(point, kind) + " is out of service"};
  if (durationMs <= 0 || durationMs > settings_.maxShelveMs)
    return HostError{"an alarm is shelved for more than 0 and at most " +
                     std::to_string(settings_.maxShelveMs / 60000) + " minutes"};
  if (Blank(reason)) return HostError{"shelving needs a reason"};
  // Shelving an alarm that is already shelved only replaces the end time and the reason. The state
  // from before the first shelving must be kept, as EndShelve decides by it.
  if (!alarm->status.shelvedUntil) {
    alarm->shelvedFrom = alarm->status.state;
    alarm->clearedWhileShelved = !alarm->condition;
  }
  alarm->status.shelvedUntil = now + durationMs;
  alarm->status.shelveReason = reason;
  AlarmEvent e = Transition(index, kind, *alarm, AlarmEventKind::Shelve, alarm->status.state, now, user.name, reason);
  if (sink_) sink_(e);
  return e;
}

// Returns a list because the unshelving may be followed by a raise or a return.
Result<std::vector<AlarmEvent>> AlarmEngine::Unshelve(const std::string& point, AlarmKind kind,
                                                      const AlarmUser& user, TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (Status s = CanAct("unshelving", settings_.shelveLevel, user); !s) return s.error();
  if (!alarm->status.shelvedUntil) return HostError{Which(point, kind) + " is not shelved"};
  std::vector<AlarmEvent> out;
  EndShelve(index, kind, *alarm, now, user.name, "", out);
  if (sink_)
    for (AlarmEvent& e : out) sink_(e);
  return out;
}

Result<AlarmEvent> AlarmEngine::SetOutOfService(const std::string& point, AlarmKind kind, bool outOfService,
                                                const std::string& reason, const AlarmUser& user, TimeMs now) {
  size_t index = 0;
  Alarm* alarm = Find(point, kind, &index);
  if (!alarm) return HostError{"there is no alarm point '" + point + "'"};
  if (Status s = CanAct(outOfService ? "taking an alarm out of service" : "returning an alarm to service",
                        settings_.serviceLevel, user);
      !s)
    return s.error();
  if (!IsConfigured(points_[index], kind)) return HostError{Which(point, kind) + " is not a configured alarm"};
  ActiveAlarm& s = alarm->status;
  // Repeating the present setting is an error, so no second event is recorded for it.
  if (s.outOfService == outOfService)
    return HostError{Which(point, kind) + (outOfService ? " is already out of service" : " is in service")};
  if (outOfService && Blank(reason)) return HostError{"taking an alarm out of service needs a reason"};
  // The condition is left untouched. If it still holds on return to service, the next evaluation
  // raises the alarm at once, without waiting for the on-delay again.
  s.outOfService = outOfService;
  s.outOfServiceBy = outOfService ? user.name : "";
  s.outOfServiceReason = outOfService ? reason : "";
  // Ends a shelving in both directions without an Unshelve event; the event built below stands for
  // both.
  s.shelvedUntil = 0;
  s.shelveReason.clear();
  // Out of service the alarm is normal; back in service the next evaluation raises it if its
  // condition holds.
  AlarmEvent e = Transition(index, kind, *alarm,
                            outOfService ? AlarmEventKind::OutOfService : AlarmEventKind::InService,
                            AlarmState::Normal, now, user.name, reason);
  if (sink_) sink_(e);
  return e;
}

std::vector<ActiveAlarm> AlarmEngine::Active() const {
  std::vector<ActiveAlarm> out;
  for (size_t i = 0; i < points_.size(); ++i)
    for (AlarmKind kind : kAllKinds) {
      // A copy, as the method is const and Describe writes to the alarm. The stored description
      // dates from the last transition and may be older than the present configuration.
      Alarm a = alarms_[i][size_t(kind)];
      // Shelved and out-of-service alarms are listed even when their state is normal, so they are
      // not forgotten.
      if (a.status.state == AlarmState::Normal && !a.status.shelvedUntil && !a.status.outOfService) continue;
      Describe(i, kind, a);
      out.push_back(a.status);
    }
  SortAlarms(out);
  return out;
}

// The smallest priority number comes first, then unacknowledged before acknowledged, then the
// newest. Equal alarms keep their order, so the list does not jump between calls.
void SortAlarms(std::vector<ActiveAlarm>& alarms) {
  std::stable_sort(alarms.begin(), alarms.end(), [](const ActiveAlarm& x, const ActiveAlarm& y) {
    if (x.priority != y.priority) return x.priority < y.priority;
    if (Unacked(x.state) != Unacked(y.state)) return Unacked(x.state);
    return x.since > y.since;
  });
}

namespace {
// A time of 0 means not set and gives an empty field.
std::string TimeOrEmpty(TimeMs t) { return t ? FormatIsoTime(t) : ""; }
}  // namespace

std::string ActiveAlarmsCsv(const std::vector<ActiveAlarm>& alarms) {
  // The header and the fields of each row must keep the same order and number. Free text goes
  // through CsvText; the names of kinds and states are written as they are.
  std::string out =
      "point,kind,state,since,value,limit,shelved_until,shelve_reason,priority,area,title,first_out,raised_at,"
      "returned_at,acked_by,acked_at,comment,out_of_service,out_of_service_reason\n";
  for (const ActiveAlarm& a : alarms) {
    out += CsvText(a.point) + "," + AlarmKindName(a.kind) + "," + AlarmStateName(a.state) + "," +
           FormatIsoTime(a.since) + "," + CsvNumber(a.value) + "," + CsvNumber(a.limit) + "," +
           TimeOrEmpty(a.shelvedUntil) + "," + CsvText(a.shelveReason) + "," + std::to_string(a.priority) + "," +
           CsvText(a.area) + "," + CsvText(a.title) + "," + (a.firstOut ? "true" : "false") + "," +
           TimeOrEmpty(a.raisedAt) + "," + TimeOrEmpty(a.returnedAt) + "," + CsvText(a.ackedBy) + "," +
           TimeOrEmpty(a.ackedAt) + "," + CsvText(a.comment) + "," + (a.outOfService ? "true" : "false") + "," +
           CsvText(a.outOfServiceReason) + "\n";
  }
  return out;
}

// Writes the events in the order given. The limit is optional: FAIL and BAD alarms have none.
std::string AlarmEventsCsv(const std::vector<AlarmEvent>& events) {
  std::string out = "time,point,kind,event,state,value,limit,user,reason,priority,area,title,first_out\n";
  for (const AlarmEvent& e : events) {
    out += FormatIsoTime(e.time) + "," + CsvText(e.point) + "," + AlarmKindName(e.kind) + "," +
           AlarmEventName(e.event) + "," + AlarmStateName(e.state) + "," + CsvNumber(e.value) + "," +
           CsvNumber(e.limit) + "," + CsvText(e.user) + "," + CsvText(e.reason) + "," + std::to_string(e.priority) +
           "," + CsvText(e.area) + "," + CsvText(e.title) + "," + (e.firstOut ? "true" : "false") + "\n";
  }
  return out;
}

}  // namespace orv::store
