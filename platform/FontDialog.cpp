#include "platform/FontDialog.h"

namespace {

class CancellingChooser : public CFontChooser {
 public:
  int ChooseFont(LOGFONT&, DWORD, CWnd*) override { return IDCANCEL; }
};

CancellingChooser g_default;
CFontChooser* g_chooser = &g_default;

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
  int result = g_chooser->ChooseFont(working, m_dwFlags, parent_);
  if (result != IDOK) return IDCANCEL;
  m_lf = working;
  if (target_) *target_ = working;
  return IDOK;
}
