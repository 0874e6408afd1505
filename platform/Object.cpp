/*
 * Keeps a table of class records by name and answers creation and ancestry questions from it.
 * Static AFX_CLASSINIT objects fill the table during static initialisation. Creation by name then
 * goes through FromName to the record's function pointer, while ancestry follows the base
 * pointers.
 */
#include "platform/Object.h"

#include <cstring>
#include <map>
#include <string>

namespace {
// The map is a function-local static, built on first use, so records registered by other source
// files' static initialisers find it ready in whatever order they run.
std::map<std::string, CRuntimeClass*>& Registry() {
  static std::map<std::string, CRuntimeClass*> classes;
  return classes;
}
}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
static AFX_CLASSINIT init_CObject(&CObject::classCObject);

// A later record with the same name replaces the earlier one.
AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* cls) { Registry()[cls->m_lpszClassName] = cls; }

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // The walk starts at this, so a class counts as derived from itself; CObject's null base ends
  // it.
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
  if (!className) return nullptr;
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second;
}

CObject* CRuntimeClass::CreateObject(const char* className) {
  const CRuntimeClass* cls = FromName(className);
  return cls ? cls->CreateObject() : nullptr;
}
