// Draws a display onto one surface: every object in order, then the visible child windows of
// the display window at their places (an edit shows its text, and its caret when focused).
#pragma once

#include "host/display/Display.h"
#include "platform/Surface.h"

class RasterSurface;
class CWnd;

namespace orv {

class DisplayWindow;

inline constexpr int kCanvasMargin = 10;
inline constexpr int kMaxCanvasSide = 16384;
inline constexpr uint32_t kCanvasBackground = 0x00F0F0F0;  // 0x00RRGGBB

// Canvas that holds the whole display with a margin; an error when it would be too large.
Result<SIZE> CanvasSize(const Display& display);

// One object, with a fresh device context as a window repaint gives.
void DrawObject(Surface& surface, CSuperWizard* object);
// Only the objects (or only object `only` when it is not -1), onto any surface.
void DrawObjects(Surface& surface, Display& display, int only = -1);
// Objects, then the window's visible children; clears the surface first.
void Compose(RasterSurface& surface, Display& display, DisplayWindow* window);
// One child window's last paint at its place, and its caret when it is a focused edit.
void DrawChild(RasterSurface& surface, CWnd* child);

}  // namespace orv
