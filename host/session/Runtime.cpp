#include "host/session/Runtime.h"

#include "host/session/Commands.h"
#include "host/session/PointWatch.h"

namespace orv {

std::string DefaultAuditPath(const std::string& displayPath) { return displayPath + ".audit.jsonl"; }
std::string DefaultStorePath(const std::string& displayPath) { return displayPath + ".history.sqlite"; }

Result<std::unique_ptr<Runtime>> Runtime::Build(RuntimeOptions options) {
  if (!options.module && options.stage != RuntimeOptions::Stage::Host)
    return HostError{"a runtime needs the module"};
  std::unique_ptr<Runtime> runtime(new Runtime(std::move(options)));
  if (Status s = runtime->Assemble(); !s) {
    runtime->Close();
    return s.error();
  }
  return runtime;
}

Status Runtime::Assemble() {
  RuntimeOptions& o = options_;
  using Stage = RuntimeOptions::Stage;

  // 1. The host, on its own tag store or the shared one.
  host_ = std::make_unique<HostApp>();
  host_->SetEventListener(o.events);
  if (o.sharedTags) host_->UseSharedTags(o.sharedTags);
  if (o.palette) host_->SetPalette(*o.palette);
  if (!o.displayPath.empty()) {
    if (o.auditBesideDisplay) host_->SetAuditPath(DefaultAuditPath(o.displayPath));
    host_->SetDisplayFile(o.displayPath);
  }
  if (!o.profilePath.empty()) {
    Result<ProfileWithSources> loaded = LoadProfileWithSources(o.profilePath);
    if (!loaded.ok()) return loaded.error();
    o.profile = std::move(loaded.value());
  }
  if (o.profile) {
    HostProfile profile = o.profile->profile;
    if (o.trendMinutes) profile.history.trendMinutes = *o.trendMinutes;
    if (o.sharedTags) {
      // The tags are the server's; this host takes the profile's user and settings only.
      profile.tags.clear();
    }
    host_->ApplyProfile(profile);
  }
  if (!o.auditPath.empty()) host_->SetAuditPath(o.auditPath);
  if (o.level || o.areasUtf8) {
    UserSession user = host_->User();
    if (o.level) user.level = *o.level;
    if (o.areasUtf8) user.SetAreasUtf8(*o.areasUtf8);
    host_->SetUser(user);
  }
  if (o.user) host_->SetUser(*o.user);
  // No session without its audit log: every runtime write is recorded first.
  if (Status s = host_->CheckAuditLog(); !s) return s;

  // 2. The tag sources: the shared ones, or the profile's own.
  if (o.sharedSources) {
    ConnectHost(*host_, *o.sharedSources);
  } else if (o.startSources && o.profile && !o.sharedTags) {
    Result<std::unique_ptr<SourceHub>> started = StartSources(*host_, o.profile->sources);
    if (!started.ok()) return o.profilePath.empty() ? started.error() : InFile(o.profilePath, started.error());
    hub_ = std::move(started.value());
  }
  if (o.awaitFirstValues && Sources()) AwaitFirstValues(*Sources(), host_->Tags());

  // 3. The store link: changes the host delivers and its audited writes go into it.
  if (o.beforeStore) o.beforeStore(*host_);
  if (o.store && !o.sharedStore) {
    Result<std::unique_ptr<StoreLink>> opened = StoreLink::Open(StoreLinkConfig{
        o.storePath.empty() ? DefaultStorePath(o.displayPath) : o.storePath, o.displayPath,
        host_->HistorySettings(), o.clock});
    if (!opened.ok()) return opened.error();
    store_ = std::move(opened.value());
    store_->SetTags(&host_->Tags());
  }
  StoreLink* store = Store();
  if (store_ || o.onChanges) {
    host_->SetChangeObserver([this](const std::vector<int>& ids) {
      if (store_) store_->RecordChanges(ids);
      if (options_.onChanges) options_.onChanges(ids);
    });
  }
  if (o.stage == Stage::Host) {
    if (store_) {
      Result<std::vector<store::PointSettings>> points = PointSettingsOfFile(o.displayPath);
      if (!points.ok()) return points.error();
      store_->SetPoints(points.value());
    }
    return Status::Ok();
  }

  // 4. The display.
  display_ = std::make_unique<Display>(*o.module, *host_);
  if (Status s = display_->LoadFile(o.displayPath); !s) return s;
  if (store_) store_->SetPoints(PointSettingsOf(*display_));
  if (o.stage == Stage::Loaded) return Status::Ok();
  if (o.stage == Stage::Bound) {
    StartRuntime(*display_, *host_);
    // Points whose value is not good are marked over their objects, and said as events.
    points_ = std::make_unique<PointWatch>(*display_, *host_);
    points_->ReloadAll();
    points_->Update();
    return Status::Ok();
  }

  // 5. The session.
  session_ = std::make_unique<RuntimeSession>(*display_, *host_, o.framesDir);
  if (store) session_->SetStore(store);
  if (Status s = session_->Start(); !s) return s;
  if (o.paints) {
    session_->SharePaints(o.paints);
    session_->Refresh();
  }
  return Status::Ok();
}

void Runtime::DrainWrites() {
  if (SourceHub* hub = Sources(); hub && hub_) {
    hub->Drain(WriteWaitSeconds(hub->Config()));
    if (session_) session_->Refresh();
  }
}

void Runtime::StopSources() {
  if (!hub_) return;
  DisconnectHost(*host_);
  hub_->Stop();
}

Status Runtime::Close() {
  if (closed_) return Status::Ok();
  closed_ = true;
  // The session and the objects first (the editors are the window's children; the objects
  // delete them), then what fed them.
  session_.reset();
  points_.reset();
  display_.reset();
  Status status = Status::Ok();
  if (host_) {
    host_->SetChangeObserver(nullptr);
    host_->SetHistorySink(nullptr);
    host_->SetDisplayOpener(nullptr);
    DisconnectHost(*host_);
  }
  if (store_) {
    status = store_->Close();
    store_.reset();
  }
  hub_.reset();  // its threads stop before the tag store goes
  host_.reset();
  return status;
}

Runtime::~Runtime() { Close(); }


}  // namespace orv
