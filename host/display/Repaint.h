// Repaints a running display where it changed, to exactly the pixels a full composition gives.
// Each object's box holds every pixel its drawing can touch (measured from the primitives it
// draws); an object is drawn again when it was pressed or marked, when it did more than ask
// for a redraw while notified, or when a tag its drawing reads was delivered; a child window
// when its picture, place or focus changed. The boxes old and new are cleared and everything
// over them drawn again in order, clipped to them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/app/HostApp.h"
#include "host/display/Display.h"

class RasterSurface;
class RecordingSurface;
class Surface;

namespace orv {

class DisplayWindow;

// Device box of every pixel the primitives can paint, clamped to 0..width by 0..height
// (an empty RECT when nothing lands there). Conservative: text is given room on all sides.
RECT MeasureObject(Surface& metrics, CSuperWizard* object, SIZE canvas);
RECT MeasureRecord(Surface& metrics, const RecordingSurface& record, POINT origin, SIZE canvas);

class Repainter {
 public:
  Repainter(RasterSurface& canvas, Display& display, DisplayWindow* window, HostApp& host);

  // The object's picture may have changed in ways no notification shows (a press, new settings).
  void MarkObject(size_t index);
  // The next Update draws everything.
  void MarkAll() { full_ = true; }
  // Repaints what changed since the last Update (everything the first time).
  void Update();
  // Boxes of the pixels changed since the last call (they may overlap).
  std::vector<RECT> TakeDamage();
  const std::vector<RECT>& Boxes() const { return boxes_; }

 private:
  struct Child {
    HWND hwnd = nullptr;
    RECT box{};
    std::string signature;
  };
  void Full();
  void Measure(size_t index);
  std::vector<Child> Children();
  // Returns the box of the pixels that changed.
  RECT Paint(const RECT& rect, const std::vector<Child>& children);

  RasterSurface& canvas_;
  Display& display_;
  DisplayWindow* window_;
  HostApp& host_;
  bool full_ = true;
  std::vector<RECT> boxes_;
  std::vector<std::vector<std::string>> reads_;  // tag names each drawing read
  std::vector<char> volatile_;                   // drawing asked the host more than tags and colours
  std::vector<char> marked_;
  std::unordered_map<CSuperWizard*, size_t> index_;
  std::vector<Child> children_;
  std::vector<RECT> damage_;
  std::vector<uint32_t> before_;
};

}  // namespace orv
