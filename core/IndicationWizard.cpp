#include "core/IndicationWizard.h"

#include <cstring>

#include "platform/DC.h"
#include "core/Numeric.h"
#include "res/ResourceIds.h"

CIndicationWizard::CIndicationWizard(CWizardHost* host)
    : Host(host),
      Rect{0, 0, 0, 0},
      FailValue(0),
      PvValue(0),
      FailVarId(-1),
      PvVarId(-1),
      bPanelOpen(0),
      MhhEdit(nullptr),
      MhEdit(nullptr),
      MlEdit(nullptr),
      MllEdit(nullptr) {
  // Every persisted setting from the key table; the three fonts in the module's default face.
  DefaultFontFace.LoadString(IDS_DEFAULT_FONT_FACE);
  SetDefaultSettings();
  EditorLogFont = MakeLogFont(-20, 400, "Arial");
  EditorFont.CreateFontIndirect(&EditorLogFont);

  // 50 mm by 85 mm at the screen's resolution.
  CDC screen;
  screen.CreateCompatibleDC(nullptr);
  int dpiX = screen.GetDeviceCaps(LOGPIXELSX);
  int dpiY = screen.GetDeviceCaps(LOGPIXELSY);
  Rect.right = TruncToInt(dpiX * 1.968503937007874);
  Rect.bottom = TruncToInt(dpiY * 3.346456692913386);
  screen.DeleteDC();
}

CIndicationWizard::~CIndicationWizard() {
  DestroyEditors();
  EditorFont.DeleteObject();
}

RECT CIndicationWizard::GetBounds() { return Rect; }

// Keeps width:height at 10:17; left and top always follow the proposal. Arithmetic wraps
// as 32-bit integers do.
BOOL CIndicationWizard::SetBounds(const RECT* proposed) {
  const int32_t l = proposed->left, t = proposed->top, r = proposed->right, b = proposed->bottom;
  const int32_t currentWidth = WrapSub(Rect.right, Rect.left);
  const int32_t width = WrapSub(r, l);
  if (width == currentWidth)
    Rect = RECT{l, t, WrapAdd(l, WrapMulDiv(WrapSub(b, t), 10, 17)), b};
  else
    Rect = RECT{l, t, r, WrapAdd(t, WrapMulDiv(width, 17, 10))};
  return TRUE;
}

int CIndicationWizard::GetSetProperty(int index, BOOL set, int* value) {
  int32_t* property = index == -1 ? &FColor : index == -2 ? &LColor : nullptr;
  if (property && value) {
    if (set) *property = *value;
    else *value = *property;
  }
  return 1;
}

CString CIndicationWizard::GetTypeName() { return CString("OrvantideIndication"); }
