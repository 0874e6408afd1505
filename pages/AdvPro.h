// The variable-link page: device tag number and the tag names derived from it, the PV and
// FAIL tags, the trend display, the alarm limits with their enable boxes, range, unit,
// decimals, pulse time, ratio, and the operator rights and safety area.
#pragma once

#include "core/IndicationWizard.h"
#include "platform/PropertyPage.h"

class CAdvPro : public CPropertyPage {
  DECLARE_DYNCREATE(CAdvPro)

 public:
  // Without a faceplate object (creation by class name) the page edits nothing.
  explicit CAdvPro(CIndicationWizard* wizard = nullptr);
  ~CAdvPro() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnKillActive() override;

  // The script that opens the trend display: display("name"), the name as a literal.
  static CString TrendScript(const CString& displayName);

  // --- members, in declared order ---
  int m_NormalControl = 0;
  CString m_NormalSafeArea;
  CIndicationWizard* m_pWizard;
  CString m_Trend;
  CString m_csMHH;
  CString m_csMH;
  CString m_csML;
  CString m_csMLL;
  CString m_csStart;
  CString m_csEnd;
  CComboBox m_Rights;
  UINT m_PulseTime = 0;
  CString m_DevNum;
  CString m_Fail;
  CString m_Pv;
  BOOL m_bFailOn = 0;
  BOOL m_bMllOn = 0;
  BOOL m_bMlOn = 0;
  BOOL m_bMhhOn = 0;
  BOOL m_bMhOn = 0;
  double m_MHH = 0;
  double m_ML = 0;
  double m_MLL = 0;
  double m_MH = 0;
  double m_Start = 0;
  CString m_Unit;
  double m_End = 0;
  short m_Decimal = 0;
  double m_Rate = 0;
  CString m_WndName;
  BOOL m_bTrendOn = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

  afx_msg void OnGenerate();
  afx_msg void OnCheck();
  afx_msg void OnRightsChanged();
  afx_msg void OnSafetyArea();
  afx_msg void OnBrowseFail();
  afx_msg void OnBrowsePv();
  afx_msg void OnTrendBox();
  afx_msg void OnFailBox();
  afx_msg void OnHighBox();
  afx_msg void OnHighHighBox();
  afx_msg void OnLowBox();
  afx_msg void OnLowLowBox();
  DECLARE_MESSAGE_MAP()

 private:
  BOOL LimitsAccepted();
  void CheckStep();
  void CopyFromObject();
  void CopyToObject();
  BOOL ValuesFit();
  void EnableItem(int id, BOOL enable);
  void AlarmBox(int editId, const BOOL& enabled);
};
