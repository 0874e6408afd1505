/*
 * Provides the steps that sub-commands share between parsing their options and doing their work.
 * Open loads the module, then makes the host with its event listener, then the display;
 * ApplyHostOptions works on that host and so comes after it. Runtime commands take the same module
 * and listener through CliRuntimeOptions instead. Failures travel back as Status or Result, while
 * a failed write to standard output is remembered in one variable for the whole process.
 */
#include "host/cli/CliContext.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "host/session/Commands.h"
#include "host/session/SettingsKeys.h"
#include "host/sources/HostSources.h"
#include "platform/Module.h"

namespace orv {

namespace {
// Keeps the first failure and is not reset, so later errors cannot hide the original cause.
int outputErrno = 0;
}

int OutputErrno() { return outputErrno; }

bool OutputClosed() { return outputErrno == EPIPE; }

int UsageError(const std::string& message) {
  std::cerr << "orvantide: error: " << message << "\nRun with --help for usage.\n";
  return kUsageExit;
}

// Test the returned function before calling it: an empty std::function throws when called.
std::function<void(size_t, size_t)> TerminalProgress(const std::string& what, size_t least) {
  if (!isatty(STDERR_FILENO)) return {};
  return [what, least](size_t done, size_t total) {
    if (total < least) return;
    // Limits redrawing to about one per percent: a total of 1000 prints every 10 steps, a total
    // below 100 every step. The final step is printed in any case, as it ends the line.
    const size_t step = total / 100 ? total / 100 : 1;
    if (done % step != 0 && done != total) return;
    fprintf(stderr, "\r%s %zu/%zu", what.c_str(), done, total);
    if (done == total) fputc('\n', stderr);
    fflush(stderr);
  };
}

void PrintJsonLine(FILE* out, const Json& event) {
  // Flushing here makes a closed pipe or full disk show at this event, while errno still tells
  // why. Failures on other streams are not recorded.
  if (fprintf(out, "%s\n", JsonLine(event).c_str()) < 0 || fflush(out) != 0) {
    if (out == stdout && !outputErrno) outputErrno = errno;
  }
}

Status LoadModule(CliContext& c) {
  if (c.module) return Status::Ok();
  Result<std::unique_ptr<ModuleLibrary>> module = ModuleLibrary::Load(c.ModulePath());
  if (!module.ok()) return module.error();
  c.module = std::move(module.value());
  return Status::Ok();
}

EventListener CliEvents(const CliContext& c, FILE* events) {
  // The stream itself selects the mode: stdout means the full log, anything else the short list of
  // messages, warnings and bad quality.
  const bool everything = events == stdout;
  // Shared, because a std::function may be copied and the copies must agree on which warnings were
  // printed. It also lets the non-mutable lambda insert.
  auto seen = std::make_shared<std::set<std::string>>();
  // Only the kinds printed are built at all.
  EventFilter wants;
  if (!everything) {
    wants.Add(EventKind::Message).Add(EventKind::Warning).Add(EventKind::Quality);
  } else if (c.eventKinds.empty()) {
    wants = EventFilter::All();
  } else {
    for (const std::string& kind : c.eventKinds) wants.Add(EventKindOf(kind));
  }
  // Kinds without a value of their own share EventKind::Other, which the filter cannot tell apart,
  // so the lambda compares their names. The names are captured by value, so later changes to
  // c.eventKinds have no effect here.
  return EventListener{wants, [events, everything, seen, kinds = c.eventKinds](const HostEvent& e) {
    if (everything) {
      // A kind of its own name passes only when it was asked for by that name.
      if (e.kind != EventKind::Other || kinds.empty() || kinds.count(e.otherName)) PrintJsonLine(events, e.ToJson());
      return;
    }
    // A point whose value is not good is news for a picture too.
    if (e.kind == EventKind::Message || (e.kind == EventKind::Quality && !e.fields.value("good", true)))
      PrintJsonLine(events, e.ToJson());
    // insert reports false for a text already seen. Warnings without a text share the empty key,
    // so only the first of them is printed.
    if (e.kind == EventKind::Warning && seen->insert(e.fields.value("text", "")).second)
      PrintJsonLine(events, e.ToJson());
  }};
}

Status Open(CliContext& c, FILE* events) {
  if (Status s = LoadModule(c); !s) return s;
  c.host = std::make_unique<HostApp>();
  c.host->SetEventListener(CliEvents(c, events));
  // Takes references to the module and the host, so both must exist by now and outlive the
  // display.
  c.display = std::make_unique<Display>(*c.module, *c.host);
  return Status::Ok();
}

Result<RuntimeOptions> CliRuntimeOptions(CliContext& c, FILE* events, const std::string& displayPath,
                                         const std::string& profilePath, const std::string& palettePath) {
  if (Status s = LoadModule(c); !s) return s.error();
  RuntimeOptions o;
  o.displayPath = displayPath;
  // A plain pointer: the context keeps ownership and must hold the module for as long as the
  // runtime uses it.
  o.module = c.module.get();
  o.events = CliEvents(c, events);
  o.profilePath = profilePath;
  if (!palettePath.empty()) {
    Result<Palette> palette = Palette::Load(palettePath);
    if (!palette.ok()) return palette.error();
    o.palette = palette.value();
  }
  return o;
}

// Needs the host that Open makes. The palette goes in first, so it stays set even when the profile
// then fails.
Status ApplyHostOptions(CliContext& c, const std::string& profilePath, const std::string& palettePath,
                        bool startSources) {
  if (!palettePath.empty()) {
    Result<Palette> palette = Palette::Load(palettePath);
    if (!palette.ok()) return palette.error();
    c.host->SetPalette(palette.value());
  }
  if (!profilePath.empty()) {
    Result<std::unique_ptr<SourceHub>> hub = ApplyProfileFile(*c.host, profilePath, startSources);
    if (!hub.ok()) return hub.error();
    // The context must keep the hub for the sources to go on running; without startSources it is
    // dropped on return.
    if (startSources) c.hub = std::move(hub.value());
  }
  return Status::Ok();
}

Status CheckObjectIndex(const Display& display, int index) {
  // Also refuses -1, which AddObjectOption uses for every object, and any index on an empty
  // display.
  if (index < 0 || size_t(index) >= display.Size())
    return HostError{"there is no object " + std::to_string(index) + " (the display has " +
                     std::to_string(display.Size()) + ")"};
  return Status::Ok();
}

Status SetScreenDpi(int dpi) {
  if (dpi < 1 || dpi > 2400) return HostError{"--dpi must be 1..2400"};
  AfxSetScreenDpi(dpi, dpi);
  return Status::Ok();
}

Result<std::vector<std::pair<std::string, std::string>>> ParseAssignments(const std::vector<std::string>& words) {
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& a : words) {
    // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c". "a=" passes an empty
    // value on to the check, and "=x" is refused.
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return HostError{"'" + a + "' is not KEY=VALUE"};
    Result<std::string> value = CheckSettingValue(a.substr(0, eq), a.substr(eq + 1));
    // One bad word discards the whole list, so a caller never applies half of it.
    if (!value.ok()) return value.error();
    changes.emplace_back(a.substr(0, eq), value.value());
  }
  return changes;
}

Result<RECT> ParseObjectRect(const std::string& text) {
  Result<RECT> rect = ParseRect(text);
  if (!rect.ok()) return rect;
  // Equal edges count as empty too: 10,10,10,50 has no width and is refused.
  if (rect->right <= rect->left || rect->bottom <= rect->top)
    return HostError{"rectangle '" + text + "' is empty: right must be greater than left and bottom greater than top"};
  return rect;
}

std::string RectText(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

}  // namespace orv
