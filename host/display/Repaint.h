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
#include "platform/RecordingSurface.h"

class RasterSurface;
class Surface;

namespace orv {

class DisplayWindow;

// Device box of every pixel the primitives can paint, clamped to 0..width by 0..height
// (an empty RECT when nothing lands there). Conservative: text is given room on all sides.
// With `drawing`, also every primitive the object draws, as bytes.
// With `record`, the primitives are also kept there, and with `primitiveBoxes` the box of each;
// `qualityMark` draws the mark of a point whose value is not good over the object.
RECT MeasureObject(Surface& metrics, CSuperWizard* object, SIZE canvas, std::string* drawing = nullptr,
                   RecordingSurface* record = nullptr, bool qualityMark = false,
                   std::vector<RECT>* primitiveBoxes = nullptr);
RECT MeasureRecord(Surface& metrics, const RecordingSurface& record, POINT origin, SIZE canvas);

// Pictures that repainters of different sessions share within one round. Each canvas carries a
// token naming its content; two canvases with the same token hold the same pixels. A box painted
// over the same content with the same drawings (every primitive, in order) gives the same pixels,
// so the second session copies the first one's picture instead of drawing and comparing again.
class PaintShare {
 public:
  // Forgets the pictures (their memory), keeps the tokens of whole compositions.
  void NewRound() {
    pictures_.clear();
    pixels_ = 0;
  }

 private:
  friend class Repainter;
  struct Picture {
    uint64_t before = 0, after = 0;
    RECT rect{};
    std::string key;  // the drawings in the box
    RECT changed{};
    std::vector<uint32_t> pixels;
  };
  static constexpr size_t kMaxPixels = size_t(4) << 20;  // 16 MB of pictures at most
  uint64_t next_ = 1;
  size_t pixels_ = 0;
  std::unordered_map<std::string, uint64_t> wholes_;  // whole composition → token
  std::vector<Picture> pictures_;
};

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
  // Shares pictures with the other repainters of `share` (null: none); the next Update draws everything.
  void SetShare(PaintShare* share) {
    share_ = share;
    full_ = true;  // every drawing recorded from the start
  }
  // The canvas content's token (0: not shared).
  uint64_t Token() const { return token_; }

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
  RECT Draw(const RECT& rect, const std::vector<Child>& children);
  // The token of a whole composition of the present drawings.
  uint64_t WholeToken();

  RasterSurface& canvas_;
  Display& display_;
  DisplayWindow* window_;
  HostApp& host_;
  bool full_ = true;
  std::vector<RECT> boxes_;
  std::vector<std::vector<std::string>> reads_;  // tag names each drawing read
  std::vector<char> volatile_;                   // drawing asked the host more than tags and colours
  std::vector<char> marked_;
  std::vector<std::string> drawings_;            // each object's primitives, when shared
  std::vector<RecordingSurface> records_;        // each object's primitives as last measured
  std::vector<std::vector<RECT>> primBoxes_;     // the box of each of those primitives
  PaintShare* share_ = nullptr;
  uint64_t token_ = 0;
  std::unordered_map<CSuperWizard*, size_t> index_;
  std::vector<Child> children_;
  std::vector<RECT> damage_;
  std::vector<uint32_t> before_;
};

}  // namespace orv
