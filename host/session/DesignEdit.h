// Engineering changes to a display: faceplates placed, moved and resized (the object keeps its
// own 10:17 shape), added, removed and copied, on a grid. One engineer at a time holds an
// object; the last change can be undone by whoever made it. Every change says what it changed,
// so that the caller can audit it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/display/Display.h"

namespace orv {

struct DesignChange {
  std::string user;                // UTF-8
  int object = -1;                 // its index when the change was made
  std::string key;                 // "rect", or "object" for a faceplate added or removed
  std::string oldValue, newValue;  // rectangles as "l,t,r,b"; empty for none
};

class DesignEditor {
 public:
  // grid: the snapping step in pixels (1 for none).
  DesignEditor(Display& display, int grid);

  // The engineer holds the object from now on; refused while another one holds it.
  Status Take(const std::string& user, size_t index);
  // Lets go of every object the engineer holds.
  void Release(const std::string& user);
  std::optional<std::string> Holder(size_t index) const;

  // Move (same width) or resize (new width): left and top, and a new width, snap to the grid;
  // the object derives the other edge itself.
  Result<std::vector<DesignChange>> Place(const std::string& user, size_t index, const RECT& proposed);
  // A new default faceplate with its top left corner at the point (snapped), held by the user.
  Result<std::vector<DesignChange>> Add(const std::string& user, POINT at);
  Result<std::vector<DesignChange>> Remove(const std::string& user, size_t index);
  // A copy of the object (settings and trend script) at the point, held by the user.
  Result<std::vector<DesignChange>> Copy(const std::string& user, size_t index, POINT at);
  // Takes back the last change, when the user made it; what was held before is let go.
  Result<std::vector<DesignChange>> Undo(const std::string& user);

  int Grid() const { return grid_; }

 private:
  Status CheckHolder(const std::string& user, size_t index) const;
  LONG Snap(LONG v) const;
  void Remember(const std::string& user, std::vector<DesignChange> changes);

  Display& display_;
  int grid_;
  std::map<const CSuperWizard*, std::string> holders_;
  // The display before the last change, and that change.
  std::optional<DisplayFileData> before_;
  std::string lastUser_;
  std::vector<DesignChange> lastChanges_;
};

std::string RectValue(const RECT& r);

}  // namespace orv
