/*
 * Supplies a page's default behaviour: it exchanges data between controls and members as the page
 * is left and shown again, and passes the sheet's OK and Cancel on to OnOK and OnCancel.
 */
#include "platform/PropertyPage.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId)
    : CDialog(templateId), m_nIDCaption(captionId) {}

CPropertyPage::~CPropertyPage() = default;

CString CPropertyPage::GetCaption() const {
  CString caption;
  // A zero id or a failed load falls through to the template's caption, and without a template the
  // text is empty.
  if (m_nIDCaption && caption.LoadString(m_nIDCaption)) return caption;
  const DialogTemplate* t = FindTemplate();
  return t ? t->caption : CString();
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation only clears the flag; later ones refresh the controls, so member changes
  // made while the page was hidden show up.
  if (m_bFirstSetActive)
    m_bFirstSetActive = FALSE;
  else
    UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
