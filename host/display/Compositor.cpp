/*
 * Paints a display's objects, and optionally its child windows, onto a surface. DrawObjects takes
 * any surface and draws without clipping, which suits a recording; Compose works on a raster
 * surface, clips each object and leaves out those that fall outside. Objects draw in display
 * coordinates and the surface's origin shifts them, while clip rectangles are given in device
 * coordinates. Both ways follow the display's order, so later objects cover earlier ones, and put
 * the quality mark on straight after its object.
 */
#include "host/display/Compositor.h"

#include <algorithm>

#include "host/display/DisplayWindow.h"
#include "platform/DC.h"
#include "raster/RasterSurface.h"

namespace orv {

Result<SIZE> CanvasSize(const Display& display) {
  SIZE extent = display.Extent();
  // Widened to 64 bits before the margin is added, so an extent near the largest LONG cannot wrap
  // round and pass the check. An extent of 16374 gives 16384 and is accepted; 16375 is refused.
  const int64_t w = int64_t(extent.cx) + kCanvasMargin, h = int64_t(extent.cy) + kCanvasMargin;
  if (w > kMaxCanvasSide || h > kMaxCanvasSide)
    return HostError{"display is too large to draw (" + std::to_string(w) + " x " + std::to_string(h) +
                     " pixels; at most " + std::to_string(kMaxCanvasSide) + " a side)"};
  return SIZE{LONG(w), LONG(h)};
}

void DrawQualityMark(CDC& dc, const RECT& r) {
  constexpr COLORREF kMark = RGB(255, 0, 255);
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // At most 3 pixels, and never more than the shorter side, so the strips stay inside the
  // rectangle: a side of 1 gives 0 + 1 = 1, a side of 2 gives 2, a side of 10 gives 3.
  const LONG t = std::min<LONG>(3, std::min(w, h) / 2 + 1);
  const RECT strips[] = {{r.left, r.top, r.right, r.top + t},
                         {r.left, r.bottom - t, r.right, r.bottom},
                         {r.left, r.top, r.left + t, r.bottom},
                         {r.right - t, r.top, r.right, r.bottom}};
  for (const RECT& s : strips) dc.FillSolidRect(&s, kMark);
  const LONG side = std::min<LONG>(12, std::min(w, h));
  const RECT corner{r.right - side, r.top, r.right, r.top + side};
  dc.FillSolidRect(&corner, kMark);
}

void DrawObject(Surface& surface, CSuperWizard* object, bool qualityMark) {
  CDC dc(&surface);  // a fresh context per object, as a window repaint gives
  // The faceplate leaves the text background to its host: ours draws text over the fills.
  dc.SetBkMode(TRANSPARENT);
  object->Draw(&dc);
  if (qualityMark) DrawQualityMark(dc, object->GetBounds());
}

RECT ObjectPaintRect(CSuperWizard* object, POINT origin) {
  // The faceplate's frame runs on its right and bottom coordinates: those belong to it too.
  const RECT r = object->GetBounds();
  // The differences are taken in 64 bits and then clamped, so extreme bounds saturate instead of
  // wrapping. Bounds of (20, 10, 120, 60) with origin (100, 0) give (-80, 10, 21, 61).
  auto device = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return RECT{device(int64_t(r.left) - origin.x), device(int64_t(r.top) - origin.y),
              device(int64_t(r.right) + 1 - origin.x), device(int64_t(r.bottom) + 1 - origin.y)};
}

void DrawObjects(Surface& surface, Display& display, int only) {
  for (size_t i = 0; i < display.Size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    DrawObject(surface, display.At(i), display.QualityMarked(display.At(i)));
  }
}

namespace {

// Tries the window's own font, then the stock system font, then an empty LOGFONT, so the caller
// gets a font description in every case.
LOGFONT FontOf(const CWnd* window) {
  if (CFont* font = window->GetFont()) {
    LOGFONT lf{};
    if (font->GetLogFont(&lf)) return lf;
  }
  if (const GdiObjectData* stock = GdiData(GetStockObject(SYSTEM_FONT))) return stock->font;
  return LOGFONT{};
}

void DrawCaret(RasterSurface& surface, CWnd* edit) {
  CString text;
  edit->GetWindowText(text);
  const LOGFONT font = FontOf(edit);
  TEXTMETRIC tm{};
  surface.GetTextMetrics(font, &tm);
  const SIZE extent = surface.GetTextExtent(font, text.GetString(), text.GetLength());
  RECT client{};
  edit->GetClientRect(&client);
  // The caret stands one pixel after the text but stays inside the client area: text 40 wide in a
  // client 30 wide gives min(41, 29) = 29.
  const int x = std::min<int>(1 + extent.cx, client.right - 1);
  const int bottom = std::min<int>(1 + std::max<int>(tm.tmHeight, 1), client.bottom);
  CDC dc(&surface);
  CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
  // Declared after the pen and so destroyed before it, while the pen still exists.
  CScopedSelect keep(dc, &pen);
  dc.MoveTo(x, 1);
  dc.LineTo(x, bottom);
}

}  // namespace

void Compose(RasterSurface& surface, Display& display, DisplayWindow* window, const ComposeOptions& options) {
  const POINT o = options.origin;
  // The negated origin brings that display point to (0, 0): with origin (100, 50), an object at
  // (120, 60) lands at (20, 10).
  surface.SetOrigin(-o.x, -o.y);
  surface.Clear(kCanvasBackground);
  const size_t total = display.Size();
  for (size_t i = 0; i < total; ++i) {
    if (options.only >= 0 && size_t(options.only) != i) continue;
    const RECT device = ObjectPaintRect(display.At(i), o);
    // Right and bottom are exclusive here, so a value of 0 already means nothing is visible. A
    // skipped object still reports progress, which lets the count reach the total when all objects
    // are drawn.
    if (device.right <= 0 || device.bottom <= 0 || device.left >= surface.Width() || device.top >= surface.Height()) {
      if (options.progress) options.progress(i + 1, total);
      continue;
    }
    surface.SetClip(&device);
    CDC dc(&surface);
    dc.SetBkMode(TRANSPARENT);
    display.At(i)->Draw(&dc);
    if (display.QualityMarked(display.At(i))) DrawQualityMark(dc, display.At(i)->GetBounds());
    if (options.progress) options.progress(i + 1, total);
  }
  // Without this the last object's clip would also cut the child windows.
  surface.SetClip(nullptr);
  if (!window) {
    surface.SetOrigin(0, 0);
    return;
  }
  for (CWnd* child : window->VisibleChildren()) {
    // Repainted first, so that DrawChild replays a current record.
    child->RedrawWindow();
    DrawChild(surface, child, o);
  }
}

void DrawChild(RasterSurface& surface, CWnd* child, POINT origin) {
  RECT at{};
  child->GetWindowRect(&at);
  // The child's record is in its own coordinates, so the origin moves to the child's corner less
  // the display point shown at (0, 0). The caret below relies on the same origin.
  surface.SetOrigin(at.left - origin.x, at.top - origin.y);
  if (const RecordingSurface* record = child->PaintRecord()) record->Replay(surface);
  if (CWnd::GetFocus() == child && child->GetClassName() == "EDIT") DrawCaret(surface, child);
  surface.SetOrigin(0, 0);
}

}  // namespace orv
