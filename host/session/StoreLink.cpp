/*
 * Ties a running display to its history store: it records samples, audited writes and alarm
 * transitions, carries out operator actions on alarms, and reads back history and trends. Open
 * brings up the writer, the reader, the saved alarm states and the clock floors in that order;
 * SetTags and SetPoints then give the alarm engine something to watch. Update and Perform drive
 * the engine, whose sink stamps each event and hands it to the store and the listener. The
 * engine's delays and the stored stamps run on separate clocks, and neither goes back. History and
 * DrawTrend merge committed rows with those still queued in the writer.
 */
#include "host/session/StoreLink.h"

#include "host/store/Postgres.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/display/Display.h"
#include "raster/RasterSurface.h"

namespace orv {

using namespace store;

namespace {

HistoryOptions OptionsOf(const HistoryProfile& p) {
  HistoryOptions o;
  // Days to milliseconds, multiplied as a double so that fractions count: 0.5 days gives
  // 43,200,000.
  o.retentionMs = int64_t(p.retentionDays * 86'400'000.0);
  o.defaultDeadband = p.deadband;
  return o;
}

AlarmSettings AlarmSettingsOf(const HistoryProfile& p) {
  AlarmSettings a;
  // Seconds to milliseconds, cut to a whole number: 1.5 s becomes 1500. The shelving limit below
  // is in minutes and takes 60,000 instead.
  a.onDelayMs = int64_t(p.alarmOnDelaySeconds * 1000.0);
  a.hysteresisPercent = p.alarmHysteresisPercent;
  a.ackLevel = p.ackLevel;
  a.shelveLevel = p.shelveLevel;
  a.maxShelveMs = int64_t(p.maxShelveMinutes * 60'000.0);
  a.offDelayMs = int64_t(p.alarmOffDelaySeconds * 1000.0);
  a.badQualityDelayMs = int64_t(p.badQualityDelaySeconds * 1000.0);
  a.serviceLevel = p.serviceLevel;
  a.firstOutWindowMs = int64_t(p.firstOutWindowSeconds * 1000.0);
  // A kind name that does not parse is skipped, and the priorities not named keep their defaults.
  for (const auto& [kind, priority] : p.priorities)
    if (Result<AlarmKind> k = ParseAlarmKind(kind); k.ok()) a.priority[size_t(k.value())] = priority;
  return a;
}

// Texts of the page and the action line, bounded as a form field would be.
std::string ActionText(const Json& body, const char* key, size_t most, bool needed, const std::string& what) {
  // An absent optional text comes back empty, so callers cannot tell it from one sent as "".
  if (!body.contains(key)) {
    if (needed) throw HostError{what + " needs \"" + key + "\""};
    return std::string();
  }
  // The limit counts UTF-8 bytes, not characters: 200 bytes hold 66 Chinese characters of three
  // bytes each. A text of exactly the limit passes.
  if (!body[key].is_string() || body[key].get_ref<const std::string&>().size() > most)
    throw HostError{std::string("\"") + key + "\" must be a text of at most " + std::to_string(most) + " bytes"};
  return body[key].get<std::string>();
}

// An alarm whose condition has gone away still waits for its acknowledgement.
bool Unacked(AlarmState state) { return state == AlarmState::ActiveUnacked || state == AlarmState::ReturnedUnacked; }

}  // namespace

// ActionText throws HostError, and the catch below turns it into the returned error, so a bad
// field does not escape as an exception of that type.
Result<AlarmAction> ParseAlarmAction(const Json& body) {
  try {
    if (!body.is_object() || !body.contains("do") || !body["do"].is_string())
      return HostError{"an alarm action needs \"do\""};
    AlarmAction a;
    a.what = body["do"].get<std::string>();
    static const char* const kinds[] = {"ack", "shelve", "unshelve", "out_of_service", "in_service"};
    // The names accepted here have to agree with the branches in Perform.
    if (std::find(std::begin(kinds), std::end(kinds), a.what) == std::end(kinds))
      return HostError{"an alarm action is ack, shelve, unshelve, out_of_service or in_service"};
    a.point = ActionText(body, "point", 64, true, a.what);
    a.kind = ActionText(body, "kind", 8, a.what == "shelve" || a.what == "unshelve", a.what);
    a.reason = ActionText(body, "reason", 200, false, a.what);
    a.comment = ActionText(body, "comment", 200, false, a.what);
    if (a.what == "shelve") {
      // Only the type is checked here; Perform checks the range.
      if (!body.contains("minutes") || !body["minutes"].is_number()) return HostError{"shelve needs \"minutes\""};
      a.minutes = body["minutes"].get<double>();
    }
    return a;
  } catch (const HostError& e) {
    return e;
  }
}

Json AlarmEventJson(const AlarmEvent& e) {
  Json j{{"time", FormatIsoTime(e.time)}, {"point", e.point},       {"kind", AlarmKindName(e.kind)},
         {"event", AlarmEventName(e.event)}, {"state", AlarmStateName(e.state)}, {"value", NumberJson(e.value)},
         {"limit", e.limit ? NumberJson(*e.limit) : Json(nullptr)}, {"priority", e.priority}};
  // Empty texts are left out altogether, while a missing limit is written as null above.
  if (!e.user.empty()) j["user"] = e.user;
  if (!e.reason.empty()) j["reason"] = e.reason;
  if (!e.area.empty()) j["area"] = e.area;
  if (!e.title.empty()) j["title"] = e.title;
  if (e.firstOut) j["first_out"] = true;
  return j;
}

Json AlarmEventLine(const AlarmEvent& e) {
  Json line{{"event", "alarm"}, {"alarm", AlarmEventName(e.event)}};
  // Kept in a named value because items() only refers to it; a temporary could be gone before the
  // loop runs.
  const Json fields = AlarmEventJson(e);
  for (auto& [key, value] : fields.items())
    if (key != "event") line[key] = value;
  return line;
}

// Unlike an event, an active alarm keeps most of its unset fields as null, so a reader finds the
// same keys each time apart from the comment and the shelving and service details.
Json ActiveAlarmJson(const ActiveAlarm& a) {
  Json j{{"point", a.point},         {"kind", AlarmKindName(a.kind)}, {"state", AlarmStateName(a.state)},
         {"since", FormatIsoTime(a.since)}, {"value", NumberJson(a.value)},
         {"limit", a.limit ? NumberJson(*a.limit) : Json(nullptr)}};
  j["priority"] = a.priority;
  j["area"] = a.area;
  j["title"] = a.title;
  j["first_out"] = a.firstOut;
  // A time of 0 means that it has not happened, and becomes null rather than a date in 1970.
  j["raised_at"] = a.raisedAt ? Json(FormatIsoTime(a.raisedAt)) : Json(nullptr);
  j["returned_at"] = a.returnedAt ? Json(FormatIsoTime(a.returnedAt)) : Json(nullptr);
  j["acked_by"] = a.ackedBy.empty() ? Json(nullptr) : Json(a.ackedBy);
  j["acked_at"] = a.ackedAt ? Json(FormatIsoTime(a.ackedAt)) : Json(nullptr);
  if (!a.comment.empty()) j["comment"] = a.comment;
  j["shelved_until"] = a.shelvedUntil ? Json(FormatIsoTime(a.shelvedUntil)) : Json(nullptr);
  if (a.shelvedUntil) j["shelve_reason"] = a.shelveReason;
  j["out_of_service"] = a.outOfService;
  if (a.outOfService) {
    j["out_of_service_by"] = a.outOfServiceBy;
    j["out_of_service_reason"] = a.outOfServiceReason;
  }
  return j;
}

StoreLink::StoreLink(StoreLinkConfig config)
    : config_(std::move(config)),
      engine_(AlarmSettingsOf(config_.settings), [this](const std::string& tag) { return ReadTag(tag); }) {
  // The engine's callbacks hold this pointer, so the link must stay at one address; it cannot be
  // copied or moved, and Open hands it out by unique_ptr. config_ is declared before engine_, so
  // its settings are ready when the engine is built from them.
  engine_.SetSink([this](AlarmEvent& e) {
    // The engine's time may run ahead of the wall clock. Times in the new state that equal the
    // event's own are moved along with it, so event and state agree: with a simulated 10:05 at a
    // real 10:00, both say 10:00. Times from earlier events are left alone.
    const TimeMs raw = e.time;
    e.time = Stamp(raw);
    for (TimeMs* t : {&e.after.since, &e.after.raisedAt, &e.after.returnedAt, &e.after.ackedAt})
      if (*t == raw) *t = e.time;
    Emit(e);
  });
}

// The closing status is dropped here; a caller who wants to know of a failure calls Close first.
StoreLink::~StoreLink() { (void)Close(); }

Result<std::unique_ptr<StoreLink>> StoreLink::Open(StoreLinkConfig config) {
  // A shared store keeps what it cannot send yet beside the display.
  if (store::IsPostgresStore(config.storePath) && config.shared.spoolPath.empty())
    config.shared.spoolPath = config.displayPath + ".spool.sqlite";
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<StoreLink> link(new StoreLink(std::move(config)));
  Result<std::unique_ptr<StoreWriter>> opened =
      OpenStoreWriter(link->config_.storePath, OptionsOf(link->config_.settings), link->config_.shared);
  if (!opened.ok()) return opened.error();
  link->store_ = std::move(opened.value());
  // A tag's own deadband, set on top of the default passed in the options.
  for (const auto& [tag, band] : link->config_.settings.deadbands) link->store_->SetDeadband(tag, band);
  // Alarms are taken up as the last run left them, and this run's clock starts no earlier
  // than anything the store already holds.
  Result<std::unique_ptr<StoreReader>> reader = OpenStoreReader(link->config_.storePath);
  if (!reader.ok()) return reader.error();
  link->reader_ = std::move(reader.value());
  Result<std::vector<ActiveAlarm>> states = link->reader_->AlarmStates();
  if (!states.ok()) return states.error();
  link->engine_.Restore(states.value());
  Result<TimeMs> latest = link->reader_->LatestTime();
  if (!latest.ok()) return latest.error();
  link->floor_ = link->engineFloor_ = latest.value();
  return link;
}

// A reading below the floor is replaced by it: with the floor at 5000, clock readings of 3000 and
// then 6000 give 5000 and 6000. The floor is mutable so that the const Now can advance it.
TimeMs StoreLink::EngineNow() const {
  // The alarms' delays count in the clock the session runs on (simulated ticks in run), which
  // never runs back.
  const TimeMs t = std::max(config_.clock ? config_.clock() : NowMs(), engineFloor_);
  engineFloor_ = t;
  return t;
}

// The floor wins when both limits cannot be met, as after the wall clock was set back: t 9000,
// wall clock 8000 and floor 8500 give 8500.
TimeMs StoreLink::Stamp(TimeMs t) const {
  // What is kept is stamped no later than the wall clock and never before what came before.
  t = std::max(std::min(t, NowMs()), floor_);
  floor_ = t;
  return t;
}

TimeMs StoreLink::Now() const { return Stamp(EngineNow()); }

// Callers pass UTF-8 while the tag store is searched in the ANSI code page. A tag of bad quality
// is still returned, so callers must look at good before using the value.
std::optional<TagReading> StoreLink::ReadTag(const std::string& nameUtf8) const {
  if (!tags_ || nameUtf8.empty()) return std::nullopt;
  const Tag* tag = tags_->Find(Ansi(nameUtf8));
  if (!tag) return std::nullopt;
  return TagReading{tag->value, tag->good};
}

std::optional<HostError> StoreLink::TakeError() {
  if (!store_) return std::nullopt;
  Status s = store_->Error();
  if (!s) {
    // Errors are told apart by their message alone. The same one is told again only after a call
    // has found the store healthy, or another error came between: A, A, healthy, A is told twice.
    if (s.error().message == reported_) return std::nullopt;
    reported_ = s.error().message;
    return s.error();
  }
  reported_.clear();
  return std::nullopt;
}

// Recorded before the listener hears of it. Once the store is closed the listener is still called.
void StoreLink::Emit(const AlarmEvent& e) {
  if (store_) store_->Record(e);
  if (listener_) listener_(e);
}

std::vector<PointSettings> PointSettingsOf(Display& display) {
  std::vector<PointSettings> out;
  for (size_t i = 0; i < display.Size(); ++i) {
    Result<SettingsRecord> record = display.Settings(i);
    // An object without readable settings still gets an empty entry, because callers use the
    // position as the object's index.
    out.push_back(record.ok() ? ReadPointSettings(record->documentAnsi) : PointSettings{});
  }
  return out;
}

Result<std::vector<PointSettings>> PointSettingsOfFile(const std::string& displayPath) {
  Result<DisplayFileData> data = ReadDisplayFile(displayPath);
  // Stricter than PointSettingsOf: the first record that cannot be decoded fails the whole file.
  if (!data.ok()) return InFile(displayPath, data.error());
  std::vector<PointSettings> out;
  for (const auto& object : data->objects) {
    Result<SettingsRecord> record = DecodeSettingsRecord(object.record);
    if (!record.ok()) return InFile(displayPath, record.error());
    out.push_back(ReadPointSettings(record->documentAnsi));
  }
  return out;
}

void StoreLink::SetPoints(const std::vector<PointSettings>& objects) {
  std::vector<AlarmPoint> points;
  // Indexed by object, so it has a slot for each, also for those without a PV tag. The point lists
  // are keyed by point name and leave those objects out.
  trendNames_.assign(objects.size(), std::string());
  pointNames_.clear();
  pointAreas_.clear();
  for (size_t i = 0; i < objects.size(); ++i) {
    const PointSettings& settings = objects[i];
    // The device number FT101 gives the trend name "FT101_H.drw", which TrendObject later compares
    // whole.
    if (!settings.devNumAnsi.empty()) trendNames_[i] = settings.devNumAnsi + "_H.drw";
    if (settings.pvAnsi.empty()) continue;  // nothing to watch
    AlarmPoint point = ToAlarmPoint(settings);
    // Priorities given for this point by name override those that came with its settings, kind by
    // kind.
    if (auto own = config_.settings.pointPriorities.find(point.name); own != config_.settings.pointPriorities.end())
      for (const auto& [kind, priority] : own->second)
        if (Result<AlarmKind> k = ParseAlarmKind(kind); k.ok()) point.priority[size_t(k.value())] = priority;
    // Must stay ahead of the duplicate check: InAreas asks for the area of each object of the
    // point. With two objects in areas A and B, a user needs both; below the check, B would be
    // lost.
    pointAreas_[point.name].push_back(settings.safeAreaAnsi);
    // Two objects of one point: one alarm point.
    if (std::find(pointNames_.begin(), pointNames_.end(), point.name) != pointNames_.end()) continue;
    // The first object of a point supplies its alarm settings; later ones add only their area.
    pointNames_.push_back(point.name);
    points.push_back(std::move(point));
  }
  engine_.SetPoints(std::move(points), EngineNow());
}

void StoreLink::RecordChanges(const std::vector<int>& ids) {
  if (!store_ || !tags_) return;
  // One stamp for the whole batch, so tags that changed together share a time. Ids without a tag
  // are passed over.
  const TimeMs now = Now();
  for (int id : ids)
    if (const Tag* tag = tags_->FindById(id))
      store_->Record(Sample{Utf8(tag->name), now, tag->value, tag->good ? Quality::Good : Quality::Bad});
}

void StoreLink::RecordAudit(const UserSession& user, const std::string& tagAnsi, std::optional<double> oldValue,
                            double newValue, bool success) {
  if (!store_) return;
  AuditRecord a;
  a.time = Now();
  a.user = user.name;
  a.level = user.level;
  a.tag = Utf8(tagAnsi);
  a.oldValue = oldValue;
  a.newValue = newValue;
  // Refused or failed writes are recorded too, marked by this flag.
  a.success = success;
  a.display = config_.displayPath;
  store_->Record(a);
}

void StoreLink::Attach(HostApp& host) {
  // The host gets a bare pointer, so the link must outlive the host's use of it.
  host.SetHistorySink(this);
}

// Takes the engine's clock and not Now, whose wall clock limit would hold back delays counted in
// simulated time.
std::vector<AlarmEvent> StoreLink::Update() { return engine_.Update(EngineNow()); }

bool StoreLink::HasPoint(const std::string& point) const {
  return std::find(pointNames_.begin(), pointNames_.end(), point) != pointNames_.end();
}

bool StoreLink::InAreas(const std::string& point, const UserSession& user) const {
  auto it = pointAreas_.find(point);
  if (it == pointAreas_.end()) return true;  // not a point of this display: refused elsewhere
  for (const std::string& area : it->second)
    if (!user.InArea(area)) return false;
  return true;
}

// The point and the user's areas are checked here for each action; the user's level goes to the
// engine in who.
Result<std::vector<AlarmEvent>> StoreLink::Perform(const AlarmAction& action, const UserSession& user) {
  const std::string& point = action.point;
  if (!HasPoint(point)) return HostError{"there is no alarm point '" + point + "'"};
  if (!InAreas(point, user)) return HostError{"'" + point + "' is outside the user's safety areas"};
  const AlarmUser who{user.name, user.level};
  const TimeMs now = EngineNow();
  std::optional<AlarmKind> kind;
  if (!action.kind.empty()) {
    Result<AlarmKind> k = ParseAlarmKind(action.kind);
    if (!k.ok()) return k.error();
    kind = k.value();
  }
  std::vector<AlarmEvent> done;
  const auto one = [&](Result<AlarmEvent> e) -> Status {
    if (!e.ok()) return e.error();
    done.push_back(e.value());
    return Status::Ok();
  };
  if (action.what == "ack") {
    if (kind) {
      if (Status s = one(engine_.Acknowledge(point, *kind, who, now, action.comment)); !s) return s.error();
      return done;
    }
    // Without a kind: every unacknowledged alarm of the point.
    for (const ActiveAlarm& a : engine_.Active()) {
      // Shelved alarms are passed over; they can be acknowledged only by naming the kind.
      if (a.point != point || !Unacked(a.state) || a.shelvedUntil) continue;
      if (Status s = one(engine_.Acknowledge(point, a.kind, who, now, action.comment)); !s) return s.error();
    }
    if (done.empty()) return HostError{"'" + point + "' has nothing to acknowledge"};
    return done;
  }
  if (action.what == "shelve") {
    // Written as a negation so that NaN is refused as well. The upper bound keeps the product
    // small: 1e7 minutes are 6e11 ms, well within int64_t.
    if (!(action.minutes > 0) || action.minutes > 1e7) return HostError{"minutes must be greater than 0"};
    if (Status s = one(engine_.Shelve(point, *kind, int64_t(action.minutes * 60'000.0), action.reason, who, now)); !s)
      return s.error();
    return done;
  }
  if (action.what == "unshelve") return engine_.Unshelve(point, *kind, who, now);
  if (action.what == "out_of_service" || action.what == "in_service") {
    const bool out = action.what == "out_of_service";
    // Without a kind: every configured condition of the point.
    std::vector<AlarmKind> kinds;
    if (kind) kinds.push_back(*kind);
    else
      for (AlarmKind k : {AlarmKind::HH, AlarmKind::HI, AlarmKind::LO, AlarmKind::LL, AlarmKind::Fail, AlarmKind::Bad})
        if (engine_.Configured(point, k)) kinds.push_back(k);
    for (AlarmKind k : kinds) {
      Result<AlarmEvent> e = engine_.SetOutOfService(point, k, out, action.reason, who, now);
      // With a kind named, any refusal is the answer. Without one, a condition that refuses is
      // skipped so that the others still change, except when the message contains "needs", which
      // ends the action. This depends on the wording of the engine's messages, so rewording them
      // changes what happens here.
      if (!e.ok() && (kind || e.error().message.find("needs") != std::string::npos)) return e.error();
      if (e.ok()) done.push_back(e.value());
    }
    if (done.empty()) return HostError{"'" + point + "' is already " + (out ? "out of service" : "in service")};
    return done;
  }
  return HostError{"an alarm action is ack, shelve, unshelve, out_of_service or in_service"};
}

// The committed rows, then what is still queued: a commit between the two reads is seen by
// the count of commits, and the reads are made again.
template <typename T, typename Query, typename Queued>
Result<std::vector<T>> StoreLink::CommittedAndQueued(Query query, Queued queued) {
  // A row committed after the query but before the queue is read would be in neither result. The
  // commit count shows it: 7 before and 8 after means reading again. The fourth attempt is
  // accepted as it is, so a busy writer cannot hold the caller here.
  for (int attempt = 0;; ++attempt) {
    const uint64_t before = store_->Commits();
    Result<std::vector<T>> rows = query();
    if (!rows.ok()) return rows.error();
    uint64_t after = 0;
    std::vector<T> pending = queued(&after);
    if (after != before && attempt < 3) continue;
    rows->insert(rows->end(), pending.begin(), pending.end());
    // Stable, so rows of equal time keep their order, committed ones ahead of queued ones.
    std::stable_sort(rows->begin(), rows->end(), [](const T& a, const T& b) { return a.time < b.time; });
    return rows;
  }
}

Result<std::vector<AlarmEvent>> StoreLink::History(TimeMs since, size_t limit) {
  // What the writer has committed; the runtime thread never waits for the disk.
  if (!reader_) {
    Result<std::unique_ptr<StoreReader>> r = OpenStoreReader(config_.storePath);
    if (!r.ok()) return r.error();
    reader_ = std::move(r.value());
  }
  // The end is one past Now, so that an event stamped in this very millisecond falls within the
  // range.
  Result<std::vector<AlarmEvent>> all = CommittedAndQueued<AlarmEvent>(
      [&] { return reader_->AlarmEvents(since, Now() + 1); },
      [&](uint64_t* commits) { return store_->UncommittedAlarms(since, Now() + 1, commits); });
  if (!all.ok()) return all.error();
  std::vector<AlarmEvent> out;
  // Walks back from the newest. The limit counts only events of this display's points, since the
  // store may also hold those of others.
  for (auto it = all->rbegin(); it != all->rend() && out.size() < limit; ++it)
    if (HasPoint(it->point)) out.push_back(*it);
  return out;
}

int StoreLink::TrendObject(const std::string& nameAnsi) const {
  if (nameAnsi.empty()) return -1;
  // A display file of that name beside this one is a display, not a trend.
  const std::filesystem::path folder = std::filesystem::path(config_.displayPath).parent_path();
  std::error_code ec;
  // A name with a slash skips the file check. The error_code form does not throw; a path that
  // cannot be examined counts as no file.
  if (nameAnsi.find('/') == std::string::npos && std::filesystem::is_regular_file(folder / Utf8(nameAnsi), ec))
    return -1;
  for (size_t i = 0; i < trendNames_.size(); ++i)
    if (!trendNames_[i].empty() && trendNames_[i] == nameAnsi) return int(i);
  return -1;
}

Result<std::unique_ptr<RasterSurface>> StoreLink::DrawTrend(Display& display, int index, int width, int height) {
  // A negative index would turn into a huge size_t, so 0 is looked up in its place and the next
  // line refuses the original.
  Result<SettingsRecord> record = display.Settings(size_t(std::max(index, 0)));
  if (index < 0 || !record.ok()) return HostError{"there is no object " + std::to_string(index)};
  const PointSettings settings = ReadPointSettings(record->documentAnsi);
  if (settings.pvAnsi.empty()) return HostError{"object " + std::to_string(index) + " binds no PV tag"};
  TrendViewInput input = ToTrendInput(settings);
  // Limits and range as their tags hold them now.
  auto bound = [&](const std::string& tagAnsi, double* value) {
    // The configured value stays when the tag is missing, of bad quality or not finite.
    if (std::optional<TagReading> v = ReadTag(Utf8(tagAnsi)); v && v->good && std::isfinite(v->value)) *value = v->value;
  };
  for (int i = 0; i < 4; ++i) bound(settings.limitTagAnsi[i], &input.limits[i].value);
  bound(settings.startTagAnsi, &input.rangeStart);
  bound(settings.endTagAnsi, &input.rangeEnd);
  input.endTime = Now();
  // At least one second, so a zero or negative setting still gives a window with some width.
  input.windowMs = std::max<int64_t>(1000, int64_t(config_.settings.trendMinutes * 60'000.0));
  input.width = width;
  input.height = height;
  if (!reader_) {
    Result<std::unique_ptr<StoreReader>> r = OpenStoreReader(config_.storePath);
    if (!r.ok()) return r.error();
    reader_ = std::move(r.value());
  }
  const std::string pv = Utf8(settings.pvAnsi);
  const TimeMs begin = input.endTime - input.windowMs;
  Result<std::vector<Sample>> samples = CommittedAndQueued<Sample>(
      [&] { return reader_->Samples(pv, begin, input.endTime + 1); },
      [&](uint64_t* commits) { return store_->Uncommitted(pv, begin, input.endTime + 1, commits); });
  if (!samples.ok()) return samples.error();
  Result<std::optional<Sample>> before = reader_->LastBefore(pv, begin);
  if (!before.ok()) return before.error();
  // Queued samples are newer than committed ones, so the last one queued before the window
  // replaces what the store returned.
  if (std::vector<Sample> queued = store_->Uncommitted(pv, std::numeric_limits<TimeMs>::min(), begin, nullptr);
      !queued.empty())
    before.value() = queued.back();
  if (before.value()) {
    Sample first = *before.value();
    // Moved to the left edge so that the line starts there: a value of 5 last stored at 9:42 is
    // drawn from 10:00 when the window begins then.
    first.time = begin;
    samples->insert(samples->begin(), first);
  }
  // The line reaches the right edge with the value the tag holds now (a deadband may have
  // kept the last small changes out of the store).
  if (const Tag* tag = tags_ ? tags_->Find(settings.pvAnsi) : nullptr)
    samples->push_back(Sample{pv, input.endTime, tag->value, tag->good ? Quality::Good : Quality::Bad});
  auto surface = std::make_unique<RasterSurface>(std::clamp(width, 100, 4096), std::clamp(height, 100, 4096),
                                                 kTrendBackground);
  // The surface's size replaces the requested one, because it was clamped: a width of 50 becomes
  // 100, and drawing to 50 would fill only half of it.
  input.width = surface->Width();
  input.height = surface->Height();
  // Qualified because the member function of the same name hides the free one.
  store::DrawTrend(*surface, input, samples.value());
  return surface;
}

// Calling it twice does no harm: the second call finds no store and returns Ok, as the destructor
// does after an explicit Close. The writer is released even when closing it fails, and later
// records are dropped.
Status StoreLink::Close() {
  reader_.reset();
  if (!store_) return Status::Ok();
  Status s = store_->Close();
  store_.reset();
  return s;
}

}  // namespace orv
