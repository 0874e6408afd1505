#include "host/app/HostApp.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/Codepage.h"
#include "platform/FontDialog.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

namespace orv {

std::string Utf8(const std::string& ansi) { return cp936::ToUtf8(ansi); }
std::string Ansi(const std::string& utf8) { return cp936::FromUtf8(utf8); }

Json FontJson(const LOGFONT& font) {
  return Json{{"face", Utf8(std::string(FaceName(font)))},
              {"height", font.lfHeight},
              {"weight", font.lfWeight}};
}

std::string JsonLine(const Json& event) { return event.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string NowIso8601() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int millis = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return buf;
}

Json NumberJson(double v) {
  if (std::isfinite(v)) return v;
  return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
}

// --- message boxes and the font chooser ------------------------------------------------------

namespace {

// The module's messages that refuse an operator, found by their text (the message box hears no id).
struct Refusal {
  UINT id;
  const char* reason;
};
constexpr Refusal kRefusals[] = {
    {IDS_LEVEL_TOO_LOW, "no_authority"},         {IDS_OUTSIDE_AREA, "wrong_area"},
    {IDS_NO_UPDATE_RIGHT, "no_update_right"},    {IDS_MHH_NOT_ABOVE_MH, "limits_refused"},
    {IDS_MH_NOT_ABOVE_ML, "limits_refused"},     {IDS_ML_NOT_ABOVE_MLL, "limits_refused"},
    {IDS_MHH_OUT_OF_RANGE, "limits_refused"},    {IDS_MH_OUT_OF_RANGE, "limits_refused"},
    {IDS_ML_OUT_OF_RANGE, "limits_refused"},     {IDS_MLL_OUT_OF_RANGE, "limits_refused"},
};

const Refusal* FindRefusal(const std::string& textAnsi) {
  for (const Refusal& r : kRefusals) {
    CString text;
    if (text.LoadString(r.id) && text.str() == textAnsi) return &r;
  }
  return nullptr;
}

}  // namespace

class HostApp::MessageBoxes : public CMessageBoxService {
 public:
  explicit MessageBoxes(HostApp& host) : host_(host), previous_(AfxGetMessageBoxService()) {
    AfxSetMessageBoxService(this);
  }
  ~MessageBoxes() override { AfxSetMessageBoxService(previous_ == this ? nullptr : previous_); }
  int Show(const CString& textAnsi, const CString& captionAnsi, UINT type) override {
    host_.Emit(Json{{"event", "message"}, {"text", Utf8(textAnsi.str())}, {"caption", Utf8(captionAnsi.str())},
                    {"type", type}});
    // A message at runtime is how the module refuses an operator: that goes into the audit.
    if (host_.runtime_) {
      if (const Refusal* refusal = FindRefusal(textAnsi.str())) {
        AuditEntry entry;
        entry.kind = AuditEntry::Refused;
        entry.messageId = int(refusal->id);
        entry.reason = refusal->reason;
        entry.messageUtf8 = Utf8(textAnsi.str());
        host_.Audit(entry);  // a failed append is reported by Audit; nothing is written here
      }
    }
    return (type & 0xF) == MB_YESNO ? 6 /* IDYES */ : IDOK;
  }

 private:
  HostApp& host_;
  CMessageBoxService* previous_;
};

class HostApp::FontChooser : public CFontChooser {
 public:
  explicit FontChooser(HostApp& host) : host_(host), previous_(AfxGetFontChooser()) { AfxSetFontChooser(this); }
  ~FontChooser() override { AfxSetFontChooser(previous_ == this ? nullptr : previous_); }
  int ChooseFont(LOGFONT& font, DWORD flags, CWnd*) override {
    Json event{{"event", "font_chooser"}, {"current", FontJson(font)}};
    if (host_.fontAnswers.empty()) {
      event["answer"] = "cancel";
      host_.Emit(event);
      return IDCANCEL;
    }
    font = host_.fontAnswers.front();
    host_.fontAnswers.pop_front();
    event["answer"] = FontJson(font);
    host_.Emit(event);
    return IDOK;
  }

 private:
  HostApp& host_;
  CFontChooser* previous_;
};

// --- the host --------------------------------------------------------------------------------

HostApp::HostApp()
    : palette_(Palette::Default()),
      messageBoxes_(std::make_unique<MessageBoxes>(*this)),
      fontChooser_(std::make_unique<FontChooser>(*this)) {}

HostApp::~HostApp() { *alive_ = false; }

void HostApp::ApplyProfile(const HostProfile& profile) {
  user_ = profile.user;
  Tags().Seed(profile.seed);
  for (const TagDefinition& tag : profile.tags) Tags().Define(Ansi(tag.name), tag.value, tag.generator);
  for (const std::string& s : profile.browseAnswers) browseAnswers.push_back(Ansi(s));
  for (const std::string& s : profile.areaAnswers) areaAnswers.push_back(Ansi(s));
  if (!profile.auditPath.empty()) auditPath_ = profile.auditPath;
  tickSeconds_ = profile.tickSeconds;
  history_ = profile.history;
}

void HostApp::Emit(const Json& event) {
  if (sink_) sink_(event);
}

void HostApp::DeliverChanges(const std::vector<CSuperWizard*>& objects) {
  if (beforeDelivery_) beforeDelivery_();
  std::vector<int> ids = Tags().TakeChanged();
  if (ids.empty()) return;
  if (changeObserver_) changeObserver_(ids);
  DeliverIds(objects, ids);
}

void HostApp::DeliverIds(const std::vector<CSuperWizard*>& objects, const std::vector<int>& ids) {
  if (ids.empty()) return;
  std::vector<ValueRecord> records(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    records[i] = ValueRecord{};
    records[i].id = ids[i];
    // The host's own part of a record: the new value.
    if (const Tag* tag = Tags().FindById(ids[i])) memcpy(records[i].hostData, &tag->value, sizeof(double));
  }
  deliveredIds_.insert(deliveredIds_.end(), ids.begin(), ids.end());
  Watch* outer = watch_;
  for (CSuperWizard* object : objects) {
    // An object that only asks for a redraw has read nothing: its state is as it was.
    Watch watch;
    watch_ = &watch;
    object->OnValuesChanged(records.data(), int(records.size()));
    watch_ = outer;
    if (watch.calls > 0) touched_.push_back(object);
  }
}

void HostApp::TakeDelivered(std::vector<CSuperWizard*>* touched, std::vector<int>* ids) {
  touched->swap(touched_);
  touched_.clear();
  ids->swap(deliveredIds_);
  deliveredIds_.clear();
}

const char* HostApp::BrowseVariable(int, int, const char* current) {
  Note();
  Json event{{"event", "browse"}, {"current", Utf8(current ? current : "")}};
  if (browseAnswers.empty()) {
    event["answer"] = nullptr;
    Emit(event);
    return nullptr;
  }
  browseResult_ = browseAnswers.front();
  browseAnswers.pop_front();
  event["answer"] = Utf8(browseResult_);
  Emit(event);
  return browseResult_.c_str();
}

ColorIndex HostApp::ChooseColor(ColorIndex current) {
  Note();
  ColorIndex chosen = current;
  if (!colorAnswers.empty()) {
    chosen = colorAnswers.front();
    colorAnswers.pop_front();
  }
  Emit(Json{{"event", "color_chooser"}, {"current", current}, {"answer", chosen}});
  return chosen;
}

COLORREF HostApp::GetPaletteColor(ColorIndex index) { return palette_.Color(index); }

BOOL HostApp::IsRuntime() { Note(); return runtime_ ? TRUE : FALSE; }

BOOL HostApp::CheckScript(const char* source) {
  Note();
  Result<Script> parsed = ParseScript(source ? source : "");
  if (parsed.ok()) return TRUE;
  Emit(Json{{"event", "warning"}, {"text", "script rejected: " + parsed.error().Describe()},
            {"source", Utf8(source ? source : "")}});
  return FALSE;
}

BOOL HostApp::CompileScript(const char* name, const char* source) {
  Note();
  const std::string key = name ? name : "";
  Status status = scripts_.Compile(currentObject_, key, source ? source : "");
  if (!status) {
    Emit(Json{{"event", "warning"}, {"text", "script not compiled: " + status.error().Describe()}, {"name", Utf8(key)}});
    return FALSE;
  }
  Emit(Json{{"event", "compile"}, {"name", Utf8(key)}, {"object", currentObject_}, {"source", Utf8(source ? source : "")}});
  return TRUE;
}

Status HostApp::RestoreScripts(const std::map<ScriptKey, std::string>& sources) {
  ScriptStore restored;
  for (const auto& [key, source] : sources)
    if (Status status = restored.Compile(key.first, key.second, source); !status)
      return HostError{"the script '" + Utf8(key.second) + "' does not compile: " + status.error().Describe()};
  scripts_ = std::move(restored);
  return Status::Ok();
}

BOOL HostApp::RunScript(const char* name) {
  Note();
  const std::string key = name ? name : "";
  const Script* script = scripts_.Find(currentObject_, key);
  if (!script) {
    Emit(Json{{"event", "warning"}, {"text", "no compiled script under this name"}, {"name", Utf8(key)},
              {"object", currentObject_}});
    return FALSE;
  }
  Emit(Json{{"event", "script"}, {"name", Utf8(key)}, {"object", currentObject_}});
  for (const ScriptStatement& statement : *script) {
    if (statement.function != "display") continue;
    Emit(Json{{"event", "open_display"}, {"name", Utf8(statement.argument)}});
    if (displayOpener_) displayOpener_(statement.argument);
  }
  return TRUE;
}

Status HostApp::CheckAuditLog() const {
  if (auditPath_.empty()) return Status::Ok();
  const int fd = open(auditPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return HostError{"cannot open the audit log '" + auditPath_ + "': " + strerror(errno)};
  close(fd);
  return Status::Ok();
}

namespace {

// The whole line with one write on an O_APPEND descriptor, so lines of two sessions do not mix.
Status AppendLine(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return HostError{"cannot open the audit log '" + path + "': " + strerror(errno)};
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? strerror(errno) : "nothing written";
      close(fd);
      return HostError{"cannot append to the audit log '" + path + "': " + why};
    }
    done += size_t(n);
  }
  if (close(fd) != 0) return HostError{"cannot append to the audit log '" + path + "': " + strerror(errno)};
  return Status::Ok();
}

}  // namespace

Status HostApp::Audit(const AuditEntry& entry) {
  const UserSession& who = entry.user ? *entry.user : user_;
  Json line{{"time", NowIso8601()}, {"user", who.name}, {"level", who.level}};
  switch (entry.kind) {
    case AuditEntry::Write:
      line["tag"] = Utf8(entry.tagAnsi);
      line["old"] = entry.oldValue ? NumberJson(*entry.oldValue) : Json(nullptr);
      line["new"] = NumberJson(entry.newValue);
      // The same bits count as no change; a NaN written over a NaN as well.
      line["unchanged"] = entry.oldValue && (*entry.oldValue == entry.newValue ||
                                             (std::isnan(*entry.oldValue) && std::isnan(entry.newValue)));
      line["kind"] = "write";
      if (!entry.outcome.empty()) line["outcome"] = entry.outcome;
      if (entry.settles) line["settles"] = true;
      if (!entry.failure.empty()) {
        // An unknown outcome is not a failure: it may yet turn out taken.
        if (entry.outcome != "unknown") line["ok"] = false;
        line["reason"] = entry.failure;
      }
      break;
    case AuditEntry::Refused:
      line["kind"] = "refused";
      line["reason"] = entry.reason;
      line["message_id"] = entry.messageId;
      line["message"] = entry.messageUtf8;
      break;
    case AuditEntry::UserChange:
      line["kind"] = "user";
      line["areas"] = who.AreasUtf8();
      break;
  }
  line["display"] = displayFile_;
  line["object"] = entry.object.value_or(currentObject_);
  if (!auditPath_.empty()) {
    if (Status s = AppendLine(auditPath_, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"); !s) {
      Emit(Json{{"event", "warning"}, {"text", s.error().Describe()}});
      return s;
    }
  }
  Emit(Json{{"event", "audit"}, {"line", line}});
  if (historySink_ && entry.kind == AuditEntry::Write)
    historySink_->RecordAudit(who, entry.tagAnsi, entry.oldValue, entry.newValue, entry.failure.empty());
  return Status::Ok();
}

BOOL HostApp::WriteVariable(const char* name, double value) {
  Note();
  const std::string key = name ? name : "";
  if (key.empty()) {
    // A setting without a tag name: nothing to write to (loading in the editor does this often).
    if (runtime_) Emit(Json{{"event", "write_skipped"}, {"reason", "empty tag name"}, {"value", NumberJson(value)}});
    return FALSE;
  }
  if (writer_ && writer_->Owns(key)) return WriteRouted(key, value);
  std::optional<double> before;
  if (const Tag* tag = Tags().Find(key)) before = tag->value;
  // The record first: a runtime write that cannot be recorded does not happen.
  if (runtime_) {
    AuditEntry entry;
    entry.tagAnsi = key;
    entry.oldValue = before;
    entry.newValue = value;
    if (Status s = Audit(entry); !s) {
      Emit(Json{{"event", "write_refused"}, {"tag", Utf8(key)}, {"new", NumberJson(value)}, {"object", currentObject_},
                {"reason", s.error().Describe()}});
      return FALSE;
    }
  }
  Tags().Write(key, value);
  Emit(Json{{"event", "write"}, {"tag", Utf8(key)}, {"old", before ? NumberJson(*before) : Json(nullptr)},
            {"new", NumberJson(value)}, {"runtime", runtime_}});
  return TRUE;
}

BOOL HostApp::WriteRouted(const std::string& key, double value) {
  if (!runtime_) {
    // Loading a display writes the limits its file holds: the device keeps its own.
    Emit(Json{{"event", "write_skipped"}, {"tag", Utf8(key)}, {"reason", "fed by a tag source; only runtime writes go to it"},
              {"value", NumberJson(value)}});
    return FALSE;
  }
  std::optional<double> old;
  if (double now = 0; Tags().Read(key, &now)) old = now;
  const Json oldJson = old ? NumberJson(*old) : Json(nullptr);
  // The device answers before its record can say how it went: a log that cannot take a record
  // now refuses the write before it reaches the device.
  if (Status s = CheckAuditLog(); !s) {
    Emit(Json{{"event", "write_refused"}, {"tag", Utf8(key)}, {"new", NumberJson(value)}, {"object", currentObject_},
              {"reason", s.error().Describe()}});
    return FALSE;
  }
  // The device answers later (from the writer's Pump): the record then says how it went, in
  // the name of the user and object of this moment.
  const int object = currentObject_;
  const UserSession user = user_;
  std::weak_ptr<bool> alive = alive_;
  Emit(Json{{"event", "write_sent"}, {"tag", Utf8(key)}, {"old", oldJson}, {"value", NumberJson(value)},
            {"object", object}});
  writer_->Write(key, value, [this, alive, key, value, old, object, user](const WriteOutcome& out) {
    if (auto live = alive.lock(); live && *live) FinishWrite(key, value, old, object, user, out);
  });
  return TRUE;
}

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
    Json event{{"event", unknown ? "write_unknown" : "write_failed"}, {"tag", Utf8(key)}, {"old", oldJson},
               {"value", NumberJson(value)}, {"outcome", entry.outcome}, {"reason", out.reason}, {"object", object}};
    if (out.settles) event["settles"] = true;
    if (out.value) event["held"] = NumberJson(*out.value);
    Emit(event);
    entry.newValue = value;
    entry.failure = out.reason.empty() ? entry.outcome : out.reason;
    Audit(entry);
    return;
  }
  // What the device holds, which may differ from the request by its resolution.
  const double held = out.value.value_or(value);
  Json event{{"event", "write"}, {"tag", Utf8(key)}, {"old", oldJson}, {"new", NumberJson(held)}, {"runtime", true},
             {"object", object}};
  if (held != value) event["requested"] = NumberJson(value);
  // Sent and acknowledged; the tag changes when the device reports its new state.
  if (!out.value) event["sent"] = true;
  if (out.settles) event["settles"] = true;
  Emit(event);
  entry.newValue = held;
  Audit(entry);
}

BOOL HostApp::ReadVariable(const char* name, double* value) {
  if (watch_) {
    ++watch_->calls;
    watch_->reads.emplace_back(name ? name : "");
  }
  if (!value) return FALSE;
  return Tags().Read(name ? name : "", value) ? TRUE : FALSE;
}

void HostApp::Invalidate() { Emit(Json{{"event", "redraw"}}); }

CWnd* HostApp::GetHostWindow() { Note(); return window_; }

int HostApp::GetUserLevel() {
  Note();
  Emit(Json{{"event", "user_level"}, {"object", currentObject_}, {"answer", user_.level}});
  return user_.level;
}

void HostApp::CheckVariable(const char* name) {
  Note();
  const std::string key = name ? name : "";
  // An empty name is a setting left unbound (the variable-link page hands over the FAIL name
  // even then): nothing to report.
  if (key.empty() || Tags().Id(key) >= 0) return;
  const std::string text = "unknown variable '" + Utf8(key) + "'";
  Emit(Json{{"event", "warning"}, {"text", text}});
}

BOOL HostApp::ChooseSafetyArea(CString* result, CString current) {
  Note();
  Json event{{"event", "area_chooser"}, {"current", Utf8(current.str())}};
  if (areaAnswers.empty() || !result) {
    event["answer"] = nullptr;
    Emit(event);
    return FALSE;
  }
  *result = CString(areaAnswers.front());
  areaAnswers.pop_front();
  event["answer"] = Utf8(result->str());
  Emit(event);
  return TRUE;
}

// An empty area is no restriction; "*" in the user's list permits every area.
BOOL HostApp::IsInSafetyArea(CString area) {
  Note();
  const bool inside = user_.InArea(area.str());
  Emit(Json{{"event", "safety_area"}, {"object", currentObject_}, {"area", Utf8(area.str())}, {"answer", inside}});
  return inside ? TRUE : FALSE;
}

void HostApp::AddPropertyPage(CPropertyPage* page) {
  Note();
  pages_.push_back(page);
}

void HostApp::BeginPropertySheet() {
  Note();
  pages_.clear();
}

int HostApp::RunPropertySheet() {
  Note();
  int result = 0;
  if (sheetDriver) {
    result = sheetDriver(pages_);
  } else {
    Emit(Json{{"event", "warning"}, {"text", "property sheet cancelled: no page actions given"}});
  }
  pages_.clear();
  return result;
}

int HostApp::GetVariableId(CString name) { Note(); return Tags().Id(name.str()); }

void HostApp::SetObjectFlags(int) { Note(); }

}  // namespace orv
