#include "runtime/LimitEdit.h"

#include "core/ValueFormat.h"
#include "platform/DecimalText.h"

BEGIN_MESSAGE_MAP(CLimitEdit, CEdit)
  ON_WM_KILLFOCUS()
  ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
END_MESSAGE_MAP()

// The value is zero before the first SetValue: reading an unset double would be undefined.
CLimitEdit::CLimitEdit(CIndicationWizard* owner) : m_pOwner(owner), m_dValue(0.0) {}

CLimitEdit::~CLimitEdit() = default;

BOOL CLimitEdit::PreTranslateMessage(MSG* msg) { return CWnd::PreTranslateMessage(msg); }

BOOL CLimitEdit::CreateEditor(const RECT& rect, CWnd* parent, UINT id) {
  return CEdit::Create(WS_CHILD | ES_AUTOHSCROLL, rect, parent, id);
}

void CLimitEdit::SetValue(double value, short decimals) {
  m_dValue = value;
  m_strFormat = BuildValueFormat(decimals);
  // Raises EN_CHANGE; the parent reflects it and the value becomes what the text shows.
  SetWindowText(FormatValue(m_strFormat, value));
}

void CLimitEdit::OnKillFocus(CWnd* newWnd) {
  CEdit::OnKillFocus(newWnd);
  ReadText();
}

void CLimitEdit::OnChange() { ReadText(); }

void CLimitEdit::ReadText() {
  CString text;
  GetWindowText(text);
  // The decimal form only: "inf", "nan" and "0x4" are no numbers here, so typing cannot give a
  // NaN or an infinity that the limit rules would then have to judge.
  m_dValue = DecimalTextToDouble(text);
}
