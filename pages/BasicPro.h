// The basic page: title text, the fonts of the title and of the device tag number, and nine
// colours. It works on copies, written into the faceplate object when the page is left and
// when the sheet is confirmed.
#pragma once

#include "core/IndicationWizard.h"
#include "platform/PropertyPage.h"

class CBasicPro : public CPropertyPage {
  DECLARE_DYNCREATE(CBasicPro)

 public:
  // Without a faceplate object (creation by class name) the page edits nothing.
  explicit CBasicPro(CIndicationWizard* wizard = nullptr);
  ~CBasicPro() override;

  BOOL OnApply() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;

  // --- members, in declared order ---
  CIndicationWizard* m_pWizard;
  ColorIndex m_PanelColor = 0;
  ColorIndex m_TitleColor = 0;
  ColorIndex m_TitleBkColor = 0;
  ColorIndex m_NormalBkColor = 0;
  ColorIndex m_MHBkColor = 0;
  ColorIndex m_MHHBkColor = 0;
  ColorIndex m_MLBkColor = 0;
  ColorIndex m_MLLBkColor = 0;
  ColorIndex m_DevNumColor = 0;
  LOGFONT m_TitleFont{};
  LOGFONT m_DevNumFont{};
  CString m_Title;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

  afx_msg void OnDrawItem(int id, DRAWITEMSTRUCT* item);
  afx_msg void OnTitleFont();
  afx_msg void OnDevNumFont();
  afx_msg void OnTitleColor();
  afx_msg void OnTitleBkColor();
  afx_msg void OnPanelColor();
  afx_msg void OnDevNumColor();
  afx_msg void OnNormalColor();
  afx_msg void OnLowLowColor();
  afx_msg void OnLowColor();
  afx_msg void OnHighHighColor();
  afx_msg void OnHighColor();
  DECLARE_MESSAGE_MAP()

 private:
  ColorIndex* SwatchMember(int id);
  void ChooseColorFor(ColorIndex& member);
  void CopyFromObject();
  void CopyToObject();
  void CopyBarColoursToObject();
  BOOL ValuesFit();
};
