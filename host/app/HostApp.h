// The reference host: the state every object of a display shares. It owns the palette, the
// tag database, the logged-in user, the compiled scripts, the choosers, the module's services
// and the audit log; its events go to one listener. The module talks to it through one
// ObjectHost per object (Display makes them), so each call names its object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SuperWizard.h"
#include "host/app/AuditLog.h"
#include "host/app/Choosers.h"
#include "host/app/EventLog.h"
#include "host/app/JsonFields.h"
#include "host/app/ModuleServices.h"
#include "host/app/Palette.h"
#include "host/app/Profile.h"
#include "host/app/HistorySink.h"
#include "host/app/Script.h"
#include "host/app/TagWriter.h"
#include "host/app/Tags.h"

class CPropertyPage;

namespace orv {

// A runtime write an object asked for that did not change its tag (the device refused it, it
// failed, or its record could not be kept): the object's own copy of the value is then wrong.
struct UndoneWrite {
  int object = -1;
  std::string tagAnsi;
  std::optional<double> heldValue;  // the tag's value, which stays
};

class HostApp {
 public:
  HostApp();
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // --- configuration ---
  void SetPalette(Palette palette) { palette_ = std::move(palette); }
  // User, tags, seed, chooser answers and the audit path of a profile.
  void ApplyProfile(const HostProfile& profile);
  void SetUser(const UserSession& user) { user_ = user; }
  const UserSession& User() const { return user_; }
  void SetRuntime(bool runtime) { runtime_ = runtime; }
  bool Runtime() const { return runtime_; }
  void SetHostWindow(CWnd* window) { window_ = window; }
  void SetAuditPath(std::string path) { audit_.SetPath(std::move(path)); }
  // The profile's history, alarm and trend settings.
  const HistoryProfile& HistorySettings() const { return history_; }
  // Hears every runtime write that is audited (tag in code page 936), next to the audit log;
  // null for none. The sink must outlive its use.
  void SetHistorySink(HistorySink* sink) { historySink_ = sink; }
  // Hears the name (code page 936) of every display a script opens.
  void SetDisplayOpener(std::function<void(const std::string& nameAnsi)> opener) { displayOpener_ = std::move(opener); }
  const std::string& AuditPath() const { return audit_.Path(); }
  AuditLog& AuditFile() { return audit_; }
  // Opens the audit log for appending (creating it): a session must not start without it.
  Status CheckAuditLog() const { return audit_.Check(); }
  // One line into the audit log (JSON), then an "audit" event. An error when the line could not
  // be appended; a write must then not happen.
  Status Audit(const AuditEntry& entry);
  // The display file named in audit records.
  void SetDisplayFile(std::string path) { audit_.SetDisplayFile(std::move(path)); }

  // --- events ---
  void SetEventListener(EventListener listener) { events_.SetListener(std::move(listener)); }
  // Every event, as its JSON line, to `sink`.
  void SetEventSink(std::function<void(const Json&)> sink);
  EventLog& Events() { return events_; }
  bool Wants(EventKind kind) const { return events_.Wants(kind); }
  template <typename Fields>
  void Emit(EventKind kind, Fields&& fields) {
    events_.Emit(kind, std::forward<Fields>(fields));
  }
  // An event given as its JSON line ({"event": name, ...}).
  void Emit(const Json& event);

  // --- tags and notification ---
  TagStore& Tags() { return *tagStore_; }
  // Several hosts (the sessions of a server) may share one store; null goes back to the own one.
  void UseSharedTags(TagStore* store) { tagStore_ = store ? store : &tags_; }
  // Hears the ids each DeliverChanges takes, so that the other hosts on a shared store get them too.
  void SetChangeObserver(std::function<void(const std::vector<int>&)> observer) { changeObserver_ = std::move(observer); }
  // Hands the given ids to every object, as DeliverChanges does with the ids it takes.
  void DeliverIds(const std::vector<CSuperWizard*>& objects, const std::vector<int>& ids);
  // Tags fed by a device (a tag source): an operator's write goes there instead of the store,
  // and its outcome comes back later, from the writer's Pump. Null for none; the writer must
  // outlive its use.
  void SetTagWriter(TagWriter* writer) { writer_ = writer; }
  TagWriter* Writer() const { return writer_; }
  // Runs first in each DeliverChanges: the values a device sent arrive then.
  void SetBeforeDelivery(std::function<void()> pump) { beforeDelivery_ = std::move(pump); }
  // Length of a simulation tick when an action names none (the profile's "tick").
  double TickSeconds() const { return tickSeconds_; }
  // Hands the ids changed since the last batch to every object as one ValueRecord array.
  void DeliverChanges(const std::vector<CSuperWizard*>& objects);
  // The runtime writes that did not change their tags since the last call.
  std::vector<UndoneWrite> TakeUndoneWrites();

  // --- what changed for the picture ---
  // Calls the module makes into the host while watched: how many (other than Invalidate),
  // whether any was more than a read of a tag or a colour, and the tag names read.
  struct Watch {
    int calls = 0;
    bool other = false;
    std::vector<std::string> reads;
  };
  // Null ends the watch; the watch must outlive it.
  void SetWatch(Watch* watch) { watch_ = watch; }
  // The objects that did more than ask for a redraw while notified (their state may have
  // changed), and the ids delivered, since the last call.
  void TakeDelivered(std::vector<CSuperWizard*>* touched, std::vector<int>* ids);

  // --- chooser answers, taken in order by the next chooser of that kind ---
  Choosers& Answers() { return choosers_; }
  // Message boxes and the font chooser of the module; installed while this host lives (and
  // again by Install when several hosts take turns).
  ModuleServices& Services() { return services_; }

  // --- property sheet: the pages of the sheet being built, run by the driver ---
  // Returns 1 for OK. Without a driver the sheet is cancelled at once.
  std::function<int(const std::vector<CPropertyPage*>& pages)> sheetDriver;

  const ScriptStore& Scripts() const { return scripts_; }
  ScriptStore& Scripts() { return scripts_; }
  // The scripts a display file brought along ((object, name) to source, 936 bytes): all of them
  // replace the compiled scripts, or, when one does not parse, none and the error says which.
  Status RestoreScripts(const std::map<ScriptKey, std::string>& sources);

  // --- what the module asks, on behalf of object `object` (its ObjectHost calls these) ---
  const char* BrowseVariable(int object, const char* current);
  ColorIndex ChooseColor(int object, ColorIndex current);
  COLORREF GetPaletteColor(ColorIndex index) { return palette_.Color(index); }
  bool IsRuntime(int object);
  bool CompileScript(int object, const char* name, const char* source);
  bool RunScript(int object, const char* name);
  bool CheckScript(int object, const char* source);
  bool WriteVariable(int object, const char* name, double value);
  bool ReadVariable(int object, const char* name, double* value);
  void Invalidate(int object);
  CWnd* GetHostWindow(int object);
  int GetUserLevel(int object);
  void CheckVariable(int object, const char* name);
  bool ChooseSafetyArea(int object, CString* result, const CString& current);
  bool IsInSafetyArea(int object, const CString& area);
  void AddPropertyPage(int object, CPropertyPage* page);
  void BeginPropertySheet(int object);
  int RunPropertySheet(int object);
  int GetVariableId(int object, const CString& name);
  void SetObjectFlags(int object, int flags);

 private:
  double tickSeconds_ = 1.0;
  bool WriteRouted(int object, const std::string& key, double value);
  void FinishWrite(const std::string& key, double value, std::optional<double> old, int object,
                   const UserSession& user, const WriteOutcome& out);
  // The object that called last: the module asks for the user's level or area right before it
  // refuses with a message box, and that box hears no object.
  void Heard(int object) { lastCaller_ = object; }
  void OnMessage(const ModuleServices::Shown& shown);
  int lastCaller_ = -1;

  Palette palette_;
  TagStore tags_;
  TagStore* tagStore_ = &tags_;
  std::function<void(const std::vector<int>&)> changeObserver_;
  TagWriter* writer_ = nullptr;
  // Outcomes that arrive after this host is gone find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void()> beforeDelivery_;
  UserSession user_;
  ScriptStore scripts_;
  bool runtime_ = false;
  CWnd* window_ = nullptr;
  AuditLog audit_;
  HistoryProfile history_;
  HistorySink* historySink_ = nullptr;
  std::function<void(const std::string&)> displayOpener_;
  EventLog events_;
  Choosers choosers_;
  ModuleServices services_;
  std::vector<CPropertyPage*> pages_;
  std::vector<UndoneWrite> undone_;
  Watch* watch_ = nullptr;
  std::vector<CSuperWizard*> touched_;
  std::vector<int> deliveredIds_;
  void Note() {
    if (watch_) {
      ++watch_->calls;
      watch_->other = true;
    }
  }
};

// UTF-8 of a code page 936 text, for output.
std::string Utf8(const std::string& ansi);
std::string Ansi(const std::string& utf8);
// {"face" (UTF-8), "height", "weight"} of a font, for events and traces.
Json FontJson(const LOGFONT& font);
// A number for JSON, which has no NaN or infinity: those are written as "nan", "inf", "-inf".
Json NumberJson(double v);
// One event as one line of JSON (without the line end); bytes that are not UTF-8 are replaced.
std::string JsonLine(const Json& event);
// ISO 8601 time in UTC with milliseconds.
std::string NowIso8601();

}  // namespace orv
