// The host's events: a kind, and the fields that describe it. A listener says which kinds it
// wants; an event nobody wants is never built. Listeners decide on the kind; the JSON line (the
// CLI's output, recordings, the page) is made from the fields only where it leaves the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/app/JsonFields.h"

namespace orv {

enum class EventKind : uint8_t {
  Message,
  FontChooser,
  Browse,
  ColorChooser,
  AreaChooser,
  Warning,
  Compile,
  Script,
  OpenDisplay,
  Audit,
  WriteSkipped,
  WriteRefused,
  Write,
  WriteFailed,
  WriteSent,
  WriteUnknown,
  Redraw,
  UserLevel,
  SafetyArea,
  TrendView,
  Alarm,
  Snapshot,
  Press,
  Mouse,
  Type,
  Key,
  Focus,
  Tag,
  Tick,
  Wait,
  User,
  Reload,
  Source,
  SheetOpen,
  SheetClosed,
  SheetStaysOpen,
  PageAction,
  Saved,
  NotSaved,
  Quality,
  Other,  // a name this list does not know (kept under its own name)
};
inline constexpr int kEventKinds = int(EventKind::Other) + 1;

// The name an event has in its JSON line ("write", "audit", ...).
const char* EventName(EventKind kind);
// The kind of a name; Other when there is none of that name.
EventKind EventKindOf(const std::string& name);

struct HostEvent {
  EventKind kind = EventKind::Other;
  Json fields = Json::object();  // everything but the name
  std::string otherName;         // Other: the name it came with

  std::string Name() const { return kind == EventKind::Other ? otherName : EventName(kind); }
  // {"event": name, ...fields}
  Json ToJson() const;
  // An event as a JSON line gives it (its "event" member names the kind).
  static HostEvent FromJson(const Json& line);
};

// Which kinds a listener takes (a new filter takes none).
class EventFilter {
 public:
  static EventFilter All() { return EventFilter(~uint64_t(0)); }
  static EventFilter None() { return EventFilter(0); }
  EventFilter() = default;
  EventFilter& Add(EventKind kind) {
    bits_ |= uint64_t(1) << unsigned(kind);
    return *this;
  }
  bool Has(EventKind kind) const { return (bits_ >> unsigned(kind)) & 1u; }
  bool Empty() const { return bits_ == 0; }

 private:
  explicit EventFilter(uint64_t bits) : bits_(bits) {}
  uint64_t bits_ = 0;
};
static_assert(kEventKinds <= 64);

struct EventListener {
  EventFilter wants = EventFilter::All();
  std::function<void(const HostEvent&)> hear;
};

}  // namespace orv
