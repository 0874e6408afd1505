/*
 * Drives a set of caller-owned pages inside one popup window. Open sizes and creates the window,
 * then shows the start page through ShowPage, which also makes page windows on demand and sets
 * active_ for every later page change. OK and Apply share ApplyAll, and OK, Cancel and a failed
 * Open end in Close. A page has a window only once it has been shown, so the loops that notify or
 * destroy pages test m_hWnd first.
 */
#include "platform/PropertySheet.h"

#include <algorithm>

namespace {
// A page is an enabled child of the sheet whatever its template says.
DWORD PageStyle(const DialogTemplate* t) {
  DWORD style = t ? t->style : 0;
  // WS_VISIBLE is cleared so that the page appears only when ShowPage shows it, after the previous
  // page has been hidden.
  style &= ~(WS_POPUP | WS_DISABLED | WS_VISIBLE | WS_CAPTION);
  return style | WS_CHILD;
}
}  // namespace

CPropertySheetRunner::CPropertySheetRunner(std::vector<CPropertyPage*> pages, CWnd* owner,
                                           int startPage)
    : pages_(std::move(pages)), owner_(owner), start_(startPage) {}

CPropertySheetRunner::~CPropertySheetRunner() {
  if (open_) Close(result_);
}

CPropertyPage* CPropertySheetRunner::GetActivePage() const { return GetPage(active_); }

CPropertyPage* CPropertySheetRunner::GetPage(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

BOOL CPropertySheetRunner::Open() {
  if (open_ || pages_.empty()) return FALSE;
  // Refusing null entries here lets the loops below and in the other steps use each page pointer
  // unchecked.
  if (std::find(pages_.begin(), pages_.end(), nullptr) != pages_.end()) return FALSE;
  int start = (start_ >= 0 && start_ < int(pages_.size())) ? start_ : 0;

  // Large enough for the largest page below the tabs.
  RECT frame{0, 0, 0, 0};
  for (CPropertyPage* page : pages_) {
    const DialogTemplate* t = page->FindTemplate();
    if (!t) continue;
    RECT r = DialogUnitsToPixels(DialogBaseUnitsFor(t->pointSize), 0, 0, t->cx, t->cy);
    // The page sits at (7, 28), and 7 pixels are kept free at the right and bottom too: a page of
    // 300 by 200 pixels needs a frame of 314 by 235.
    frame.right = std::max(frame.right, r.right + 2 * kPageOrigin.x);
    frame.bottom = std::max(frame.bottom, r.bottom + kPageOrigin.y + kPageOrigin.x);
  }
  CWnd* parent = owner_ && owner_->m_hWnd ? owner_ : nullptr;
  if (!sheet_.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, frame, parent, 0)) return FALSE;
  open_ = true;
  result_ = 0;
  if (!ShowPage(start)) {
    Close(0);
    return FALSE;
  }
  return TRUE;
}

bool CPropertySheetRunner::ShowPage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return false;
  // Creation comes before anything is hidden, so a failure leaves the old page visible and active_
  // unchanged.
  if (!page->m_hWnd &&
      !page->CreateFromTemplate(&sheet_, PageStyle(page->FindTemplate()), kPageOrigin))
    return false;
  if (CPropertyPage* current = GetActivePage(); current && current != page && current->m_hWnd)
    current->ShowWindow(SW_HIDE);
  // active_ is set before OnSetActive, so a handler that asks for the active page gets the new
  // one.
  active_ = index;
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  return true;
}

BOOL CPropertySheetRunner::SetActivePage(int index) {
  if (!open_ || !GetPage(index)) return FALSE;
  // Choosing the current page again succeeds without calling OnKillActive or OnSetActive.
  if (index == active_) return TRUE;
  CPropertyPage* current = GetActivePage();
  if (current && !current->OnKillActive()) return FALSE;
  return ShowPage(index);
}

BOOL CPropertySheetRunner::SetActivePage(CPropertyPage* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? FALSE : SetActivePage(int(it - pages_.begin()));
}

bool CPropertySheetRunner::ApplyAll() {
  CPropertyPage* current = GetActivePage();
  if (current && !current->OnKillActive()) return false;
  for (int i = 0; i < int(pages_.size()); ++i) {
    CPropertyPage* page = pages_[size_t(i)];
    if (!page->m_hWnd) continue;
    // Nothing is rolled back on refusal: if page 2 of pages 0 to 3 refuses, 0 and 1 have already
    // applied and lost their modified mark, and 3 is not asked.
    if (!page->OnApply()) {
      // The refusing page is shown; the current one was already left above.
      if (i != active_) ShowPage(i);
      return false;
    }
    page->SetModified(FALSE);
  }
  return true;
}

BOOL CPropertySheetRunner::PressApply() { return open_ && ApplyAll(); }

BOOL CPropertySheetRunner::PressOK() {
  if (!open_ || !ApplyAll()) return FALSE;
  Close(IDOK);
  return TRUE;
}

BOOL CPropertySheetRunner::PressCancel() {
  if (!open_) return FALSE;
  if (CPropertyPage* current = GetActivePage(); current && !current->OnQueryCancel()) return FALSE;
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd) page->OnReset();
  Close(IDCANCEL);
  return TRUE;
}

void CPropertySheetRunner::Close(int result) {
  for (CPropertyPage* page : pages_)
    if (page->m_hWnd) page->DestroyWindow();
  sheet_.DestroyWindow();
  open_ = false;
  active_ = -1;
  result_ = result;
}
