// Dialog data exchange: moving values between a dialog's members and its controls.
//
// The exchange runs one direction at a time (m_bSaveAndValidate: controls -> members). A text
// that cannot be taken as the member's type shows the framework's prompt, puts the focus on
// that control and fails the exchange; the calls after a failure do nothing, so the members
// behind the failing one keep their values, and UpdateData returns FALSE.
//
// Prompts (code page 936 once shown; written here in UTF-8):
//   int, short      "请输入一个整数。"      (also when the number does not fit the type)
//   UINT            "请输入一个非负整数。"
//   double          "请输入一个数字。"
// Numbers are read as the class library reads them: optional blanks, an optional sign, decimal
// digits (doubles: with an optional fraction and exponent), optional blanks, nothing else.
// Empty texts, "inf", "nan", hexadecimal forms and doubles beyond the double range are not
// numbers. Doubles are shown with 15 significant digits ("%.15g").
#pragma once

#include "platform/CString.h"

class CWnd;
class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  CDialog* m_pDlgWnd;
  UINT m_idLastControl = 0;
  BOOL m_bEditLastControl = FALSE;
  BOOL m_bFailed = FALSE;  // an earlier step failed: the rest of the exchange is skipped

  // The control of that id, remembered as the one a failure puts the focus on; null (and the
  // exchange failed) when the dialog has no such control.
  CWnd* PrepareCtrl(int id);
  CWnd* PrepareEditCtrl(int id);
  // Ends the exchange as failed: the focus goes to the last prepared control.
  void Fail();
};

void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Check state of a button: 0 unchecked, 1 checked.
void DDX_Check(CDataExchange* dx, int id, int& value);
// Binds the template's control to the member object, once (the first exchange).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The readers behind DDX_Text, for code that parses like the framework does.
namespace ddx {
bool ParseInt(const char* textAnsi, long long& value);
bool ParseDouble(const char* textAnsi, double& value);
}  // namespace ddx
