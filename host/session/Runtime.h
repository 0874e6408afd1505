// The one place a running display is put together: from one options value it builds, in this
// order, the module's host (palette, profile, user, audit log), its tag store, the tag sources,
// the store link, the display and the session, and takes them down in the reverse order.
// run, demo, render --runtime, trace --runtime and serve (one per client, on parts the server
// shares) all build theirs here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"
#include "host/session/PointWatch.h"
#include "host/session/RuntimeSession.h"
#include "host/session/StoreLink.h"
#include "host/sources/HostSources.h"

namespace orv {

class PaintShare;

// The files a display keeps beside itself unless told otherwise.
std::string DefaultAuditPath(const std::string& displayPath);  // DISPLAY.audit.jsonl
std::string DefaultStorePath(const std::string& displayPath);  // DISPLAY.history.sqlite

struct RuntimeOptions {
  std::string displayPath;
  ModuleLibrary* module = nullptr;  // loaded once by the caller; outlives the runtime
  EventListener events;

  // --- the host ---
  std::optional<Palette> palette;
  std::string profilePath;                   // read when given
  std::optional<ProfileWithSources> profile; // or given as it is
  // The audit log: auditPath when given, else the profile's, else (auditBesideDisplay)
  // DefaultAuditPath. A one-shot picture keeps none of its own.
  std::string auditPath;
  bool auditBesideDisplay = true;
  std::optional<int> level;                          // over the profile's user
  std::optional<std::vector<std::string>> areasUtf8; // over the profile's user
  std::optional<UserSession> user;                   // over both

  // --- what is shared with other runtimes (serve's clients); null: their own ---
  TagStore* sharedTags = nullptr;
  SourceHub* sharedSources = nullptr;  // writes go to it
  StoreLink* sharedStore = nullptr;
  // Hears the tag ids each delivery takes (after the own store link, when there is one).
  std::function<void(const std::vector<int>&)> onChanges;

  // --- the own tag sources and store ---
  bool startSources = true;       // the profile's, when it has any and none are shared
  bool awaitFirstValues = false;  // for one picture: wait until the devices answered once
  bool store = false;             // an own store link
  std::string storePath;          // empty: DefaultStorePath
  std::optional<int> trendMinutes;  // over the profile's
  std::function<store::TimeMs()> clock;  // the store's clock; empty: the wall clock
  // Runs with the host set up, before the store opens (a clock that needs the host's tick).
  std::function<void(HostApp&)> beforeStore;

  // --- how far it goes ---
  enum class Stage {
    Host,     // no display (a server's shared parts)
    Loaded,   // the display loaded, not running
    Bound,    // its objects activated and bound to their tags, without a window
    Session,  // a running session with its window
  } stage = Stage::Session;
  std::string framesDir;
  PaintShare* paints = nullptr;
};

class Runtime {
 public:
  static Result<std::unique_ptr<Runtime>> Build(RuntimeOptions options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  HostApp& Host() { return *host_; }
  Display& Shown() { return *display_; }
  bool HasDisplay() const { return display_ != nullptr; }
  RuntimeSession* Session() { return session_.get(); }
  StoreLink* Store() { return store_ ? store_.get() : options_.sharedStore; }
  SourceHub* Sources() { return hub_ ? hub_.get() : options_.sharedSources; }
  TagStore& Tags() { return host_->Tags(); }
  const std::string& AuditPath() const { return host_->AuditPath(); }
  const RuntimeOptions& Options() const { return options_; }

  // Writes still on their way to a device end (their outcome audited), then the session settles.
  void DrainWrites();
  // The own sources stop and their tags keep their last values.
  void StopSources();
  // Takes the runtime down in order; the store's closing error, if any. Called again, nothing.
  Status Close();

 private:
  explicit Runtime(RuntimeOptions options) : options_(std::move(options)) {}
  Status Assemble();

  RuntimeOptions options_;
  std::unique_ptr<HostApp> host_;
  std::unique_ptr<SourceHub> hub_;
  std::unique_ptr<StoreLink> store_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<RuntimeSession> session_;
  std::unique_ptr<PointWatch> points_;  // Bound: marks the objects whose point is not good
  bool closed_ = false;
};

}  // namespace orv
