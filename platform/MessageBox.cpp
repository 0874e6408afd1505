/*
 * Sends both forms of AfxMessageBox to the one current service, which is never null because
 * passing null to the setter selects the printing default.
 */
#include "platform/MessageBox.h"

#include <cstdio>

#include "platform/Codepage.h"
#include "platform/Module.h"

namespace {
class PrintingService : public CMessageBoxService {
 public:
  int Show(const CString& textAnsi, const CString& captionAnsi, UINT) override {
    fprintf(stderr, "[%s] %s\n", cp936::ToUtf8(captionAnsi.str()).c_str(),
            cp936::ToUtf8(textAnsi.str()).c_str());
    return IDOK;
  }
};
PrintingService g_default;
CMessageBoxService* g_service = &g_default;
}  // namespace

void AfxSetMessageBoxService(CMessageBoxService* service) { g_service = service ? service : &g_default; }
CMessageBoxService* AfxGetMessageBoxService() { return g_service; }

int AfxMessageBox(const char* textAnsi, UINT type, UINT) {
  return g_service->Show(CString(textAnsi), AfxGetAppName(), type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  CString text;
  // When no module has the string, the text is left empty and the box is still shown; the service
  // can tell the message by its id.
  text.LoadString(idPrompt);
  (void)helpId;
  return g_service->ShowString(idPrompt, text, AfxGetAppName(), type);
}
