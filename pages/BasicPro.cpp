/*
 * Edits the title, two fonts and nine colours of a CIndicationWizard through a copy in the page's
 * members. OnSetActive refills the copy from the object each time the page is shown, and
 * OnKillActive writes it back on leaving; OnApply insists on a title and copies the bar colours
 * again. A colour button changes just the page member, through ChooseColorFor, and OnDrawItem
 * finds the same member through kSwatches to paint the button.
 */
#include "pages/BasicPro.h"

#include "pages/PageLinks.h"
#include "platform/FontDialog.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

IMPLEMENT_DYNCREATE(CBasicPro, CPropertyPage)

CBasicPro::CBasicPro(CIndicationWizard* wizard)
    : CPropertyPage(IDD_BASIC_PAGE), m_pWizard(wizard) {}

CBasicPro::~CBasicPro() = default;

void CBasicPro::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The title is the one value exchanged with a control; colours and fonts are changed directly in
  // their members, so their handlers need no UpdateData.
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

namespace {

using W = CIndicationWizard;
// Marks the five links that CopyBarColoursToObject asks for; a new bar colour without this mark
// would be left out of the copy made in OnApply.
constexpr bool kBarColour = true;

const PageLink<CBasicPro> kLinks[] = {
    {&CBasicPro::m_PanelColor, &W::PanelColor},
    {&CBasicPro::m_Title, &W::Title},
    {&CBasicPro::m_TitleColor, &W::TitleColor},
    {&CBasicPro::m_TitleBkColor, &W::TitleBkColor},
    {&CBasicPro::m_DevNumColor, &W::DevNumColor},
    {&CBasicPro::m_TitleFont, &W::TitleFont},
    {&CBasicPro::m_DevNumFont, &W::devNumFont},
    {&CBasicPro::m_NormalBkColor, &W::NormalBkColor, kBarColour},
    {&CBasicPro::m_MHBkColor, &W::MHBkColor, kBarColour},
    {&CBasicPro::m_MHHBkColor, &W::MHHBkColor, kBarColour},
    {&CBasicPro::m_MLBkColor, &W::MLBkColor, kBarColour},
    {&CBasicPro::m_MLLBkColor, &W::MLLBkColor, kBarColour},
};

// The nine colour swatches and the page member each shows.
const struct {
  UINT id;
  ColorIndex CBasicPro::*member;
} kSwatches[] = {
    {IDC_TITLE_COLOR, &CBasicPro::m_TitleColor},   {IDC_TITLE_BK_COLOR, &CBasicPro::m_TitleBkColor},
    {IDC_PANEL_COLOR, &CBasicPro::m_PanelColor},   {IDC_DEVNUM_COLOR, &CBasicPro::m_DevNumColor},
    {IDC_NORMAL_COLOR, &CBasicPro::m_NormalBkColor}, {IDC_MH_COLOR, &CBasicPro::m_MHBkColor},
    {IDC_MHH_COLOR, &CBasicPro::m_MHHBkColor},     {IDC_ML_COLOR, &CBasicPro::m_MLBkColor},
    {IDC_MLL_COLOR, &CBasicPro::m_MLLBkColor},
};

}  // namespace

void CBasicPro::CopyFromObject() {
  if (m_pWizard) CopyLinksToPage(kLinks, *this, *m_pWizard);
}

void CBasicPro::CopyToObject() {
  if (m_pWizard) CopyLinksToObject(kLinks, *this, *m_pWizard);
}

void CBasicPro::CopyBarColoursToObject() {
  if (m_pWizard) CopyLinksToObject(kLinks, *this, *m_pWizard, /*barColoursOnly=*/true);
}

BOOL CBasicPro::ValuesFit() { return PageValuesFit(kLinks, *this, m_pWizard); }

// --- the sheet's steps -----------------------------------------------------------------------

BOOL CBasicPro::OnSetActive() {
  // Members are refilled before UpdateData(FALSE) shows them. Edits from an earlier visit are not
  // lost, because OnKillActive has already put them into the object.
  CopyFromObject();
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

BOOL CBasicPro::OnKillActive() {
  UpdateData(TRUE);
  // The fit test comes before the copy, so a page that fails it stays active and leaves the object
  // unchanged.
  if (!ValuesFit()) return FALSE;
  // The object takes the page as it stands, an empty title included; OnApply refuses that.
  CopyToObject();
  return CPropertyPage::OnKillActive();
}

BOOL CBasicPro::OnApply() {
  // m_Title is tested as the last UpdateData(TRUE) left it, which in this class is the one in
  // OnKillActive; the edit is not read again here.
  if (m_Title.IsEmpty()) {
    AfxMessageBox(IDS_ENTER_TITLE, MB_OK, 0);
    if (CWnd* edit = GetDlgItem(IDC_TITLE)) edit->SetFocus();
    return FALSE;
  }
  // Title, fonts and the other four colours are not part of this copy; they reach the object
  // through OnKillActive.
  CopyBarColoursToObject();
  return CPropertyPage::OnApply();
}

// --- fonts -----------------------------------------------------------------------------------

// The dialog edits the page's copy in place; the object gets it when the page is left.
void CBasicPro::OnTitleFont() {
  // CF_INITTOLOGFONTSTRUCT makes the dialog open on the font the page holds now.
  CFontDialog dialog(&m_TitleFont, CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT, nullptr, nullptr);
  dialog.DoModal();
}

void CBasicPro::OnDevNumFont() {
  CFontDialog dialog(&m_DevNumFont, CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT, nullptr, nullptr);
  dialog.DoModal();
}

// --- colours ---------------------------------------------------------------------------------

void CBasicPro::ChooseColorFor(ColorIndex& member) {
  // The colour chooser belongs to the host, so without a wizard the button does nothing. The
  // present colour is passed in and replaced by whatever the host returns; the object sees it at
  // the next copy.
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

// Turns a control id into a pointer to this page's own colour, so the result is valid as long as
// the page is. An id outside kSwatches gives nullptr, and OnDrawItem then goes straight to the
// base class.
ColorIndex* CBasicPro::SwatchMember(int id) {
  for (const auto& swatch : kSwatches)
    if (int(swatch.id) == id) return &(this->*swatch.member);
  return nullptr;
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
    // The member holds a palette index, which the host must turn into a real colour before a brush
    // can be made from it.
    brush.CreateSolidBrush(m_pWizard->Host->GetPaletteColor(*member));
    CBrush* previous = dc->SelectObject(&brush);
    dc->Rectangle(&client);
    // The old brush goes back first, since GDI does not delete a brush properly while it is
    // selected into a context. The context taken with GetDC is released last, after its final use.
    dc->SelectObject(previous);
    brush.DeleteObject();
    control->ReleaseDC(dc);
  }
  CPropertyPage::OnDrawItem(id, item);
}
