/*
 * Plays a list of JSON page actions against one open property sheet, or walks its pages to
 * describe their controls. DriveSheet looks up each action's name in a table, and the handler
 * found there acts on the active page as a user would and fills in the event to report. The
 * handler's After value tells the loop whether to emit that event, simply go on, or stop because
 * the sheet closed. Handlers fail by throwing ActionError, which DriveSheet turns into *error
 * before it cancels the sheet. The caller's position counter moves on with each finished action,
 * so the caller can carry on after the sheet.
 */
#include "host/session/SheetDriver.h"

#include <array>

#include "host/session/ActionSupport.h"
#include "host/session/Actions.h"
#include "platform/Controls.h"
#include "platform/PropertySheet.h"

namespace orv {

using namespace actions;

namespace {

// Searches only the page shown now, so a "tab" action has to come first for a control elsewhere.
// "control" wins when both keys are given. A miss throws instead of returning null, so handlers
// use the result unchecked.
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
      // A static text may carry the same words as the field beside it, so it never matches. Among
      // the others, the first in window order wins.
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

// A number is returned as it stands, even when out of range; Tab does the range check. A caption
// has to match exactly, and the first of two equal ones wins.
int PageIndex(CPropertySheetRunner& sheet, const Json& which) {
  if (which.is_number_integer()) return IntOf(which, "page");
  const std::string caption = Ansi(TextOf(which, "page"));
  for (int i = 0; i < sheet.GetPageCount(); ++i)
    if (sheet.GetPage(i)->GetCaption().str() == caption) return i;
  throw ActionError{"no page has the caption '" + which.get<std::string>() + "'"};
}

std::string KindOf(CWnd* control) {
  const std::string cls = control->GetClassName().str();
  if (cls == "EDIT") return "edit";
  if (cls == "STATIC") return "label";
  if (dynamic_cast<CComboBox*>(control)) return "combo";
  if (cls == "BUTTON") {
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole. Radio buttons and group boxes therefore come out as "button".
    const DWORD kind = control->GetStyle() & BS_TYPEMASK;
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX ? "check" : "button";
  }
  return cls;
}

// What a user sees of a control: its value by kind, and whether it takes input.
void DescribeControl(CWnd* control, Json& out) {
  const std::string kind = KindOf(control);
  CString text;
  control->GetWindowText(text);
  out["id"] = control->GetDlgCtrlID();
  out["kind"] = kind;
  out["enabled"] = bool(control->IsWindowEnabled());
  if (kind == "check") {
    out["caption"] = Utf8(text.str());
    out["value"] = control->SendMessage(BM_GETCHECK) == BST_CHECKED;
  } else if (kind == "combo") {
    CComboBox* combo = dynamic_cast<CComboBox*>(control);
    const int selection = combo->GetCurSel();
    CString picked;
    // With nothing selected the index is negative and there is no text to fetch; the value is then
    // an empty text.
    if (selection >= 0) combo->GetLBText(selection, picked);
    out["selection"] = selection;
    out["value"] = Utf8(picked.str());
  } else if (kind == "edit") {
    out["value"] = Utf8(text.str());
  } else {
    out["caption"] = Utf8(text.str());
  }
}

// One page action at work: the sheet, the action, and the event it reports.
struct SheetStep {
  // References only: a step lives for one handler call, and what the handler writes to the event
  // is what the loop emits.
  CPropertySheetRunner& sheet;
  const Json& action;
  Json& event;
  HostApp& host;
};

// What the driver does after a step: emit its event, nothing more (the step emitted), or end.
enum class After { EmitEvent, Done, SheetClosed };

After Tab(SheetStep& s) {
  const int index = PageIndex(s.sheet, Need(s.action, "page"));
  if (index < 0 || index >= s.sheet.GetPageCount()) throw ActionError{"page " + std::to_string(index) + " does not exist"};
  // A false answer from the sheet is reported as "changed": false and does not fail the action.
  s.event["changed"] = bool(s.sheet.SetActivePage(index));
  return After::EmitEvent;
}

After Set(SheetStep& s) {
  CWnd* control = FindControl(s.sheet.GetActivePage(), s.action);
  RequireEnabled(control);
  const std::string text = Ansi(TextOf(Need(s.action, "text"), "text"));
  // As a user does: into the field, everything selected, the new text typed over it.
  control->SetFocus();
  // Type is given no control, so the focus must already be here, and the old text must be gone
  // before typing or the two would mix.
  ClearText(control);
  input::Type(text.c_str());
  CString shown;
  control->GetWindowText(shown);
  s.event["control"] = control->GetDlgCtrlID();
  // The text is read back, since the field may hold something other than what was typed.
  s.event["text"] = Utf8(shown.str());
  return After::EmitEvent;
}

After Check(SheetStep& s) {
  CWnd* control = FindControl(s.sheet.GetActivePage(), s.action);
  RequireEnabled(control);
  const DWORD kind = control->GetStyle() & BS_TYPEMASK;
  if (control->GetClassName() != "BUTTON" || (kind != BS_CHECKBOX && kind != BS_AUTOCHECKBOX))
    throw ActionError{"control " + std::to_string(control->GetDlgCtrlID()) + " is not a check box"};
  // Without "value" the box is to be checked. A value that is not a boolean throws a JSON
  // exception, which DriveSheet catches.
  const bool want = s.action.contains("value") ? s.action["value"].get<bool>() : true;
  const bool checked = control->SendMessage(BM_GETCHECK) == BST_CHECKED;
  // A click toggles, so it is sent only when the state differs. Clicking also notifies the page,
  // which setting the state directly would not do. The state is read again below because a plain
  // BS_CHECKBOX changes only if its page changes it.
  if (checked != want) control->SendMessage(BM_CLICK);
  s.event["control"] = control->GetDlgCtrlID();
  s.event["checked"] = control->SendMessage(BM_GETCHECK) == BST_CHECKED;
  return After::EmitEvent;
}

After Pick(SheetStep& s) {
  CWnd* control = FindControl(s.sheet.GetActivePage(), s.action);
  RequireEnabled(control);
  CComboBox* combo = dynamic_cast<CComboBox*>(control);
  if (!combo) throw ActionError{"control " + std::to_string(control->GetDlgCtrlID()) + " is not a combo box"};
  int index = -1;
  if (s.action.contains("index")) index = IntOf(s.action["index"], "index");
  else index = combo->FindStringExact(-1, Ansi(TextOf(Need(s.action, "text"), "text")).c_str());
  // One check serves both ways in: a text that is not found gives a negative index, and with three
  // entries an "index" of 3 is refused too.
  if (index < 0 || index >= combo->GetCount()) throw ActionError{"the combo box has no such entry"};
  combo->SetFocus();
  combo->Pick(index);
  CString picked;
  combo->GetLBText(index, picked);
  s.event["control"] = control->GetDlgCtrlID();
  s.event["picked"] = Utf8(picked.str());
  return After::EmitEvent;
}

After Press(SheetStep& s) {
  CWnd* control = FindControl(s.sheet.GetActivePage(), s.action);
  RequireEnabled(control);
  s.event["control"] = control->GetDlgCtrlID();
  // Emitted before the click, because SendMessage returns only after the page has handled it, and
  // events raised in there should follow this one. Done keeps the loop from emitting it twice.
  s.host.Emit(s.event);
  control->SetFocus();
  control->SendMessage(BM_CLICK);
  return After::Done;
}

// Does not call RequireEnabled: a disabled control can still be read.
After Read(SheetStep& s) {
  CWnd* control = FindControl(s.sheet.GetActivePage(), s.action);
  DescribeControl(control, s.event);
  return After::EmitEvent;
}

After Answer(SheetStep& s) {
  // A failed status is rethrown, so it ends the sheet like any other failed step.
  if (Status status = QueueAnswer(s.host, s.action); !status) throw ActionError{status.error().message};
  return After::EmitEvent;
}

After Apply(SheetStep& s) {
  s.event["applied"] = bool(s.sheet.PressApply());
  return After::EmitEvent;
}

// Emits first, so the step's event precedes whatever closing sets off. If a page refuses to let
// go, the sheet remains usable and the actions go on from the page reported.
After Close(SheetStep& s, bool ok) {
  s.host.Emit(s.event);
  const bool closed = ok ? s.sheet.PressOK() : s.sheet.PressCancel();
  if (closed) return After::SheetClosed;
  s.host.Emit(Json{{"event", "sheet_stays_open"}, {"page", s.sheet.GetActiveIndex()}});
  return After::Done;
}

After Ok(SheetStep& s) { return Close(s, true); }
After Cancel(SheetStep& s) { return Close(s, false); }

struct SheetAction {
  const char* name;
  After (*handler)(SheetStep&);
};

// The size is written out and has to match the rows: one row too many does not compile, one too
// few leaves a null name for the search to compare with. The error for an unknown action lists its
// names from here.
constexpr std::array<SheetAction, 10> kSheetActions{{
    {"tab", Tab},
    {"set", Set},
    {"check", Check},
    {"pick", Pick},
    {"press", Press},
    {"read", Read},
    {"answer", Answer},
    {"apply", Apply},
    {"ok", Ok},
    {"cancel", Cancel},
}};

const SheetAction* FindSheetAction(const std::string& name) {
  for (const SheetAction& row : kSheetActions)
    if (name == row.name) return &row;
  return nullptr;
}

}  // namespace

// A return of 0 covers both Cancel and failure, so the caller tells them apart by *error. On a
// failed action *next stays at that action.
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
      const SheetAction* row = FindSheetAction(what);
      if (!row) throw ActionError{"\"" + what + "\" is not a page action (" + NamesOf(kSheetActions) + ")"};
      SheetStep step{sheet, action, event, host};
      switch (row->handler(step)) {
        case After::EmitEvent: host.Emit(event); break;
        case After::Done: break;
        case After::SheetClosed:
          // The return skips the loop's own increment, so the closing action is stepped over here:
          // closing at index 5 leaves *next at 6.
          ++*next;
          host.Emit(Json{{"event", "sheet_closed"}, {"result", sheet.Result() == IDOK ? "ok" : "cancel"}});
          return sheet.Result() == IDOK ? 1 : 0;
      }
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
  // Running out of actions, even with an empty list, counts as a failure, and the sheet is not
  // left open.
  sheet.PressCancel();
  return 0;
}

// Appends to *controls without clearing it, by page and then in window order. Entries of pages
// already walked stay there when a later page fails.
Status ListSheet(const std::vector<CPropertyPage*>& pages, std::vector<Json>* controls) {
  CPropertySheetRunner sheet(pages);
  if (!sheet.Open()) return HostError{"the property sheet could not be opened (a page has no template)"};
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    if (!sheet.SetActivePage(i)) return HostError{"page " + std::to_string(i) + " could not be shown"};
    CPropertyPage* page = sheet.GetActivePage();
    std::string label;  // a field's caption is the label before it
    for (CWnd* child = page->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
      Json control{{"page", i}, {"page_caption", Utf8(page->GetCaption().str())}};
      DescribeControl(child, control);
      if (control["kind"] == "label") {
        label = control["caption"].get<std::string>();
      } else {
        // Edits and combo boxes come back without a caption and take the label's. Any control that
        // is not a label uses the label up: after the label "Name", an edit gets "Name" and a
        // combo box right behind it gets an empty caption.
        if (!control.contains("caption")) control["caption"] = label;
        label.clear();
      }
      // Where the page's template puts it, in pixels of this screen (dialog units scaled).
      RECT r{};
      child->GetWindowRect(&r);
      control["rect"] = Json::array({r.left, r.top, r.right, r.bottom});
      controls->push_back(std::move(control));
    }
  }
  sheet.PressCancel();
  return Status::Ok();
}

}  // namespace orv
