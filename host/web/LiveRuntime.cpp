#include "host/web/LiveRuntime.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "host/session/Runtime.h"
#include "host/session/RuntimeSession.h"
#include "host/session/StoreLink.h"
#include "host/store/AlarmReport.h"
#include "host/display/Display.h"
#include "host/display/DisplayFile.h"
#include "host/display/ObjectState.h"
#include "host/display/Repaint.h"
#include "host/app/ModuleLibrary.h"
#include "host/app/Palette.h"
#include "host/app/Profile.h"
#include "host/sources/HostSources.h"
#include "host/web/Frames.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "platform/Wnd.h"
#include "raster/RasterSurface.h"

namespace orv {

namespace {

constexpr size_t kMaxQueuedEvents = 256;

std::string SseMessage(const std::string& event, const Json& data) {
  return "event: " + event + "\ndata: " + JsonLine(data) + "\n\n";
}

std::vector<uint8_t> RecordOf(CSuperWizard* object) {
  CArchive ar(CArchive::store);
  object->Serialize(ar);
  return ar.TakeBuffer();
}

// Overlapping rectangles become their union where that adds little area: fewer, but still
// tight, pictures.
std::vector<RECT> MergeRects(std::vector<RECT> rects) {
  auto empty = [](const RECT& r) { return r.left >= r.right || r.top >= r.bottom; };
  rects.erase(std::remove_if(rects.begin(), rects.end(), empty), rects.end());
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i)
      for (size_t j = i + 1; j < rects.size() && !merged; ++j) {
        const RECT& a = rects[i];
        const RECT& b = rects[j];
        const RECT u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
        auto area = [](const RECT& r) { return int64_t(r.right - r.left) * int64_t(r.bottom - r.top); };
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom &&
            area(u) * 4 <= (area(a) + area(b)) * 5) {
          rects[i] = u;
          rects.erase(rects.begin() + std::ptrdiff_t(j));
          merged = true;
        }
      }
  }
  return rects;
}

// This machine's zone by the name /etc/localtime points to ("UTC" when it names none).
std::string MachineTimeZone() {
  std::error_code ec;
  const std::filesystem::path link = std::filesystem::read_symlink("/etc/localtime", ec);
  if (ec) return "UTC";
  const std::string text = link.string();
  const size_t at = text.find("zoneinfo/");
  if (at == std::string::npos) return "UTC";
  const std::string name = text.substr(at + 9);
  return ValidTimeZoneName(name) ? name : "UTC";
}

}  // namespace

// --- the outbox --------------------------------------------------------------------------------

bool Outbox::Push(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return true;
  bool kept = true;
  if (queue_.size() >= kMaxQueuedEvents) {
    queue_.clear();  // a client that does not read gets a fresh full picture instead
    kept = false;
  }
  queue_.push_back(std::move(message));
  ready_.notify_all();
  return kept;
}

bool Outbox::Take(std::deque<std::string>* out, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
  out->swap(queue_);
  queue_.clear();
  return !closed_;
}

void Outbox::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

bool Outbox::Closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

// --- one client on the runtime thread ----------------------------------------------------------

namespace {

struct Client {
  int id = 0;
  UserSession user;
  std::shared_ptr<Outbox> outbox;
  // The client's host, display and session, built and taken down by its runtime.
  std::unique_ptr<Runtime> runtime;
  HostApp* host = nullptr;
  Display* display = nullptr;
  RuntimeSession* session = nullptr;
  HWND focus = nullptr;
  std::vector<int> pending;  // tag ids changed by others, not yet delivered
  bool synced = false;  // the client has the whole picture and every patch since
  std::vector<std::vector<uint8_t>> records;  // each object's record as last seen in the file
  std::vector<bool> panelOpen;
  std::map<size_t, std::vector<uint8_t>> staleSettings;  // saved by another session
  size_t actionIndex = 0;
  // What the last Perform did.
  bool sawMessage = false, sawWrite = false, sawAudit = false;
  Json lastPress;
  // Message boxes shown in the page and not yet answered there: until they are, the session
  // takes no input, as the display under a modal box takes none.
  std::deque<Json> boxes;
  int nextBox = 1;
  // The display this session shows, and one a script asked to open (opened after the input).
  std::string displayPath;
  std::string openRequest;
  std::string openMissing;  // a display name the script gave that has no file
  bool sawTrend = false;
  // Recording.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  Json recorded = Json::array();
  Json startTags = Json::object();  // in the order of definition, so that ids come out the same
  std::string recordFolder;
};

}  // namespace

struct LiveRuntime::Impl {
  LiveConfig config;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool running = false;

  // Runtime thread only.
  std::unique_ptr<ModuleLibrary> module;
  // The parts every client shares, built once: the profile's host, which owns the shared tag
  // store, the profile's tag sources feeding it, and the store link (closed after every client
  // is gone).
  std::unique_ptr<Runtime> shared;
  HostApp* profileHost = nullptr;
  SourceHub* hub = nullptr;
  StoreLink* link = nullptr;
  std::optional<Palette> palette;
  std::string auditPath;
  std::map<int, std::unique_ptr<Client>> clients;
  int nextId = 1;
  bool starting = false;
  std::vector<std::string> displays;          // served, the start display first
  std::vector<store::PointSettings> points;   // every served display's objects, in that order
  std::vector<size_t> displayOffsets;          // where each served display's objects begin in it
  std::string profileZone, machineZone = "UTC";
  std::atomic<size_t> clientCount{0};

  // Message boxes of the module go to the client's page as a dialog. The module's call cannot
  // be suspended on this thread (it is a plain call on the module's stack), so it returns now
  // with the answer `run` gives: for the module's boxes, which have OK alone, that is the only
  // answer there is. What the page's OK still decides is when the session goes on: it takes no
  // input until then.
  void ShowBox(Client& c, const HostEvent& e) {
    Json box{{"box", c.nextBox++}, {"text", e.fields["text"]}, {"caption", e.fields["caption"]},
             {"buttons", Json::array({"ok"})}};
    c.outbox->Push(SseMessage("message", box));
    c.boxes.push_back(std::move(box));
  }

  // The page's answer to the oldest box it was shown.
  Status Answer(int id, int box, const std::string& button) {
    Client* c = Find(id);
    if (!c) return HostError{"no such session"};
    if (c->boxes.empty() || c->boxes.front()["box"].get<int>() != box)
      return HostError{"message box " + std::to_string(box) + " is not waiting for an answer"};
    bool offered = false;
    for (const Json& b : c->boxes.front()["buttons"]) offered = offered || b.get<std::string>() == button;
    if (!offered) return HostError{"message box " + std::to_string(box) + " has no button \"" + button + "\""};
    c->boxes.pop_front();
    return Status::Ok();
  }

  TagStore& Shared() { return profileHost->Tags(); }

  // Runs on the runtime thread and waits for it; an error when the runtime is not running.
  template <typename T>
  Result<T> Call(std::function<Result<T>()> job) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> answer = promise->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!running || stopping) return HostError{"the runtime is not running"};
      tasks.push_back([promise, job] { promise->set_value(job()); });
    }
    wake.notify_all();
    return answer.get();
  }

  // The client's own world: its message boxes, its focus.
  void Activate(Client& c) {
    if (c.host) c.host->Services().Install();
    CWnd* focus = c.focus && CWnd::IsWindow(c.focus) ? CWnd::FromHandle(c.focus) : nullptr;
    input::MoveFocus(focus);
  }
  void Deactivate(Client& c) {
    CWnd* focus = CWnd::GetFocus();
    c.focus = focus ? focus->m_hWnd : nullptr;
  }

  // What the page is told, and what the session must do after an input.
  static EventFilter ClientEvents() {
    return EventFilter()
        .Add(EventKind::Message)
        .Add(EventKind::OpenDisplay)
        .Add(EventKind::TrendView)
        .Add(EventKind::Write)
        .Add(EventKind::Audit)
        .Add(EventKind::Press)
        .Add(EventKind::Warning)
        .Add(EventKind::WriteFailed);
  }
  void OnEvent(Client& c, const HostEvent& e) {
    switch (e.kind) {
      case EventKind::Message:
        c.sawMessage = true;
        ShowBox(c, e);
        break;
      case EventKind::OpenDisplay: {
        // A display file of that name opens in the page once the input is done; a name without
        // one is a trend name (the store answers with trend_view) or nothing.
        const std::string name = e.fields.value("name", "");
        const std::string path = ResolveDisplay(name, c.displayPath);
        if (!path.empty()) c.openRequest = path;
        else c.openMissing = name;
        break;
      }
      case EventKind::TrendView:
        c.sawTrend = true;
        c.outbox->Push(SseMessage("trend", TrendEventJson(e.fields.value("object", -1), e.fields.value("name", ""))));
        break;
      case EventKind::Write: c.sawWrite = true; break;
      case EventKind::Audit:
        // A write the device refused changed nothing to save.
        if (e.fields["line"].value("ok", true) && e.fields["line"].value("outcome", "ok") == "ok") c.sawAudit = true;
        c.outbox->Push(SseMessage("audit", e.fields["line"]));
        break;
      case EventKind::Press: c.lastPress = e.ToJson(); break;
      case EventKind::Warning:
      // Host events are the server's data, on stdout as `run` prints them.
      case EventKind::WriteFailed: fprintf(stdout, "%s\n", JsonLine(e.ToJson()).c_str()); fflush(stdout); break;
      default: break;
    }
  }

  Status Open() {
    Result<std::unique_ptr<ModuleLibrary>> loaded =
        ModuleLibrary::Load(config.modulePath.empty() ? ModuleLibrary::DefaultPath() : config.modulePath);
    if (!loaded.ok()) return loaded.error();
    module = std::move(loaded.value());
    if (!config.palettePath.empty()) {
      Result<Palette> p = Palette::Load(config.palettePath);
      if (!p.ok()) return p.error();
      palette = p.value();
    }
    // The displays must load now, not at the first login.
    displays = {config.displayPath};
    for (const std::string& more : config.moreDisplays)
      if (!Served(more)) displays.push_back(more);
    for (const std::string& path : displays) {
      Result<DisplayFileData> data = ReadDisplayFile(path);
      if (!data.ok()) return InFile(path, data.error());
      Result<std::vector<store::PointSettings>> more = PointSettingsOfFile(path);
      if (!more.ok()) return more.error();
      displayOffsets.push_back(points.size());
      points.insert(points.end(), more->begin(), more->end());
    }
    RuntimeOptions o;
    o.displayPath = config.displayPath;
    o.module = module.get();
    o.stage = RuntimeOptions::Stage::Host;
    o.palette = palette;
    o.profilePath = config.profilePath;
    // Source states and warnings go to the server's log.
    if (!config.profilePath.empty())
      o.events = EventListener{EventFilter::All(), [](const HostEvent& e) {
        fprintf(stdout, "%s\n", JsonLine(e.ToJson()).c_str());
        fflush(stdout);
      }};
    // No runtime writes without their record: the server does not start without its audit log.
    o.store = true;
    o.storePath = config.storePath;
    Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
    if (!built.ok()) return built.error();
    shared = std::move(built.value());
    profileHost = &shared->Host();
    hub = shared->Sources();
    link = shared->Store();
    auditPath = shared->AuditPath();
    profileZone = profileHost->TimeZone();
    machineZone = MachineTimeZone();
    // The alarms of every served display, whichever one a page shows.
    if (link) link->SetPoints(points);
    // Every transition reaches every page, whoever's input or tick made it.
    link->SetListener([this](const store::AlarmEvent& e) {
      const std::string message = SseMessage("alarm", AlarmEventJson(e));
      for (auto& [id, c] : clients) c->outbox->Push(message);
    });
    // The first values are history too.
    std::vector<int> all = Shared().TakeChanged();
    link->RecordChanges(all);
    link->Update();
    return Status::Ok();
  }

  // Builds the client's runtime (host, display, session) for `path` on the shared parts.
  Status LoadDisplay(Client& c, const std::string& path) {
    Client* self = &c;
    RuntimeOptions o;
    o.displayPath = path;
    o.module = module.get();
    o.events = EventListener{ClientEvents(), [this, self](const HostEvent& e) { OnEvent(*self, e); }};
    o.palette = palette;
    o.user = c.user;
    o.auditPath = auditPath;
    o.sharedTags = &Shared();
    o.sharedSources = hub;
    o.sharedStore = link;
    o.onChanges = [this, self](const std::vector<int>& ids) {
      if (starting) return;
      link->RecordChanges(ids);
      for (auto& [id, other] : clients)
        if (other.get() != self) other->pending.insert(other->pending.end(), ids.begin(), ids.end());
    };
    // Clients in the same state draw each changed box once between them.
    o.paints = &paints;
    input::MoveFocus(nullptr);  // the new client's world: nothing of another has the focus
    // Loading writes the limits the file holds and the start writes every tag again: the same
    // values the others have, so they need not all repaint for a new client.
    starting = true;
    Result<std::unique_ptr<Runtime>> built = Runtime::Build(std::move(o));
    starting = false;
    c.records.clear();
    c.staleSettings.clear();
    c.panelOpen.clear();
    if (!built.ok()) return built.error();
    c.runtime = std::move(built.value());
    c.host = &c.runtime->Host();
    c.display = &c.runtime->Shown();
    c.session = c.runtime->Session();
    if (c.session) c.session->SetPointsRefresh([this, self] { RefreshPoints(*self); });
    for (CSuperWizard* object : c.display->Objects()) c.records.push_back(RecordOf(object));
    c.panelOpen.assign(c.display->Size(), false);
    Deactivate(c);
    c.displayPath = path;
    if (link) link->SetPoints(points);
    return Status::Ok();
  }

  // The session's display, its objects and their host go; the session's outbox stays.
  void UnloadDisplay(Client& c) {
    Activate(c);
    if (c.runtime)
      if (Status s = c.runtime->Close(); !s) fprintf(stderr, "orvantide: error: %s\n", s.error().Describe().c_str());
    c.runtime.reset();
    c.session = nullptr;
    c.display = nullptr;
    c.host = nullptr;
    c.focus = nullptr;
  }

  // The path of display `name`: a served display of that file name, else a file of that name
  // in `besideOf`'s folder (a display a script opens). Empty when there is none. The name is a
  // plain file name: no folders, nothing hidden.
  std::string ResolveDisplay(const std::string& name, const std::string& besideOf) const {
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
      return "";
    for (const std::string& path : displays)
      if (std::filesystem::path(path).filename().string() == name) return path;
    std::error_code ec;
    const std::filesystem::path beside = std::filesystem::path(besideOf).parent_path() / name;
    if (!besideOf.empty() && std::filesystem::is_regular_file(beside, ec)) return beside.string();
    return "";
  }

  static std::string DisplayName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

  void PushDisplay(Client& c, bool served) {
    c.outbox->Push(SseMessage("display", Json{{"name", DisplayName(c.displayPath)}, {"served", served}}));
  }

  bool Served(const std::string& path) const { return std::find(displays.begin(), displays.end(), path) != displays.end(); }

  // The session changes to another display; its old one is shown again when the new one fails.
  Status SwitchDisplay(Client& c, const std::string& path) {
    const std::string previous = c.displayPath;
    // A recording replays one display: it ends with the display it began with.
    if (!c.recordFolder.empty()) {
      WriteRecording(c);
      c.recordFolder.clear();
    }
    UnloadDisplay(c);
    Status status = LoadDisplay(c, path);
    if (!status) {
      UnloadDisplay(c);
      if (Status back = LoadDisplay(c, previous); !back)
        fprintf(stderr, "orvantide: error: %s does not load again: %s\n", previous.c_str(), back.error().Describe().c_str());
    }
    c.boxes.clear();
    c.synced = false;
    PushFrame(c);
    PushDisplay(c, Served(c.displayPath));
    return status;
  }

  // The shared parts go, in order (their sources' threads stop before the tag store goes).
  void CloseShared() {
    if (shared)
      if (Status s = shared->Close(); !s) fprintf(stderr, "orvantide: error: %s\n", s.error().Describe().c_str());
    shared.reset();
    profileHost = nullptr;
    hub = nullptr;
    link = nullptr;
  }

  Result<ClientStart> AddClient(const UserSession& user, std::shared_ptr<Outbox> outbox) {
    auto c = std::make_unique<Client>();
    c->id = nextId++;
    c->user = user;
    c->outbox = std::move(outbox);
    for (const Tag& tag : Shared().All()) c->startTags[Utf8(tag.name)] = tag.value;
    if (!config.recordDir.empty()) {
      std::error_code ec;
      c->recordFolder = (std::filesystem::path(config.recordDir) / ("client-" + std::to_string(c->id))).string();
      std::filesystem::create_directories(c->recordFolder, ec);
      // The display as this client found it: the replay starts from it.
      if (!ec) std::filesystem::copy_file(config.displayPath, c->recordFolder + "/display.orv",
                                          std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return HostError{"cannot record into " + c->recordFolder + ": " + ec.message()};
    }
    Status status = LoadDisplay(*c, config.displayPath);
    if (!status) {
      DestroyClient(*c);
      return status.error();
    }
    const RasterSurface* canvas = c->session->Canvas();
    ClientStart start{c->id, canvas->Width(), canvas->Height()};
    clients[c->id] = std::move(c);
    clientCount = clients.size();
    return start;
  }

  void DestroyClient(Client& c) {
    Activate(c);
    c.session = nullptr;
    c.display = nullptr;
    c.host = nullptr;
    c.runtime.reset();
    c.focus = nullptr;
    c.outbox->Close();
  }

  void WriteRecording(Client& c) {
    if (c.recordFolder.empty() || !c.session) return;
    Json profile{{"user", {{"name", c.user.name}, {"level", c.user.level}, {"areas", c.user.AreasUtf8()}}},
                 {"tick", profileHost->TickSeconds()},
                 {"tags", c.startTags}};
    Json actions = c.recorded;
    actions.push_back(Json{{"do", "snapshot"}, {"file", "replay.png"}});
    std::ofstream(c.recordFolder + "/profile.json") << profile.dump(2) << "\n";
    std::ofstream(c.recordFolder + "/actions.json") << actions.dump(2) << "\n";
    std::string why;
    Activate(c);
    c.session->Refresh();
    Deactivate(c);
    if (!c.session->Canvas()->WritePng(c.recordFolder + "/live.png", &why))
      fprintf(stderr, "orvantide: cannot write the recorded picture: %s\n", why.c_str());
  }

  void RemoveClient(int id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    WriteRecording(*it->second);
    DestroyClient(*it->second);
    clients.erase(it);
    clientCount = clients.size();
  }

  double Seconds(const Client& c) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
  }

  // Clients in the same state send the same patches: each is encoded once per round.
  PaintShare paints;  // this round's pictures, emptied with `encoded`
  struct Encoded {
    uint64_t token = 0;  // the canvas content it was taken from (0: compare the pixels)
    PixelRect rect;
    std::vector<uint32_t> pixels;
    std::string base64;
  };
  std::vector<Encoded> encoded;  // this round's, emptied by Flush and Input

  std::string Picture(const uint32_t* canvas, int width, int height, const PixelRect& r, uint64_t token) {
    auto same = [&](const Encoded& e) { return e.rect.x == r.x && e.rect.y == r.y && e.rect.w == r.w && e.rect.h == r.h; };
    if (token != 0) {
      for (const Encoded& e : encoded)
        if (e.token == token && same(e)) return e.base64;
      std::string base64 = Base64(EncodePng(canvas, width, height, r));
      if (encoded.size() >= 64) encoded.erase(encoded.begin());
      encoded.push_back(Encoded{token, r, {}, base64});
      return base64;
    }
    std::vector<uint32_t> pixels(size_t(r.w) * size_t(r.h));
    for (int y = 0; y < r.h; ++y) {
      const uint32_t* row = canvas + size_t(r.y + y) * size_t(width) + size_t(r.x);
      std::copy(row, row + r.w, pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(r.w)));
    }
    for (const Encoded& e : encoded)
      if (e.token == 0 && same(e) && e.pixels == pixels) return e.base64;
    std::string base64 = Base64(EncodePng(canvas, width, height, r));
    if (encoded.size() >= 64) encoded.erase(encoded.begin());
    encoded.push_back(Encoded{0, r, std::move(pixels), base64});
    return base64;
  }

  // The rectangles the session repainted since the last frame; the whole picture for a new
  // event stream or after the client fell behind.
  void PushFrame(Client& c) {
    const RasterSurface* canvas = c.session->Canvas();
    const int w = canvas->Width(), h = canvas->Height();
    const uint32_t* now = canvas->Data();
    std::vector<RECT> damage = c.session->TakeDamage();
    std::vector<PixelRect> rects;
    const bool full = !c.synced;
    if (full) {
      rects.push_back(PixelRect{0, 0, w, h});
    } else {
      for (const RECT& r : MergeRects(std::move(damage)))
        rects.push_back(PixelRect{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
    }
    if (rects.empty()) return;
    Json list = Json::array();
    for (const PixelRect& r : rects)
      list.push_back(Json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}, {"png", Picture(now, w, h, r, c.session->PaintToken())}});
    c.synced = c.outbox->Push(SseMessage("frame", Json{{"full", full}, {"w", w}, {"h", h}, {"rects", list}}));
  }

  // Whether the panel of the pressed faceplate is open now, as the faceplate itself draws it.
  void TrackPanel(Client& c) {
    if (!c.lastPress.is_object() || c.lastPress.value("target", "") != "faceplate") return;
    const int index = c.lastPress.value("object", -1);
    if (index < 0 || size_t(index) >= c.panelOpen.size()) return;
    c.panelOpen[size_t(index)] = ShowsLimitPanel(c.display->At(size_t(index)));
  }

  // Limits an operator confirmed live in the object's settings: that object goes into the
  // display file, and to every other session once its own panel for it is closed.
  void SaveConfirmed(Client& c) {
    for (size_t i = 0; i < c.display->Size(); ++i) {
      std::vector<uint8_t> record = RecordOf(c.display->At(i));
      if (i < c.records.size() && record == c.records[i]) continue;
      Result<DisplayFileData> data = ReadDisplayFile(c.displayPath);
      if (!data.ok() || i >= data->objects.size()) {
        fprintf(stderr, "orvantide: error: the confirmed limits of object %zu are not saved: %s\n", i,
                data.ok() ? "the display file has changed" : data.error().Describe().c_str());
        continue;
      }
      data->objects[i].record = record;
      if (Status s = WriteDisplayFile(c.displayPath, data.value()); !s) {
        fprintf(stderr, "orvantide: error: %s\n", s.error().Describe().c_str());
        continue;
      }
      c.records[i] = record;
      for (auto& [id, other] : clients)
        if (other.get() != &c && other->displayPath == c.displayPath) other->staleSettings[i] = record;
      // The alarms follow the confirmed limits at once.
      RefreshPoints(c);
    }
  }

  // The alarm points of the client's display as its objects now hold them, among the others.
  void RefreshPoints(Client& c) {
    const auto it = std::find(displays.begin(), displays.end(), c.displayPath);
    if (it == displays.end()) return;  // a display a script opened has no alarms of its own
    const size_t at = displayOffsets[size_t(it - displays.begin())];
    const std::vector<store::PointSettings> now = PointSettingsOf(*c.display);
    for (size_t k = 0; k < now.size() && at + k < points.size(); ++k) points[at + k] = now[k];
    link->SetPoints(points);
  }

  void ApplyStaleSettings(Client& c) {
    for (auto it = c.staleSettings.begin(); it != c.staleSettings.end();) {
      const size_t i = it->first;
      if (i < c.panelOpen.size() && c.panelOpen[i]) {
        ++it;
        continue;
      }
      if (Status s = c.session->ApplySettings(i, it->second); s) {
        c.records[i] = it->second;
        if (!c.recordFolder.empty())
          c.recorded.push_back(Json{{"do", "reload"}, {"object", i}, {"settings", RuntimeSession::HexOf(it->second)},
                                    {"t", Seconds(c)}});
      } else {
        fprintf(stderr, "orvantide: error: the settings saved for object %zu do not load: %s\n", i,
                s.error().Describe().c_str());
      }
      it = c.staleSettings.erase(it);
    }
  }

  // Everything the others or the simulation changed reaches each client, which then repaints.
  void Flush() {
    encoded.clear();
    paints.NewRound();
    for (auto& [id, cp] : clients) {
      Client& c = *cp;
      if (c.pending.empty() && c.staleSettings.empty()) continue;
      std::vector<int> ids;
      std::set<int> seen;
      for (int tagId : c.pending)
        if (seen.insert(tagId).second) ids.push_back(tagId);
      c.pending.clear();
      Activate(c);
      if (!c.recordFolder.empty())
        for (int tagId : ids)
          if (const Tag* tag = Shared().FindById(tagId))
            c.recorded.push_back(Json{{"do", "tag"}, {"name", Utf8(tag->name)}, {"value", tag->value}, {"t", Seconds(c)}});
      c.host->DeliverIds(c.display->Objects(), ids);
      ApplyStaleSettings(c);
      c.session->Refresh();
      Deactivate(c);
      PushFrame(c);
    }
  }

  Status Input(int id, const Json& action, bool* editing) {
    auto it = clients.find(id);
    if (it == clients.end()) return HostError{"no such session"};
    Client& c = *it->second;
    if (!c.boxes.empty()) return HostError{"a message box waits for its answer"};
    c.sawMessage = c.sawWrite = c.sawAudit = c.sawTrend = false;
    c.openRequest.clear();
    c.openMissing.clear();
    c.lastPress = nullptr;
    Activate(c);
    Status status = c.session->Perform(action, c.actionIndex++);
    if (status) {
      if (!c.recordFolder.empty()) {
        Json kept = action;
        kept["t"] = Seconds(c);
        c.recorded.push_back(kept);
      }
      TrackPanel(c);
      if (c.sawAudit) SaveConfirmed(c);
    }
    if (editing) *editing = c.session->EditorFocused();
    Deactivate(c);
    encoded.clear();
    paints.NewRound();
    PushFrame(c);
    if (status && !c.openRequest.empty()) {
      if (editing) *editing = false;
      const std::string path = c.openRequest;
      c.openRequest.clear();
      if (Status opened = SwitchDisplay(c, path); !opened)
        c.outbox->Push(SseMessage("notice", Json{{"text", "The display " + DisplayName(path) + " cannot be opened: " +
                                                              opened.error().Describe()}}));
    } else if (status && !c.openMissing.empty() && !c.sawTrend) {
      c.outbox->Push(SseMessage("notice", Json{{"text", "There is no display " + c.openMissing + "."}}));
    }
    return status;
  }

  // Title, tag, unit and decimals of every alarm point, by point name: how the page shows values.
  Json PointsJson() const {
    Json out = Json::object();
    for (const store::PointSettings& p : points) {
      if (p.pvAnsi.empty()) continue;
      const std::string name = store::ToAlarmPoint(p).name;
      if (out.contains(name)) continue;
      out[name] = Json{{"title", Utf8(p.titleAnsi)}, {"tag", Utf8(p.devNumAnsi.empty() ? p.pvAnsi : p.devNumAnsi)},
                       {"unit", Utf8(p.unitAnsi)}, {"decimals", std::clamp(p.decimals, 0, 10)}};
    }
    return out;
  }

  // The samples of a point's PV over a window, at most about two per pixel of a wide trend: a
  // long window keeps each stretch's lowest and highest sample.
  Result<Json> TrendData(const store::PointSettings& p, double minutes, int64_t endMs) {
    if (p.pvAnsi.empty()) return HostError{"the object binds no PV tag"};
    const store::TimeMs now = link->Now();
    const store::TimeMs end = endMs > 0 ? std::min<store::TimeMs>(endMs, now) : now;
    const store::TimeMs begin = end - store::TimeMs(minutes * 60'000.0);
    const std::string pv = Utf8(p.pvAnsi);
    Result<std::vector<store::Sample>> samples = link->TrendSamples(pv, begin, end);
    if (!samples.ok()) return samples.error();
    // The line reaches now with the value the tag holds (a deadband may keep small changes out).
    if (end == now)
      if (const Tag* tag = Shared().Find(p.pvAnsi))
        samples->push_back(store::Sample{pv, now, tag->value, tag->good ? store::Quality::Good : store::Quality::Bad});
    constexpr size_t kBuckets = 1200;
    Json list = Json::array();
    auto add = [&](const store::Sample& x) {
      list.push_back(Json::array({x.time, NumberJson(x.value), x.quality == store::Quality::Good}));
    };
    if (samples->size() <= 2 * kBuckets) {
      for (const store::Sample& x : samples.value()) add(x);
    } else {
      const double span = double(std::max<store::TimeMs>(1, end - begin));
      size_t i = 0;
      for (size_t b = 0; b < kBuckets && i < samples->size(); ++b) {
        const store::TimeMs until = begin + store::TimeMs(span * double(b + 1) / double(kBuckets));
        size_t lo = i, hi = i;
        size_t j = i;
        for (; j < samples->size() && ((*samples)[j].time < until || b + 1 == kBuckets); ++j) {
          if ((*samples)[j].value < (*samples)[lo].value) lo = j;
          if ((*samples)[j].value > (*samples)[hi].value) hi = j;
        }
        if (j == i) continue;
        add((*samples)[std::min(lo, hi)]);
        if (lo != hi) add((*samples)[std::max(lo, hi)]);
        i = j;
      }
    }
    // Limits and range as their tags hold them now.
    auto bound = [&](const std::string& tagAnsi, double fallback) {
      double v = fallback;
      if (!tagAnsi.empty() && Shared().Read(tagAnsi, &v) && std::isfinite(v)) return v;
      return fallback;
    };
    static const char* kKinds[4] = {"HH", "HI", "LO", "LL"};
    Json limits = Json::array();
    for (int k = 0; k < 4; ++k)
      if (p.limitOn[k]) limits.push_back(Json{{"kind", kKinds[k]}, {"value", NumberJson(bound(p.limitTagAnsi[k], p.limit[k]))}});
    return Json{{"title", Utf8(p.titleAnsi)},
                {"tag", Utf8(p.devNumAnsi.empty() ? p.pvAnsi : p.devNumAnsi)},
                {"unit", Utf8(p.unitAnsi)},
                {"decimals", std::clamp(p.decimals, 0, 10)},
                {"range", Json::array({NumberJson(bound(p.startTagAnsi, p.rangeStart)), NumberJson(bound(p.endTagAnsi, p.rangeEnd))})},
                {"limits", limits},
                {"start", begin},
                {"end", end},
                {"now", now},
                {"samples", list}};
  }

  // A trend view for the page: the object's point, titled with its title and tag.
  Json TrendEventJson(int object, const std::string& name) const {
    Json j{{"object", object}, {"name", name}};
    if (object >= 0 && size_t(object) < points.size()) {
      const store::PointSettings& p = points[size_t(object)];
      j["title"] = Utf8(p.titleAnsi);
      j["tag"] = Utf8(p.devNumAnsi.empty() ? p.pvAnsi : p.devNumAnsi);
    }
    return j;
  }

  void ShareTagChanges() {
    std::vector<int> ids = Shared().TakeChanged();
    if (ids.empty()) return;
    link->RecordChanges(ids);
    for (auto& [id, c] : clients) c->pending.insert(c->pending.end(), ids.begin(), ids.end());
  }

  Client* Find(int id) {
    auto it = clients.find(id);
    return it == clients.end() ? nullptr : it->second.get();
  }

  void Loop() {
    using Clock = std::chrono::steady_clock;
    const double tick = std::max(0.01, profileHost->TickSeconds());
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tick));
    auto nextTick = Clock::now() + period;
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // With tag sources every idle turn takes what the devices sent, at most 20 ms late.
        const auto until = hub ? std::min(nextTick, Clock::now() + std::chrono::milliseconds(20)) : nextTick;
        wake.wait_until(lock, until, [&] { return stopping || !tasks.empty(); });
        if (stopping) break;
        batch.swap(tasks);
      }
      for (auto& job : batch) job();
      if (hub) {
        hub->Pump();
        // A device write's outcome arrives here, after the input that made it: a taken limit
        // is saved now, as one the host keeps itself is right after the input.
        for (auto& [id, c] : clients)
          if (c->sawAudit) {
            c->sawAudit = false;
            SaveConfirmed(*c);
          }
        ShareTagChanges();
      }
      if (Clock::now() >= nextTick) {
        Shared().Tick(tick);
        ShareTagChanges();
        nextTick += period;
        if (Clock::now() > nextTick + 10 * period) nextTick = Clock::now() + period;  // fell behind: no burst
      }
      link->Update();  // after inputs, writes and ticks alike
      Flush();
    }
    // Jobs that came in too late are answered, so that nobody waits for ever.
    std::deque<std::function<void()>> late;
    {
      std::lock_guard<std::mutex> lock(mutex);
      late.swap(tasks);
    }
    for (auto& job : late) job();
    while (!clients.empty()) RemoveClient(clients.begin()->first);
    CloseShared();
    module.reset();
    RasterSurface::ReleaseFontCache();
  }
};

LiveRuntime::LiveRuntime(LiveConfig config) : impl_(std::make_unique<Impl>()) { impl_->config = std::move(config); }

LiveRuntime::~LiveRuntime() { Stop(); }

Status LiveRuntime::Start() {
  std::promise<Status> opened;
  std::future<Status> result = opened.get_future();
  impl_->thread = std::thread([this, &opened] {
    Status status = impl_->Open();
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      impl_->running = status.ok();
    }
    opened.set_value(status);
    if (impl_->running) {
      impl_->Loop();
    } else {
      impl_->CloseShared();
      impl_->module.reset();
    }
  });
  Status status = result.get();
  if (!status) {
    impl_->thread.join();
  }
  return status;
}

void LiveRuntime::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

UserSession LiveRuntime::ProfileUser() {
  Result<UserSession> user = impl_->Call<UserSession>([this]() -> Result<UserSession> { return impl_->profileHost->User(); });
  return user.ok() ? user.value() : UserSession{};
}

Result<ClientStart> LiveRuntime::AddClient(const UserSession& user, std::shared_ptr<Outbox> outbox) {
  return impl_->Call<ClientStart>([this, user, outbox]() { return impl_->AddClient(user, outbox); });
}

void LiveRuntime::RemoveClient(int id) {
  impl_->Call<bool>([this, id]() -> Result<bool> {
    impl_->RemoveClient(id);
    return true;
  });
}

void LiveRuntime::Resync(int id) {
  impl_->Call<bool>([this, id]() -> Result<bool> {
    auto it = impl_->clients.find(id);
    if (it != impl_->clients.end()) {
      Client& c = *it->second;
      c.synced = false;
      impl_->PushFrame(c);
      // A new event stream (a reloaded page) is shown the boxes still waiting.
      for (const Json& box : c.boxes) c.outbox->Push(SseMessage("message", box));
      impl_->PushDisplay(c, impl_->Served(c.displayPath));
    }
    return true;
  });
}

Status LiveRuntime::Input(int id, const Json& action, bool* editing) {
  Result<bool> done = impl_->Call<bool>([this, id, action]() -> Result<bool> {
    bool edit = false;
    if (Status s = impl_->Input(id, action, &edit); !s) return s.error();
    return edit;
  });
  if (!done.ok()) return done.error();
  if (editing) *editing = done.value();
  return Status::Ok();
}

std::vector<std::string> LiveRuntime::Displays() const {
  std::vector<std::string> names;
  for (const std::string& path : impl_->displays) names.push_back(Impl::DisplayName(path));
  return names;
}

Status LiveRuntime::OpenDisplay(int id, const std::string& name) {
  Result<bool> done = impl_->Call<bool>([this, id, name]() -> Result<bool> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    if (!c->boxes.empty()) return HostError{"a message box waits for its answer"};
    const std::string path = impl_->ResolveDisplay(name, c->displayPath);
    if (path.empty()) return HostError{"there is no display " + name};
    if (Status s = impl_->SwitchDisplay(*c, path); !s) return s.error();
    return true;
  });
  if (!done.ok()) return done.error();
  return Status::Ok();
}

std::string LiveRuntime::TimeZone() const {
  if (!impl_->config.timeZone.empty()) return impl_->config.timeZone;
  if (!impl_->profileZone.empty()) return impl_->profileZone;
  return impl_->machineZone;
}

Result<Json> LiveRuntime::TrendData(int id, int object, double minutes, int64_t endMs) {
  return impl_->Call<Json>([this, id, object, minutes, endMs]() -> Result<Json> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    if (object < 0 || size_t(object) >= impl_->points.size()) return HostError{"there is no object " + std::to_string(object)};
    if (!(minutes >= 1) || minutes > 60 * 24 * 31) return HostError{"minutes must be 1..44640"};
    return impl_->TrendData(impl_->points[size_t(object)], minutes, endMs);
  });
}

Status LiveRuntime::Answer(int id, int box, const std::string& button) {
  Result<bool> done = impl_->Call<bool>([this, id, box, button]() -> Result<bool> {
    if (Status s = impl_->Answer(id, box, button); !s) return s.error();
    return true;
  });
  if (!done.ok()) return done.error();
  return Status::Ok();
}

void LiveRuntime::WriteTag(const std::string& nameUtf8, double value) {
  impl_->Call<bool>([this, nameUtf8, value]() -> Result<bool> {
    impl_->Shared().Write(Ansi(nameUtf8), value);
    impl_->ShareTagChanges();
    return true;
  });
}

void LiveRuntime::WriteTags(const std::vector<std::pair<std::string, double>>& values) {
  impl_->Call<bool>([this, values]() -> Result<bool> {
    for (const auto& [name, value] : values) impl_->Shared().Write(Ansi(name), value);
    impl_->ShareTagChanges();
    return true;
  });
}

size_t LiveRuntime::ClientCount() { return impl_->clientCount; }

Result<std::string> LiveRuntime::TrendPng(int id, int object) {
  return impl_->Call<std::string>([this, id, object]() -> Result<std::string> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    if (object < 0 || size_t(object) >= c->display->Size()) return HostError{"there is no object " + std::to_string(object)};
    Result<std::unique_ptr<RasterSurface>> trend = impl_->link->DrawTrend(*c->display, object);
    if (!trend.ok()) return trend.error();
    const RasterSurface& t = *trend.value();
    return EncodePng(t.Data(), t.Width(), t.Height(), PixelRect{0, 0, t.Width(), t.Height()});
  });
}

Result<Json> LiveRuntime::Alarms(int id) {
  return impl_->Call<Json>([this, id]() -> Result<Json> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    StoreLink& link = *impl_->link;
    Json active = Json::array();
    // Only the points of the user's safety areas, as for acknowledging them.
    for (const store::ActiveAlarm& a : link.Active())
      if (link.InAreas(a.point, c->user)) active.push_back(ActiveAlarmJson(a));
    Result<std::vector<store::AlarmEvent>> history = link.History(link.Now() - 24LL * 3'600'000, 100);
    if (!history.ok()) return history.error();
    Json past = Json::array();
    for (const store::AlarmEvent& e : history.value())
      if (link.InAreas(e.point, c->user)) past.push_back(AlarmEventJson(e));
    const HistoryProfile& settings = impl_->profileHost->HistorySettings();
    return Json{{"active", active},
                {"history", past},
                {"points", impl_->PointsJson()},
                {"ack", c->user.level >= settings.ackLevel},
                {"shelve", c->user.level >= settings.shelveLevel},
                {"service", c->user.level >= settings.serviceLevel}};
  });
}

Status LiveRuntime::AlarmAction(int id, const Json& action) {
  Result<bool> done = impl_->Call<bool>([this, id, action]() -> Result<bool> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    Result<orv::AlarmAction> parsed = ParseAlarmAction(action);
    if (!parsed.ok()) return parsed.error();
    // The level is the session's own user's, never one the page sends.
    Result<std::vector<store::AlarmEvent>> r = impl_->link->Perform(parsed.value(), c->user);
    if (!r.ok()) return r.error();
    return true;
  });
  if (!done.ok()) return done.error();
  return Status::Ok();
}

Result<Json> LiveRuntime::AlarmReport(int id, const std::string& since) {
  return impl_->Call<Json>([this, id, since]() -> Result<Json> {
    Client* c = impl_->Find(id);
    if (!c) return HostError{"no such session"};
    StoreLink& link = *impl_->link;
    const store::TimeMs now = link.Now();
    Result<store::TimeMs> from = store::ParseTimeOrAgo(since.empty() ? "24h" : since, now);
    if (!from.ok()) return HostError{"since: " + from.error().message};
    // Committed transitions of this display's points within the user's areas.
    Result<std::vector<store::AlarmEvent>> events = link.History(from.value(), SIZE_MAX);
    if (!events.ok()) return events.error();
    std::vector<store::AlarmEvent> mine;
    for (auto it = events->rbegin(); it != events->rend(); ++it)
      if (link.InAreas(it->point, c->user)) mine.push_back(*it);
    std::vector<store::ActiveAlarm> states;
    for (const store::ActiveAlarm& a : link.Active())
      if (link.InAreas(a.point, c->user)) states.push_back(a);
    return store::AlarmReportJson(store::MakeAlarmReport(mine, states, from.value(), now + 1));
  });
}

}  // namespace orv
