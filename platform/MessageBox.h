// Modal message boxes go to a service that the host installs.
#pragma once

#include "platform/CString.h"

class CMessageBoxService {
 public:
  virtual ~CMessageBoxService() = default;
  // Text and caption in the ANSI code page; returns the button pressed (IDOK, ...).
  virtual int Show(const CString& textAnsi, const CString& captionAnsi, UINT type) = 0;
  // A message given by its string id (the text already loaded): a service that tells messages
  // apart does so by the id, never by the text.
  virtual int ShowString(UINT id, const CString& textAnsi, const CString& captionAnsi, UINT type) {
    (void)id;
    return Show(textAnsi, captionAnsi, type);
  }
};

// Null restores the default service, which prints the text in UTF-8 and answers IDOK.
void AfxSetMessageBoxService(CMessageBoxService* service);
CMessageBoxService* AfxGetMessageBoxService();

int AfxMessageBox(const char* textAnsi, UINT type = MB_OK, UINT helpId = 0);
// Shows a string of the module chain.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = UINT(-1));
