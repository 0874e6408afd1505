/*
 * Runs a display as a live session: JSON actions drive the window, the tags and the simulated
 * time, and results leave as emitted events and PNG frames. Start comes first, because the
 * handlers use the window and canvas it creates. Perform finds the handler by the action's name
 * and turns a thrown ActionError into a failed status. After most actions it calls Settle, which
 * delivers tag changes, takes back refused limits, updates the marks and repaints. With a store
 * link, the alarms are brought up to date after that.
 */
#include "host/session/RuntimeSession.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/display/Compositor.h"
#include "host/display/DisplayWindow.h"
#include "host/display/Repaint.h"
#include "host/display/SettingsRecord.h"
#include "host/session/ActionSupport.h"
#include "host/session/Actions.h"
#include "host/session/Commands.h"
#include "host/session/SettingsKeys.h"
#include "host/session/PointWatch.h"
#include "host/session/StoreLink.h"
#include "raster/RasterSurface.h"
#include "core/Layout.h"

namespace orv {

using namespace actions;

RuntimeSession::RuntimeSession(Display& display, HostApp& host, std::string framesDir)
    : display_(display), host_(host), framesDir_(std::move(framesDir)) {}

RuntimeSession::~RuntimeSession() {
  // The host lets go of the window while it still exists; window_ itself is destroyed after this
  // body, so it outlives the objects' editors.
  host_.SetHostWindow(nullptr);
  // The editors are children of the window; the objects delete them, so the objects go first.
  display_.Clear();
}

// The order matters: the window and the canvas take the display's size, the repainter needs both,
// and the host knows its window and store before StartRuntime sets the objects going. SetStore has
// to come before this call, since link_ is looked at here to attach it. The watch is updated ahead
// of the first Repaint so that the first picture already carries the quality marks.
Status RuntimeSession::Start() {
  Result<SIZE> size = CanvasSize(display_);
  if (!size.ok()) return size.error();
  window_ = std::make_unique<DisplayWindow>(display_);
  if (!window_->CreateFor(size.value())) return HostError{"cannot create the display window"};
  canvas_ = std::make_unique<RasterSurface>(size->cx, size->cy, kCanvasBackground);
  repainter_ = std::make_unique<Repainter>(*canvas_, display_, window_.get(), host_);
  host_.SetHostWindow(window_.get());
  if (link_) {
    link_->Attach(host_);
    // The object found is kept in trendObject_, which a later snapshot with view trend draws when
    // the action names no object; an unknown name leaves the earlier choice in place.
    host_.SetDisplayOpener([this](const std::string& nameAnsi) {
      const int object = link_->TrendObject(nameAnsi);
      if (object < 0) return;
      trendObject_ = object;
      host_.Emit(Json{{"event", "trend_view"}, {"name", Utf8(nameAnsi)}, {"object", object}});
    });
  }
  StartRuntime(display_, host_);
  points_ = std::make_unique<PointWatch>(display_, host_);
  points_->ReloadAll();
  points_->Update();
  Repaint();
  if (link_) UpdateAlarms();
  return Status::Ok();
}

// Callers test link_ first. The error is asked for after Update, so that one it leaves behind goes
// out in the same round.
void RuntimeSession::UpdateAlarms() {
  for (const store::AlarmEvent& e : link_->Update()) {
    host_.Emit(AlarmEventLine(e));
  }
  if (std::optional<HostError> error = link_->TakeError())
    host_.Emit(Json{{"event", "store_error"}, {"store", link_->Path()}, {"error", error->message}});
}

// Throws instead of returning null, so it belongs inside a handler, where Perform catches the
// ActionError and reports the action as failed.
StoreLink& RuntimeSession::NeedStore() const {
  if (!link_) throw ActionError{"this session has no history store"};
  return *link_;
}

// New tag values reach the objects first, then refused limits go back, then the watch compares
// what stands; painting comes last so that one repaint covers the objects marked on the way.
void RuntimeSession::Settle() {
  host_.DeliverChanges(display_.Objects());
  UndoRefusedWrites();
  if (points_)
    for (size_t index : points_->Update()) MarkObject(index);
  Repaint();
}

namespace {
// Seventeen significant digits bring a double back exactly: 0.1 becomes 0.10000000000000001, which
// reads as the same value. With fewer, a restored limit could differ from its tag.
std::string NumberText(double v) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", v);
  return text;
}
}  // namespace

// A limit the operator confirmed whose write the device refused (or that failed) is not the
// faceplate's limit: the object goes back to what the tag holds, so that neither the panel nor
// the saved display shows the refused value.
void RuntimeSession::UndoRefusedWrites() {
  for (const UndoneWrite& undone : host_.TakeUndoneWrites()) {
    if (undone.object < 0 || size_t(undone.object) >= display_.Size() || !undone.heldValue ||
        !std::isfinite(*undone.heldValue))
      continue;
    const size_t index = size_t(undone.object);
    Result<SettingsRecord> record = display_.Settings(index);
    if (!record.ok()) continue;
    bool changed = false;
    // The limit is found by its tag: for MH, the document's csMH setting is compared with the
    // refused tag. The loop does not stop at the first match, so two limits sharing a tag are both
    // put back.
    for (const char* limit : {"MHH", "MH", "ML", "MLL", "Start", "End"}) {
      if (DocumentSetting(record->documentAnsi, std::string("cs") + limit) != undone.tagAnsi) continue;
      Result<std::string> text = CheckSettingValue(limit, NumberText(*undone.heldValue));
      if (text.ok() && SetDocumentAttribute(record->documentAnsi, limit, Ansi(text.value()))) changed = true;
    }
    if (!changed) continue;
    // Loading writes the limits to their tags again: the values they hold, not a new write.
    host_.SetRuntime(false);
    Status s = display_.LoadSettings(index, record.value());
    // Switched back before the status is looked at, so that a failed load cannot leave the host
    // out of runtime.
    host_.SetRuntime(true);
    if (!s) continue;
    MarkObject(index);
    display_.At(index)->ResolveVariables();
    std::vector<int> all;
    for (const Tag& tag : host_.Tags().All()) all.push_back(tag.id);
    // The ids of all tags are delivered, not just the changed ones, because the object has been
    // loaded anew and must also see the tags that are standing still.
    host_.DeliverIds({display_.At(index)}, all);
    host_.Emit(EventKind::Reload, [&] {
      return Json{{"object", index}, {"reason", "write not taken"}, {"tag", Utf8(undone.tagAnsi)},
                  {"value", NumberJson(*undone.heldValue)}};
    });
  }
}

void RuntimeSession::Repaint() {
  if (repainter_) repainter_->Update();
}

void RuntimeSession::MarkObject(size_t index) {
  if (repainter_) repainter_->MarkObject(index);
}

// The bytes are decoded before the display is touched, so a record that cannot be read leaves the
// object as it was. After the load the watch rereads this object, since it would otherwise compare
// the tags with the old limits, and the object is given all tag ids to take its values from.
Status RuntimeSession::ApplySettings(size_t index, const std::vector<uint8_t>& record) {
  CSuperWizard* object = display_.At(index);
  if (!object) return HostError{"there is no object " + std::to_string(index)};
  Result<SettingsRecord> settings = DecodeSettingsRecord(record);
  if (!settings.ok()) return settings.error();
  // Loading writes the limits to their tags again: the same values, and not this session's
  // operator's doing, so not audited under its user.
  host_.SetRuntime(false);
  Status s = display_.LoadSettings(index, settings.value());
  host_.SetRuntime(true);  // a runtime session's host always is
  if (!s) return s;
  MarkObject(index);
  if (points_) points_->Reload(index);
  object->ResolveVariables();
  std::vector<int> all;
  for (const Tag& tag : host_.Tags().All()) all.push_back(tag.id);
  host_.DeliverIds({object}, all);
  return Status::Ok();
}

// The high half comes first: the byte 0x3f gives "3f". DoReload reads this form back.
std::string RuntimeSession::HexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<RECT> RuntimeSession::TakeDamage() {
  return repainter_ ? repainter_->TakeDamage() : std::vector<RECT>{};
}

void RuntimeSession::SharePaints(PaintShare* share) {
  if (repainter_) repainter_->SetShare(share);
}

uint64_t RuntimeSession::PaintToken() const { return repainter_ ? repainter_->Token() : 0; }

// Needs the canvas from Start. Repainting first brings the canvas up to date with the marked
// objects, and the path joins frames_ only once the PNG has been written.
Status RuntimeSession::Snapshot(const std::string& path) {
  Repaint();
  std::string why;
  if (!canvas_->WritePng(path, &why)) return HostError{why};
  frames_.push_back(path);
  host_.Emit(Json{{"event", "snapshot"}, {"file", path}});
  return Status::Ok();
}

namespace {

// The result points into the layout passed in, which must outlive it. Only the three limit regions
// use the row; the others ignore it. A missing row arrives as -1 and is refused for those three.
const CRect* RegionOf(const FaceplateLayout& layout, const std::string& name, int row) {
  auto rowed = [&](const CRect* rows) -> const CRect* {
    if (row < 0 || row >= LimitRowCount) throw ActionError{"region " + name + " needs a row 0..3 (MHH, MH, ML, MLL)"};
    return &rows[row];
  };
  if (name == "TitleRect") return &layout.TitleRect;
  if (name == "DevNumRect") return &layout.DevNumRect;
  if (name == "BarRect") return &layout.BarRect;
  if (name == "LeftButtonRect") return &layout.LeftButtonRect;
  if (name == "RightButtonRect") return &layout.RightButtonRect;
  if (name == "PanelRect") return &layout.PanelRect;
  if (name == "PanelTitleRect") return &layout.PanelTitleRect;
  if (name == "LimitLabelRect") return rowed(layout.LimitLabelRect);
  if (name == "LimitBoxRect") return rowed(layout.LimitBoxRect);
  if (name == "LimitEditRect") return rowed(layout.LimitEditRect);
  if (name == "OkRect") return &layout.OkRect;
  if (name == "CancelRect") return &layout.CancelRect;
  if (name == "PvLabelRect") return &layout.PvLabelRect;
  if (name == "PvBoxRect") return &layout.PvBoxRect;
  throw ActionError{"'" + name + "' is not a layout region"};
}

// Gives -1 when no row is named. A number is passed on unchecked for RegionOf to judge, since that
// is where it is known whether the region has rows.
int RowOf(const Json& action) {
  if (!action.contains("row")) return -1;
  const Json& row = action["row"];
  if (row.is_string()) {
    const std::string name = row.get<std::string>();
    if (name == "MHH") return RowMHH;
    if (name == "MH") return RowMH;
    if (name == "ML") return RowML;
    if (name == "MLL") return RowMLL;
    throw ActionError{"row '" + name + "' is not MHH, MH, ML or MLL"};
  }
  return IntOf(row, "row");
}

// How often a key or tick action repeats: 1 unless given, never negative or beyond `most`.
int CountOf(const Json& action, int most) {
  if (!action.contains("count")) return 1;
  const int count = IntOf(action["count"], "count");
  if (count < 0 || count > most) throw ActionError{"count must be 0.." + std::to_string(most)};
  return count;
}

UINT KeyOf(const std::string& name) {
  if (name == "backspace") return VK_BACK;
  if (name == "enter" || name == "return") return VK_RETURN;
  if (name == "tab") return VK_TAB;
  if (name == "escape") return VK_ESCAPE;
  throw ActionError{"key '" + name + "' is not backspace, enter, tab or escape"};
}

std::string Describe(CWnd* window, DisplayWindow* display) {
  if (!window) return "none";
  if (window == display) return "display";
  return "control " + std::to_string(window->GetDlgCtrlID());
}

}  // namespace

// --- the runtime actions, one function each --------------------------------------------------

namespace {

// The point an action aims at: a layout region of an object (its middle), or "x" and "y".
POINT PointOf(const Display& display, const Json& action, Json& event) {
  POINT point{};
  if (action.contains("region")) {
    const int index = action.contains("object") ? IntOf(action["object"], "object") : 0;
    // A negative index is turned into Size(), one past the last object, so that the lookup fails
    // as for an index that is too high: with three objects, -1 asks for object 3.
    CSuperWizard* object = display.At(size_t(index < 0 ? display.Size() : size_t(index)));
    if (!object) throw ActionError{"there is no object " + std::to_string(index)};
    const std::string name = TextOf(action["region"], "region");
    const FaceplateLayout layout = ComputeFaceplateLayout(object->GetBounds());
    const int row = RowOf(action);
    const CRect* region = RegionOf(layout, name, row);
    if (region->IsRectEmpty()) throw ActionError{"region " + name + " is empty"};
    // Half the extent is added to the near edge, rounded down: left 10 and right 31 give x = 20.
    point = POINT{region->left + (region->right - region->left) / 2, region->top + (region->bottom - region->top) / 2};
    event["region"] = name;
    if (action.contains("row")) event["row"] = row;
  } else {
    point = POINT{IntOf(Need(action, "x"), "x"), IntOf(Need(action, "y"), "y")};
  }
  event["pt"] = {point.x, point.y};
  return point;
}

struct MouseMessage {
  const char* name;
  UINT message;
};
// NamesOf builds the error text for an unknown message from this table, so a row added here is
// accepted and listed at once.
constexpr MouseMessage kMouseMessages[] = {
    {"mousemove", WM_MOUSEMOVE},         {"lbuttondown", WM_LBUTTONDOWN}, {"lbuttonup", WM_LBUTTONUP},
    {"lbuttondblclk", WM_LBUTTONDBLCLK}, {"rbuttondown", WM_RBUTTONDOWN}, {"rbuttonup", WM_RBUTTONUP},
    {"rbuttondblclk", WM_RBUTTONDBLCLK}, {"mbuttondown", WM_MBUTTONDOWN}, {"mbuttonup", WM_MBUTTONUP},
    {"mbuttondblclk", WM_MBUTTONDBLCLK},
};

}  // namespace

// The outcome decides what the event carries: a control id for a child window, an index and a
// result for a faceplate. The focus is read after the press, because the press may have moved it.
Status RuntimeSession::DoPress(const Json& action, size_t) {
  Json event{{"event", "press"}};
  const POINT point = PointOf(display_, action, event);
  PressOutcome outcome = window_->Press(point);
  switch (outcome.target) {
    case PressOutcome::Outside: event["target"] = "outside"; break;
    case PressOutcome::Background: event["target"] = "display"; break;
    case PressOutcome::Child:
      event["target"] = "control";
      event["control"] = outcome.controlId;
      break;
    case PressOutcome::Faceplate:
      event["target"] = "faceplate";
      event["object"] = outcome.objectIndex;
      event["result"] = outcome.result;
      MarkObject(size_t(outcome.objectIndex));  // its panel may have opened or closed
      break;
  }
  event["focus"] = Describe(CWnd::GetFocus(), window_.get());
  host_.Emit(event);
  return Status::Ok();
}

// A mouse message other than the left-button press, straight to the faceplate under the point.
Status RuntimeSession::DoMouse(const Json& action, size_t) {
  const std::string name = TextOf(Need(action, "message"), "message");
  const MouseMessage* found = nullptr;
  for (const MouseMessage& m : kMouseMessages)
    if (name == m.name) found = &m;
  if (!found) throw ActionError{"message '" + name + "' is not one of " + NamesOf(kMouseMessages)};
  Json event{{"event", "mouse"}, {"message", name}};
  const POINT point = PointOf(display_, action, event);
  const PressOutcome outcome = window_->Deliver(found->message, point);
  // Anything but a faceplate is reported as display, without the separate outside and control
  // targets of DoPress.
  if (outcome.target == PressOutcome::Faceplate) {
    event["target"] = "faceplate";
    event["object"] = outcome.objectIndex;
    event["result"] = outcome.result;
  } else {
    event["target"] = "display";
  }
  // The editors the faceplates made (hidden until a panel shows them).
  int children = 0;
  for (CWnd* child = window_->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) ++children;
  event["editors"] = children;
  host_.Emit(event);
  return Status::Ok();
}

// The window is picked before typing and asked for its text afterwards, so the event tells what
// the control shows, which may differ from what was sent. Without "replace" the text already there
// is not cleared first.
Status RuntimeSession::DoType(const Json& action, size_t) {
  CWnd* focus = CWnd::GetFocus();
  if (!focus) throw ActionError{"no window has the focus"};
  if (action.value("replace", false)) ClearText(focus);
  const std::string text = Ansi(TextOf(Need(action, "text"), "text"));
  input::Type(text.c_str());
  CString shown;
  focus->GetWindowText(shown);
  host_.Emit(Json{{"event", "type"}, {"into", Describe(focus, window_.get())}, {"text", Utf8(shown.str())}});
  return Status::Ok();
}

Status RuntimeSession::DoKey(const Json& action, size_t) {
  const UINT key = KeyOf(TextOf(Need(action, "key"), "key"));
  const int count = CountOf(action, 10000);
  for (int i = 0; i < count; ++i) input::Key(key);
  host_.Emit(Json{{"event", "key"}, {"key", action["key"]}, {"count", count}});
  return Status::Ok();
}

// For "none" the pointer stays null and is passed to MoveFocus like that. The event names the
// window that holds the focus afterwards, which need not be the one asked for.
Status RuntimeSession::DoFocus(const Json& action, size_t) {
  const std::string target = action.contains("target") ? TextOf(action["target"], "target") : "display";
  CWnd* to = nullptr;
  if (target == "display") {
    to = window_.get();
  } else if (target == "control") {
    const int id = IntOf(Need(action, "control"), "control");
    to = window_->GetDlgItem(id);
    if (!to) throw ActionError{"the display window has no control " + std::to_string(id)};
  } else if (target != "none") {
    throw ActionError{"focus target must be display, control or none"};
  }
  input::MoveFocus(to);
  host_.Emit(Json{{"event", "focus"}, {"to", Describe(CWnd::GetFocus(), window_.get())}});
  return Status::Ok();
}

Status RuntimeSession::DoTag(const Json& action, size_t) {
  const std::string name = Ansi(TextOf(Need(action, "name"), "name"));
  const double value = NumberOf(Need(action, "value"), "value");
  // Write hands back the earlier value or nothing, which the event shows as null. The objects hear
  // of the new value in the Settle after this action.
  std::optional<double> old = host_.Tags().Write(name, value);
  host_.Emit(Json{{"event", "tag"}, {"name", Utf8(name)}, {"old", old ? Json(*old) : Json(nullptr)}, {"new", value}});
  return Status::Ok();
}

// Each step advances the tags by dt and delivers before the next one, so the objects can follow
// the values in between: count 3 with dt 0.5 makes three deliveries over 1.5 seconds.
Status RuntimeSession::DoTick(const Json& action, size_t) {
  const int count = CountOf(action, 100000);
  const double dt = action.contains("dt") ? NumberOf(action["dt"], "dt") : host_.TickSeconds();
  // Simulated time only runs forward.
  if (!(dt >= 0) || dt > 86400.0) throw ActionError{"dt must be 0..86400 seconds"};
  for (int i = 0; i < count; ++i) {
    host_.Tags().Tick(dt);
    host_.DeliverChanges(display_.Objects());
    if (link_) UpdateAlarms();  // every tick: the on-delay counts in ticks of the simulation
  }
  host_.Emit(Json{{"event", "tick"}, {"count", count}, {"dt", dt}, {"time", host_.Tags().Time()}});
  return Status::Ok();
}

// Real time passes: what tag sources send arrives (tick is simulated time). With "tag" and
// "value" the wait ends as soon as the tag holds that value.
Status RuntimeSession::DoWait(const Json& action, size_t) {
  using namespace std::chrono;
  const double seconds = NumberOf(Need(action, "seconds"), "seconds");
  // Both bounds have to hold, so NaN, which fails each comparison, is refused too; the check of dt
  // in DoTick is negated for the same reason.
  if (!(seconds >= 0 && seconds <= 3600)) throw ActionError{"seconds must be 0..3600"};
  std::string tag;
  double target = 0;
  if (action.contains("tag")) {
    tag = Ansi(TextOf(action["tag"], "tag"));
    target = NumberOf(Need(action, "value"), "value");
  }
  // The comparison is exact, so a value that only comes near the target waits out the full time,
  // as does a tag that cannot be read.
  auto holds = [&] {
    double now = 0;
    return !tag.empty() && host_.Tags().Read(tag, &now) && now == target;
  };
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
  // Delivery comes before the test, so even 0 seconds gives one round. A sleep lasts 10 ms at most
  // and less near the end: with 4 ms left it asks for 4. Short sleeps let incoming values reach
  // the objects while the wait goes on.
  for (;;) {
    host_.DeliverChanges(display_.Objects());
    if (holds() || steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), deadline - steady_clock::now()));
  }
  Json event{{"event", "wait"}, {"seconds", seconds}};
  if (!tag.empty()) {
    double now = 0;
    const bool known = host_.Tags().Read(tag, &now);
    event["tag"] = Utf8(tag);
    event["value"] = known ? Json(now) : Json(nullptr);
    event["reached"] = holds();
  }
  host_.Emit(event);
  return Status::Ok();
}

Status RuntimeSession::DoUser(const Json& action, size_t) {
  // Starts from a copy of the current user, so fields the action leaves out keep their values.
  UserSession user = host_.User();
  if (action.contains("name")) user.name = TextOf(action["name"], "name");
  if (action.contains("level")) user.level = IntOf(action["level"], "level");
  if (action.contains("areas")) {
    // A list of texts, or one text "A1,A2" as on the command line and in the profile.
    const Json& areas = action["areas"];
    std::vector<std::string> utf8;
    if (areas.is_string())
      utf8 = SplitList(areas.get<std::string>());
    else if (areas.is_array())
      for (const Json& area : areas) utf8.push_back(TextOf(area, "area"));
    else
      throw ActionError{"areas must be a list of texts or one text A,B"};
    user.SetAreasUtf8(utf8);
  }
  // A login that cannot be recorded does not happen: the previous user stays.
  const UserSession previous = host_.User();
  // The entry below is given no user of its own; the host already has the new one when Audit is
  // called.
  host_.SetUser(user);
  AuditEntry entry;
  entry.kind = AuditEntry::UserChange;
  if (Status s = host_.Audit(entry); !s) {
    host_.SetUser(previous);
    throw ActionError{s.error().Describe()};
  }
  host_.Emit(Json{{"event", "user"}, {"name", user.name}, {"level", user.level}, {"areas", user.AreasUtf8()}});
  return Status::Ok();
}

Status RuntimeSession::DoSnapshot(const Json& action, size_t index) {
  std::string file = action.contains("file") ? TextOf(action["file"], "file")
                                             : "frame-" + std::to_string(index) + ".png";
  // Names stay inside the frames folder: no absolute path, no step up out of it.
  const std::filesystem::path name(file);
  // On Windows a path can have a root without being absolute, as in "C:a.png" or "\a.png", so the
  // root name and the root directory are tested as well.
  if (file.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory())
    throw ActionError{"snapshot file '" + file + "' must be a name inside the frames folder"};
  // Whole path parts are compared, so "a..b.png" passes while "a/../b.png" is refused.
  for (const std::filesystem::path& part : name)
    if (part == "..") throw ActionError{"snapshot file '" + file + "' must be a name inside the frames folder"};
  std::filesystem::path path = framesDir_.empty() ? std::filesystem::path(file)
                                                  : std::filesystem::path(framesDir_) / file;
  // A snapshot is not followed by Settle, so waiting tag changes are delivered here, or the
  // picture would miss them.
  host_.DeliverChanges(display_.Objects());
  const std::string view = action.contains("view") ? TextOf(action["view"], "view") : "display";
  if (view == "display") return Snapshot(path.string());
  if (view != "trend") throw ActionError{"view must be display or trend"};
  StoreLink& link = NeedStore();
  const int object = action.contains("object") ? IntOf(action["object"], "object") : trendObject_;
  if (object < 0) throw ActionError{"no trend view is open (press the trend button or give \"object\")"};
  const int width = action.contains("width") ? IntOf(action["width"], "width") : 640;
  const int height = action.contains("height") ? IntOf(action["height"], "height") : 360;
  if (width < 100 || width > 4096 || height < 100 || height > 4096)
    throw ActionError{"width and height must be 100..4096"};
  Result<std::unique_ptr<RasterSurface>> trend = link.DrawTrend(display_, object, width, height);
  if (!trend.ok()) throw ActionError{trend.error().message};
  std::string why;
  if (!trend.value()->WritePng(path.string(), &why)) return HostError{why};
  frames_.push_back(path.string());
  host_.Emit(Json{{"event", "snapshot"}, {"file", path.string()}, {"view", "trend"}, {"object", object}});
  return Status::Ok();
}

// ack, shelve, unshelve, out_of_service and in_service: one shape, as the page sends them.
Status RuntimeSession::DoAlarm(const Json& action, size_t) {
  StoreLink& link = NeedStore();
  Result<AlarmAction> parsed = ParseAlarmAction(action);
  if (!parsed.ok()) throw ActionError{parsed.error().message};
  // The link gets the host's current user, so a user action decides in whose name the following
  // alarm actions are done.
  Result<std::vector<store::AlarmEvent>> done = link.Perform(parsed.value(), host_.User());
  if (!done.ok()) throw ActionError{done.error().message};
  for (const store::AlarmEvent& e : done.value()) host_.Emit(AlarmEventLine(e));
  return Status::Ok();
}

// Settings another session saved for one object, as the live runtime applied them.
Status RuntimeSession::DoReload(const Json& action, size_t) {
  const int index = IntOf(Need(action, "object"), "object");
  const std::string hex = TextOf(Need(action, "settings"), "settings");
  // An odd length is refused first, because the loop below reads hex[i + 1] for each i.
  if (hex.size() % 2) throw ActionError{"settings must be an even number of hex digits"};
  std::vector<uint8_t> record;
  record.reserve(hex.size() / 2);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ActionError{"settings must be hex digits"};
  };
  // Two digits make a byte, the high half first: "3f" is 3 * 16 + 15 = 63.
  for (size_t i = 0; i < hex.size(); i += 2) record.push_back(uint8_t(digit(hex[i]) * 16 + digit(hex[i + 1])));
  if (index < 0) throw ActionError{"object must be 0 or more"};
  if (Status s = ApplySettings(size_t(index), record); !s) throw ActionError{s.error().message};
  host_.Emit(Json{{"event", "reload"}, {"object", index}});
  return Status::Ok();
}

Status RuntimeSession::DoAnswer(const Json& action, size_t) {
  if (Status status = QueueAnswer(host_, action); !status) throw ActionError{status.error().message};
  return Status::Ok();
}

// Ties an action's name to its handler and tells whether Perform goes on to Settle. The index
// handed to each handler is the action's position, which only DoSnapshot uses, to name a frame.
struct RuntimeSession::ActionRow {
  const char* name;
  Status (RuntimeSession::*handler)(const Json& action, size_t index);
  bool settles;  // notifications and a repaint after it (a snapshot has drawn already)
};

// Built once, at the first call. A new action needs a row here and a handler; the names listed in
// Perform's error follow from the table.
const std::vector<RuntimeSession::ActionRow>& RuntimeSession::ActionTable() {
  static const std::vector<ActionRow> table{
      {"press", &RuntimeSession::DoPress, true},
      {"mouse", &RuntimeSession::DoMouse, true},
      {"type", &RuntimeSession::DoType, true},
      {"key", &RuntimeSession::DoKey, true},
      {"focus", &RuntimeSession::DoFocus, true},
      {"tag", &RuntimeSession::DoTag, true},
      {"tick", &RuntimeSession::DoTick, true},
      {"wait", &RuntimeSession::DoWait, true},
      {"user", &RuntimeSession::DoUser, true},
      {"snapshot", &RuntimeSession::DoSnapshot, false},
      {"answer", &RuntimeSession::DoAnswer, true},
      {"reload", &RuntimeSession::DoReload, true},
      {"ack", &RuntimeSession::DoAlarm, true},
      {"shelve", &RuntimeSession::DoAlarm, true},
      {"unshelve", &RuntimeSession::DoAlarm, true},
      {"out_of_service", &RuntimeSession::DoAlarm, true},
      {"in_service", &RuntimeSession::DoAlarm, true},
  };
  return table;
}

// Handlers throw ActionError for input they cannot use and may also return a failed status. Both
// end the action before Settle, so a failed action is neither settled here nor followed by an
// alarm update.
Status RuntimeSession::Perform(const Json& action, size_t index) {
  const std::string what = What(action);
  try {
    const ActionRow* row = nullptr;
    for (const ActionRow& r : ActionTable())
      if (what == r.name) row = &r;
    if (!row) throw ActionError{"\"" + what + "\" is not a runtime action (" + NamesOf(ActionTable()) + ")"};
    Status status = (this->*row->handler)(action, index);
    // Input may have confirmed new limits in an object: the watch compares its tags with them.
    if (points_ && (what == "press" || what == "mouse" || what == "key")) points_->ReloadAll();
    if (!status || !row->settles) return status;
  } catch (const ActionError& e) {
    return ActionFailed(index, what, e.message);
  } catch (const Json::exception& e) {
    // A value of the wrong JSON type, such as "replace" given as a text, throws from the Json
    // library and is reported like other failed actions.
    return ActionFailed(index, what, e.what());
  }
  // Comes before the store link is given its points, so that the alarms get the limits as they
  // stand once refused ones have been taken back.
  Settle();
  if (link_) {
    // The alarms follow the limits the faceplates hold now (a panel, a reload).
    if (what != "tick" && what != "wait") link_->SetPoints(PointSettingsOf(display_));
    UpdateAlarms();
  }
  return Status::Ok();
}

// Stops at the first failure, and the actions already done stay done. An empty list succeeds.
Status RuntimeSession::RunAll(const Json& actions) {
  for (size_t i = 0; i < actions.size(); ++i)
    if (Status status = Perform(actions[i], i); !status) return status;
  return Status::Ok();
}

}  // namespace orv
