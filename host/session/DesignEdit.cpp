/*
 * Edits the objects of a display for several users, keeping who holds which object and one step of
 * undo. An edit stores the whole display first, then changes it, and only when that has succeeded
 * keeps the stored state in before_ and the list of changes through Remember. These two belong
 * together: Undo loads the first and reports the second reversed. Holds are keyed by object
 * pointer, so they do not depend on an object's index, but they must be dropped when objects are
 * removed or made anew.
 */
#include "host/session/DesignEdit.h"

#include <algorithm>
#include <cmath>

#include "host/display/Compositor.h"

namespace orv {

// Gives the text form that change records carry; in an "object" change an empty text stands for no
// object.
std::string RectValue(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The lower limit of 1 also keeps Snap from dividing by zero.
DesignEditor::DesignEditor(Display& display, int grid) : display_(display), grid_(std::clamp(grid, 1, 1000)) {}

LONG DesignEditor::Snap(LONG v) const {
  // Nearest step, in 64 bits: no coordinate of the 32-bit range overflows on the way.
  const int64_t g = grid_;
  // Halves round away from zero. With a grid of 10, 14 gives 10 and 15 gives 20; -7 gives -10,
  // which the clamp below raises to 0.
  const int64_t snapped = int64_t(std::llround(double(v) / double(g))) * g;
  return LONG(std::clamp<int64_t>(snapped, 0, kMaxCanvasSide));
}

std::optional<std::string> DesignEditor::Holder(size_t index) const {
  const CSuperWizard* object = display_.At(index);
  auto it = object ? holders_.find(object) : holders_.end();
  if (it == holders_.end()) return std::nullopt;
  return it->second;
}

// An object that nobody holds, or that the same user holds, passes. Nothing is recorded here; Take
// does that.
Status DesignEditor::CheckHolder(const std::string& user, size_t index) const {
  if (!display_.At(index)) return HostError{"there is no object " + std::to_string(index)};
  std::optional<std::string> holder = Holder(index);
  if (holder && *holder != user) return HostError{"object " + std::to_string(index) + " is being changed by " + *holder};
  return Status::Ok();
}

Status DesignEditor::Take(const std::string& user, size_t index) {
  if (Status s = CheckHolder(user, index); !s) return s;
  holders_[display_.At(index)] = user;
  return Status::Ok();
}

void DesignEditor::Release(const std::string& user) {
  // erase gives back the iterator after the removed entry, so the loop must not advance again in
  // that case.
  for (auto it = holders_.begin(); it != holders_.end();) it = it->second == user ? holders_.erase(it) : std::next(it);
}

// Overwrites the previous entry, which is why only the latest change can be undone. Callers set
// before_ just ahead of this call.
void DesignEditor::Remember(const std::string& user, std::vector<DesignChange> changes) {
  lastUser_ = user;
  lastChanges_ = std::move(changes);
}

Result<std::vector<DesignChange>> DesignEditor::Place(const std::string& user, size_t index, const RECT& proposed) {
  if (Status s = Take(user, index); !s) return s.error();
  if (proposed.right <= proposed.left || proposed.bottom <= proposed.top)
    return HostError{"the rectangle " + RectValue(proposed) + " is empty"};
  CSuperWizard* object = display_.At(index);
  const RECT old = object->GetBounds();
  const int64_t oldWidth = int64_t(old.right) - old.left;
  const int64_t width = int64_t(proposed.right) - proposed.left;
  const LONG left = Snap(proposed.left), top = Snap(proposed.top);
  // The length is cut to the canvas limit before it is narrowed to LONG, and the result is at
  // least one grid step. With a grid of 10, 27 becomes 30, and 4 would snap to 0 but becomes 10.
  auto step = [&](int64_t length) { return std::max<int64_t>(Snap(LONG(std::min<int64_t>(length, kMaxCanvasSide))), grid_); };
  const int64_t oldHeight = int64_t(old.bottom) - old.top, height = int64_t(proposed.bottom) - proposed.top;
  const int64_t snappedWidth = step(width);
  RECT snapped{};
  // Keeps the old width exactly, even off the grid, so that a plain move does not resize. With a
  // grid of 10, an object 95 x 40 proposed at 12,18,107,58 goes to 10,20,105,60. A proposed width
  // that only rounds back to the old one counts as a move too, and the proposed height is then
  // ignored.
  if (width == oldWidth || snappedWidth == oldWidth) {
    // A move, or a new height from which the object derives the width.
    const int64_t h = width != oldWidth || height == oldHeight ? oldHeight : step(height);
    snapped = RECT{left, top, LONG(left + oldWidth), LONG(top + h)};
  } else {
    // A new width: the object derives the height.
    snapped = RECT{left, top, LONG(left + snappedWidth), LONG(top + oldHeight)};
  }
  DisplayFileData before;
  if (Result<DisplayFileData> stored = display_.Store(); stored.ok()) before = std::move(stored.value());
  else return stored.error();
  object->SetBounds(&snapped);
  // Read back because the object may settle on other bounds than those it was given; the change
  // record must show what it really has.
  const RECT now = object->GetBounds();
  if (Result<SIZE> size = CanvasSize(display_); !size.ok()) {
    // RestoreBounds and not SetBounds, from which the object could derive a side anew.
    Display::RestoreBounds(object, old);
    return size.error();
  }
  std::vector<DesignChange> changes;
  if (RectValue(now) != RectValue(old)) changes.push_back({user, int(index), "rect", RectValue(old), RectValue(now)});
  // Returns before before_ and the last change are touched, so a placement without effect leaves
  // the earlier undo step usable.
  if (changes.empty()) return changes;
  before_ = std::move(before);
  Remember(user, changes);
  return changes;
}

Result<std::vector<DesignChange>> DesignEditor::Add(const std::string& user, POINT at) {
  Result<DisplayFileData> before = display_.Store();
  if (!before.ok()) return before.error();
  CSuperWizard* object = display_.Add();
  if (!object) return HostError{"the module could not create an object"};
  const RECT r = object->GetBounds();
  // Only the corner is snapped; the object keeps its own width and height, worked out in 64 bits.
  const RECT placed{Snap(at.x), Snap(at.y), LONG(Snap(at.x) + (int64_t(r.right) - r.left)),
                    LONG(Snap(at.y) + (int64_t(r.bottom) - r.top))};
  Display::RestoreBounds(object, placed);
  const size_t index = display_.Size() - 1;
  holders_[object] = user;
  std::vector<DesignChange> changes{{user, int(index), "object", "", RectValue(object->GetBounds())}};
  before_ = std::move(before.value());
  Remember(user, changes);
  return changes;
}

Result<std::vector<DesignChange>> DesignEditor::Remove(const std::string& user, size_t index) {
  // Checks without taking hold, since the object is about to go.
  if (Status s = CheckHolder(user, index); !s) return s.error();
  Result<DisplayFileData> before = display_.Store();
  if (!before.ok()) return before.error();
  CSuperWizard* object = display_.At(index);
  const RECT old = object->GetBounds();
  // The key is a bare pointer; left in the map, it could match a later object created at the same
  // address.
  holders_.erase(object);
  if (Status s = display_.Remove(index); !s) return s.error();
  std::vector<DesignChange> changes{{user, int(index), "object", RectValue(old), ""}};
  before_ = std::move(before.value());
  Remember(user, changes);
  return changes;
}

Result<std::vector<DesignChange>> DesignEditor::Copy(const std::string& user, size_t index, POINT at) {
  // No holder check: the source is only read, so an object held by someone else can be copied. The
  // hold goes on the copy.
  if (!display_.At(index)) return HostError{"there is no object " + std::to_string(index)};
  Result<DisplayFileData> before = display_.Store();
  if (!before.ok()) return before.error();
  const RECT r = display_.At(index)->GetBounds();
  const RECT placed{Snap(at.x), Snap(at.y), LONG(Snap(at.x) + (int64_t(r.right) - r.left)),
                    LONG(Snap(at.y) + (int64_t(r.bottom) - r.top))};
  Result<size_t> copy = display_.Copy(index, placed);
  if (!copy.ok()) return copy.error();
  holders_[display_.At(copy.value())] = user;
  std::vector<DesignChange> changes{
      {user, int(copy.value()), "object", "", RectValue(display_.At(copy.value())->GetBounds())}};
  before_ = std::move(before.value());
  Remember(user, changes);
  return changes;
}

Result<std::vector<DesignChange>> DesignEditor::Undo(const std::string& user) {
  if (!before_) return HostError{"there is no change to undo"};
  if (lastUser_ != user) return HostError{"the last change was made by " + lastUser_};
  // The objects are made anew: nobody holds them any more.
  Result<DisplayFileData> now = display_.Store();
  if (!now.ok()) return now.error();
  holders_.clear();
  if (Status s = display_.Load(*before_); !s) {
    // Puts back the state stored just above. before_ and the last change stay, so the undo can be
    // tried again.
    display_.Load(now.value());
    return s.error();
  }
  std::vector<DesignChange> undone;
  // Old and new values trade places: an added object, recorded as "" to its rectangle, is reported
  // as its rectangle to "".
  for (const DesignChange& c : lastChanges_) undone.push_back({user, c.object, c.key, c.newValue, c.oldValue});
  // The step is used up; a second Undo finds nothing until another edit is made.
  before_.reset();
  lastChanges_.clear();
  lastUser_.clear();
  return undone;
}

}  // namespace orv
