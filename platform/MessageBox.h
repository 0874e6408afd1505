// Modal message boxes go to a service that the host installs.
#pragma once

#include "platform/CString.h"

class CMessageBoxService {
 public:
  virtual ~CMessageBoxService() = default;
  // Text and caption in the ANSI code page; returns the button pressed (IDOK, ...).
  virtual int Show(const CString& textAnsi, const CString& captionAnsi, UINT type) = 0;
};

// Null restores the default service, which prints the text in UTF-8 and answers IDOK.
void AfxSetMessageBoxService(CMessageBoxService* service);
CMessageBoxService* AfxGetMessageBoxService();

int AfxMessageBox(const char* textAnsi, UINT type = MB_OK, UINT helpId = 0);
// Shows a string of the module chain.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = UINT(-1));
