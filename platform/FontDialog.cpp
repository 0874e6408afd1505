#include "platform/FontDialog.h"

#include "platform/Wnd.h"

namespace {

class CancellingChooser : public CFontChooser {
 public:
  int ChooseFont(LOGFONT&, DWORD, CWnd*) override { return IDCANCEL; }
};

CancellingChooser g_default;
CFontChooser* g_chooser = &g_default;

// Without a parent the owner is the top-level window that holds the focus, as the class
// library chooses it; null when nothing has the focus.
CWnd* SafeOwner(CWnd* parent) {
  if (parent) return parent;
  CWnd* w = CWnd::GetFocus();
  while (w && w->GetParent()) w = w->GetParent();
  return w;
}

}  // namespace

void AfxSetFontChooser(CFontChooser* chooser) { g_chooser = chooser ? chooser : &g_default; }
CFontChooser* AfxGetFontChooser() { return g_chooser; }

CFontDialog::CFontDialog(LOGFONT* initial, DWORD flags, CDC*, CWnd* parent)
    : m_dwFlags(flags), target_(initial), parent_(parent) {
  if (initial) {
    m_lf = *initial;
    m_dwFlags |= CF_INITTOLOGFONTSTRUCT;
  }
}

int CFontDialog::DoModal() {
  // The chooser works on a copy, so a Cancel cannot leave a half-edited font behind.
  LOGFONT working = m_lf;
  int result = g_chooser->ChooseFont(working, m_dwFlags, SafeOwner(parent_));
  if (result != IDOK) return IDCANCEL;
  m_lf = working;
  if (target_) *target_ = working;
  return IDOK;
}
