// The services the module reaches without its host pointer: message boxes and the font chooser.
// They are process-wide hooks of the platform, so the host that should hear them installs its
// own (Install) while it works; a service going away leaves the platform's default behind.
#pragma once

#include <functional>

#include "platform/FontDialog.h"
#include "platform/MessageBox.h"

namespace orv {

class Choosers;
class EventLog;

// Why the module refused an operator, by the string id of its message; null for a message
// that is no refusal.
const char* RefusalReason(UINT messageId);

class ModuleServices : public CMessageBoxService, public CFontChooser {
 public:
  struct Shown {
    UINT id = 0;  // 0: a text without a string id
    const CString& textAnsi;
    const CString& captionAnsi;
    UINT type;
  };
  ModuleServices(EventLog& events, Choosers& choosers);
  ~ModuleServices() override;
  ModuleServices(const ModuleServices&) = delete;
  ModuleServices& operator=(const ModuleServices&) = delete;

  // Makes these the services the module reaches.
  void Install();
  // Hears every message box after its event (the host audits refusals here).
  void SetOnMessage(std::function<void(const Shown&)> hook) { onMessage_ = std::move(hook); }

  int Show(const CString& textAnsi, const CString& captionAnsi, UINT type) override;
  int ShowString(UINT id, const CString& textAnsi, const CString& captionAnsi, UINT type) override;
  int ChooseFont(LOGFONT& font, DWORD flags, CWnd* parent) override;

 private:
  EventLog& events_;
  Choosers& choosers_;
  std::function<void(const Shown&)> onMessage_;
};

}  // namespace orv
