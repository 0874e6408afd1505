// Mouse handling on a running faceplate: the alarm-setting panel, its editors, the trend button.
#include <new>

#include "core/AlarmLimits.h"
#include "core/IndicationWizard.h"
#include "core/Layout.h"
#include "res/ResourceIds.h"
#include "runtime/LimitEdit.h"
#include "runtime/OperatorAuthority.h"

namespace {

constexpr UINT kEditorIds[LimitRowCount] = {IDC_EDIT_MHH, IDC_EDIT_MH, IDC_EDIT_ML, IDC_EDIT_MLL};

bool Hit(const CRect& region, POINT p) { return region.PtInRect(p) != 0; }

}  // namespace

int CIndicationWizard::OnRuntimeMessage(UINT message, WPARAM, LPARAM lParam) {
  // In the editor nothing happens: no region, no editor. Without a host there is no runtime.
  if (!Host || !Host->IsRuntime()) return 1;

  const FaceplateLayout layout = ComputeFaceplateLayout(Rect);
  CLimitEdit** const editors[LimitRowCount] = {&MhhEdit, &MhEdit, &MlEdit, &MllEdit};
  double* const limits[LimitRowCount] = {&MHH, &MH, &ML, &MLL};
  const BOOL enabled[LimitRowCount] = {bMhhOn, bMhOn, bMlOn, bMllOn};
  const CString* const tags[LimitRowCount] = {&csMHH, &csMH, &csML, &csMLL};

  // The editors come into being, hidden, on the first call at runtime and keep the rectangle
  // of that moment. One that cannot be allocated is tried again on the next call; one whose
  // window cannot be created stays without a window, and showing it does nothing.
  for (int row = 0; row < LimitRowCount; ++row) {
    if (*editors[row]) continue;
    CLimitEdit* editor = new (std::nothrow) CLimitEdit(this);
    if (!editor) continue;
    *editors[row] = editor;
    CWnd* parent = Host->GetHostWindow();
    editor->CreateEditor(layout.LimitEditRect[row], parent, kEditorIds[row]);
  }

  if (message < WM_MOUSEFIRST || message > WM_MOUSELAST) return 1;
  if (message != WM_LBUTTONDOWN) return 1;

  const POINT point{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))};

  if (!CheckOperatorAuthority(NormalControl, NormalSafeArea)) return 0;

  if (!bPanelOpen) {
    for (CLimitEdit** editor : editors) {
      if (*editor) (*editor)->ShowWindow(SW_HIDE);
    }
    if (Hit(layout.LeftButtonRect, point)) {
      bPanelOpen = 1;
      for (int row = 0; row < LimitRowCount; ++row) {
        if (*editors[row]) (*editors[row])->SetValue(*limits[row], Decimal);
      }
    }
    if (Hit(layout.RightButtonRect, point) && bTrendOn) Host->RunScript(Trend);
    return 1;
  }

  if (Hit(layout.RightButtonRect, point)) bPanelOpen = 0;  // nothing stored; the steps below still run

  for (int row = 0; row < LimitRowCount; ++row) {
    CLimitEdit* editor = *editors[row];
    if (editor && enabled[row] && Hit(layout.LimitEditRect[row], point) && !editor->IsWindowVisible()) {
      editor->ShowWindow(SW_SHOWNA);  // the operator clicks into it to type
    }
  }

  if (Hit(layout.OkRect, point) && CheckUpdateRule(Host)) {
    double values[LimitRowCount];
    for (int row = 0; row < LimitRowCount; ++row) {
      // An editor that could not be allocated stands for the limit it would have shown.
      values[row] = *editors[row] ? (*editors[row])->GetValue() : *limits[row];
    }
    if (!CheckAlarmLimits(values[RowMHH], values[RowMH], values[RowML], values[RowMLL], bMhhOn,
                          bMhOn, bMlOn, bMllOn, Start, End)) {
      return 1;  // the panel stays open with what was typed
    }
    for (int row = 0; row < LimitRowCount; ++row) *limits[row] = values[row];
    for (int row = 0; row < LimitRowCount; ++row) {
      if (enabled[row]) Host->WriteVariable(*tags[row], values[row]);
    }
    bPanelOpen = 0;
  }

  if (Hit(layout.CancelRect, point)) bPanelOpen = 0;  // typed values dropped
  return 1;
}

CWnd* CIndicationWizard::EditorWindow(int row) const {
  CLimitEdit* const editors[LimitRowCount] = {MhhEdit, MhEdit, MlEdit, MllEdit};
  return row >= 0 && row < LimitRowCount ? editors[row] : nullptr;
}

void CIndicationWizard::DestroyEditors() {
  for (CLimitEdit** editor : {&MhhEdit, &MhEdit, &MlEdit, &MllEdit}) {
    delete *editor;
    *editor = nullptr;
  }
}
