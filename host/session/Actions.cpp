#include "host/session/Actions.h"

#include <cstring>
#include <filesystem>

#include "host/session/Commands.h"
#include "host/display/Compositor.h"
#include "host/display/DisplayWindow.h"
#include "platform/Controls.h"
#include "platform/PropertySheet.h"
#include "raster/RasterSurface.h"
#include "render/Layout.h"

namespace orv {

// --- reading actions -------------------------------------------------------------------------

Result<Json> ParseActions(const std::string& jsonText) {
  Json root;
  try {
    root = Json::parse(jsonText);
  } catch (const Json::parse_error& e) {
    return HostError{std::string("actions are not valid JSON: ") + e.what(), int64_t(e.byte) - 1};
  }
  if (root.is_object() && root.contains("actions")) root = root["actions"];
  if (!root.is_array()) return HostError{"actions must be a JSON list of {\"do\": ...} objects"};
  for (size_t i = 0; i < root.size(); ++i)
    if (!root[i].is_object() || !root[i].contains("do") || !root[i]["do"].is_string())
      return HostError{"action " + std::to_string(i) + " must be an object with a \"do\" text"};
  return root;
}

Result<Json> LoadActions(const std::string& path) { return LoadTextFile(path, "actions file", ParseActions); }

namespace {

struct ActionError {
  std::string message;
};

std::string What(const Json& action) { return action.value("do", std::string("?")); }

HostError ActionFailed(size_t index, const std::string& what, const std::string& why) {
  return HostError{"action " + std::to_string(index) + " (" + what + "): " + why};
}

// As a user does before typing over a field: everything selected and removed.
void ClearText(CWnd* control) {
  control->SendMessage(EM_SETSEL, 0, -1);
  control->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
}

const Json& Need(const Json& action, const char* key) {
  if (!action.contains(key)) throw ActionError{"\"" + What(action) + "\" needs \"" + key + "\""};
  return action[key];
}

int IntOf(const Json& j, const std::string& what) {
  if (!j.is_number_integer()) throw ActionError{what + " must be a whole number"};
  const int64_t v = j.get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) throw ActionError{what + " is out of range"};
  return int(v);
}

double NumberOf(const Json& j, const std::string& what) {
  if (!j.is_number()) throw ActionError{what + " must be a number"};
  return j.get<double>();
}

std::string TextOf(const Json& j, const std::string& what) {
  if (!j.is_string()) throw ActionError{what + " must be a text"};
  return j.get<std::string>();
}

LOGFONT FontOf(const Json& j) {
  if (!j.is_object()) throw ActionError{"\"font\" must be an object {face, height, weight}"};
  LOGFONT lf{};
  lf.lfHeight = -12;
  lf.lfWeight = 400;
  lf.lfCharSet = 1;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 2;
  if (j.contains("height")) lf.lfHeight = IntOf(j["height"], "font height");
  if (j.contains("weight")) lf.lfWeight = IntOf(j["weight"], "font weight");
  if (j.contains("italic")) lf.lfItalic = j["italic"].get<bool>() ? 1 : 0;
  const std::string face = Ansi(j.contains("face") ? TextOf(j["face"], "font face") : "Arial");
  if (face.size() >= LF_FACESIZE) throw ActionError{"font face is longer than 31 bytes"};
  memcpy(lf.lfFaceName, face.data(), face.size());
  return lf;
}

}  // namespace

Status QueueAnswer(HostApp& host, const Json& action) {
  try {
    bool any = false;
    if (action.contains("color")) {
      const int index = IntOf(action["color"], "color");
      if (index < -32768 || index > 32767) throw ActionError{"color must be a palette index -32768..32767"};
      host.colorAnswers.push_back(ColorIndex(index));
      any = true;
    }
    if (action.contains("font")) {
      host.fontAnswers.push_back(FontOf(action["font"]));
      any = true;
    }
    if (action.contains("browse")) {
      host.browseAnswers.push_back(Ansi(TextOf(action["browse"], "browse")));
      any = true;
    }
    if (action.contains("area")) {
      host.areaAnswers.push_back(Ansi(TextOf(action["area"], "area")));
      any = true;
    }
    if (!any) throw ActionError{"\"answer\" needs one of color, font, browse, area"};
  } catch (const ActionError& e) {
    return HostError{e.message};
  }
  return std::nullopt;
}

// --- the property sheet ----------------------------------------------------------------------

namespace {

CWnd* FindControl(CPropertyPage* page, const Json& action) {
  if (!page || !page->m_hWnd) throw ActionError{"no page is shown"};
  if (action.contains("control")) {
    const int id = IntOf(action["control"], "control");
    CWnd* control = page->GetDlgItem(id);
    if (!control) throw ActionError{"the current page has no control " + std::to_string(id)};
    return control;
  }
  if (action.contains("label")) {
    const std::string label = Ansi(TextOf(action["label"], "label"));
    for (CWnd* child = page->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
      CString text;
      child->GetWindowText(text);
      if (text.str() == label && child->GetClassName() != "STATIC") return child;
    }
    throw ActionError{"the current page has no control labelled '" + TextOf(action["label"], "label") + "'"};
  }
  throw ActionError{"\"" + What(action) + "\" needs \"control\" (an id) or \"label\""};
}

void RequireEnabled(CWnd* control) {
  if (!control->IsWindowEnabled())
    throw ActionError{"control " + std::to_string(control->GetDlgCtrlID()) + " is disabled"};
}

int PageIndex(CPropertySheetRunner& sheet, const Json& which) {
  if (which.is_number_integer()) return IntOf(which, "page");
  const std::string caption = Ansi(TextOf(which, "page"));
  for (int i = 0; i < sheet.GetPageCount(); ++i)
    if (sheet.GetPage(i)->GetCaption().str() == caption) return i;
  throw ActionError{"no page has the caption '" + which.get<std::string>() + "'"};
}

}  // namespace

int DriveSheet(const std::vector<CPropertyPage*>& pages, const Json& actions, size_t* next, HostApp& host,
               Status* error) {
  CPropertySheetRunner sheet(pages);
  if (!sheet.Open()) {
    *error = HostError{"the property sheet could not be opened (a page has no template)"};
    return 0;
  }
  std::vector<std::string> captions;
  for (CPropertyPage* page : pages) captions.push_back(Utf8(page->GetCaption().str()));
  host.Emit(Json{{"event", "sheet_open"}, {"pages", captions}});
  for (; *next < actions.size(); ++*next) {
    const Json& action = actions[*next];
    const std::string what = What(action);
    try {
      Json event{{"event", "page_action"}, {"index", *next}, {"do", what}};
      if (what == "tab") {
        const int index = PageIndex(sheet, Need(action, "page"));
        if (index < 0 || index >= sheet.GetPageCount()) throw ActionError{"page " + std::to_string(index) + " does not exist"};
        event["changed"] = bool(sheet.SetActivePage(index));
      } else if (what == "set") {
        CWnd* control = FindControl(sheet.GetActivePage(), action);
        RequireEnabled(control);
        const std::string text = Ansi(TextOf(Need(action, "text"), "text"));
        // As a user does: into the field, everything selected, the new text typed over it.
        control->SetFocus();
        ClearText(control);
        input::Type(text.c_str());
        CString shown;
        control->GetWindowText(shown);
        event["control"] = control->GetDlgCtrlID();
        event["text"] = Utf8(shown.str());
      } else if (what == "check") {
        CWnd* control = FindControl(sheet.GetActivePage(), action);
        RequireEnabled(control);
        const DWORD kind = control->GetStyle() & BS_TYPEMASK;
        if (control->GetClassName() != "BUTTON" || (kind != BS_CHECKBOX && kind != BS_AUTOCHECKBOX))
          throw ActionError{"control " + std::to_string(control->GetDlgCtrlID()) + " is not a check box"};
        const bool want = action.contains("value") ? action["value"].get<bool>() : true;
        const bool checked = control->SendMessage(BM_GETCHECK) == BST_CHECKED;
        if (checked != want) control->SendMessage(BM_CLICK);
        event["control"] = control->GetDlgCtrlID();
        event["checked"] = control->SendMessage(BM_GETCHECK) == BST_CHECKED;
      } else if (what == "pick") {
        CWnd* control = FindControl(sheet.GetActivePage(), action);
        RequireEnabled(control);
        CComboBox* combo = dynamic_cast<CComboBox*>(control);
        if (!combo) throw ActionError{"control " + std::to_string(control->GetDlgCtrlID()) + " is not a combo box"};
        int index = -1;
        if (action.contains("index")) index = IntOf(action["index"], "index");
        else index = combo->FindStringExact(-1, Ansi(TextOf(Need(action, "text"), "text")).c_str());
        if (index < 0 || index >= combo->GetCount()) throw ActionError{"the combo box has no such entry"};
        combo->SetFocus();
        combo->Pick(index);
        CString picked;
        combo->GetLBText(index, picked);
        event["control"] = control->GetDlgCtrlID();
        event["picked"] = Utf8(picked.str());
      } else if (what == "press") {
        CWnd* control = FindControl(sheet.GetActivePage(), action);
        RequireEnabled(control);
        event["control"] = control->GetDlgCtrlID();
        host.Emit(event);
        control->SetFocus();
        control->SendMessage(BM_CLICK);
        continue;
      } else if (what == "answer") {
        if (Status status = QueueAnswer(host, action)) throw ActionError{status->message};
      } else if (what == "apply") {
        event["applied"] = bool(sheet.PressApply());
      } else if (what == "ok" || what == "cancel") {
        host.Emit(event);
        const bool closed = what == "ok" ? sheet.PressOK() : sheet.PressCancel();
        if (closed) {
          ++*next;
          host.Emit(Json{{"event", "sheet_closed"}, {"result", sheet.Result() == IDOK ? "ok" : "cancel"}});
          return sheet.Result() == IDOK ? 1 : 0;
        }
        host.Emit(Json{{"event", "sheet_stays_open"}, {"page", sheet.GetActiveIndex()}});
        continue;
      } else {
        throw ActionError{"\"" + what + "\" is not a page action (tab, set, check, pick, press, answer, apply, ok, cancel)"};
      }
      host.Emit(event);
    } catch (const ActionError& e) {
      *error = ActionFailed(*next, what, e.message);
      sheet.PressCancel();
      return 0;
    } catch (const Json::exception& e) {
      *error = ActionFailed(*next, what, e.what());
      sheet.PressCancel();
      return 0;
    }
  }
  *error = HostError{"the actions ended while the property sheet was still open"};
  sheet.PressCancel();
  return 0;
}

// --- the runtime session ---------------------------------------------------------------------

RuntimeSession::RuntimeSession(Display& display, HostApp& host, std::string framesDir)
    : display_(display), host_(host), framesDir_(std::move(framesDir)) {}

RuntimeSession::~RuntimeSession() {
  host_.SetHostWindow(nullptr);
  // The editors are children of the window; the objects delete them, so the objects go first.
  display_.Clear();
}

Status RuntimeSession::Start() {
  Result<SIZE> size = CanvasSize(display_);
  if (!size.ok()) return size.error();
  window_ = std::make_unique<DisplayWindow>(display_);
  if (!window_->CreateFor(size.value())) return HostError{"cannot create the display window"};
  canvas_ = std::make_unique<RasterSurface>(size->cx, size->cy, kCanvasBackground);
  host_.SetHostWindow(window_.get());
  StartRuntime(display_, host_);
  Repaint();
  return std::nullopt;
}

void RuntimeSession::Settle() {
  host_.DeliverChanges(display_.Objects());
  Repaint();
}

void RuntimeSession::Repaint() {
  if (canvas_) Compose(*canvas_, display_, window_.get());
}

Status RuntimeSession::Snapshot(const std::string& path) {
  Repaint();
  std::string why;
  if (!canvas_->WritePng(path, &why)) return HostError{why};
  frames_.push_back(path);
  host_.Emit(Json{{"event", "snapshot"}, {"file", path}});
  return std::nullopt;
}

namespace {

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

void RuntimeSession::Press(const Json& action) {
  POINT point{};
  Json event{{"event", "press"}};
  if (action.contains("region")) {
    const int index = action.contains("object") ? IntOf(action["object"], "object") : 0;
    CSuperWizard* object = display_.At(size_t(index < 0 ? display_.Size() : size_t(index)));
    if (!object) throw ActionError{"there is no object " + std::to_string(index)};
    const std::string name = TextOf(action["region"], "region");
    const FaceplateLayout layout = ComputeFaceplateLayout(object->GetBounds());
    const int row = RowOf(action);
    const CRect* region = RegionOf(layout, name, row);
    if (region->IsRectEmpty()) throw ActionError{"region " + name + " is empty"};
    point = POINT{region->left + (region->right - region->left) / 2, region->top + (region->bottom - region->top) / 2};
    event["region"] = name;
    if (action.contains("row")) event["row"] = row;
  } else {
    point = POINT{IntOf(Need(action, "x"), "x"), IntOf(Need(action, "y"), "y")};
  }
  event["pt"] = {point.x, point.y};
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
      break;
  }
  event["focus"] = Describe(CWnd::GetFocus(), window_.get());
  host_.Emit(event);
}

Status RuntimeSession::Perform(const Json& action, size_t index) {
  const std::string what = What(action);
  try {
    if (what == "press") {
      Press(action);
    } else if (what == "type") {
      CWnd* focus = CWnd::GetFocus();
      if (!focus) throw ActionError{"no window has the focus"};
      if (action.value("replace", false)) ClearText(focus);
      const std::string text = Ansi(TextOf(Need(action, "text"), "text"));
      input::Type(text.c_str());
      CString shown;
      focus->GetWindowText(shown);
      host_.Emit(Json{{"event", "type"}, {"into", Describe(focus, window_.get())}, {"text", Utf8(shown.str())}});
    } else if (what == "key") {
      const UINT key = KeyOf(TextOf(Need(action, "key"), "key"));
      const int count = CountOf(action, 10000);
      for (int i = 0; i < count; ++i) input::Key(key);
      host_.Emit(Json{{"event", "key"}, {"key", action["key"]}, {"count", count}});
    } else if (what == "focus") {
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
    } else if (what == "tag") {
      const std::string name = Ansi(TextOf(Need(action, "name"), "name"));
      const double value = NumberOf(Need(action, "value"), "value");
      std::optional<double> old = host_.Tags().Write(name, value);
      host_.Emit(Json{{"event", "tag"}, {"name", Utf8(name)}, {"old", old ? Json(*old) : Json(nullptr)}, {"new", value}});
    } else if (what == "tick") {
      const int count = CountOf(action, 100000);
      const double dt = action.contains("dt") ? NumberOf(action["dt"], "dt") : host_.TickSeconds();
      for (int i = 0; i < count; ++i) {
        host_.Tags().Tick(dt);
        host_.DeliverChanges(display_.Objects());
      }
      host_.Emit(Json{{"event", "tick"}, {"count", count}, {"dt", dt}, {"time", host_.Tags().Time()}});
    } else if (what == "user") {
      UserSession user = host_.User();
      if (action.contains("name")) user.name = TextOf(action["name"], "name");
      if (action.contains("level")) user.level = IntOf(action["level"], "level");
      if (action.contains("areas")) {
        user.areas.clear();
        // A list of texts, or one text "A1,A2" as on the command line and in the profile.
        const Json& areas = action["areas"];
        if (areas.is_string())
          for (const std::string& area : SplitList(areas.get<std::string>())) user.areas.push_back(Ansi(area));
        else if (areas.is_array())
          for (const Json& area : areas) user.areas.push_back(Ansi(TextOf(area, "area")));
        else
          throw ActionError{"areas must be a list of texts or one text A,B"};
      }
      host_.SetUser(user);
      std::vector<std::string> areas;
      for (const std::string& a : user.areas) areas.push_back(Utf8(a));
      host_.Emit(Json{{"event", "user"}, {"name", user.name}, {"level", user.level}, {"areas", areas}});
    } else if (what == "snapshot") {
      std::string file = action.contains("file") ? TextOf(action["file"], "file")
                                                 : "frame-" + std::to_string(index) + ".png";
      std::filesystem::path path = framesDir_.empty() ? std::filesystem::path(file)
                                                      : std::filesystem::path(framesDir_) / file;
      host_.DeliverChanges(display_.Objects());
      return Snapshot(path.string());
    } else if (what == "answer") {
      if (Status status = QueueAnswer(host_, action)) throw ActionError{status->message};
    } else {
      throw ActionError{"\"" + what + "\" is not a runtime action (press, type, key, focus, tag, tick, user, snapshot, answer)"};
    }
  } catch (const ActionError& e) {
    return ActionFailed(index, what, e.message);
  } catch (const Json::exception& e) {
    return ActionFailed(index, what, e.what());
  }
  Settle();
  return std::nullopt;
}

Status RuntimeSession::RunAll(const Json& actions) {
  for (size_t i = 0; i < actions.size(); ++i)
    if (Status status = Perform(actions[i], i)) return status;
  return std::nullopt;
}

}  // namespace orv
