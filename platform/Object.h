// Root object with run-time class records and creation by class name.
#pragma once

#include "platform/Types.h"

class CObject;
class CArchive;

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                 // 0xFFFF: creatable but not serializable
  CObject* (*m_pfnCreateObject)();  // null: not creatable
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // Creates an object of the registered class of that name; null when unknown or not creatable.
  static CObject* CreateObject(const char* className);
  static const CRuntimeClass* FromName(const char* className);
};

// Puts a class record into the by-name registry at static-initialisation time.
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* cls);
};

class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}
  virtual void Dump() const {}

  BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

  static CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)   \
 public:                        \
  static CRuntimeClass class##name; \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name) \
  DECLARE_DYNAMIC(name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(name, base, schema, create)                                    \
  CRuntimeClass name::class##name = {#name, int(sizeof(name)), schema, create, RUNTIME_CLASS(base)}; \
  static AFX_CLASSINIT _init_##name(&name::class##name);                                     \
  const CRuntimeClass* name::GetRuntimeClass() const { return &name::class##name; }

#define IMPLEMENT_DYNAMIC(name, base) IMPLEMENT_RUNTIMECLASS_(name, base, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(name, base)                          \
  CObject* name::CreateObject() { return new name; }             \
  IMPLEMENT_RUNTIMECLASS_(name, base, 0xFFFF, name::CreateObject)
