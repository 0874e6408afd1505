// A page of a property sheet: a child dialog made from its template when the sheet first
// shows it, told when it becomes current, when it is left, and when the sheet is confirmed.
#pragma once

#include "platform/Dialog.h"

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)

 public:
  explicit CPropertyPage(UINT templateId = 0, UINT captionId = 0);
  ~CPropertyPage() override;

  // The tab text: the caption string when one was given, else the template's caption.
  CString GetCaption() const;

  // The page becomes current; after the first time the members are exchanged into the
  // controls once more.
  virtual BOOL OnSetActive();
  // The page is left (or the sheet confirmed while it is current): FALSE keeps it current.
  // Exchanges the controls into the members and fails when a text cannot be converted.
  virtual BOOL OnKillActive();
  // The sheet is confirmed: calls OnOK; FALSE keeps the sheet open on this page.
  virtual BOOL OnApply();
  // The sheet is cancelled: calls OnCancel.
  virtual void OnReset();
  // Cancel asks the current page first: FALSE keeps the sheet open.
  virtual BOOL OnQueryCancel();
  // A page's OK and Cancel steps do nothing of their own.
  void OnOK() override {}
  void OnCancel() override {}

  // Marks the page as changed, for a host that offers Apply.
  void SetModified(BOOL changed = TRUE) { m_bModified = changed; }
  BOOL IsModified() const { return m_bModified; }

 protected:
  UINT m_nIDCaption;
  BOOL m_bFirstSetActive = TRUE;
  BOOL m_bModified = FALSE;
};
