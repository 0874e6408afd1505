/*
 * Receives the module's message boxes and font requests and answers them at once from the host.
 * Both message entry points end in ShowString, which emits the event first, then calls the hook,
 * then returns a button. The constructor registers the object process-wide, so the last one
 * constructed or installed is the one that hears the module.
 */
#include "host/app/ModuleServices.h"

#include "host/app/Choosers.h"
#include "host/app/EventLog.h"
#include "host/app/HostApp.h"
#include "res/ResourceIds.h"

namespace orv {

const char* RefusalReason(UINT id) {
  switch (id) {
    case IDS_LEVEL_TOO_LOW: return "no_authority";
    case IDS_OUTSIDE_AREA: return "wrong_area";
    case IDS_NO_UPDATE_RIGHT: return "no_update_right";
    case IDS_MHH_NOT_ABOVE_MH:
    case IDS_MH_NOT_ABOVE_ML:
    case IDS_ML_NOT_ABOVE_MLL:
    case IDS_MHH_OUT_OF_RANGE:
    case IDS_MH_OUT_OF_RANGE:
    case IDS_ML_OUT_OF_RANGE:
    case IDS_MLL_OUT_OF_RANGE: return "limits_refused";
    default: return nullptr;
  }
}

ModuleServices::ModuleServices(EventLog& events, Choosers& choosers) : events_(events), choosers_(choosers) {
  Install();
}

ModuleServices::~ModuleServices() {
  // Another instance may have installed itself since; its registration must survive this one's
  // end.
  if (AfxGetMessageBoxService() == this) AfxSetMessageBoxService(nullptr);
  if (AfxGetFontChooser() == this) AfxSetFontChooser(nullptr);
}

void ModuleServices::Install() {
  AfxSetMessageBoxService(this);
  AfxSetFontChooser(this);
}

int ModuleServices::Show(const CString& textAnsi, const CString& captionAnsi, UINT type) {
  return ShowString(0, textAnsi, captionAnsi, type);
}

int ModuleServices::ShowString(UINT id, const CString& textAnsi, const CString& captionAnsi, UINT type) {
  events_.Emit(EventKind::Message, [&] {
    return Json{{"text", Utf8(textAnsi.str())}, {"caption", Utf8(captionAnsi.str())}, {"type", type}};
  });
  if (onMessage_) onMessage_(Shown{id, textAnsi, captionAnsi, type});
  // The low four bits hold the button set and the icon flags lie above them: 0x24 masks to 4,
  // MB_YESNO, and is answered yes.
  return (type & 0xF) == MB_YESNO ? 6 /* IDYES */ : IDOK;
}

int ModuleServices::ChooseFont(LOGFONT& font, DWORD, CWnd*) { return choosers_.Font(&font) ? IDOK : IDCANCEL; }

}  // namespace orv
