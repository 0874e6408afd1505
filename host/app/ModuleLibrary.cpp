/*
 * Opens a module, finds its two factory functions and keeps the library open for as long as the
 * owning object lives. Load checks in order: the file exists, it opens, both exports are there,
 * the entry accepted the attach. Linked fills the same fields from functions already in the
 * program and leaves the handle null. Since the function pointers lead into the library, a
 * ModuleLibrary must outlive whatever they created.
 */
#include "host/app/ModuleLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/Module.h"

namespace orv {

ModuleLibrary::~ModuleLibrary() {
  if (handle_) dlclose(handle_);
}

std::string ModuleLibrary::DefaultPath() {
  char exe[PATH_MAX];
  // readlink does not terminate its result, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "OrvantideIndication.so";
  exe[n] = '\0';
  // Two steps up from the program: /opt/x/bin/host looks in /opt/x/lib.
  const std::filesystem::path lib = std::filesystem::path(exe).parent_path().parent_path() / "lib";
  // The build tree keeps the module in lib/, an installed tree in lib/orvantide/.
  const std::filesystem::path built = lib / "OrvantideIndication.so";
  const std::filesystem::path installed = lib / "orvantide" / "OrvantideIndication.so";
  std::error_code ec;
  // With neither file present the build-tree path is returned, and Load then names it in its
  // error.
  if (!std::filesystem::exists(built, ec) && std::filesystem::exists(installed, ec)) return installed.string();
  return built.string();
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::Linked(CreateSuperWizardFn create, DeleteSuperWizardFn destroy) {
  std::unique_ptr<ModuleLibrary> module(new ModuleLibrary);
  module->create = create;
  module->destroy = destroy;
  module->instance = AfxInstanceOf(reinterpret_cast<const void*>(create));
  module->path_ = "(linked)";
  return module;
}

Result<std::unique_ptr<ModuleLibrary>> ModuleLibrary::Load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return HostError{"cannot load module '" + path + "': no such file"};
  // A name without a slash would send dlopen searching the library path: load the file named.
  const std::string file = std::filesystem::absolute(path, ec).string();
  if (ec) return HostError{"cannot load module '" + path + "': " + ec.message()};
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return HostError{"cannot load module '" + path + "': " + (why ? why : "unknown error")};
  }
  // From here the object owns the handle, so each error return below also closes the library.
  std::unique_ptr<ModuleLibrary> module(new ModuleLibrary);
  module->handle_ = handle;
  module->path_ = path;
  dlerror();
  module->create = reinterpret_cast<CreateSuperWizardFn>(dlsym(handle, "CreateSuperWizard"));
  module->destroy = reinterpret_cast<DeleteSuperWizardFn>(dlsym(handle, "DeleteSuperWizard"));
  if (!module->create || !module->destroy) {
    std::string missing = !module->create && !module->destroy ? "CreateSuperWizard and DeleteSuperWizard"
                          : !module->create                  ? "CreateSuperWizard"
                                                             : "DeleteSuperWizard";
    return HostError{"'" + path + "' is not a faceplate module: it does not export " + missing};
  }
  // The instance is looked up by an address inside the module, which is why this follows the null
  // check on the exports.
  module->instance = AfxInstanceOf(reinterpret_cast<const void*>(module->create));
  if (AfxModuleLoadFailed(module->instance))
    return HostError{"module '" + path + "' refused to attach (its entry reported failure)"};
  return module;
}

}  // namespace orv
