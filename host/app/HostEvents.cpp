/*
 * Translates events between their enum form and their JSON line. One name table serves both
 * directions, and a name it lacks travels as Other with its own text, so it survives a round trip.
 */
#include "host/app/HostEvents.h"

#include <string_view>

namespace orv {

namespace {

// Indexed by the enum's value, so the order must follow EventKind exactly. The assertion below
// checks just the last entry: a forgotten name stops the build, two swapped ones do not.
constexpr const char* kNames[kEventKinds] = {
    "message",   "font_chooser", "browse",       "color_chooser",    "area_chooser", "warning",   "compile",
    "script",    "open_display", "audit",        "write_skipped",    "write_refused", "write",    "write_failed", "write_sent", "write_unknown",
    "redraw",    "user_level",   "safety_area",  "trend_view",       "alarm",        "snapshot",  "press",
    "mouse",     "type",         "key",          "focus",            "tag",          "tick",      "wait",
    "user",      "reload",       "source",       "sheet_open",       "sheet_closed", "sheet_stays_open",
    "page_action", "saved",      "not_saved",    "quality",   "other",
};
// Every kind has its name: the last one is "other".
static_assert(std::string_view(kNames[kEventKinds - 1]) == "other");

}  // namespace

const char* EventName(EventKind kind) { return kNames[int(kind)]; }

EventKind EventKindOf(const std::string& name) {
  for (int i = 0; i < kEventKinds - 1; ++i)
    if (name == kNames[i]) return EventKind(i);
  return EventKind::Other;
}

Json HostEvent::ToJson() const {
  // The name goes in first because ordered_json keeps insertion order.
  Json line{{"event", Name()}};
  if (fields.is_object())
    for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  return line;
}

HostEvent HostEvent::FromJson(const Json& line) {
  HostEvent e;
  const std::string name = line.is_object() ? line.value("event", "") : "";
  e.kind = EventKindOf(name);
  // {"event":"blink","n":1} becomes Other with otherName "blink" and fields {"n":1}, from which
  // ToJson rebuilds the same line.
  if (e.kind == EventKind::Other) e.otherName = name;
  if (line.is_object())
    for (auto it = line.begin(); it != line.end(); ++it)
      if (it.key() != "event") e.fields[it.key()] = it.value();
  return e;
}

}  // namespace orv
