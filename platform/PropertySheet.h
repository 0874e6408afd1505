// Runs a set of property pages as one modal sheet, with the class library's semantics, one
// step at a time so that a host or a test can drive it from a script.
//
// - A page's window is made from its template when the page is first shown (OnInitDialog,
//   then OnSetActive); later activations only call OnSetActive.
// - Changing tabs asks the current page to be left (OnKillActive) and stays when it refuses.
// - OK asks the current page to be left, then calls OnApply on every page whose window
//   exists, in page order; a page that refuses keeps the sheet open and becomes current.
//   Otherwise the sheet closes with IDOK.
// - Apply does the same without closing.
// - Cancel asks the current page (OnQueryCancel), then calls OnReset on every page whose
//   window exists and closes with IDCANCEL; nothing is applied.
// Closing destroys the page windows; the page objects belong to the caller and must outlive
// the runner's open sheet.
#pragma once

#include <vector>

#include "platform/PropertyPage.h"

class CPropertySheetRunner {
 public:
  explicit CPropertySheetRunner(std::vector<CPropertyPage*> pages, CWnd* owner = nullptr,
                                int startPage = 0);
  ~CPropertySheetRunner();  // an open sheet is closed without notifying the pages
  CPropertySheetRunner(const CPropertySheetRunner&) = delete;
  CPropertySheetRunner& operator=(const CPropertySheetRunner&) = delete;

  // Makes the sheet window and shows the start page. FALSE without pages or when the start
  // page cannot be made (no template).
  BOOL Open();
  // TRUE when the page at index is current afterwards.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  // TRUE when the sheet closed.
  BOOL PressOK();
  // TRUE when every page applied.
  BOOL PressApply();
  // TRUE when the sheet closed.
  BOOL PressCancel();

  bool IsOpen() const { return open_; }
  // IDOK, IDCANCEL, or 0 while open or never opened.
  int Result() const { return result_; }
  int GetActiveIndex() const { return active_; }
  CPropertyPage* GetActivePage() const;
  int GetPageCount() const { return int(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CWnd* GetSheetWindow() { return sheet_.GetSafeHwnd() ? &sheet_ : nullptr; }
  // Where the pages sit in the sheet window's client area, in pixels.
  static constexpr POINT kPageOrigin{7, 28};

 private:
  bool ShowPage(int index);  // creates the page when needed, hides the current one
  bool ApplyAll();
  void Close(int result);

  std::vector<CPropertyPage*> pages_;
  CWnd* owner_;
  int start_;
  int active_ = -1;
  bool open_ = false;
  int result_ = 0;
  CWnd sheet_;
};
