// The reference host: a real CWizardHost. It owns the palette, the tag database, the logged-in
// user, the compiled scripts, the answers of its choosers and the audit log; its events go to a sink.
// Message boxes and font choosers of the module come here too while the host lives.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SuperWizard.h"
#include "host/app/JsonFields.h"
#include "host/app/Palette.h"
#include "host/app/Profile.h"
#include "host/app/HistorySink.h"
#include "host/app/Script.h"
#include "host/app/TagWriter.h"
#include "host/app/Tags.h"

class CPropertyPage;

namespace orv {

// One record of the audit log: a runtime write, a refusal the operator met, a user change.
struct AuditEntry {
  enum Kind { Write, Refused, UserChange } kind = Write;
  std::string tagAnsi;              // Write
  std::optional<double> oldValue;   // Write: the tag's value before, none for a new tag
  double newValue = 0.0;            // Write
  int messageId = 0;                // Refused: the string id of the message the module showed
  std::string reason;               // Refused: no_authority, wrong_area, no_update_right, limits_refused
  std::string messageUtf8;          // Refused
  std::string failure;              // Write: why the device behind the tag did not take it (empty: taken)
  // Write of a tag a writer owns: how it went ("ok", "refused", "failed", "unknown"), and
  // whether this record settles an earlier unknown one.
  std::string outcome;
  bool settles = false;
  // Who and which object, when not the host's user and object of the moment (an outcome that
  // arrives after the write was started).
  std::optional<UserSession> user;
  std::optional<int> object;
};

class HostApp : public CWizardHost {
 public:
  HostApp();
  ~HostApp() override;
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // --- configuration ---
  void SetPalette(Palette palette) { palette_ = std::move(palette); }
  // User, tags, seed, chooser answers and the audit path of a profile.
  void ApplyProfile(const HostProfile& profile);
  void SetUser(const UserSession& user) { user_ = user; }
  const UserSession& User() const { return user_; }
  void SetRuntime(bool runtime) { runtime_ = runtime; }
  void SetHostWindow(CWnd* window) { window_ = window; }
  void SetAuditPath(std::string path) { auditPath_ = std::move(path); }
  // The profile's history, alarm and trend settings.
  const HistoryProfile& HistorySettings() const { return history_; }
  // Hears every runtime write that is audited (tag in code page 936), next to the audit log;
  // null for none. The sink must outlive its use.
  void SetHistorySink(HistorySink* sink) { historySink_ = sink; }
  // Hears the name (code page 936) of every display a script opens.
  void SetDisplayOpener(std::function<void(const std::string& nameAnsi)> opener) { displayOpener_ = std::move(opener); }
  const std::string& AuditPath() const { return auditPath_; }
  // Opens the audit log for appending (creating it): a session must not start without it.
  Status CheckAuditLog() const;
  // One line into the audit log (JSON), then an "audit" event. An error when the line could not
  // be appended; a write must then not happen.
  Status Audit(const AuditEntry& entry);
  // The display file named in audit records.
  void SetDisplayFile(std::string path) { displayFile_ = std::move(path); }

  // The object the host is working for (a sheet it runs, a press it delivers), -1 for none:
  // compiled scripts and audit records belong to it.
  void SetCurrentObject(int index) { currentObject_ = index; }
  int CurrentObject() const { return currentObject_; }
  class ObjectScope {
   public:
    ObjectScope(HostApp& host, int index) : host_(host), previous_(host.CurrentObject()) { host.SetCurrentObject(index); }
    ~ObjectScope() { host_.SetCurrentObject(previous_); }
    ObjectScope(const ObjectScope&) = delete;
    ObjectScope& operator=(const ObjectScope&) = delete;

   private:
    HostApp& host_;
    int previous_;
  };

  // --- events: every one is handed to the sink (for printing) ---
  void SetEventSink(std::function<void(const Json&)> sink) { sink_ = std::move(sink); }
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
  std::deque<std::string> browseAnswers;  // 936 bytes; "" = nothing chosen
  std::deque<std::string> areaAnswers;    // 936 bytes
  std::deque<ColorIndex> colorAnswers;
  std::deque<LOGFONT> fontAnswers;

  // --- property sheet: the pages of the sheet being built, run by the driver ---
  // Returns 1 for OK. Without a driver the sheet is cancelled at once.
  std::function<int(const std::vector<CPropertyPage*>& pages)> sheetDriver;

  const ScriptStore& Scripts() const { return scripts_; }
  ScriptStore& Scripts() { return scripts_; }
  // The scripts a display file brought along ((object, name) to source, 936 bytes): all of them
  // replace the compiled scripts, or, when one does not parse, none and the error says which.
  Status RestoreScripts(const std::map<ScriptKey, std::string>& sources);

  // --- CWizardHost ---
  const char* BrowseVariable(int reserved1, int reserved2, const char* current) override;
  ColorIndex ChooseColor(ColorIndex current) override;
  COLORREF GetPaletteColor(ColorIndex index) override;
  BOOL IsRuntime() override;
  BOOL CompileScript(const char* name, const char* source) override;
  BOOL RunScript(const char* name) override;
  BOOL CheckScript(const char* source) override;
  BOOL WriteVariable(const char* name, double value) override;
  BOOL ReadVariable(const char* name, double* value) override;
  void Invalidate() override;
  CWnd* GetHostWindow() override;
  int GetUserLevel() override;
  void CheckVariable(const char* name) override;
  BOOL ChooseSafetyArea(CString* result, CString current) override;
  BOOL IsInSafetyArea(CString area) override;
  void AddPropertyPage(CPropertyPage* page) override;
  void BeginPropertySheet() override;
  int RunPropertySheet() override;
  int GetVariableId(CString name) override;
  void SetObjectFlags(int flags) override;

 private:
  double tickSeconds_ = 1.0;
  class MessageBoxes;
  class FontChooser;
  BOOL WriteRouted(const std::string& key, double value);
  void FinishWrite(const std::string& key, double value, std::optional<double> old, int object,
                   const UserSession& user, const WriteOutcome& out);
  int currentObject_ = -1;
  std::string displayFile_;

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
  std::string auditPath_;
  HistoryProfile history_;
  HistorySink* historySink_ = nullptr;
  std::function<void(const std::string&)> displayOpener_;
  std::function<void(const Json&)> sink_;
  std::vector<CPropertyPage*> pages_;
  std::string browseResult_;  // kept alive until the next BrowseVariable
  std::unique_ptr<MessageBoxes> messageBoxes_;
  std::unique_ptr<FontChooser> fontChooser_;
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
