// Draws a display onto one surface: every object in order, then the visible child windows of
// the display window at their places (an edit shows its text, and its caret when focused).
#pragma once

#include <functional>

#include "host/display/Display.h"
#include "platform/Surface.h"

class RasterSurface;
class CWnd;
class CDC;

namespace orv {

class DisplayWindow;

inline constexpr int kCanvasMargin = 10;
inline constexpr int kMaxCanvasSide = 16384;
inline constexpr uint32_t kCanvasBackground = 0x00F0F0F0;  // 0x00RRGGBB

// Canvas that holds the whole display with a margin; an error when it would be too large.
Result<SIZE> CanvasSize(const Display& display);

// One object, with a fresh device context as a window repaint gives; with `qualityMark`, the
// host's mark of a point whose value is not good over it.
void DrawObject(Surface& surface, CSuperWizard* object, bool qualityMark = false);
// The mark: a magenta frame inside the object's rectangle and a square in its top right corner.
void DrawQualityMark(CDC& dc, const RECT& bounds);
// Only the objects (or only object `only` when it is not -1), onto any surface.
void DrawObjects(Surface& surface, Display& display, int only = -1);
struct ComposeOptions {
  POINT origin{0, 0};  // the display point drawn at the surface's (0, 0): a part of a large display
  int only = -1;       // only this object, when not -1
  std::function<void(size_t done, size_t total)> progress;  // after each object
};

// Objects, each clipped to its own rectangle with its right and bottom edge, where its frame
// runs (a long value must not paint over the neighbour),
// then the window's visible children; clears the surface first.
void Compose(RasterSurface& surface, Display& display, DisplayWindow* window, const ComposeOptions& options = {});
// One child window's last paint at its place, and its caret when it is a focused edit.
void DrawChild(RasterSurface& surface, CWnd* child, POINT origin = {0, 0});

// The device rectangle an object may paint (each is clipped to it): its bounds with the right
// and bottom edge, where its frame runs, less the display point drawn at the surface's (0, 0).
RECT ObjectPaintRect(CSuperWizard* object, POINT origin = {0, 0});

}  // namespace orv
