/*
 * Parses the command line, runs one subcommand and turns its outcome into the exit code. RunCli
 * binds the options to local variables and hands them to a command function; most of these call
 * Open, which fills a shared Context with the module, the host and the display, in that order.
 * Errors come back as a Status or Result and end in Fail, which prints one line and gives 1.
 * Commands that change a display file save it as their last fallible step, so an earlier error
 * leaves the file as it was.
 */
#include "host/Cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/Actions.h"
#include "host/Commands.h"
#include "host/Compositor.h"
#include "host/Demo.h"
#include "host/Trace.h"
#include "host/web/ServeCommand.h"
#include "platform/Module.h"
#include "raster/RasterSurface.h"

namespace orv {

namespace {

// Everything one command needs: the module, the host and the display.
struct Context {
  // The member order matters: destruction runs from last to first, so the display goes before the
  // host and the module it was built from, even when an exception skips the resets in RunCli.
  std::string modulePath;
  std::unique_ptr<ModuleLibrary> module;
  std::unique_ptr<HostApp> host;
  std::unique_ptr<Display> display;

  // An empty path, as when --module is absent, selects the library's default.
  std::string ModulePath() const { return modulePath.empty() ? ModuleLibrary::DefaultPath() : modulePath; }
};

// Returns the exit code so that a command can report and leave in one statement. A Status is empty
// on success, so the body of "if (Status s = ...)" is the failure path and *s is the error.
int Fail(const HostError& error) {
  std::cerr << "orvantide: error: " << error.Describe() << "\n";
  return 1;
}

// Flushed after each line, since stdout to a pipe is otherwise buffered in blocks and a reader
// would get the events late.
void PrintTo(FILE* out, const Json& event) {
  fprintf(out, "%s\n", JsonLine(event).c_str());
  fflush(out);
}

// Loads the module and makes the host; events go to the given stream as JSON lines.
// Commands other than configure and run print only messages and warnings (on stderr).
Status Open(Context& c, FILE* events) {
  Result<std::unique_ptr<ModuleLibrary>> module =
      ModuleLibrary::Load(c.ModulePath());
  // Host and display are still null here, so a caller must return on an error and not touch them.
  if (!module.ok()) return module.error();
  c.module = std::move(module.value());
  c.host = std::make_unique<HostApp>();
  const bool everything = events == stdout;
  // Both values are captured by copy because the sink is called long after Open has returned.
  c.host->SetEventSink([events, everything](const Json& e) {
    // An event without a kind reads as an empty string, so it is dropped from the filtered stream
    // and kept in the full one.
    const std::string kind = e.value("event", "");
    if (everything || kind == "message" || kind == "warning") PrintTo(events, e);
  });
  c.display = std::make_unique<Display>(*c.module, *c.host);
  return std::nullopt;
}

// Needs the host that Open makes. An empty path leaves that part of the host as it is. Commands
// call this before loading the display, so a bad palette or profile ends them early.
Status ApplyHostOptions(Context& c, const std::string& profilePath, const std::string& palettePath) {
  if (!palettePath.empty()) {
    Result<Palette> palette = Palette::Load(palettePath);
    if (!palette.ok()) return palette.error();
    c.host->SetPalette(palette.value());
  }
  if (!profilePath.empty()) {
    Result<HostProfile> profile = LoadProfile(profilePath);
    if (!profile.ok()) return profile.error();
    c.host->ApplyProfile(profile.value());
  }
  return std::nullopt;
}

// With two objects 0 and 1 pass; an empty display refuses every index. Commands check here before
// they use At or Settings with a number from the command line.
Status CheckObjectIndex(const Display& display, int index) {
  if (index < 0 || size_t(index) >= display.Size())
    return HostError{"there is no object " + std::to_string(index) + " (the display has " +
                     std::to_string(display.Size()) + ")"};
  return std::nullopt;
}

// The resolution the module sees for the rest of the command.
Status SetScreenDpi(int dpi) {
  if (dpi < 1 || dpi > 2400) return HostError{"--dpi must be 1..2400"};
  AfxSetScreenDpi(dpi, dpi);
  return std::nullopt;
}

// Uses the order that --rect takes, so the numbers inside the brackets can be given back to the
// set command.
std::string RectText(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

// --- the commands ----------------------------------------------------------------------------

int CmdNew(Context& c, const std::string& path, int count, int dpi) {
  // Refused before the module is loaded. Zero is in range and asks for a display without objects.
  if (count < 0 || count > int(kMaxDisplayObjects)) return Fail(HostError{"--count must be 0.." + std::to_string(kMaxDisplayObjects)});
  // Set before any object exists, because a new faceplate gets its pixel size from the resolution:
  // 50 mm is about 50 / 25.4 * 96 = 189 pixels at 96 dpi and twice that at 192.
  if (Status s = SetScreenDpi(dpi)) return Fail(*s);
  if (Status s = Open(c, stderr)) return Fail(*s);
  if (Status s = AddDefaultObjects(*c.display, count)) return Fail(*s);
  if (Status s = c.display->SaveFile(path)) return Fail(*s);
  std::cout << "created " << path << " with " << count << " object" << (count == 1 ? "" : "s") << "\n";
  return 0;
}

int CmdShow(Context& c, const std::string& path, int only) {
  if (Status s = Open(c, stderr)) return Fail(*s);
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  // A negative number means all objects; -1 is the option's default. The check runs before the
  // loop because an index past the end would otherwise match nothing and print nothing.
  if (only >= 0)
    if (Status s = CheckObjectIndex(*c.display, only)) return Fail(*s);
  for (size_t i = 0; i < c.display->Size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    CSuperWizard* object = c.display->At(i);
    Result<SettingsRecord> settings = c.display->Settings(i);
    // Objects before this one have already been printed when the error ends the command.
    if (!settings.ok()) return Fail(settings.error());
    // The type name and the document are ANSI text and are converted for the terminal.
    std::cout << "object " << i << ": " << Utf8(object->GetTypeName().str()) << " " << RectText(object->GetBounds())
              << " version " << settings->version << "\n"
              << Utf8(settings->documentAnsi);
    // Makes the next object's header start on its own line. The empty test comes first because
    // back() on an empty string is undefined.
    if (settings->documentAnsi.empty() || settings->documentAnsi.back() != '\n') std::cout << "\n";
  }
  return 0;
}

int CmdSet(Context& c, const std::string& path, int index, const std::string& rectText,
           const std::vector<std::string>& assignments) {
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& a : assignments) {
    // Splits at the first '=', so the value may contain more of them: "Key=a=b" gives "Key" and
    // "a=b". "Key=" sets an empty value, while "=a" is refused for its missing key.
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return Fail(HostError{"'" + a + "' is not KEY=VALUE"});
    changes.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  // Without this check the command would load the module and rewrite the file for no change.
  if (changes.empty() && rectText.empty()) return Fail(HostError{"nothing to set: give KEY=VALUE or --rect"});
  if (Status s = Open(c, stderr)) return Fail(*s);
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  if (Status s = CheckObjectIndex(*c.display, index)) return Fail(*s);
  if (!changes.empty()) {
    auto result = SetSettings(*c.display, size_t(index), changes);
    if (!result.ok()) return Fail(result.error());
    // Echoes the pairs that SetSettings returned, not the text that was typed.
    for (const auto& [key, value] : result.value()) std::cout << key << "=" << value << "\n";
  }
  if (!rectText.empty()) {
    Result<RECT> rect = ParseRect(rectText);
    // A bad rectangle shows up only after the settings were applied and echoed, but still before
    // SaveFile, so the file keeps its old contents.
    if (!rect.ok()) return Fail(rect.error());
    CSuperWizard* object = c.display->At(size_t(index));
    object->SetBounds(&rect.value());
    // Reads the bounds back, since the object keeps its 10:17 shape and may not take the rectangle
    // exactly as given.
    std::cout << "rect=" << RectText(object->GetBounds()) << "\n";
  }
  if (Status s = c.display->SaveFile(path)) return Fail(*s);
  return 0;
}

int CmdRender(Context& c, const std::string& path, const std::string& out, bool runtime, const std::string& profile,
              const std::string& palette, int dpi) {
  if (Status s = SetScreenDpi(dpi)) return Fail(*s);
  if (Status s = Open(c, stderr)) return Fail(*s);
  if (Status s = ApplyHostOptions(c, profile, palette)) return Fail(*s);
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  if (runtime) {
    // The folder for frames is empty because the one picture is written to the path in "out". The
    // display is not saved afterwards, so nothing the running objects change reaches the file.
    RuntimeSession session(*c.display, *c.host, "");
    if (Status s = session.Start()) return Fail(*s);
    if (Status s = session.Snapshot(out)) return Fail(*s);
  } else {
    if (Status s = RenderEditorPng(*c.display, out)) return Fail(*s);
  }
  std::cout << "wrote " << out << "\n";
  return 0;
}

int CmdTrace(Context& c, const std::string& path, int only, bool runtime, const std::string& profile,
             const std::string& palette) {
  // Host messages go to stderr and so do not mix with the primitives on stdout.
  if (Status s = Open(c, stderr)) return Fail(*s);
  if (Status s = ApplyHostOptions(c, profile, palette)) return Fail(*s);
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  if (only >= 0)
    if (Status s = CheckObjectIndex(*c.display, only)) return Fail(*s);
  if (runtime) StartRuntime(*c.display, *c.host);
  // Records the drawing calls instead of painting pixels; they are printed in recorded order once
  // the pass is over. A negative "only" draws all objects.
  RecordingSurface recording;
  DrawObjects(recording, *c.display, only);
  for (const RecordedPrimitive& p : recording.Primitives()) PrintTo(stdout, PrimitiveJson(p));
  return 0;
}

int CmdConfigure(Context& c, const std::string& path, int index, const std::string& actionsPath,
                 const std::string& profile) {
  // Read first, so a broken action file fails before the module is loaded.
  Result<Json> actions = LoadActions(actionsPath);
  if (!actions.ok()) return Fail(actions.error());
  if (Status s = Open(c, stdout)) return Fail(*s);
  if (Status s = ApplyHostOptions(c, profile, "")) return Fail(*s);
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  if (Status s = CheckObjectIndex(*c.display, index)) return Fail(*s);
  bool ok = false;
  if (Status s = ConfigureObject(*c.display, size_t(index), actions.value(), &ok)) return Fail(*s);
  // A cancelled sheet is a normal end, not an error: the file stays untouched, the event says why,
  // and the exit code is 0. Only a failing action or step gives 1.
  if (!ok) {
    PrintTo(stdout, Json{{"event", "not_saved"}, {"reason", "the property sheet was cancelled"}});
    return 0;
  }
  if (Status s = c.display->SaveFile(path)) return Fail(*s);
  PrintTo(stdout, Json{{"event", "saved"}, {"file", path}});
  return 0;
}

int CmdRun(Context& c, const std::string& path, const std::string& actionsPath, const std::string& profile,
           const std::string& frames, const std::string& palette, const int* level, const std::string* areas) {
  Result<Json> actions = LoadActions(actionsPath);
  if (!actions.ok()) return Fail(actions.error());
  if (Status s = Open(c, stdout)) return Fail(*s);
  // Set before the profile is applied, so an audit log named there replaces this default. For
  // "a.dsp" the default is "a.dsp.audit.jsonl".
  c.host->SetAuditPath(path + ".audit.jsonl");
  if (Status s = ApplyHostOptions(c, profile, palette)) return Fail(*s);
  // Null means the option was not given; level 0 and an empty area list are real values. This must
  // follow ApplyHostOptions, or the profile's user would overwrite the options.
  if (level || areas) {
    // Works on a copy of the current user, so whatever the options leave out keeps its value from
    // the profile.
    UserSession user = c.host->User();
    if (level) user.level = *level;
    if (areas) {
      // The option replaces the profile's areas and does not add to them. The names are converted
      // to ANSI, the encoding the module works in.
      user.areas.clear();
      for (const std::string& a : SplitList(*areas)) user.areas.push_back(Ansi(a));
    }
    c.host->SetUser(user);
  }
  if (!frames.empty()) {
    std::error_code ec;
    // An existing folder is no error. The overload with an error code reports a failure through
    // Fail instead of throwing.
    std::filesystem::create_directories(frames, ec);
    if (ec) return Fail(HostError{"cannot create " + frames + ": " + ec.message()});
  }
  if (Status s = c.display->LoadFile(path)) return Fail(*s);
  RuntimeSession session(*c.display, *c.host, frames);
  if (Status s = session.Start()) return Fail(*s);
  // An error here returns before SaveFile, so the display file does not get a half-finished run.
  if (Status s = session.RunAll(actions.value())) return Fail(*s);
  if (Status s = c.display->SaveFile(path)) return Fail(*s);
  PrintTo(stdout, Json{{"event", "saved"}, {"file", path}, {"audit", c.host->AuditPath()}});
  return 0;
}

int CmdInfo(Context& c) {
  if (Status s = Open(c, stderr)) return Fail(*s);
  std::cout << "module: " << c.module->Path() << "\n";
  std::cout << "exports: CreateSuperWizard, DeleteSuperWizard\n";
  const CDynLinkLibrary* library = AfxFindModule(c.module->instance);
  // Either pointer can be null, so both are tested before the version block is read.
  if (library && library->m_resources) {
    const VersionBlock& v = library->m_resources->version;
    auto dotted = [](const WORD (&n)[4]) {
      return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
    };
    std::cout << "file version: " << dotted(v.fileVersion) << "\n";
    std::cout << "product version: " << dotted(v.productVersion) << "\n";
    char lang[32];
    // The language is shown as four hex digits, so 1033 prints as 0409.
    snprintf(lang, sizeof lang, "%04X, code page %u", v.language, unsigned(v.codePage));
    std::cout << "language: " << lang << "\n";
    for (const auto& [name, value] : v.strings) std::cout << name << ": " << value << "\n";
  } else {
    std::cout << "version block: (the module is not in the module chain)\n";
  }
  // The type name and default size can be asked only of a live object, so one is made in the empty
  // display. It is never saved.
  CSuperWizard* object = c.display->Add();
  if (!object) return Fail(HostError{"the module could not create an object"});
  std::cout << "type name: " << Utf8(object->GetTypeName().str()) << "\n";
  const RECT r = object->GetBounds();
  std::cout << "default rectangle: " << RectText(r) << "\n";
  return 0;
}

}  // namespace

int RunCli(int argc, char** argv) {
  CLI::App app{"orvantide: the reference host of the OrvantideIndication faceplate module"};
  // Exactly one subcommand must be given, so a bare call ends as a parse error.
  app.require_subcommand(1);
  // Lets --module also stand after the subcommand name. Subcommands copy this setting when they
  // are created, so it has to come before the first add_subcommand.
  app.fallthrough();
  Context c;
  app.add_option("--module", c.modulePath, "Faceplate module to load (default: ../lib/OrvantideIndication.so beside this program)");

  // The parser writes into these variables by reference, so they must outlive the parse. Several
  // subcommands share one variable, which works because only one of them runs.
  std::string display, out, profile, palette, actions, frames, rect, demoOut = "out";
  // There are two object indexes because the defaults differ: set and configure act on object 0,
  // while show and trace take -1 for all.
  int count = 1, object = 0, objectFilter = -1, dpi = 96, level = 0;
  std::string areas;
  bool runtime = false;
  std::vector<std::string> assignments;

  CLI::App* cNew = app.add_subcommand("new", "Create a display file with N default faceplates");
  cNew->add_option("DISPLAY", display, "Display file to create")->required();
  cNew->add_option("--count", count, "Number of faceplates (default 1)");
  cNew->add_option("--dpi", dpi, "Screen resolution the module sees; a new faceplate is 50 x 85 mm at it (default 96)");

  CLI::App* cShow = app.add_subcommand("show", "Print type name, rectangle and settings document of each object");
  cShow->add_option("DISPLAY", display, "Display file")->required();
  cShow->add_option("--object", objectFilter, "Only this object (index from 0)");

  CLI::App* cSet = app.add_subcommand("set", "Change settings by document key, move or resize an object");
  cSet->add_option("DISPLAY", display, "Display file")->required();
  cSet->add_option("--object", object, "Object index (default 0)");
  cSet->add_option("--rect", rect, "New rectangle L,T,R,B (the object keeps its 10:17 shape)");
  cSet->add_option("ASSIGNMENTS", assignments, "KEY=VALUE pairs (keys as in the settings document)");

  CLI::App* cRender = app.add_subcommand("render", "Draw the display into a PNG");
  cRender->add_option("DISPLAY", display, "Display file")->required();
  cRender->add_option("-o,--output", out, "PNG file to write")->required();
  cRender->add_flag("--runtime", runtime, "Draw the running display (tags bound, values read)");
  cRender->add_option("--profile", profile, "Host profile (JSON): user, tags, generators");
  cRender->add_option("--palette", palette, "Palette file replacing the built-in one");
  cRender->add_option("--dpi", dpi,
                      "Screen resolution the module sees (default 96); stored objects keep their rectangles, so "
                      "it changes the picture only where the module asks for it");

  CLI::App* cTrace = app.add_subcommand("trace", "Print the drawing primitives of one pass as JSON lines");
  cTrace->add_option("DISPLAY", display, "Display file")->required();
  cTrace->add_option("--object", objectFilter, "Only this object (index from 0)");
  cTrace->add_flag("--runtime", runtime, "Trace the running display");
  cTrace->add_option("--profile", profile, "Host profile (JSON)");
  cTrace->add_option("--palette", palette, "Palette file replacing the built-in one");

  CLI::App* cConfigure = app.add_subcommand("configure", "Run the property pages with scripted actions; save on OK");
  cConfigure->add_option("DISPLAY", display, "Display file")->required();
  cConfigure->add_option("--object", object, "Object index (default 0)");
  cConfigure->add_option("--actions", actions, "Page actions (JSON)")->required();
  cConfigure->add_option("--profile", profile, "Host profile (JSON): tags and chooser answers");

  CLI::App* cRun = app.add_subcommand("run", "Run the display with scripted operator actions; save at the end");
  cRun->add_option("DISPLAY", display, "Display file")->required();
  cRun->add_option("--actions", actions, "Runtime actions (JSON)")->required();
  cRun->add_option("--profile", profile, "Host profile (JSON): user, tags, generators, audit log");
  cRun->add_option("--frames", frames, "Folder for snapshots (default: the current folder)");
  cRun->add_option("--palette", palette, "Palette file replacing the built-in one");
  // The option handles are kept because the value alone cannot tell "--level 0" from no --level;
  // count() can.
  CLI::Option* levelOption = cRun->add_option("--level", level, "Rights level of the logged-in user (overrides the profile)");
  CLI::Option* areasOption = cRun->add_option("--areas", areas, "Comma-separated safety areas of the user; * for all");

  CLI::App* cInfo = app.add_subcommand("info", "Print the module's version block, exports and type name");

  CLI::App* cDemo = app.add_subcommand("demo", "Configure, save, load, render and run a built-in display");
  cDemo->add_option("--out", demoOut, "Folder for everything the demo writes (default ./out)");

  // --- web runtime: serve, user (host/web/) ---
  WebCommands web;
  // Has to run before the parse, which would otherwise reject these subcommands as unknown.
  AddWebCommands(app, web);
  // --- end web runtime ---

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError; exit prints the fitting text and returns 0
    // for help and nonzero for a real error. The Context is still empty here, so there is nothing
    // to tear down.
    return app.exit(e);
  }

  int rc = 0;
  // A subcommand tests true when it was named on the command line. The web commands come last
  // because RunWebCommand answers with an empty optional when none of its own was chosen. It and
  // RunDemo get only the module path, so the Context stays empty for them and the resets below do
  // nothing.
  if (*cNew) rc = CmdNew(c, display, count, dpi);
  else if (*cShow) rc = CmdShow(c, display, objectFilter);
  else if (*cSet) rc = CmdSet(c, display, object, rect, assignments);
  else if (*cRender) rc = CmdRender(c, display, out, runtime, profile, palette, dpi);
  else if (*cTrace) rc = CmdTrace(c, display, objectFilter, runtime, profile, palette);
  else if (*cConfigure) rc = CmdConfigure(c, display, object, actions, profile);
  else if (*cRun)
    rc = CmdRun(c, display, actions, profile, frames, palette, levelOption->count() ? &level : nullptr,
                areasOption->count() ? &areas : nullptr);
  else if (*cInfo) rc = CmdInfo(c);
  else if (*cDemo) rc = RunDemo(c.ModulePath(), demoOut);
  else if (std::optional<int> webRc = RunWebCommand(web, c.ModulePath())) rc = *webRc;  // web runtime
  // Objects go before the host and the module that made them.
  c.display.reset();
  c.host.reset();
  // Last of the three, since the objects' code, their destructors included, lies in the module.
  c.module.reset();
  // The font cache is not owned by the Context, so the resets do not free it.
  RasterSurface::ReleaseFontCache();
  return rc;
}

}  // namespace orv
