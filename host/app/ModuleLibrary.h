// A faceplate module loaded with dlopen, with its two exports found by name.
#pragma once

#include <memory>
#include <string>

#include "core/SuperWizard.h"
#include "host/app/HostError.h"

namespace orv {

class ModuleLibrary {
 public:
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // Fails with a clear message for a path that does not load, a module whose entry refused
  // to attach, or a module without CreateSuperWizard / DeleteSuperWizard.
  static Result<std::unique_ptr<ModuleLibrary>> Load(const std::string& path);
  // A module linked into this program (the fuzz targets): nothing to open or close.
  static std::unique_ptr<ModuleLibrary> Linked(CreateSuperWizardFn create, DeleteSuperWizardFn destroy);

  // ../lib/OrvantideIndication.so beside the running program, else ../lib/orvantide/ (installed).
  static std::string DefaultPath();

  CreateSuperWizardFn create = nullptr;
  DeleteSuperWizardFn destroy = nullptr;
  HINSTANCE instance = nullptr;
  const std::string& Path() const { return path_; }

 private:
  ModuleLibrary() = default;
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace orv
