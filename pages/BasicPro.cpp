#include "pages/BasicPro.h"

#include "platform/FontDialog.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

IMPLEMENT_DYNCREATE(CBasicPro, CPropertyPage)

CBasicPro::CBasicPro(CIndicationWizard* wizard)
    : CPropertyPage(IDD_BASIC_PAGE), m_pWizard(wizard) {}

CBasicPro::~CBasicPro() = default;

void CBasicPro::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_TITLE, m_Title);
}

BEGIN_MESSAGE_MAP(CBasicPro, CPropertyPage)
  ON_WM_DRAWITEM()
  ON_BN_CLICKED(IDC_TITLE_FONT, OnTitleFont)
  ON_BN_CLICKED(IDC_DEVNUM_FONT, OnDevNumFont)
  ON_BN_CLICKED(IDC_TITLE_COLOR, OnTitleColor)
  ON_BN_CLICKED(IDC_TITLE_BK_COLOR, OnTitleBkColor)
  ON_BN_CLICKED(IDC_PANEL_COLOR, OnPanelColor)
  ON_BN_CLICKED(IDC_DEVNUM_COLOR, OnDevNumColor)
  ON_BN_CLICKED(IDC_NORMAL_COLOR, OnNormalColor)
  ON_BN_CLICKED(IDC_MLL_COLOR, OnLowLowColor)
  ON_BN_CLICKED(IDC_ML_COLOR, OnLowColor)
  ON_BN_CLICKED(IDC_MHH_COLOR, OnHighHighColor)
  ON_BN_CLICKED(IDC_MH_COLOR, OnHighColor)
END_MESSAGE_MAP()

// --- copies between the page and the object ------------------------------------------------

void CBasicPro::CopyFromObject() {
  if (!m_pWizard) return;
  const CIndicationWizard& w = *m_pWizard;
  m_PanelColor = w.PanelColor;
  m_Title = w.Title;
  m_TitleColor = w.TitleColor;
  m_TitleBkColor = w.TitleBkColor;
  m_DevNumColor = w.DevNumColor;
  m_TitleFont = w.TitleFont;
  m_DevNumFont = w.devNumFont;
  m_NormalBkColor = w.NormalBkColor;
  m_MHBkColor = w.MHBkColor;
  m_MHHBkColor = w.MHHBkColor;
  m_MLBkColor = w.MLBkColor;
  m_MLLBkColor = w.MLLBkColor;
}

void CBasicPro::CopyToObject() {
  if (!m_pWizard) return;
  CIndicationWizard& w = *m_pWizard;
  w.PanelColor = m_PanelColor;
  w.Title = m_Title;
  w.TitleColor = m_TitleColor;
  w.TitleBkColor = m_TitleBkColor;
  w.DevNumColor = m_DevNumColor;
  w.TitleFont = m_TitleFont;
  w.devNumFont = m_DevNumFont;
  CopyBarColoursToObject();
}

void CBasicPro::CopyBarColoursToObject() {
  if (!m_pWizard) return;
  CIndicationWizard& w = *m_pWizard;
  w.NormalBkColor = m_NormalBkColor;
  w.MHBkColor = m_MHBkColor;
  w.MHHBkColor = m_MHHBkColor;
  w.MLBkColor = m_MLBkColor;
  w.MLLBkColor = m_MLLBkColor;
}

// The object's settings must still fit in its record with the page's values in them; when they
// do not, the page says so and the object keeps what it had.
BOOL CBasicPro::ValuesFit() {
  if (!m_pWizard) return TRUE;
  CBasicPro kept(m_pWizard);
  kept.CopyFromObject();
  CopyToObject();
  const bool fit = m_pWizard->TrySaveSettings(nullptr);
  kept.CopyToObject();
  if (!fit) AfxMessageBox(IDS_SETTINGS_TOO_LONG, MB_OK, 0);
  return fit;
}

// --- the sheet's steps -----------------------------------------------------------------------

BOOL CBasicPro::OnSetActive() {
  CopyFromObject();
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

BOOL CBasicPro::OnKillActive() {
  UpdateData(TRUE);
  if (!ValuesFit()) return FALSE;
  // The object takes the page as it stands, an empty title included; OnApply refuses that.
  CopyToObject();
  return CPropertyPage::OnKillActive();
}

BOOL CBasicPro::OnApply() {
  if (m_Title.IsEmpty()) {
    AfxMessageBox(IDS_ENTER_TITLE, MB_OK, 0);
    if (CWnd* edit = GetDlgItem(IDC_TITLE)) edit->SetFocus();
    return FALSE;
  }
  CopyBarColoursToObject();
  return CPropertyPage::OnApply();
}

// --- fonts -----------------------------------------------------------------------------------

// The dialog edits the page's copy in place; the object gets it when the page is left.
void CBasicPro::OnTitleFont() {
  CFontDialog dialog(&m_TitleFont, CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT, nullptr, nullptr);
  dialog.DoModal();
}

void CBasicPro::OnDevNumFont() {
  CFontDialog dialog(&m_DevNumFont, CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT, nullptr, nullptr);
  dialog.DoModal();
}

// --- colours ---------------------------------------------------------------------------------

void CBasicPro::ChooseColorFor(ColorIndex& member) {
  if (!m_pWizard) return;
  member = m_pWizard->Host->ChooseColor(member);
}

void CBasicPro::OnTitleColor() { ChooseColorFor(m_TitleColor); }
void CBasicPro::OnTitleBkColor() { ChooseColorFor(m_TitleBkColor); }
void CBasicPro::OnPanelColor() { ChooseColorFor(m_PanelColor); }
void CBasicPro::OnDevNumColor() { ChooseColorFor(m_DevNumColor); }
void CBasicPro::OnNormalColor() { ChooseColorFor(m_NormalBkColor); }
void CBasicPro::OnLowLowColor() { ChooseColorFor(m_MLLBkColor); }
void CBasicPro::OnLowColor() { ChooseColorFor(m_MLBkColor); }
void CBasicPro::OnHighHighColor() { ChooseColorFor(m_MHHBkColor); }
void CBasicPro::OnHighColor() { ChooseColorFor(m_MHBkColor); }

ColorIndex* CBasicPro::SwatchMember(int id) {
  switch (id) {
    case IDC_TITLE_COLOR: return &m_TitleColor;
    case IDC_TITLE_BK_COLOR: return &m_TitleBkColor;
    case IDC_PANEL_COLOR: return &m_PanelColor;
    case IDC_DEVNUM_COLOR: return &m_DevNumColor;
    case IDC_NORMAL_COLOR: return &m_NormalBkColor;
    case IDC_MH_COLOR: return &m_MHBkColor;
    case IDC_MHH_COLOR: return &m_MHHBkColor;
    case IDC_ML_COLOR: return &m_MLBkColor;
    case IDC_MLL_COLOR: return &m_MLLBkColor;
    default: return nullptr;
  }
}

// A swatch: the whole button filled with its colour, framed by the context's current pen.
void CBasicPro::OnDrawItem(int id, DRAWITEMSTRUCT* item) {
  ColorIndex* member = SwatchMember(id);
  CWnd* control = GetDlgItem(id);
  if (member && control && m_pWizard) {
    CRect client;
    control->GetClientRect(&client);
    CDC* dc = control->GetDC();
    CBrush brush;
    brush.CreateSolidBrush(m_pWizard->Host->GetPaletteColor(*member));
    CBrush* previous = dc->SelectObject(&brush);
    dc->Rectangle(&client);
    dc->SelectObject(previous);
    brush.DeleteObject();
    control->ReleaseDC(dc);
  }
  CPropertyPage::OnDrawItem(id, item);
}
