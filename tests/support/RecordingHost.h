// A host that records every call in order with its arguments; every answer can be set.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/WizardHost.h"
#include "platform/MessageBox.h"
#include "tests/support/Printers.h"

struct HostCall {
  std::string op;
  std::vector<std::string> texts;  // text arguments, bytes as passed (code page 936)
  std::vector<double> numbers;     // numeric arguments, in order
};

// One WriteVariable call: the tag and the value written.
struct HostWrite {
  std::string name;
  double value;
  bool operator==(const HostWrite& o) const { return name == o.name && value == o.value; }
};
inline void PrintTo(const HostWrite& w, std::ostream* os) { *os << w.name << "=" << w.value; }

class RecordingHost : public CWizardHost {
 public:
  RecordingHost() = default;
  ~RecordingHost() override = default;

  const char* BrowseVariable(int reserved1, int reserved2, const char* current) override;
  ColorIndex ChooseColor(ColorIndex current) override;
  COLORREF GetPaletteColor(ColorIndex index) override;
  BOOL IsRuntime() override;
  BOOL CompileScript(const char* name, const char* source) override;
  BOOL RunScript(const char* name) override;
  BOOL CheckScript(const char* source) override;
  BOOL WriteVariable(const char* name, double value) override;
  BOOL ReadVariable(const char* name, double* value) override;
  void Invalidate() override;
  CWnd* GetHostWindow() override;
  int GetUserLevel() override;
  void CheckVariable(const char* name) override;
  BOOL ChooseSafetyArea(CString* result, CString current) override;
  BOOL IsInSafetyArea(CString area) override;
  void AddPropertyPage(CPropertyPage* page) override;
  void BeginPropertySheet() override;
  int RunPropertySheet() override;
  int GetVariableId(CString name) override;
  void SetObjectFlags(int flags) override;

  // --- answers ---
  bool browseReturnsNull = false;
  std::string browseAnswer;
  ColorIndex chooseColorAnswer = 0;
  // Palette: index -> colour; by default RGB(index & 0xFF, (index >> 8) & 0xFF, 0x80).
  std::function<COLORREF(ColorIndex)> palette;
  BOOL runtime = FALSE;
  BOOL compileAnswer = TRUE;
  BOOL runScriptAnswer = TRUE;
  BOOL checkScriptAnswer = TRUE;
  std::map<std::string, double> values;  // ReadVariable answers for these names
  CWnd* hostWindow = nullptr;
  int userLevel = 0;
  BOOL inSafetyArea = TRUE;
  BOOL chooseSafetyAreaAnswer = FALSE;
  std::string chooseSafetyAreaText;
  std::function<int()> runSheet;  // when unset RunPropertySheet answers runSheetAnswer
  int runSheetAnswer = 1;
  std::map<std::string, int> variableIds;
  int unknownVariableId = -1;

  // --- what was asked ---
  std::vector<HostCall> calls;
  std::vector<CPropertyPage*> pages;  // of the current sheet
  std::vector<std::string> Ops() const;
  std::vector<HostCall> CallsOf(const std::string& op) const;
  // The first text argument of every call of `op`, in order (the names checked, read, ...).
  std::vector<std::string> FirstTextsOf(const std::string& op) const;
  std::vector<HostWrite> Writes() const;
  // Ops without the drawing questions (GetPaletteColor, ReadVariable), for sequence checks.
  std::vector<std::string> OpsExceptDrawing() const;
  void ClearCalls() { calls.clear(); }
};

// Takes the place of the message box service while it lives; records every text shown.
class RecordingMessageBoxes : public CMessageBoxService {
 public:
  RecordingMessageBoxes();
  ~RecordingMessageBoxes() override;
  int Show(const CString& textAnsi, const CString& captionAnsi, UINT type) override;

  std::vector<std::string> textsAnsi;
  std::vector<std::string> TextsUtf8() const;
  int answer = IDOK;
  // Called while the box is "open", for tests that look at state at that moment.
  std::function<void()> onShow;

 private:
  CMessageBoxService* previous_;
};

// Text of a module string in code page 936, for comparisons.
std::string StringResource(unsigned id);
