/*
 * Serves the objects of a display as their host: it hands them tag changes, answers their calls,
 * and turns what happens into events and audit records. DeliverChanges takes the changed ids from
 * the tag table and passes them through DeliverIds to the objects, which call back into methods
 * such as ReadVariable. A write goes either straight into the tag table, at runtime after its
 * audit record, or to writer_, whose later answer ends in FinishWrite. Touched objects, delivered
 * ids and undone writes pile up until TakeDelivered and TakeUndoneWrites collect them.
 */
#include "host/app/HostApp.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include "platform/Codepage.h"

namespace orv {

// Tag names and script texts stay in code page 936 inside the host, while JSON needs UTF-8, so
// they are converted on the way into an event or record.
std::string Utf8(const std::string& ansi) { return cp936::ToUtf8(ansi); }
std::string Ansi(const std::string& utf8) { return cp936::FromUtf8(utf8); }

Json FontJson(const LOGFONT& font) {
  return Json{{"face", Utf8(std::string(FaceName(font)))},
              {"height", font.lfHeight},
              {"weight", font.lfWeight}};
}

// Indent -1 keeps the dump on one line, and line breaks inside strings are escaped, so a record
// cannot spread over two lines. Invalid UTF-8 is replaced instead of raising an exception.
std::string JsonLine(const Json& event) { return event.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string NowIso8601() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // The part below a second: 1700000000007 ms since the epoch gives 7, printed as 007.
  const int millis = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return buf;
}

// JSON has no NaN or infinity, so these become strings: 2.5 stays the number 2.5, negative
// infinity becomes "-inf".
Json NumberJson(double v) {
  if (std::isfinite(v)) return v;
  return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
}

// --- the host --------------------------------------------------------------------------------

HostApp::HostApp() : palette_(Palette::Default()), choosers_(events_), services_(events_, choosers_) {
  services_.SetOnMessage([this](const ModuleServices::Shown& shown) { OnMessage(shown); });
}

// The callbacks handed to writer_ look at this flag before they use the host. Clearing it also
// covers an answer that arrives while the members are being destroyed and the shared pointer still
// exists.
HostApp::~HostApp() { *alive_ = false; }

// Names and answers in the profile are UTF-8 and are converted here. The answers are added behind
// those already queued, so applying a second profile does not drop the first one's.
void HostApp::ApplyProfile(const HostProfile& profile) {
  user_ = profile.user;
  Tags().Seed(profile.seed);
  for (const TagDefinition& tag : profile.tags) Tags().Define(Ansi(tag.name), tag.value, tag.generator);
  for (const std::string& s : profile.browseAnswers) choosers_.browseAnswers.push_back(Ansi(s));
  for (const std::string& s : profile.areaAnswers) choosers_.areaAnswers.push_back(Ansi(s));
  // An empty path in the profile leaves an earlier one in force.
  if (!profile.auditPath.empty()) audit_.SetPath(profile.auditPath);
  tickSeconds_ = profile.tickSeconds;
  history_ = profile.history;
}

void HostApp::SetEventSink(std::function<void(const Json&)> sink) {
  // A listener without a hear function wants no kind of event, so from here on none is built.
  if (!sink) {
    events_.SetListener(EventListener{});
    return;
  }
  events_.SetListener(EventListener{EventFilter::All(), [sink = std::move(sink)](const HostEvent& e) { sink(e.ToJson()); }});
}

void HostApp::Emit(const Json& event) {
  // Checked first to spare the conversion from JSON when nobody listens.
  if (!events_.Listener().hear) return;
  HostEvent e = HostEvent::FromJson(event);
  events_.Emit(e);
}

// A message at runtime is how the module refuses an operator: that goes into the audit.
void HostApp::OnMessage(const ModuleServices::Shown& shown) {
  if (!runtime_) return;
  const char* reason = RefusalReason(shown.id);
  // Messages without a refusal reason leave no record.
  if (!reason) return;
  AuditEntry entry;
  entry.kind = AuditEntry::Refused;
  entry.object = lastCaller_;
  entry.messageId = int(shown.id);
  entry.reason = reason;
  entry.messageUtf8 = Utf8(shown.textAnsi.str());
  Audit(entry);  // a failed append is reported by Audit; nothing is written here
}

void HostApp::DeliverChanges(const std::vector<CSuperWizard*>& objects) {
  // Runs before the ids are taken, so tag changes made by this hook can go out in the same round.
  if (beforeDelivery_) beforeDelivery_();
  std::vector<int> ids = Tags().TakeChanged();
  if (ids.empty()) return;
  // The observer hears of the changes before any object does.
  if (changeObserver_) changeObserver_(ids);
  DeliverIds(objects, ids);
}

// Builds one record per id, in the order of ids, and hands the same array to each object. An id
// without a tag still gets a record, only without a value copied in.
void HostApp::DeliverIds(const std::vector<CSuperWizard*>& objects, const std::vector<int>& ids) {
  if (ids.empty()) return;
  std::vector<ValueRecord> records(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    records[i] = ValueRecord{};
    records[i].id = ids[i];
    // The host's own part of a record: the new value.
    if (const Tag* tag = Tags().FindById(ids[i])) memcpy(records[i].hostData, &tag->value, sizeof(double));
  }
  // Appended, not replaced: several deliveries may happen before TakeDelivered, so an id can
  // appear more than once.
  deliveredIds_.insert(deliveredIds_.end(), ids.begin(), ids.end());
  // Kept because a delivery may start inside another one; the outer count must go on where it
  // stopped.
  Watch* outer = watch_;
  for (CSuperWizard* object : objects) {
    // An object that only asks for a redraw has read nothing: its state is as it was.
    Watch watch;
    // Calls the object makes from OnValuesChanged are counted here. The pointer refers to a local
    // of this round and must be put back before the round ends.
    watch_ = &watch;
    object->OnValuesChanged(records.data(), int(records.size()));
    watch_ = outer;
    if (watch.calls > 0) touched_.push_back(object);
  }
}

void HostApp::TakeDelivered(std::vector<CSuperWizard*>* touched, std::vector<int>* ids) {
  // The swap hands over the collected objects and brings in whatever the caller's vector held,
  // which the clear then drops. The ids below go the same way.
  touched->swap(touched_);
  touched_.clear();
  ids->swap(deliveredIds_);
  deliveredIds_.clear();
}

// Leaves the list empty, so each undone write is handed out once.
std::vector<UndoneWrite> HostApp::TakeUndoneWrites() {
  std::vector<UndoneWrite> out;
  out.swap(undone_);
  return out;
}

const char* HostApp::BrowseVariable(int object, const char* current) {
  Note();
  Heard(object);
  return choosers_.Browse(current);
}

ColorIndex HostApp::ChooseColor(int object, ColorIndex current) {
  Note();
  Heard(object);
  return choosers_.Color(current);
}

bool HostApp::IsRuntime(int object) {
  Note();
  Heard(object);
  return runtime_;
}

// Only parses: nothing is stored, and a script that passes must still go through CompileScript
// before RunScript can find it. A null source counts as empty text.
bool HostApp::CheckScript(int object, const char* source) {
  Note();
  Heard(object);
  Result<Script> parsed = ParseScript(source ? source : "");
  if (parsed.ok()) return true;
  Emit(EventKind::Warning, [&] {
    return Json{{"text", "script rejected: " + parsed.error().Describe()}, {"source", Utf8(source ? source : "")}};
  });
  return false;
}

bool HostApp::CompileScript(int object, const char* name, const char* source) {
  Note();
  Heard(object);
  const std::string key = name ? name : "";
  // Stored under object and name together, so two objects can use the same name for different
  // scripts.
  Status status = scripts_.Compile(object, key, source ? source : "");
  if (!status) {
    Emit(EventKind::Warning,
         [&] { return Json{{"text", "script not compiled: " + status.error().Describe()}, {"name", Utf8(key)}}; });
    return false;
  }
  Emit(EventKind::Compile,
       [&] { return Json{{"name", Utf8(key)}, {"object", object}, {"source", Utf8(source ? source : "")}}; });
  return true;
}

// All or nothing: the sources are compiled into a separate store, which replaces scripts_ only
// when the last one has succeeded. After an error the scripts in use are as they were.
Status HostApp::RestoreScripts(const std::map<ScriptKey, std::string>& sources) {
  ScriptStore restored;
  for (const auto& [key, source] : sources)
    if (Status status = restored.Compile(key.first, key.second, source); !status)
      return HostError{"the script '" + Utf8(key.second) + "' does not compile: " + status.error().Describe()};
  scripts_ = std::move(restored);
  return Status::Ok();
}

bool HostApp::RunScript(int object, const char* name) {
  Note();
  Heard(object);
  const std::string key = name ? name : "";
  const Script* script = scripts_.Find(object, key);
  if (!script) {
    Emit(EventKind::Warning,
         [&] { return Json{{"text", "no compiled script under this name"}, {"name", Utf8(key)}, {"object", object}}; });
    return false;
  }
  Emit(EventKind::Script, [&] { return Json{{"name", Utf8(key)}, {"object", object}}; });
  for (const ScriptStatement& statement : *script) {
    // Statements with another function are passed over without stopping the script.
    if (statement.function != "display") continue;
    Emit(EventKind::OpenDisplay, [&] { return Json{{"name", Utf8(statement.argument)}}; });
    // Without an opener the event above is the only effect, and the script still counts as run.
    if (displayOpener_) displayOpener_(statement.argument);
  }
  return true;
}

// Appends the record first and tells the listener and the history only once it is in the log. On
// failure the caller decides: WriteVariable gives up the write, while OnMessage and FinishWrite go
// on, as what they record has already happened.
Status HostApp::Audit(const AuditEntry& entry) {
  const Json line = audit_.Line(entry, user_);
  if (Status s = audit_.Append(line); !s) {
    Emit(EventKind::Warning, [&] { return Json{{"text", s.error().Describe()}}; });
    return s;
  }
  Emit(EventKind::Audit, [&] { return Json{{"line", line}}; });
  // Success here means an empty failure text, so a write with an unknown outcome reaches the
  // history as not taken.
  if (historySink_ && entry.kind == AuditEntry::Write)
    historySink_->RecordAudit(entry.user ? *entry.user : user_, entry.tagAnsi, entry.oldValue, entry.newValue,
                              entry.failure.empty());
  return Status::Ok();
}

// Writes a tag for an object. True means the value is in the tag table or, for a tag writer_ owns,
// only that it was sent. Outside runtime a direct write still happens, but without an audit
// record.
bool HostApp::WriteVariable(int object, const char* name, double value) {
  Note();
  Heard(object);
  const std::string key = name ? name : "";
  if (key.empty()) {
    // A setting without a tag name: nothing to write to (loading in the editor does this often).
    if (runtime_)
      Emit(EventKind::WriteSkipped, [&] { return Json{{"reason", "empty tag name"}, {"value", NumberJson(value)}}; });
    return false;
  }
  // Must come before the direct path, which would change the tag table without asking the device.
  if (writer_ && writer_->Owns(key)) return WriteRouted(object, key, value);
  // Stays empty for a tag that does not exist yet; the record then shows null as the old value.
  std::optional<double> before;
  if (const Tag* tag = Tags().Find(key)) before = tag->value;
  // The record first: a runtime write that cannot be recorded does not happen.
  if (runtime_) {
    AuditEntry entry;
    entry.object = object;
    entry.tagAnsi = key;
    entry.oldValue = before;
    entry.newValue = value;
    if (Status s = Audit(entry); !s) {
      Emit(EventKind::WriteRefused, [&] {
        return Json{{"tag", Utf8(key)}, {"new", NumberJson(value)}, {"object", object}, {"reason", s.error().Describe()}};
      });
      // Keeps the value from before the attempt, for the object to show again.
      undone_.push_back(UndoneWrite{object, key, before});
      return false;
    }
  }
  Tags().Write(key, value);
  Emit(EventKind::Write, [&] {
    return Json{{"tag", Utf8(key)}, {"old", before ? NumberJson(*before) : Json(nullptr)}, {"new", NumberJson(value)},
                {"runtime", runtime_}};
  });
  return true;
}

// Sends a runtime write to the device and leaves the tag table alone. The checks come first, then
// the WriteSent event, then the write itself; the audit record follows in FinishWrite.
bool HostApp::WriteRouted(int object, const std::string& key, double value) {
  if (!runtime_) {
    // Loading a display writes the limits its file holds: the device keeps its own.
    Emit(EventKind::WriteSkipped, [&] {
      return Json{{"tag", Utf8(key)}, {"reason", "fed by a tag source; only runtime writes go to it"},
                  {"value", NumberJson(value)}};
    });
    return false;
  }
  std::optional<double> old;
  if (double now = 0; Tags().Read(key, &now)) old = now;
  const Json oldJson = old ? NumberJson(*old) : Json(nullptr);
  // The device answers before its record can say how it went: a log that cannot take a record
  // now refuses the write before it reaches the device.
  if (Status s = CheckAuditLog(); !s) {
    Emit(EventKind::WriteRefused, [&] {
      return Json{{"tag", Utf8(key)}, {"new", NumberJson(value)}, {"object", object}, {"reason", s.error().Describe()}};
    });
    undone_.push_back(UndoneWrite{object, key, old});
    return false;
  }
  // The device answers later (from the writer's Pump): the record then says how it went, in
  // the name of the user and object of this moment.
  const UserSession user = user_;
  std::weak_ptr<bool> alive = alive_;
  // Emitted before the call to the writer, so that an answer given at once still comes after it in
  // the order of events.
  Emit(EventKind::WriteSent, [&] {
    return Json{{"tag", Utf8(key)}, {"old", oldJson}, {"value", NumberJson(value)}, {"object", object}};
  });
  // The callback may run long after this method has returned, so it holds copies of the details.
  // The host itself may be gone by then, which is why the flag is checked before this is used.
  writer_->Write(key, value, [this, alive, key, value, old, object, user](const WriteOutcome& out) {
    if (auto live = alive.lock(); live && *live) FinishWrite(key, value, old, object, user, out);
  });
  // Sent, not yet taken: a refusal arrives later through FinishWrite.
  return true;
}

// Turns the device's answer into one event and one audit record. For example, with 20.04 requested
// and 20.0 held, the event has new 20.0 and requested 20.04, and the record has 20.0 as its new
// value. When the device reports no value, the requested one is used.
void HostApp::FinishWrite(const std::string& key, double value, std::optional<double> old, int object,
                          const UserSession& user, const WriteOutcome& out) {
  const Json oldJson = old ? NumberJson(*old) : Json(nullptr);
  AuditEntry entry;
  entry.tagAnsi = key;
  entry.oldValue = old;
  entry.outcome = WriteStateName(out.state);
  entry.settles = out.settles;
  entry.user = user;
  entry.object = object;
  if (!out.ok()) {
    const bool unknown = out.state == WriteOutcome::State::Unknown;
    Emit(unknown ? EventKind::WriteUnknown : EventKind::WriteFailed, [&] {
      Json event{{"tag", Utf8(key)},           {"old", oldJson},       {"value", NumberJson(value)},
                 {"outcome", entry.outcome},   {"reason", out.reason}, {"object", object}};
      if (out.settles) event["settles"] = true;
      if (out.value) event["held"] = NumberJson(*out.value);
      return event;
    });
    // The record of a write that did not succeed names the value asked for; what the device holds
    // instead goes only into the event.
    entry.newValue = value;
    // An empty failure would mean taken, so the name of the state fills in for a missing reason.
    entry.failure = out.reason.empty() ? entry.outcome : out.reason;
    Audit(entry);
    // Refused or failed, the tag keeps what the device holds; the object must show that again.
    if (!unknown) undone_.push_back(UndoneWrite{object, key, out.value ? out.value : old});
    return;
  }
  // What the device holds, which may differ from the request by its resolution.
  const double held = out.value.value_or(value);
  Emit(EventKind::Write, [&] {
    Json event{{"tag", Utf8(key)}, {"old", oldJson}, {"new", NumberJson(held)}, {"runtime", true}, {"object", object}};
    if (held != value) event["requested"] = NumberJson(value);
    // Sent and acknowledged; the tag changes when the device reports its new state.
    if (!out.value) event["sent"] = true;
    if (out.settles) event["settles"] = true;
    return event;
  });
  entry.newValue = held;
  Audit(entry);
}

bool HostApp::ReadVariable(int, const char* name, double* value) {
  // watch_ is set only while DeliverIds serves an object; reads at other times are not counted. A
  // null name is noted as an empty one.
  if (watch_) {
    ++watch_->calls;
    watch_->reads.emplace_back(name ? name : "");
  }
  // The attempt has been counted by now, even though there is nowhere to put a value.
  if (!value) return false;
  return Tags().Read(name ? name : "", value);
}

// Adds nothing to the watch itself, which keeps an object that only asks for a redraw out of
// touched_.
void HostApp::Invalidate(int) {
  Emit(EventKind::Redraw, [] { return Json::object(); });
}

CWnd* HostApp::GetHostWindow(int object) {
  Note();
  Heard(object);
  return window_;
}

int HostApp::GetUserLevel(int object) {
  Note();
  Heard(object);
  Emit(EventKind::UserLevel, [&] { return Json{{"object", object}, {"answer", user_.level}}; });
  return user_.level;
}

// Reports a name for which the tag table gives a negative id. The object gets no answer; the
// warning event is the only result.
void HostApp::CheckVariable(int object, const char* name) {
  Note();
  Heard(object);
  const std::string key = name ? name : "";
  // An empty name is a setting left unbound (the variable-link page hands over the FAIL name
  // even then): nothing to report.
  if (key.empty() || Tags().Id(key) >= 0) return;
  Emit(EventKind::Warning, [&] { return Json{{"text", "unknown variable '" + Utf8(key) + "'"}}; });
}

bool HostApp::ChooseSafetyArea(int object, CString* result, const CString& current) {
  Note();
  Heard(object);
  std::string chosen;
  // A null result is passed on as null, for which Area returns false, so the assignment below is
  // reached only with a valid pointer.
  if (!choosers_.Area(current.str(), result ? &chosen : nullptr)) return false;
  *result = CString(chosen);
  return true;
}

// An empty area is no restriction; "*" in the user's list permits every area.
bool HostApp::IsInSafetyArea(int object, const CString& area) {
  Note();
  Heard(object);
  const bool inside = user_.InArea(area.str());
  Emit(EventKind::SafetyArea,
       [&] { return Json{{"object", object}, {"area", Utf8(area.str())}, {"answer", inside}}; });
  return inside;
}

void HostApp::AddPropertyPage(int object, CPropertyPage* page) {
  Note();
  Heard(object);
  // Only the pointer is kept, and the page is not deleted here; it must stay alive until
  // RunPropertySheet is done.
  pages_.push_back(page);
}

// Starts a sheet: the pages are added after this call and shown by RunPropertySheet. Clearing
// drops pages left from a sheet that was begun but not run.
void HostApp::BeginPropertySheet(int object) {
  Note();
  Heard(object);
  pages_.clear();
}

int HostApp::RunPropertySheet(int object) {
  Note();
  Heard(object);
  // Without a driver the sheet counts as cancelled, and the object gets 0.
  int result = 0;
  if (sheetDriver) {
    result = sheetDriver(pages_);
  } else {
    Emit(EventKind::Warning, [] { return Json{{"text", "property sheet cancelled: no page actions given"}}; });
  }
  // The pointers are dropped once the sheet is over, so a later sheet cannot meet pages that no
  // longer exist.
  pages_.clear();
  return result;
}

int HostApp::GetVariableId(int object, const CString& name) {
  Note();
  Heard(object);
  return Tags().Id(name.str());
}

// The flags have no effect in this host; only the call itself is noted.
void HostApp::SetObjectFlags(int object, int) {
  Note();
  Heard(object);
}

}  // namespace orv
