// The faceplate object: every setting under its document key name, the rectangle, the last
// values of its two bound variables and the runtime pieces of its alarm-setting panel.
// Its operations live with their concern: construction, bounds, properties and binding in
// core/, persistence in core/, drawing in render/, runtime handling in runtime/, pages in pages/.
#pragma once

#include "core/SuperWizard.h"
#include "platform/Gdi.h"
#include "xml/XmlDocument.h"

class CLimitEdit;

// Kinds of the small button glyphs.
enum GlyphKind { GlyphOpenPanel = 0, GlyphClosePanel = 1, GlyphTrend = 2 };

class CIndicationWizard : public CSuperWizard {
 public:
  explicit CIndicationWizard(CWizardHost* host);
  ~CIndicationWizard() override;
  CIndicationWizard(const CIndicationWizard&) = delete;
  CIndicationWizard& operator=(const CIndicationWizard&) = delete;

  // --- host operations ---------------------------------------------------------------
  void Serialize(CArchive& ar) override;
  RECT GetBounds() override;
  BOOL SetBounds(const RECT* proposed) override;
  int Activate(int reserved) override;
  int Draw(CDC* dc) override;
  int ShowProperties() override;
  void Reserved6() override {}
  int OnRuntimeMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  int Reserved8() override { return -1; }
  int Reserved9(int, int, int, int, int, int) override { return -1; }
  void Reserved10(int, int, int, int, int, int) override {}
  void Reserved11(int) override {}
  int Reserved12(int, int, int, int) override { return 1; }
  int GetSetProperty(int index, BOOL set, int* value) override;
  void OnValuesChanged(const ValueRecord* records, int count) override;
  int ResolveVariables() override;
  void Reserved16() override {}
  void Reserved17(int, int) override {}
  int Reserved18(int, int, int) override { return 0; }
  CString GetTypeName() override;
  void Reserved20() override {}
  void AssertValid() const override {}
  void Dump() const override {}

  // --- binding (core/Binding.cpp) ------------------------------------------------------
  void UpdateLimitTags();

  // --- settings document (core/Settings.cpp) ------------------------------------------
  // The document text; empty when a setting cannot go into it (nothing is left out silently).
  CString SaveSettings();
  // The document text in *text, or false with the key of the first setting that does not fit:
  // the record format holds an element's start tag of at most kMaxStartTagLength bytes.
  bool TrySaveSettings(CString* text, CString* failedKey = nullptr);
  void LoadSettings(CString text);

  // --- drawing (render/) -------------------------------------------------------------
  void DrawFaceplate(CDC* dc, CRect rect);
  void DrawBarGraph(CDC* dc, CRect bar);
  void DrawTextAt(CDC* dc, ColorIndex color, CRect rect, CString text, LOGFONT font, UINT align);
  void DrawTextCentered(CDC* dc, ColorIndex color, CRect rect, CString text, LOGFONT font);
  void FillAndFrameRect(CDC* dc, ColorIndex fill, CRect rect);
  void DrawBorder(CDC* dc, CRect rect);
  void FitFontHeight(CRect rect, LOGFONT& font);
  void DrawButtonGlyph(CDC* dc, CRect rect, int kind);

  // --- runtime (runtime/) ------------------------------------------------------------
  int CheckOperatorAuthority(int requiredLevel, CString safeArea);
  // The editor of a limit row as a window, null while it does not exist; the drawing pass sets
  // its font and hides it without knowing the editor class.
  CWnd* EditorWindow(int row) const;

  // --- members, in declared order -----------------------------------------------------
  CWizardHost* Host;
  int32_t Version;
  int32_t FColor;
  int32_t LColor;
  RECT Rect;
  CXmlDocument SettingsDoc;  // the last loaded settings text; saving builds its own
  ColorIndex PanelColor;
  CString Title;
  ColorIndex TitleColor;
  ColorIndex TitleBkColor;
  ColorIndex ButtonColor;
  ColorIndex ButtonBkColor;
  ColorIndex DevNumColor;
  CString DevNum;
  LOGFONT TitleFont;
  LOGFONT devNumFont;
  LOGFONT ButtonFont;
  LOGFONT EditorLogFont;
  CFont EditorFont;
  CString DefaultFontFace;
  int32_t FailValue;
  int32_t PvValue;
  int32_t FailVarId;
  int32_t PvVarId;
  CString Fail;
  int32_t PulseTime;
  CString Pv;
  CString NormalSafeArea;
  int32_t NormalControl;
  double MHH;
  double MH;
  double ML;
  double MLL;
  CString Unit;
  ColorIndex NormalBkColor;
  ColorIndex MHBkColor;
  ColorIndex MHHBkColor;
  ColorIndex MLBkColor;
  ColorIndex MLLBkColor;
  double Start;
  double End;
  int16_t Decimal;
  CString csMHH;
  CString csMH;
  CString csML;
  CString csMLL;
  CString csStart;
  CString csEnd;
  BOOL bTrendOn;
  CString Trend;
  CString WndName;
  BOOL bFailOn;
  BOOL bMllOn;
  BOOL bMlOn;
  BOOL bMhhOn;
  BOOL bMhOn;
  double Rate;
  BOOL bPanelOpen;
  CLimitEdit* MhhEdit;
  CLimitEdit* MhEdit;
  CLimitEdit* MlEdit;
  CLimitEdit* MllEdit;

 private:
  // Every setting of the key table to its default (core/Settings.cpp).
  void SetDefaultSettings();
  // Deletes the four editors (runtime/), each only if it exists.
  void DestroyEditors();
};
