// Dialogs built from templates: the window and its controls, data exchange, and the
// class library's initialisation and OK / Cancel steps.
//
// Dialog units become pixels through the base units of the template's font: a character cell
// of MulDiv(pointSize, screen dpi, 72) pixels high and half of that (rounded up) wide; for
// "宋体" 9 pt on a 96 dpi screen that is 6 x 12 pixels per 4 x 8 dialog units.
// x px = MulDiv(x, baseX, 4), y px = MulDiv(y, baseY, 8).
#pragma once

#include <memory>
#include <vector>

#include "platform/Controls.h"
#include "platform/DataExchange.h"
#include "platform/Resources.h"

struct DialogBaseUnits {
  int cx;  // pixels per 4 horizontal dialog units
  int cy;  // pixels per 8 vertical dialog units
};

DialogBaseUnits DialogBaseUnitsFor(int pointSize);
RECT DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int cx, int cy);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  explicit CDialog(UINT templateId = 0);
  ~CDialog() override;

  UINT GetTemplateId() const { return m_nIDTemplate; }
  // The template found along the module chain; null when no module has it.
  const DialogTemplate* FindTemplate() const;

  // Makes the dialog window and its controls from the template, as a child of the parent
  // when `style` has WS_CHILD, then sends WM_INITDIALOG; when OnInitDialog returns TRUE the
  // focus goes to the first enabled tab stop. FALSE without a template or a window.
  BOOL CreateFromTemplate(CWnd* parent, DWORD style, POINT origin);

  virtual BOOL OnInitDialog();  // exchanges the members into the controls
  virtual void OnOK();          // exchanges the controls into the members, then ends with IDOK
  virtual void OnCancel();      // ends with IDCANCEL
  void EndDialog(int result) { m_nModalResult = result; }
  int GetModalResult() const { return m_nModalResult; }

  // TRUE: controls into members. FALSE when a text could not be converted.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // The focus to a control of the dialog (an edit's text is selected as well).
  void GotoDlgCtrl(CWnd* control);
  // A control as its own kind of object (CEdit, CButton, CComboBox, CStatic), or null.
  template <class T>
  T* GetDlgItemAs(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  CFont* GetDialogFont() { return font_.GetSafeHandle() ? &font_ : nullptr; }
  DialogBaseUnits GetBaseUnits() const { return base_; }

  // Gives up the object the dialog made for a control, so that another object can be bound
  // to the control's window (DDX_Control).
  void ReleaseControlObject(HWND control);

 protected:
  virtual void DoDataExchange(CDataExchange* dx) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  UINT m_nIDTemplate;
  int m_nModalResult = 0;

 private:
  std::vector<std::unique_ptr<CWnd>> controls_;  // objects of the template's controls
  CFont font_;
  DialogBaseUnits base_{6, 12};
};
