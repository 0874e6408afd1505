/*
 * Every host method appends its name and arguments to the shared calls vector before it answers,
 * so that vector holds the exact order in which the code under test asked its questions. Answers
 * come from public fields a test can change between calls. The query methods near the end filter
 * that same vector, so they cover what happened since it was last cleared. The message box
 * recorder works separately, by installing itself as the current service for its lifetime.
 */
#include "tests/support/RecordingHost.h"

#include <cstdio>

#include "platform/Codepage.h"

namespace {
// Building a std::string from a null pointer is undefined, so null gets a visible marker that also
// differs from an empty text.
std::string Text(const char* s) { return s ? std::string(s) : std::string("<null>"); }
}  // namespace

const char* RecordingHost::BrowseVariable(int r1, int r2, const char* current) {
  calls.push_back({"BrowseVariable", {Text(current)}, {double(r1), double(r2)}});
  // The pointer leads into browseAnswer itself, so it is good only until that string changes or
  // the host is destroyed.
  return browseReturnsNull ? nullptr : browseAnswer.c_str();
}

ColorIndex RecordingHost::ChooseColor(ColorIndex current) {
  calls.push_back({"ChooseColor", {}, {double(current)}});
  return chooseColorAnswer;
}

COLORREF RecordingHost::GetPaletteColor(ColorIndex index) {
  calls.push_back({"GetPaletteColor", {}, {double(index)}});
  if (palette) return palette(index);
  // Index 0x0102 gives RGB(2, 1, 0x80), so indices that differ in their low 16 bits get different
  // colours.
  return RGB(index & 0xFF, (index >> 8) & 0xFF, 0x80);
}

BOOL RecordingHost::IsRuntime() {
  calls.push_back({"IsRuntime", {}, {}});
  return runtime;
}

BOOL RecordingHost::CompileScript(const char* name, const char* source) {
  calls.push_back({"CompileScript", {Text(name), Text(source)}, {}});
  return compileAnswer;
}

BOOL RecordingHost::RunScript(const char* name) {
  calls.push_back({"RunScript", {Text(name)}, {}});
  return runScriptAnswer;
}

BOOL RecordingHost::CheckScript(const char* source) {
  calls.push_back({"CheckScript", {Text(source)}, {}});
  return checkScriptAnswer;
}

BOOL RecordingHost::WriteVariable(const char* name, double value) {
  calls.push_back({"WriteVariable", {Text(name)}, {value}});
  // The value is only recorded, not put into values, so a later ReadVariable does not see it.
  return TRUE;
}

BOOL RecordingHost::ReadVariable(const char* name, double* value) {
  calls.push_back({"ReadVariable", {Text(name)}, {}});
  auto it = values.find(Text(name));
  // An unknown name leaves *value untouched, yet the attempt is already recorded.
  if (it == values.end()) return FALSE;
  *value = it->second;
  return TRUE;
}

void RecordingHost::Invalidate() { calls.push_back({"Invalidate", {}, {}}); }

CWnd* RecordingHost::GetHostWindow() {
  calls.push_back({"GetHostWindow", {}, {}});
  return hostWindow;
}

int RecordingHost::GetUserLevel() {
  calls.push_back({"GetUserLevel", {}, {}});
  return userLevel;
}

void RecordingHost::CheckVariable(const char* name) {
  calls.push_back({"CheckVariable", {Text(name)}, {}});
}

BOOL RecordingHost::ChooseSafetyArea(CString* result, CString current) {
  // Recorded before the next step overwrites *result, so the entry keeps the text the caller
  // passed in.
  calls.push_back({"ChooseSafetyArea", {result ? result->str() : "<null>", current.str()}, {}});
  if (result) *result = CString(chooseSafetyAreaText);
  return chooseSafetyAreaAnswer;
}

BOOL RecordingHost::IsInSafetyArea(CString area) {
  calls.push_back({"IsInSafetyArea", {area.str()}, {}});
  return inSafetyArea;
}

void RecordingHost::AddPropertyPage(CPropertyPage* page) {
  calls.push_back({"AddPropertyPage", {}, {}});
  pages.push_back(page);
}

void RecordingHost::BeginPropertySheet() {
  calls.push_back({"BeginPropertySheet", {}, {}});
  pages.clear();
}

int RecordingHost::RunPropertySheet() {
  calls.push_back({"RunPropertySheet", {}, {}});
  // A runSheet callback can inspect pages, and host calls it makes are recorded after
  // RunPropertySheet.
  return runSheet ? runSheet() : runSheetAnswer;
}

int RecordingHost::GetVariableId(CString name) {
  calls.push_back({"GetVariableId", {name.str()}, {}});
  auto it = variableIds.find(name.str());
  return it == variableIds.end() ? unknownVariableId : it->second;
}

void RecordingHost::SetObjectFlags(int flags) {
  calls.push_back({"SetObjectFlags", {}, {double(flags)}});
}

std::vector<std::string> RecordingHost::Ops() const {
  std::vector<std::string> ops;
  for (const HostCall& c : calls) ops.push_back(c.op);
  return ops;
}

std::vector<std::string> RecordingHost::OpsExceptDrawing() const {
  std::vector<std::string> ops;
  for (const HostCall& c : calls)
    if (c.op != "GetPaletteColor" && c.op != "ReadVariable") ops.push_back(c.op);
  return ops;
}

std::vector<HostCall> RecordingHost::CallsOf(const std::string& op) const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::vector<std::string> RecordingHost::FirstTextsOf(const std::string& op) const {
  std::vector<std::string> out;
  // at(0) throws for an op recorded without texts, such as IsRuntime.
  for (const HostCall& c : calls)
    if (c.op == op) out.push_back(c.texts.at(0));
  return out;
}

std::vector<HostWrite> RecordingHost::Writes() const {
  std::vector<HostWrite> out;
  for (const HostCall& c : calls)
    if (c.op == "WriteVariable") out.push_back({c.texts.at(0), c.numbers.at(0)});
  return out;
}

// The previous service is read before this one is installed; nested recorders must end in reverse
// order to restore correctly.
RecordingMessageBoxes::RecordingMessageBoxes() : previous_(AfxGetMessageBoxService()) {
  AfxSetMessageBoxService(this);
}

RecordingMessageBoxes::~RecordingMessageBoxes() { AfxSetMessageBoxService(previous_); }

int RecordingMessageBoxes::Show(const CString& textAnsi, const CString&, UINT) {
  textsAnsi.push_back(textAnsi.str());
  // The callback already finds this text in textsAnsi, and may still set answer before it is
  // returned.
  if (onShow) onShow();
  return answer;
}

std::vector<std::string> RecordingMessageBoxes::TextsUtf8() const {
  std::vector<std::string> out;
  for (const std::string& t : textsAnsi) out.push_back(cp936::ToUtf8(t));
  return out;
}

std::string StringResource(unsigned id) {
  CString s;
  s.LoadString(id);
  return s.str();
}
