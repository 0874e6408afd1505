/*
 * Moves values between dialog members and controls, in the direction m_bSaveAndValidate gives. The
 * text and check exchanges get their control from PrepareCtrl or PrepareEditCtrl, which also
 * records its id for Fail to focus. Numbers read from a control go through the ddx parsers, and a
 * rejected text prompts and then calls Fail. m_bFailed ties the steps together: once it is set,
 * each later exchange returns before touching its member or control.
 */
#include "platform/DataExchange.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "platform/Codepage.h"
#include "platform/DecimalText.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"

namespace {

// The framework's prompts.
constexpr const char* kPromptInt = "请输入一个整数。";
constexpr const char* kPromptUint = "请输入一个非负整数。";
constexpr const char* kPromptReal = "请输入一个数字。";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The prompts are kept as UTF-8 and converted to code page 936 just before they are shown.
void Prompt(const char* utf8) { AfxMessageBox(cp936::Ansi(utf8), MB_OK | MB_ICONEXCLAMATION); }

// Reads an integer and checks it against the member's range; on failure prompts and fails.
bool TakeInteger(CDataExchange* dx, CWnd* control, long long low, long long high,
                 const char* prompt, long long& out) {
  CString text;
  control->GetWindowText(text);
  long long value = 0;
  // A number outside the range gets the same prompt as a text that is no number: for a short,
  // 40000 parses but exceeds 32767. With a low bound of 0, "-1" is refused for a UINT.
  if (!ddx::ParseInt(text, value) || value < low || value > high) {
    Prompt(prompt);
    dx->Fail();
    return false;
  }
  out = value;
  return true;
}

void Show(CWnd* control, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Show(CWnd* control, const char* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  control->SetWindowText(text);
}

}  // namespace

namespace ddx {

bool ParseInt(const char* p, long long& value) {
  if (!p) return false;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  // Takes one sign at most: in "+-5" the next character is not a digit, so the text is refused, as
  // are "" and "-".
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!IsDigit(*p)) return false;
  // Accumulated with a ceiling far above every member type, so nothing can overflow.
  constexpr long long kCeiling = 1LL << 40;
  long long v = 0;
  while (IsDigit(*p)) {
    // Past the ceiling, digits are consumed but no longer added. Twenty nines stop at
    // 9999999999999, the first value not below 2^40, so the parse succeeds with a capped value and
    // the caller must check the range.
    if (v < kCeiling) v = v * 10 + (*p - '0');
    ++p;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return false;
  value = negative ? -v : v;
  return true;
}

bool ParseDouble(const char* text, double& value) {
  if (!text) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  double v;
  p = ReadDecimal(p, &v);
  if (!p) return false;
  while (IsBlank(*p)) ++p;
  // value is written only after every check has passed, so a refused text leaves the caller's
  // number alone.
  if (*p != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace ddx

CWnd* CDataExchange::PrepareCtrl(int id) {
  if (m_bFailed) return nullptr;
  CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
  if (!control) {
    // A member bound to a control the template does not have: nothing to exchange with.
    m_bFailed = TRUE;
    return nullptr;
  }
  // Recorded only once the control is found. The edit flag is cleared here, so PrepareEditCtrl has
  // to set it after this call.
  m_idLastControl = UINT(id);
  m_bEditLastControl = FALSE;
  return control;
}

CWnd* CDataExchange::PrepareEditCtrl(int id) {
  CWnd* control = PrepareCtrl(id);
  if (control) m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  m_bFailed = TRUE;
  // An id of 0 means no control has been prepared, so there is nothing to focus.
  if (!m_pDlgWnd || m_idLastControl == 0) return;
  if (CWnd* control = m_pDlgWnd->GetDlgItem(int(m_idLastControl))) m_pDlgWnd->GotoDlgCtrl(control);
}

namespace {

// An integer member: read within the member type's range, shown with its printf conversion.
template <typename T>
void ExchangeInteger(CDataExchange* dx, int id, T& value, const char* prompt, const char* shown) {
  CWnd* control = dx->PrepareEditCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    long long v;
    // v is set only on success, so a refused text leaves the member unchanged. The limits of int,
    // UINT and short all lie below the parser's ceiling, so a capped number is still out of range.
    if (TakeInteger(dx, control, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), prompt, v))
      value = T(v);
  } else {
    // Widened first: a short shows through %d as an int.
    if constexpr (std::is_signed_v<T>) Show(control, shown, int(value));
    else Show(control, shown, unsigned(value));
  }
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeInteger(dx, id, value, kPromptInt, "%d"); }

void DDX_Text(CDataExchange* dx, int id, UINT& value) { ExchangeInteger(dx, id, value, kPromptUint, "%u"); }

void DDX_Text(CDataExchange* dx, int id, short& value) { ExchangeInteger(dx, id, value, kPromptInt, "%d"); }

void DDX_Text(CDataExchange* dx, int id, double& value) {
  CWnd* control = dx->PrepareEditCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    CString text;
    control->GetWindowText(text);
    double v;
    if (!ddx::ParseDouble(text, v)) {
      Prompt(kPromptReal);
      dx->Fail();
      return;
    }
    value = v;
  } else {
    // Fifteen digits hide binary rounding: 0.1 shows as 0.1, and 1.0/3 as 0.333333333333333.
    Show(control, "%.15g", value);
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* control = dx->PrepareEditCtrl(id);
  // Any text is accepted, so this exchange fails only when the control is missing.
  if (!control) return;
  if (dx->m_bSaveAndValidate)
    control->GetWindowText(value);
  else
    control->SetWindowText(value);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  CWnd* control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate)
    value = int(control->SendMessage(BM_GETCHECK));
  else
    // Any nonzero flag shows as checked; the member keeps its value.
    control->SendMessage(BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // A member that already has a window is bound, so repeated exchanges pass over it. The direction
  // flag plays no part.
  if (dx->m_bFailed || control.m_hWnd) return;
  CWnd* item = dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr;
  if (!item) {
    dx->m_bFailed = TRUE;
    return;
  }
  // The handle is taken first because item is not used again once its control object is released;
  // the window is then attached to the member.
  HWND window = item->m_hWnd;
  dx->m_pDlgWnd->ReleaseControlObject(window);
  control.SubclassWindow(window);
}
