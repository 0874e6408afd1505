// The in-place editor of one alarm limit on the runtime panel: a borderless single-line edit
// that keeps the number its text stands for, so that confirming the panel reads numbers, not
// text.
#pragma once

#include "platform/Controls.h"

class CIndicationWizard;

class CLimitEdit : public CEdit {
 public:
  explicit CLimitEdit(CIndicationWizard* owner);
  ~CLimitEdit() override;

  // No key has a meaning of its own here (Enter, Escape and Tab go on as usual).
  BOOL PreTranslateMessage(MSG* msg) override;

  // A hidden child of the parent at the rectangle (parent client coordinates), styles exactly
  // WS_CHILD | ES_AUTOHSCROLL. Returns what CEdit::Create returns.
  virtual BOOL CreateEditor(const RECT& rect, CWnd* parent, UINT id);

  // Keeps the value and shows it with decimals; once the parent has reflected the change back,
  // the value is what the shown text reads as.
  void SetValue(double value, short decimals);
  double GetValue() const { return m_dValue; }

 protected:
  afx_msg void OnKillFocus(CWnd* newWnd);
  afx_msg void OnChange();
  DECLARE_MESSAGE_MAP()

 private:
  void ReadText();

  CIndicationWizard* m_pOwner;  // the faceplate that made this editor; not used by the editor
  double m_dValue;              // 0 until the first SetValue
  CString m_strFormat;
};
