/*
 * Forwards each call a module object makes to the shared HostApp, adding the index of that object
 * so the host knows who is asking. The index is read at the time of the call, so after SetIndex
 * the next call already speaks for the new position. No state is kept here beyond the host
 * reference and the index, and the HostApp must outlive this object.
 */
#include "host/app/ObjectHost.h"

#include "host/app/HostApp.h"

namespace orv {

// The two reserved arguments are dropped; the host gets only the object and the current name.
const char* ObjectHost::BrowseVariable(int, int, const char* current) { return host_.BrowseVariable(index_, current); }
ColorIndex ObjectHost::ChooseColor(ColorIndex current) { return host_.ChooseColor(index_, current); }
// The one call forwarded without the object index: a colour index means the same for every object.
COLORREF ObjectHost::GetPaletteColor(ColorIndex index) { return host_.GetPaletteColor(index); }
// The host answers in bool and the module interface expects BOOL, hence the explicit TRUE or FALSE
// here and in the calls below.
BOOL ObjectHost::IsRuntime() { return host_.IsRuntime(index_) ? TRUE : FALSE; }
BOOL ObjectHost::CompileScript(const char* name, const char* source) {
  return host_.CompileScript(index_, name, source) ? TRUE : FALSE;
}
BOOL ObjectHost::RunScript(const char* name) { return host_.RunScript(index_, name) ? TRUE : FALSE; }
BOOL ObjectHost::CheckScript(const char* source) { return host_.CheckScript(index_, source) ? TRUE : FALSE; }
BOOL ObjectHost::WriteVariable(const char* name, double value) {
  return host_.WriteVariable(index_, name, value) ? TRUE : FALSE;
}
BOOL ObjectHost::ReadVariable(const char* name, double* value) {
  return host_.ReadVariable(index_, name, value) ? TRUE : FALSE;
}
void ObjectHost::Invalidate() { host_.Invalidate(index_); }
CWnd* ObjectHost::GetHostWindow() { return host_.GetHostWindow(index_); }
int ObjectHost::GetUserLevel() { return host_.GetUserLevel(index_); }
void ObjectHost::CheckVariable(const char* name) { host_.CheckVariable(index_, name); }
BOOL ObjectHost::ChooseSafetyArea(CString* result, CString current) {
  return host_.ChooseSafetyArea(index_, result, current) ? TRUE : FALSE;
}
BOOL ObjectHost::IsInSafetyArea(CString area) { return host_.IsInSafetyArea(index_, area) ? TRUE : FALSE; }
void ObjectHost::AddPropertyPage(CPropertyPage* page) { host_.AddPropertyPage(index_, page); }
void ObjectHost::BeginPropertySheet() { host_.BeginPropertySheet(index_); }
int ObjectHost::RunPropertySheet() { return host_.RunPropertySheet(index_); }
int ObjectHost::GetVariableId(CString name) { return host_.GetVariableId(index_, name); }
void ObjectHost::SetObjectFlags(int flags) { host_.SetObjectFlags(index_, flags); }

}  // namespace orv
