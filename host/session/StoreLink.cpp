#include "host/session/StoreLink.h"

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
  o.retentionMs = int64_t(p.retentionDays * 86'400'000.0);
  o.defaultDeadband = p.deadband;
  return o;
}

AlarmSettings AlarmSettingsOf(const HistoryProfile& p) {
  AlarmSettings a;
  a.onDelayMs = int64_t(p.alarmOnDelaySeconds * 1000.0);
  a.hysteresisPercent = p.alarmHysteresisPercent;
  a.ackLevel = p.ackLevel;
  a.shelveLevel = p.shelveLevel;
  a.maxShelveMs = int64_t(p.maxShelveMinutes * 60'000.0);
  return a;
}

}  // namespace

Json AlarmEventJson(const AlarmEvent& e) {
  Json j{{"time", FormatIsoTime(e.time)}, {"point", e.point},       {"kind", AlarmKindName(e.kind)},
         {"event", AlarmEventName(e.event)}, {"state", AlarmStateName(e.state)}, {"value", NumberJson(e.value)},
         {"limit", e.limit ? NumberJson(*e.limit) : Json(nullptr)}};
  if (!e.user.empty()) j["user"] = e.user;
  if (!e.reason.empty()) j["reason"] = e.reason;
  return j;
}

Json AlarmEventLine(const AlarmEvent& e) {
  Json line{{"event", "alarm"}, {"alarm", AlarmEventName(e.event)}};
  const Json fields = AlarmEventJson(e);
  for (auto& [key, value] : fields.items())
    if (key != "event") line[key] = value;
  return line;
}

Json ActiveAlarmJson(const ActiveAlarm& a) {
  Json j{{"point", a.point},         {"kind", AlarmKindName(a.kind)}, {"state", AlarmStateName(a.state)},
         {"since", FormatIsoTime(a.since)}, {"value", NumberJson(a.value)},
         {"limit", a.limit ? NumberJson(*a.limit) : Json(nullptr)}};
  if (a.shelvedUntil) {
    j["shelved_until"] = FormatIsoTime(a.shelvedUntil);
    j["shelve_reason"] = a.shelveReason;
  }
  return j;
}

StoreLink::StoreLink(StoreLinkConfig config)
    : config_(std::move(config)),
      engine_(AlarmSettingsOf(config_.settings), [this](const std::string& tag) { return ReadTag(tag); }) {
  engine_.SetSink([this](const AlarmEvent& e) { Emit(e); });
}

StoreLink::~StoreLink() { (void)Close(); }

Result<std::unique_ptr<StoreLink>> StoreLink::Open(StoreLinkConfig config) {
  std::unique_ptr<StoreLink> link(new StoreLink(std::move(config)));
  Result<std::unique_ptr<HistoryStore>> opened = HistoryStore::Open(link->config_.storePath, OptionsOf(link->config_.settings));
  if (!opened.ok()) return opened.error();
  link->store_ = std::move(opened.value());
  for (const auto& [tag, band] : link->config_.settings.deadbands) link->store_->SetDeadband(tag, band);
  return link;
}

TimeMs StoreLink::Now() const { return config_.clock ? config_.clock() : NowMs(); }

std::optional<double> StoreLink::ReadTag(const std::string& nameUtf8) const {
  double value = 0;
  if (!tags_ || nameUtf8.empty() || !tags_->Read(Ansi(nameUtf8), &value)) return std::nullopt;
  return value;
}

void StoreLink::Emit(const AlarmEvent& e) {
  if (store_) store_->Record(e);
  if (listener_) listener_(e);
}

std::vector<PointSettings> PointSettingsOf(Display& display) {
  std::vector<PointSettings> out;
  for (size_t i = 0; i < display.Size(); ++i) {
    Result<SettingsRecord> record = display.Settings(i);
    out.push_back(record.ok() ? ReadPointSettings(record->documentAnsi) : PointSettings{});
  }
  return out;
}

Result<std::vector<PointSettings>> PointSettingsOfFile(const std::string& displayPath) {
  Result<DisplayFileData> data = ReadDisplayFile(displayPath);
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
  trendNames_.assign(objects.size(), std::string());
  pointNames_.clear();
  pointAreas_.clear();
  for (size_t i = 0; i < objects.size(); ++i) {
    const PointSettings& settings = objects[i];
    if (!settings.devNumAnsi.empty()) trendNames_[i] = settings.devNumAnsi + "_H.drw";
    if (settings.pvAnsi.empty()) continue;  // nothing to watch
    AlarmPoint point = ToAlarmPoint(settings);
    pointAreas_[point.name].push_back(settings.safeAreaAnsi);
    // Two objects of one point: one alarm point.
    if (std::find(pointNames_.begin(), pointNames_.end(), point.name) != pointNames_.end()) continue;
    pointNames_.push_back(point.name);
    points.push_back(std::move(point));
  }
  engine_.SetPoints(std::move(points));
}

void StoreLink::RecordChanges(const std::vector<int>& ids) {
  if (!store_ || !tags_) return;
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
  a.success = success;
  a.display = config_.displayPath;
  store_->Record(a);
}

void StoreLink::Attach(HostApp& host) {
  host.SetHistorySink(this);
}

std::vector<AlarmEvent> StoreLink::Update() { return engine_.Update(Now()); }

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

Result<std::vector<AlarmEvent>> StoreLink::Acknowledge(const std::string& point, const std::string& kind,
                                                       const UserSession& user) {
  if (!InAreas(point, user)) return HostError{"'" + point + "' is outside the user's safety areas"};
  const AlarmUser who{user.name, user.level};
  const TimeMs now = Now();
  std::vector<AlarmEvent> done;
  if (!kind.empty()) {
    Result<AlarmKind> k = ParseAlarmKind(kind);
    if (!k.ok()) return k.error();
    Result<AlarmEvent> e = engine_.Acknowledge(point, k.value(), who, now);
    if (!e.ok()) return e.error();
    done.push_back(e.value());
    return done;
  }
  if (!HasPoint(point)) return HostError{"there is no alarm point '" + point + "'"};
  for (const ActiveAlarm& a : engine_.Active()) {
    if (a.point != point || (a.state != AlarmState::ActiveUnacked && a.state != AlarmState::ReturnedUnacked)) continue;
    Result<AlarmEvent> e = engine_.Acknowledge(point, a.kind, who, now);
    if (!e.ok()) return e.error();
    done.push_back(e.value());
  }
  if (done.empty()) return HostError{"'" + point + "' has nothing to acknowledge"};
  return done;
}

Result<AlarmEvent> StoreLink::Shelve(const std::string& point, const std::string& kind, double minutes,
                                     const std::string& reason, const UserSession& user) {
  Result<AlarmKind> k = ParseAlarmKind(kind);
  if (!k.ok()) return k.error();
  if (!(minutes > 0) || minutes > 1e7) return HostError{"minutes must be greater than 0"};
  if (!InAreas(point, user)) return HostError{"'" + point + "' is outside the user's safety areas"};
  return engine_.Shelve(point, k.value(), int64_t(minutes * 60'000.0), reason, AlarmUser{user.name, user.level}, Now());
}

Result<std::vector<AlarmEvent>> StoreLink::History(TimeMs since, size_t limit) {
  if (Status s = store_->Flush(); !s) return s.error();
  if (!reader_) {
    Result<std::unique_ptr<HistoryReader>> r = HistoryReader::Open(config_.storePath);
    if (!r.ok()) return r.error();
    reader_ = std::move(r.value());
  }
  Result<std::vector<AlarmEvent>> all = reader_->AlarmEvents(since, Now() + 1);
  if (!all.ok()) return all.error();
  std::vector<AlarmEvent> out;
  for (auto it = all->rbegin(); it != all->rend() && out.size() < limit; ++it)
    if (HasPoint(it->point)) out.push_back(*it);
  return out;
}

int StoreLink::TrendObject(const std::string& nameAnsi) const {
  if (nameAnsi.empty()) return -1;
  // A display file of that name beside this one is a display, not a trend.
  const std::filesystem::path folder = std::filesystem::path(config_.displayPath).parent_path();
  std::error_code ec;
  if (nameAnsi.find('/') == std::string::npos && std::filesystem::is_regular_file(folder / Utf8(nameAnsi), ec))
    return -1;
  for (size_t i = 0; i < trendNames_.size(); ++i)
    if (!trendNames_[i].empty() && trendNames_[i] == nameAnsi) return int(i);
  return -1;
}

Result<std::unique_ptr<RasterSurface>> StoreLink::DrawTrend(Display& display, int index, int width, int height) {
  Result<SettingsRecord> record = display.Settings(size_t(std::max(index, 0)));
  if (index < 0 || !record.ok()) return HostError{"there is no object " + std::to_string(index)};
  const PointSettings settings = ReadPointSettings(record->documentAnsi);
  if (settings.pvAnsi.empty()) return HostError{"object " + std::to_string(index) + " binds no PV tag"};
  TrendViewInput input = ToTrendInput(settings);
  // Limits and range as their tags hold them now.
  auto bound = [&](const std::string& tagAnsi, double* value) {
    if (std::optional<double> v = ReadTag(Utf8(tagAnsi)); v && std::isfinite(*v)) *value = *v;
  };
  for (int i = 0; i < 4; ++i) bound(settings.limitTagAnsi[i], &input.limits[i].value);
  bound(settings.startTagAnsi, &input.rangeStart);
  bound(settings.endTagAnsi, &input.rangeEnd);
  input.endTime = Now();
  input.windowMs = std::max<int64_t>(1000, int64_t(config_.settings.trendMinutes * 60'000.0));
  input.width = width;
  input.height = height;
  if (Status s = store_->Flush(); !s) return s.error();
  if (!reader_) {
    Result<std::unique_ptr<HistoryReader>> r = HistoryReader::Open(config_.storePath);
    if (!r.ok()) return r.error();
    reader_ = std::move(r.value());
  }
  const std::string pv = Utf8(settings.pvAnsi);
  const TimeMs begin = input.endTime - input.windowMs;
  Result<std::vector<Sample>> samples = reader_->Samples(pv, begin, input.endTime + 1);
  if (!samples.ok()) return samples.error();
  Result<std::optional<Sample>> before = reader_->LastBefore(pv, begin);
  if (!before.ok()) return before.error();
  if (before.value()) {
    Sample first = *before.value();
    first.time = begin;
    samples->insert(samples->begin(), first);
  }
  // The line reaches the right edge with the value the tag holds now (a deadband may have
  // kept the last small changes out of the store).
  if (const Tag* tag = tags_ ? tags_->Find(settings.pvAnsi) : nullptr)
    samples->push_back(Sample{pv, input.endTime, tag->value, tag->good ? Quality::Good : Quality::Bad});
  auto surface = std::make_unique<RasterSurface>(std::clamp(width, 100, 4096), std::clamp(height, 100, 4096),
                                                 kTrendBackground);
  input.width = surface->Width();
  input.height = surface->Height();
  store::DrawTrend(*surface, input, samples.value());
  return surface;
}

Status StoreLink::Close() {
  reader_.reset();
  if (!store_) return Status::Ok();
  Status s = store_->Close();
  store_.reset();
  return s;
}

}  // namespace orv
