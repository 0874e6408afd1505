// The standard font dialog, over a font chooser that the host installs.
#pragma once

#include "platform/Types.h"

class CDC;
class CWnd;

class CFontChooser {
 public:
  virtual ~CFontChooser() = default;
  // Shows the chooser on `font`; IDOK with the chosen font written into it, or IDCANCEL.
  virtual int ChooseFont(LOGFONT& font, DWORD flags, CWnd* owner) = 0;
};

// Null restores the default chooser, which answers IDCANCEL and changes nothing.
void AfxSetFontChooser(CFontChooser* chooser);
CFontChooser* AfxGetFontChooser();

class CFontDialog {
 public:
  // With a description, the dialog starts from it and OK writes the chosen font back into it.
  // Without a parent the chooser is given the top-level window that holds the focus as owner.
  explicit CFontDialog(LOGFONT* initial = nullptr, DWORD flags = CF_SCREENFONTS,
                       CDC* printer = nullptr, CWnd* parent = nullptr);
  virtual ~CFontDialog() = default;

  // IDOK or IDCANCEL. Cancel leaves the description as it was.
  virtual int DoModal();
  void GetCurrentFont(LOGFONT* font) const { *font = m_lf; }

  LOGFONT m_lf{};  // the font the dialog works on; the chosen font after OK
  DWORD m_dwFlags;

 private:
  LOGFONT* target_;
  CWnd* parent_;
};
