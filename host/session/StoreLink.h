// The history store behind a running display: tag changes and audited writes go into it, an
// alarm engine watches every faceplate, and a faceplate's trend name opens the trend view of its
// point. run and serve own one each; every call comes from the thread that runs the display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/app/HistorySink.h"
#include "host/app/HostApp.h"
#include "host/store/AlarmEngine.h"
#include "host/store/HistoryStore.h"
#include "host/store/Store.h"
#include "host/store/PointSettings.h"

class RasterSurface;

namespace orv {

class Display;

// One operator action on alarms, as a script line or the page sends it; the user's level and
// areas come from the session, never from the action.
struct AlarmAction {
  std::string what;   // ack, shelve, unshelve, out_of_service, in_service
  std::string point;
  std::string kind;   // empty: every alarm of the point the action applies to (ack, out/in service)
  double minutes = 0; // shelve
  std::string reason; // shelve and out_of_service
  std::string comment;  // ack
};
Result<AlarmAction> ParseAlarmAction(const Json& body);

struct StoreLinkConfig {
  std::string storePath;  // a file, or postgresql://... for a store stations share
  std::string displayPath;
  HistoryProfile settings;
  std::function<store::TimeMs()> clock;  // empty: the wall clock
  store::SharedStoreOptions shared;  // station and spool of a shared store
};

class StoreLink : public HistorySink {
 public:
  // Opens (or creates) the store; a store of another version or a damaged file is an error.
  static Result<std::unique_ptr<StoreLink>> Open(StoreLinkConfig config);
  ~StoreLink() override;
  StoreLink(const StoreLink&) = delete;
  StoreLink& operator=(const StoreLink&) = delete;

  // The time things are kept at now: the session's clock, never ahead of the wall clock and
  // never back.
  store::TimeMs Now() const;
  const std::string& Path() const { return config_.storePath; }

  // The tag store the alarms and trend limits read.
  void SetTags(TagStore* tags) { tags_ = tags; }
  // Alarm points and trend names of the display's objects (their settings, in object order).
  // Called again whenever settings change (panel, reload, another session's save): alarms of
  // points that stay keep their state, and the limits followed are the new ones at once.
  void SetPoints(const std::vector<store::PointSettings>& objects);
  // Samples of the given tags at their current values.
  void RecordChanges(const std::vector<int>& ids) override;
  void RecordAudit(const UserSession& user, const std::string& tagAnsi, std::optional<double> oldValue,
                   double newValue, bool success) override;
  // Wires a host: its audited writes come here.
  void Attach(HostApp& host);

  // --- alarms ---
  std::vector<store::AlarmEvent> Update();
  // Every transition, also to this listener (serve tells its pages).
  void SetListener(std::function<void(const store::AlarmEvent&)> listener) { listener_ = std::move(listener); }
  // Acknowledge, shelve, unshelve, out of service or back in service: the transitions made.
  Result<std::vector<store::AlarmEvent>> Perform(const AlarmAction& action, const UserSession& user);
  std::vector<store::ActiveAlarm> Active() const { return engine_.Active(); }
  const store::AlarmSettings& AlarmSettings() const { return engine_.Settings(); }
  // A store error not yet told (records that could not be written); each error once.
  std::optional<HostError> TakeError();
  // Transitions of the points of this display since `since`, newest first, at most `limit`.
  Result<std::vector<store::AlarmEvent>> History(store::TimeMs since, size_t limit);
  bool HasPoint(const std::string& point) const;
  // Whether the user's safety areas cover every object of the point (as for limit writes).
  bool InAreas(const std::string& point, const UserSession& user) const;
  const std::vector<std::string>& PointNames() const { return pointNames_; }

  // --- the trend view ---
  // The object whose trend name this is, when no display file of that name is in the display's
  // folder; -1 otherwise.
  int TrendObject(const std::string& nameAnsi) const;
  int ObjectCount() const { return int(trendNames_.size()); }
  // Draws object `index`'s trend (the last N minutes up to now) on a new surface.
  Result<std::unique_ptr<RasterSurface>> DrawTrend(Display& display, int index, int width = 640, int height = 360);

  Status Close();

 private:
  explicit StoreLink(StoreLinkConfig config);
  std::optional<store::TagReading> ReadTag(const std::string& nameUtf8) const;
  void Emit(const store::AlarmEvent& event);
  template <typename T, typename Query, typename Queued>
  Result<std::vector<T>> CommittedAndQueued(Query query, Queued queued);

  StoreLinkConfig config_;
  std::unique_ptr<store::StoreWriter> store_;
  std::unique_ptr<store::StoreReader> reader_;
  store::AlarmEngine engine_;
  TagStore* tags_ = nullptr;
  std::vector<std::string> trendNames_;  // per object, code page 936; "" when it has no device number
  std::vector<std::string> pointNames_;
  std::map<std::string, std::vector<std::string>> pointAreas_;  // point -> areas of its objects (936)
  std::function<void(const store::AlarmEvent&)> listener_;
  store::TimeMs EngineNow() const;
  store::TimeMs Stamp(store::TimeMs t) const;
  mutable store::TimeMs floor_ = 0;        // stamps never run back past this
  mutable store::TimeMs engineFloor_ = 0;  // nor does the alarms' clock
  std::string reported_;
};

// The settings of every object of a loaded display, or of a display file.
std::vector<store::PointSettings> PointSettingsOf(Display& display);
Result<std::vector<store::PointSettings>> PointSettingsOfFile(const std::string& displayPath);

// An alarm transition or an active alarm as JSON (events, the page).
Json AlarmEventJson(const store::AlarmEvent& event);
// {"event": "alarm", "alarm": "raise", ...}: a transition as a host event.
Json AlarmEventLine(const store::AlarmEvent& event);
Json ActiveAlarmJson(const store::ActiveAlarm& alarm);

}  // namespace orv
