/*
 * Edits the tag names, alarm limits, range and operator settings of a CIndicationWizard through a
 * copy held in the page's own members. CopyFromObject fills that copy in OnInitDialog, handlers
 * move it to and from the controls with UpdateData, and CopyToObject writes it back in
 * OnKillActive and OnOK. Both copies and ValuesFit walk the same table, kLinks, so a setting must
 * be listed there to reach the object. Checking variables, browsing and compiling the trend script
 * are left to the wizard's Host.
 */
#include "pages/AdvPro.h"

#include "core/AlarmLimits.h"
#include "core/TagNames.h"
#include "pages/PageLinks.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

// Creation by class name uses the constructor's default argument, so m_pWizard is null on such a
// page. The methods that reach the object or its Host test the pointer for this reason.
IMPLEMENT_DYNCREATE(CAdvPro, CPropertyPage)

CAdvPro::CAdvPro(CIndicationWizard* wizard) : CPropertyPage(IDD_LINK_PAGE), m_pWizard(wizard) {}

CAdvPro::~CAdvPro() = default;

void CAdvPro::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The first exchange attaches m_Rights to the combo box; until then it has no window and cannot
  // be filled.
  DDX_Control(dx, IDC_RIGHTS, m_Rights);
  DDX_Text(dx, IDC_PULSE_TIME, m_PulseTime);
  DDX_Text(dx, IDC_DEVNUM, m_DevNum);
  DDX_Text(dx, IDC_FAIL, m_Fail);
  DDX_Text(dx, IDC_PV, m_Pv);
  DDX_Check(dx, IDC_FAIL_ON, m_bFailOn);
  DDX_Check(dx, IDC_MLL_ON, m_bMllOn);
  DDX_Check(dx, IDC_ML_ON, m_bMlOn);
  DDX_Check(dx, IDC_MHH_ON, m_bMhhOn);
  DDX_Check(dx, IDC_MH_ON, m_bMhOn);
  DDX_Text(dx, IDC_MHH, m_MHH);
  DDX_Text(dx, IDC_ML, m_ML);
  DDX_Text(dx, IDC_MLL, m_MLL);
  DDX_Text(dx, IDC_MH, m_MH);
  DDX_Text(dx, IDC_RANGE_LOW, m_Start);
  DDX_Text(dx, IDC_UNIT, m_Unit);
  DDX_Text(dx, IDC_RANGE_HIGH, m_End);
  DDX_Text(dx, IDC_DECIMALS, m_Decimal);
  DDX_Text(dx, IDC_RATE, m_Rate);
  DDX_Text(dx, IDC_TREND_NAME, m_WndName);
  DDX_Check(dx, IDC_TREND_ON, m_bTrendOn);
}

BEGIN_MESSAGE_MAP(CAdvPro, CPropertyPage)
  ON_BN_CLICKED(IDC_GENERATE, OnGenerate)
  ON_BN_CLICKED(IDC_CHECK, OnCheck)
  ON_CBN_SELCHANGE(IDC_RIGHTS, OnRightsChanged)
  ON_BN_CLICKED(IDC_SAFETY_AREA, OnSafetyArea)
  ON_BN_CLICKED(IDC_BROWSE_FAIL, OnBrowseFail)
  ON_BN_CLICKED(IDC_BROWSE_PV, OnBrowsePv)
  ON_BN_CLICKED(IDC_TREND_ON, OnTrendBox)
  ON_BN_CLICKED(IDC_FAIL_ON, OnFailBox)
  ON_BN_CLICKED(IDC_MH_ON, OnHighBox)
  ON_BN_CLICKED(IDC_MHH_ON, OnHighHighBox)
  ON_BN_CLICKED(IDC_ML_ON, OnLowBox)
  ON_BN_CLICKED(IDC_MLL_ON, OnLowLowBox)
END_MESSAGE_MAP()

// --- copies between the page and the object ------------------------------------------------

namespace {

using W = CIndicationWizard;

// Some linked members have no edit or box in DoDataExchange: m_NormalControl follows the rights
// list, m_NormalSafeArea the host's chooser, the six m_cs names are formed in CheckStep, and
// m_Trend is handed to CompileScript in OnOK.
const PageLink<CAdvPro> kLinks[] = {
    {&CAdvPro::m_PulseTime, &W::PulseTime},
    {&CAdvPro::m_Fail, &W::Fail},
    {&CAdvPro::m_Pv, &W::Pv},
    {&CAdvPro::m_DevNum, &W::DevNum},
    {&CAdvPro::m_NormalSafeArea, &W::NormalSafeArea},
    {&CAdvPro::m_NormalControl, &W::NormalControl},
    {&CAdvPro::m_bTrendOn, &W::bTrendOn},
    {&CAdvPro::m_Trend, &W::Trend},
    {&CAdvPro::m_WndName, &W::WndName},
    {&CAdvPro::m_bFailOn, &W::bFailOn},
    {&CAdvPro::m_bMllOn, &W::bMllOn},
    {&CAdvPro::m_bMlOn, &W::bMlOn},
    {&CAdvPro::m_bMhhOn, &W::bMhhOn},
    {&CAdvPro::m_bMhOn, &W::bMhOn},
    {&CAdvPro::m_MHH, &W::MHH},
    {&CAdvPro::m_ML, &W::ML},
    {&CAdvPro::m_MLL, &W::MLL},
    {&CAdvPro::m_MH, &W::MH},
    {&CAdvPro::m_Start, &W::Start},
    {&CAdvPro::m_Unit, &W::Unit},
    {&CAdvPro::m_End, &W::End},
    {&CAdvPro::m_Decimal, &W::Decimal},
    {&CAdvPro::m_Rate, &W::Rate},
    {&CAdvPro::m_csMHH, &W::csMHH},
    {&CAdvPro::m_csMH, &W::csMH},
    {&CAdvPro::m_csML, &W::csML},
    {&CAdvPro::m_csMLL, &W::csMLL},
    {&CAdvPro::m_csStart, &W::csStart},
    {&CAdvPro::m_csEnd, &W::csEnd},
};

}  // namespace

void CAdvPro::CopyFromObject() {
  if (m_pWizard) CopyLinksToPage(kLinks, *this, *m_pWizard);
}

void CAdvPro::CopyToObject() {
  if (m_pWizard) CopyLinksToObject(kLinks, *this, *m_pWizard);
}

BOOL CAdvPro::ValuesFit() { return PageValuesFit(kLinks, *this, m_pWizard); }

// --- initialisation --------------------------------------------------------------------------

void CAdvPro::EnableItem(int id, BOOL enable) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

BOOL CAdvPro::OnInitDialog() {
  // The base call runs the first data exchange, which attaches m_Rights, so it must come before
  // the AddString loop.
  CPropertyPage::OnInitDialog();

  // Both ends are included, so the string ids from IDS_LEVEL_NONE to IDS_LEVEL_ADMIN must stay
  // consecutive: ids 3 apart give levels 0 to 3, four entries.
  for (int level = 0; level <= int(IDS_LEVEL_ADMIN - IDS_LEVEL_NONE); ++level) {
    CString text;
    text.LoadString(IDS_LEVEL_NONE + UINT(level));
    int index = m_Rights.AddString(text);
    // The level is kept as item data so that OnRightsChanged reads back a level and not a list
    // position.
    m_Rights.SetItemData(index, uintptr_t(level));
  }

  CopyFromObject();
  m_Rights.SetCurSel(m_NormalControl);

  // The enable states depend on the flags just copied from the object, so these calls must follow
  // CopyFromObject.
  EnableItem(IDC_TREND_NAME, m_bTrendOn);
  EnableItem(IDC_FAIL, m_bFailOn);
  EnableItem(IDC_BROWSE_FAIL, m_bFailOn);
  EnableItem(IDC_MH, m_bMhOn);
  EnableItem(IDC_MHH, m_bMhhOn);
  EnableItem(IDC_ML, m_bMlOn);
  EnableItem(IDC_MLL, m_bMllOn);

  UpdateData(FALSE);
  return TRUE;
}

// --- tag names -------------------------------------------------------------------------------

void CAdvPro::OnGenerate() {
  // Typed text is read first; otherwise the closing UpdateData(FALSE) would overwrite unsaved
  // edits in the other fields with old member values.
  UpdateData(TRUE);
  m_Pv = PvTagName(m_DevNum);
  // FAIL and trend names are derived only while their boxes are ticked, which keeps the fields of
  // unticked boxes as they are.
  if (m_bFailOn) m_Fail = FailTagName(m_DevNum);
  if (m_bTrendOn) m_WndName = TrendDisplayName(m_DevNum);
  UpdateData(FALSE);
}

void CAdvPro::CheckStep() {
  if (!m_pWizard) return;
  CWizardHost* host = m_pWizard->Host;
  host->CheckVariable(m_Fail);
  host->CheckVariable(m_Pv);
  // The array points at the page's own members, so FormLimitTagNames writes the six names straight
  // into them. Its order is the one the function fills by position; swapping two entries would
  // swap their tags.
  CString* const names[kLimitTagCount] = {&m_csMHH, &m_csMH, &m_csML, &m_csMLL, &m_csStart, &m_csEnd};
  FormLimitTagNames(m_DevNum, names);
  // With FAIL and PV this makes eight names put to the host. CheckStep returns nothing, so
  // OnKillActive carries on whatever the host finds.
  for (const CString* name : names) host->CheckVariable(*name);
}

void CAdvPro::OnCheck() {
  UpdateData(TRUE);
  CheckStep();
}

void CAdvPro::OnBrowsePv() {
  UpdateData(TRUE);
  if (m_pWizard) m_Pv = m_pWizard->Host->BrowseVariable(0, 0, m_Pv);
  UpdateData(FALSE);
}

void CAdvPro::OnBrowseFail() {
  UpdateData(TRUE);
  if (m_pWizard) m_Fail = m_pWizard->Host->BrowseVariable(0, 0, m_Fail);
  UpdateData(FALSE);
}

// --- rights and safety area ------------------------------------------------------------------

void CAdvPro::OnRightsChanged() { m_NormalControl = int(m_Rights.GetItemData(m_Rights.GetCurSel())); }

void CAdvPro::OnSafetyArea() {
  UpdateData(TRUE);
  if (!m_pWizard) return;
  CString chosen;
  // The answer goes into a separate string, so the present area stays when the host returns false.
  if (m_pWizard->Host->ChooseSafetyArea(&chosen, m_NormalSafeArea)) m_NormalSafeArea = chosen;
}

// --- check boxes -----------------------------------------------------------------------------

void CAdvPro::OnFailBox() {
  UpdateData(TRUE);
  // Unticking clears the name and ticking derives it afresh from the device number, so a name
  // edited by hand does not survive switching the box off and on.
  if (m_bFailOn)
    m_Fail = FailTagName(m_DevNum);
  else
    m_Fail.Empty();
  EnableItem(IDC_FAIL, m_bFailOn);
  EnableItem(IDC_BROWSE_FAIL, m_bFailOn);
  UpdateData(FALSE);
}

void CAdvPro::OnTrendBox() {
  UpdateData(TRUE);
  if (m_bTrendOn)
    m_WndName = TrendDisplayName(m_DevNum);
  else
    m_WndName.Empty();
  EnableItem(IDC_TREND_NAME, m_bTrendOn);
  UpdateData(FALSE);
}

// An alarm box only enables its limit's edit; the number stays and still takes part in the
// order test when the page is left.
void CAdvPro::AlarmBox(int editId, const BOOL& enabled) {
  // The flag is passed by reference because this call is what updates it. On ticking the high box,
  // m_bMhOn is still 0 when AlarmBox is entered and 1 after this line; a copy passed by value
  // would enable the edit one click late.
  UpdateData(TRUE);
  EnableItem(editId, enabled);
  UpdateData(FALSE);
}

void CAdvPro::OnHighBox() { AlarmBox(IDC_MH, m_bMhOn); }
void CAdvPro::OnHighHighBox() { AlarmBox(IDC_MHH, m_bMhhOn); }
void CAdvPro::OnLowBox() { AlarmBox(IDC_ML, m_bMlOn); }
void CAdvPro::OnLowLowBox() { AlarmBox(IDC_MLL, m_bMllOn); }

// --- leaving and confirming ------------------------------------------------------------------

BOOL CAdvPro::LimitsAccepted() {
  return CheckAlarmLimits(m_MHH, m_MH, m_ML, m_MLL, m_bMhhOn, m_bMhOn, m_bMlOn, m_bMllOn, m_Start,
                          m_End);
}

BOOL CAdvPro::OnKillActive() {
  UpdateData(TRUE);
  if (!LimitsAccepted()) return FALSE;
  // CheckStep forms the limit tag names from the current device number, so it must run before
  // ValuesFit tests them and CopyToObject hands them over. A FALSE from either test keeps the user
  // on the page with the object not yet written.
  CheckStep();
  if (!ValuesFit()) return FALSE;
  CopyToObject();
  return CPropertyPage::OnKillActive();
}

CString CAdvPro::TrendScript(const CString& displayName) {
  // The name becomes a literal of the host's script language: a quotation mark or backslash
  // in it is escaped, so that no name can end the literal and add statements of its own.
  // Two-byte characters are stepped over whole, as the host reads them. A lead byte without
  // a valid second byte becomes '?': a reader that pairs it with the next byte anyway and one
  // that does not would otherwise disagree about where the literal ends.
  CString script("display(\"");
  const char* p = displayName.GetString();
  const char* end = p + displayName.GetLength();
  while (p < end) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (cp936::IsLeadByte(b)) {
      // The bound keeps p[1] inside the name when a lead byte comes last. The bytes 0x81 0x5C are
      // one character and are copied as a pair, so the 0x5C is not taken for a backslash. In 0x81
      // 0x22 the second byte is no trail byte: the first becomes '?', and the next round escapes
      // the quotation mark.
      if (p + 1 < end && cp936::IsTrailByte(static_cast<unsigned char>(p[1]))) {
        script += CString(p, 2);
        p += 2;
      } else {
        script += '?';
        ++p;
      }
      continue;
    }
    // The name A"B gives display("A\"B").
    if (b == '"' || b == '\\') script += '\\';
    script += CString(p, 1);
    ++p;
  }
  script += "\")";
  return script;
}

void CAdvPro::OnOK() {
  UpdateData(TRUE);
  if (!LimitsAccepted()) return;
  // With the trend box off no script is built, and m_Trend goes to the object as it stands. With
  // it on, a script the host refuses or cannot compile ends the handler before CopyToObject, and
  // the page stays open.
  if (m_bTrendOn && m_pWizard) {
    CWizardHost* host = m_pWizard->Host;
    CString script = TrendScript(m_WndName);
    if (!host->CheckScript(script)) {
      AfxMessageBox(IDS_SCRIPT_ERROR);
      return;
    }
    if (!host->CompileScript(m_Trend, script)) {
      AfxMessageBox(IDS_SCRIPT_COMPILE_ERROR);
      return;
    }
  }
  CopyToObject();
  CPropertyPage::OnOK();
}
