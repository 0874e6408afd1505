// orvantide info
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "platform/Module.h"

namespace orv {

namespace {

int RunInfo(CliContext& c) {
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  std::cout << "module: " << c.module->Path() << "\n";
  std::cout << "exports: CreateSuperWizard, DeleteSuperWizard\n";
  const CDynLinkLibrary* library = AfxFindModule(c.module->instance);
  if (library && library->m_resources) {
    const VersionBlock& v = library->m_resources->version;
    auto dotted = [](const WORD (&n)[4]) {
      return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
    };
    std::cout << "file version: " << dotted(v.fileVersion) << "\n";
    std::cout << "product version: " << dotted(v.productVersion) << "\n";
    char lang[32];
    snprintf(lang, sizeof lang, "%04X, code page %u", v.language, unsigned(v.codePage));
    std::cout << "language: " << lang << "\n";
    for (const auto& [name, value] : v.strings) std::cout << name << ": " << value << "\n";
  } else {
    std::cout << "version block: (the module is not in the module chain)\n";
  }
  CSuperWizard* object = c.display->Add();
  if (!object) return Fail(HostError{"the module could not create an object"});
  std::cout << "type name: " << Utf8(object->GetTypeName().str()) << "\n";
  const RECT r = object->GetBounds();
  std::cout << "default rectangle: " << RectText(r) << "\n";
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CliContext& c) {
  CLI::App* sub = app.add_subcommand("info", "Print the module's version block, exports and type name");
  sub->callback([&c] { c.exitCode = RunInfo(c); });
}

}  // namespace orv
