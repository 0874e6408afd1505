// orvantide show DISPLAY [--object N] [--format text|json]
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/cli/CliContext.h"

namespace orv {

namespace {

// Prints type name, rectangle, version and settings of one object or of all, without changing the
// display file. RunShow loads the display and walks it by index. Text is written as each object is
// reached, while JSON records are collected and written together at the end.
struct ShowOptions {
  std::string display;
  int object = -1;  // every object
  std::string format = "text";
};

int RunShow(CliContext& c, const ShowOptions& o) {
  const int only = o.object;
  if (Status s = Open(c, stderr); !s) return Fail(s.error());
  if (Status s = c.display->LoadFile(o.display); !s) return Fail(s.error());
  // A negative number selects all objects and skips the check; a number past the end is an error,
  // not an empty result.
  if (only >= 0)
    if (Status s = CheckObjectIndex(*c.display, only); !s) return Fail(s.error());
  // The JSON output is an array even for a single object, and [] for an empty display.
  Json records = Json::array();
  for (size_t i = 0; i < c.display->Size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    CSuperWizard* object = c.display->At(i);
    Result<SettingsRecord> settings = c.display->Settings(i);
    // In text form, objects before the failing one have already been printed; in JSON form nothing
    // has.
    if (!settings.ok()) return Fail(settings.error());
    if (o.format == "json") {
      const RECT r = object->GetBounds();
      // The index in the display is stored with the record, so with --object 2 the sole array
      // element still says 2.
      records.push_back(Json{{"object", i},
                             {"type", Utf8(object->GetTypeName().str())},
                             {"rect", {r.left, r.top, r.right, r.bottom}},
                             {"version", settings->version},
                             {"settings", Utf8(settings->documentAnsi)}});
      continue;
    }
    std::cout << "object " << i << ": " << Utf8(object->GetTypeName().str()) << " " << RectText(object->GetBounds())
              << " version " << settings->version << "\n"
              << Utf8(settings->documentAnsi);
    // Ends the document's last line if it has no newline of its own, so the next object header
    // starts on a fresh line. An empty document leaves a blank line.
    if (settings->documentAnsi.empty() || settings->documentAnsi.back() != '\n') std::cout << "\n";
  }
  if (o.format == "json") std::cout << records.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

}  // namespace

void AddShowCommand(CLI::App& app, CliContext& c) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* sub = app.add_subcommand("show", "Print type name, rectangle and settings document of each object");
  sub->add_option("DISPLAY", o->display, "Display file")->required();
  AddObjectOption(sub, o->object, ObjectDefault::Every);
  AddFormatOption(sub, o->format);
  Document(sub, "orvantide show plant.orvd --object 0 --format json");
  sub->callback([&c, o] { c.exitCode = RunShow(c, *o); });
}

}  // namespace orv
