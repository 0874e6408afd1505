// What a running display's objects show of their points beyond what the module reads itself:
// a mark over every object whose measured value is not good, and each limit following its tag.
// A limit lives in its tag: when the tag holds a good value that differs from the object's
// setting (a device answered, another station or session changed it, a write was refused), the
// setting takes the tag's value, so the panel, the bar and the saved display show what the
// alarms and the trend use. A limit whose write is still under way is left alone.
#pragma once

#include <string>
#include <vector>

#include "host/app/HostApp.h"
#include "host/display/Display.h"

namespace orv {

class PointWatch {
 public:
  PointWatch(Display& display, HostApp& host) : display_(display), host_(host) {}

  // Reads every object's (or one object's) tags and limits from its settings again.
  void ReloadAll();
  void Reload(size_t index);
  // After a delivery: sets the quality marks and the limits; the objects whose picture changed.
  // Emits {"event": "quality", "object", "point", "tag", "good"} on every change of a mark.
  std::vector<size_t> Update();

 private:
  struct Point {
    std::string pvAnsi, nameUtf8;
    bool loaded = false;
    bool bad = false;
    bool on[4] = {};
    std::string tagAnsi[4];
    double value[4] = {};
  };
  bool Follow(size_t index, Point& point);

  Display& display_;
  HostApp& host_;
  std::vector<Point> points_;
};

}  // namespace orv
