// What every sub-command of the CLI shares: the module, the host and the display of the one
// command that runs, its exit code, and the steps most commands take (open, host options).
#pragma once

#include <cstdio>
#include <memory>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/app/HostApp.h"
#include "host/app/ModuleLibrary.h"
#include "host/display/Display.h"
#include "host/session/Runtime.h"
#include "host/sources/SourceHub.h"

namespace CLI {
class App;
class Option;
}

namespace orv {

struct CliContext {
  std::string modulePath;  // --module, before or after the sub-command
  std::unique_ptr<ModuleLibrary> module;
  std::unique_ptr<HostApp> host;
  // The profile's tag sources; stopped after the display and before the host's tag store goes.
  std::unique_ptr<SourceHub> hub;
  std::unique_ptr<Display> display;
  int exitCode = 0;
  // run --events: only these kinds go to the log (empty: all of them).
  std::set<std::string> eventKinds;

  std::string ModulePath() const { return modulePath.empty() ? ModuleLibrary::DefaultPath() : modulePath; }
};

// The errno of the first failed write of PrintJsonLine, or 0.
int OutputErrno();
// Standard output is gone (its reader closed it): a run stops after the action under way.
bool OutputClosed();

// One event as one JSON line on `out`, flushed.
void PrintJsonLine(FILE* out, const Json& event);

// Loads the module and makes the host; events go to the given stream as JSON lines.
// Commands other than configure and run print only messages and warnings (on stderr), each
// warning text once: a render asks about the same unknown tag many times. The JSON-lines log on
// stdout keeps every event (of the kinds in c.eventKinds, when given).
Status Open(CliContext& c, FILE* events);
// The two halves of Open: the module (once), and the listener that prints a command's events.
Status LoadModule(CliContext& c);
EventListener CliEvents(const CliContext& c, FILE* events);
// The options every runtime of the CLI starts from: the module, the listener on `events`, the
// palette file (when given) and the profile file.
Result<RuntimeOptions> CliRuntimeOptions(CliContext& c, FILE* events, const std::string& displayPath,
                                                const std::string& profilePath, const std::string& palettePath);

// Progress of long work on a terminal only (stderr is one): "WHAT done/total", rewritten in
// place, for at least `least` steps. Empty when there is no terminal.
std::function<void(size_t done, size_t total)> TerminalProgress(const std::string& what, size_t least);

// The usage error of a sub-command (exit code 2, as for the option parser's errors).
int UsageError(const std::string& message);
inline constexpr int kUsageExit = 2;

// --palette and --profile, when given. With startSources the profile's tag sources connect and
// feed their tags; without, those tags keep the profile's values.
Status ApplyHostOptions(CliContext& c, const std::string& profilePath, const std::string& palettePath,
                        bool startSources = false);

Status CheckObjectIndex(const Display& display, int index);

// The resolution the module sees for the rest of the command.
Status SetScreenDpi(int dpi);

// KEY=VALUE words, each value checked against its key's type and given in the form to store.
Result<std::vector<std::pair<std::string, std::string>>> ParseAssignments(const std::vector<std::string>& words);
// --rect L,T,R,B of an object: whole numbers, right of left and below top.
Result<RECT> ParseObjectRect(const std::string& text);

// "[l,t,r,b]"
std::string RectText(const RECT& r);

// The sub-commands, each in its own file: options and a callback that sets c.exitCode.
void AddNewCommand(CLI::App& app, CliContext& c);
void AddShowCommand(CLI::App& app, CliContext& c);
void AddSetCommand(CLI::App& app, CliContext& c);
void AddRenderCommand(CLI::App& app, CliContext& c);
void AddTraceCommand(CLI::App& app, CliContext& c);
void AddConfigureCommand(CLI::App& app, CliContext& c);
void AddRunCommand(CLI::App& app, CliContext& c);
void AddProfileCommand(CLI::App& app, CliContext& c);
void AddInfoCommand(CLI::App& app, CliContext& c);
void AddObjectCommands(CLI::App& app, CliContext& c);  // add, remove, copy
void AddDemoCommand(CLI::App& app, CliContext& c);
void AddPlcSimCommand(CLI::App& app, CliContext& c);
void AddStoreCommands(CLI::App& app, CliContext& c);  // history, alarms, audit, trend
void AddWebCommands(CLI::App& app, CliContext& c);    // serve, user

// The orvantide command line with every sub-command registered on `c`: what RunCli parses and
// what the manual pages and the bash completion are made from.
std::unique_ptr<CLI::App> MakeCli(CliContext& c);

// What a sub-command's manual page and --help add to its options: one example, and notes.
struct CommandDoc {
  std::string example;
  std::string notes;
};
// Records the example and notes of `sub` and puts them, with the exit codes and the name of its
// manual page, in the footer of its --help.
void Document(CLI::App* sub, const std::string& example, const std::string& notes = "");
// The example and notes given to Document, or null.
const CommandDoc* DocOf(const CLI::App* sub);

// --object N: the index (from 0) of the one object a command works on, the same for every
// command; First: the first object when not given, Every: every object when not given (-1).
enum class ObjectDefault { First, Every };
CLI::Option* AddObjectOption(CLI::App* sub, int& object, ObjectDefault absent);
// --format text|json for commands that print records (text is the default).
CLI::Option* AddFormatOption(CLI::App* sub, std::string& format);

}  // namespace orv
