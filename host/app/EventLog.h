// Where a host's events go: one listener, which says the kinds it wants. An event of a kind it
// does not want is not built (its fields are made by a function called only when wanted).
#pragma once

#include <utility>

#include "host/app/HostEvents.h"

namespace orv {

class EventLog {
 public:
  void SetListener(EventListener listener) { listener_ = std::move(listener); }
  const EventListener& Listener() const { return listener_; }
  bool Wants(EventKind kind) const { return listener_.hear && listener_.wants.Has(kind); }
  // `fields()` gives the event's fields (a Json object).
  template <typename Fields>
  void Emit(EventKind kind, Fields&& fields) {
    if (!Wants(kind)) return;
    HostEvent event;
    event.kind = kind;
    event.fields = std::forward<Fields>(fields)();
    listener_.hear(event);
  }
  void Emit(const HostEvent& event) {
    if (Wants(event.kind)) listener_.hear(event);
  }

 private:
  EventListener listener_;
};

}  // namespace orv
