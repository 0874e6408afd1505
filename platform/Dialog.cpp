/*
 * Turns a template into a live dialog. CreateFromTemplate works out the base units, makes the
 * window, its font and its controls in that order, and then sends WM_INITDIALOG, which WindowProc
 * hands to OnInitDialog. Values move between members and controls through UpdateData, which runs
 * DoDataExchange and reports its failure flag. OnOK and OnCancel just record a result through
 * EndDialog. The dialog owns the control objects and the font they share, and PostNcDestroy drops
 * both.
 */
#include "platform/Dialog.h"

#include <algorithm>
#include <cstring>

#include "platform/Module.h"

namespace {

// The product is formed in 64 bits so that it cannot overflow, and half of c is added away from
// zero because division truncates: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11. c must be
// positive.
int MulDivRound(int a, int b, int c) {
  long long p = (long long)a * b;
  long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
  return int(q);
}

// The object that stands for a template control, by its window class.
std::unique_ptr<CWnd> MakeControlObject(const std::string& className) {
  if (className == "EDIT") return std::make_unique<CEdit>();
  if (className == "BUTTON") return std::make_unique<CButton>();
  if (className == "COMBOBOX") return std::make_unique<CComboBox>();
  if (className == "STATIC") return std::make_unique<CStatic>();
  return std::make_unique<CWnd>();
}

}  // namespace

// A font's point size as pixels on the screen.
static int PointsToPixels(int pointSize) { return MulDivRound(pointSize, AfxGetScreenDpiY(), 72); }

DialogBaseUnits DialogBaseUnitsFor(int pointSize) {
  int cy = PointsToPixels(pointSize);
  // At least one pixel, so that neither base unit becomes 0 and collapses the layout.
  if (cy < 1) cy = 1;
  return DialogBaseUnits{(cy + 1) / 2, cy};
}

RECT DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int cx, int cy) {
  int left = MulDivRound(x, base.cx, 4);
  int top = MulDivRound(y, base.cy, 8);
  // The size is scaled apart from the position, so equal controls stay equal wherever they stand:
  // with base.cx 6, x = 1 and cx = 1 give 2 + 2 = 4, while scaling x + cx would give 3.
  return RECT{left, top, left + MulDivRound(cx, base.cx, 4), top + MulDivRound(cy, base.cy, 8)};
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT templateId) : m_nIDTemplate(templateId) {}

CDialog::~CDialog() {
  // The controls' objects go before the window; the window itself goes with CWnd.
  if (m_hWnd) DestroyWindow();
  controls_.clear();
}

const DialogTemplate* CDialog::FindTemplate() const { return AfxFindDialog(m_nIDTemplate); }

BOOL CDialog::CreateFromTemplate(CWnd* parent, DWORD style, POINT origin) {
  const DialogTemplate* t = FindTemplate();
  // A dialog that already has a window is refused, so its controls are not made twice.
  if (!t || m_hWnd) return FALSE;
  base_ = DialogBaseUnitsFor(t->pointSize);
  RECT size = DialogUnitsToPixels(base_, 0, 0, t->cx, t->cy);
  RECT rect{origin.x, origin.y, origin.x + size.right, origin.y + size.bottom};
  if (!CreateEx(0, "#32770", t->caption, style, rect, parent, 0)) return FALSE;

  LOGFONT lf{};
  // A negative height asks for the character height without internal leading: 9 pt at 96 dpi gives
  // -12.
  lf.lfHeight = -PointsToPixels(t->pointSize);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::strncpy(lf.lfFaceName, t->fontFace, LF_FACESIZE - 1);
  // CreateFontIndirect refuses a CFont that still holds a handle.
  font_.DeleteObject();
  font_.CreateFontIndirect(&lf);
  SetFont(&font_, FALSE);

  for (const DialogItemTemplate& item : t->items) {
    std::unique_ptr<CWnd> control = MakeControlObject(item.className);
    RECT r = DialogUnitsToPixels(base_, item.x, item.y, item.cx, item.cy);
    // A control whose window cannot be made is left out, and the dialog is still created.
    if (!control->CreateEx(item.exStyle, item.className.c_str(), item.text, item.style | WS_CHILD,
                           r, this, item.id))
      continue;
    control->SetFont(&font_, FALSE);
    controls_.push_back(std::move(control));
  }

  if (SendMessage(WM_INITDIALOG)) {
    for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
      if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() && (c->GetStyle() & WS_VISIBLE)) {
        GotoDlgCtrl(c);
        break;
      }
    }
  }
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A failed exchange leaves the modal result as it was, so the dialog does not end.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control || !control->m_hWnd) return;
  control->SetFocus();
  if (control->GetClassName() == "EDIT") control->SendMessage(EM_SETSEL, 0, -1);
}

// Detach comes before the erase because the erase destroys the object, while the window must live
// on for its next owner.
void CDialog::ReleaseControlObject(HWND window) {
  auto it = std::find_if(controls_.begin(), controls_.end(),
                         [&](const std::unique_ptr<CWnd>& c) { return c->m_hWnd == window; });
  if (it == controls_.end()) return;
  (*it)->Detach();
  controls_.erase(it);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

void CDialog::PostNcDestroy() {
  // The controls' windows went with the dialog's; their objects are no longer needed.
  controls_.clear();
  font_.DeleteObject();
}
