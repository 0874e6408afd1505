// orvantide info [--format text|json]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"
#include "platform/Module.h"

namespace orv {

namespace {

// Prints one record about the loaded module: path, exports, version data, type name and default
// rectangle. AddInfoCommand registers the subcommand, and its callback hands the chosen format to
// RunInfo. RunInfo builds the text and the JSON form side by side and picks one at the end, so a
// failure on the way prints no partial record.
int RunInfo(CliContext& c, const std::string& format) {
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  // One record, as "key: value" lines or one JSON object with the same keys.
  Json info = Json::object();
  std::string text;
  // Keeps both forms in step: value goes into the JSON object, shown into the text. They differ
  // where JSON has structure, as with the exports: an array there, a comma-separated line here.
  auto put = [&](const std::string& key, const Json& value, const std::string& shown) {
    info[key] = value;
    text += key + ": " + shown + "\n";
  };
  put("module", c.module->Path(), c.module->Path());
  put("exports", Json{"CreateSuperWizard", "DeleteSuperWizard"}, "CreateSuperWizard, DeleteSuperWizard");
  const CDynLinkLibrary* library = AfxFindModule(c.module->instance);
  if (library && library->m_resources) {
    const VersionBlock& v = library->m_resources->version;
    auto dotted = [](const WORD (&n)[4]) {
      return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
    };
    put("file version", dotted(v.fileVersion), dotted(v.fileVersion));
    put("product version", dotted(v.productVersion), dotted(v.productVersion));
    char lang[32];
    snprintf(lang, sizeof lang, "%04X, code page %u", v.language, unsigned(v.codePage));
    put("language", lang, lang);
    // A version string whose name equals an earlier key replaces that key in the JSON, while the
    // text gets a second line.
    for (const auto& [name, value] : v.strings) put(name, value, value);
  } else {
    put("version block", nullptr, "(the module is not in the module chain)");
  }
  // This object serves only to be asked for its defaults. The display is not saved here, so no
  // file changes.
  CSuperWizard* object = c.display->Add();
  if (!object) return Fail(HostError{"the module could not create an object"});
  put("type name", Utf8(object->GetTypeName().str()), Utf8(object->GetTypeName().str()));
  const RECT r = object->GetBounds();
  put("default rectangle", Json{r.left, r.top, r.right, r.bottom}, RectText(r));
  // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
  // handler would throw on them.
  std::cout << (format == "json" ? info.dump(2, ' ', false, Json::error_handler_t::replace) + "\n" : text);
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CliContext& c) {
  CLI::App* sub = app.add_subcommand("info", "Print the module's version block, exports and type name");
  // The option is bound to this string by reference and filled during parsing, after this function
  // has returned. The callback's copy of the shared pointer keeps it alive until then.
  auto format = std::make_shared<std::string>("text");
  AddFormatOption(sub, *format);
  Document(sub, "orvantide info --format json");
  sub->callback([&c, format] { c.exitCode = RunInfo(c, *format); });
}

}  // namespace orv
