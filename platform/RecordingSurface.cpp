/*
 * Turns drawing calls into a list of primitives, each with its own copy of the draw state, that
 * can be replayed onto another surface or compared. The recording methods and ReplayOne must agree
 * on which fields an op fills, so a new op needs a case in ReplayOne and in OpName too. Measuring
 * calls leave no record; the replaceable text model answers them.
 */
#include "platform/RecordingSurface.h"

#include <cstring>

const char* OpName(RecordedPrimitive::Op op) {
  switch (op) {
    case RecordedPrimitive::FillRect: return "FillRect";
    case RecordedPrimitive::Rectangle: return "Rectangle";
    case RecordedPrimitive::MoveTo: return "MoveTo";
    case RecordedPrimitive::LineTo: return "LineTo";
    case RecordedPrimitive::Polygon: return "Polygon";
    case RecordedPrimitive::TextOut: return "TextOut";
    case RecordedPrimitive::DrawText: return "DrawText";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new op is not handled.
  return "?";
}

TextMetricsModel TextMetricsModel::Simple() {
  TextMetricsModel m;
  m.metrics = [](const LOGFONT& f) {
    LONG h = f.lfHeight;
    // |INT_MIN| does not fit; such a height reads as the default cell.
    LONG cell = h == 0 || h == INT32_MIN ? 16 : (h < 0 ? -h : h);
    TEXTMETRIC tm{};
    tm.tmHeight = cell;
    // The product is taken in 64 bits because four times a large height would overflow LONG. The
    // division truncates and the descent takes the rest, so the two add up to the cell: height 16
    // gives 12 and 4, height -20 gives 16 and 4.
    tm.tmAscent = LONG(int64_t(cell) * 4 / 5);
    tm.tmDescent = cell - tm.tmAscent;
    tm.tmAveCharWidth = cell / 2;
    tm.tmMaxCharWidth = cell;
    tm.tmWeight = f.lfWeight;
    return tm;
  };
  // The lambda holds its own copy of the metrics function. Replacing metrics later does not change
  // extent, so a test that wants other sizes has to replace both.
  m.extent = [metrics = m.metrics](const LOGFONT& f, const char*, int length) {
    TEXTMETRIC tm = metrics(f);
    // Width counts bytes, not characters: 5 bytes at height 16 measure 40 by 16, and a two-byte
    // character takes two half cells.
    return SIZE{LONG(int64_t(tm.tmAveCharWidth) * length), tm.tmHeight};
  };
  return m;
}

void RecordingSurface::FillRect(const RECT& r, const BrushDesc& brush, const DrawState& s) {
  // Fields an op does not use keep their defaults, which lets SamePaint compare all fields
  // whatever the op.
  RecordedPrimitive p{RecordedPrimitive::FillRect};
  p.rect = r;
  // This brush is the call's own argument and may differ from the selected one kept in s.brush.
  p.fillBrush = brush;
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::Rectangle(const RECT& r, const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::Rectangle};
  p.rect = r;
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::MoveTo(POINT to, const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::MoveTo};
  p.points = {to};
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::LineTo(POINT from, POINT to, const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::LineTo};
  // The start point is stored with the line, so ReplayOne can pass both ends without looking back
  // at earlier entries.
  p.points = {from, to};
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::Polygon(const POINT* pts, int count, const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::Polygon};
  // The points are copied, so the caller's array need not outlive the call. count must not be
  // negative.
  p.points.assign(pts, pts + count);
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::TextOut};
  p.points = {POINT{x, y}};
  // length is the exact byte count: no terminating zero is needed and zeros inside the text are
  // kept. It must not be negative, since size_t would turn it into a huge count.
  p.textAnsi.assign(textAnsi, size_t(length));
  p.state = s;
  prims_.push_back(std::move(p));
}

void RecordingSurface::DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                                const DrawState& s) {
  RecordedPrimitive p{RecordedPrimitive::DrawText};
  p.rect = r;
  p.textAnsi.assign(textAnsi, size_t(length));
  p.format = format;
  p.state = s;
  prims_.push_back(std::move(p));
}

// Both measuring calls need a callable in the model; an empty std::function throws when called.
void RecordingSurface::GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) {
  *tm = model_.metrics(font);
}

SIZE RecordingSurface::GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) {
  return model_.extent(font, textAnsi, length);
}

void RecordingSurface::Replay(Surface& target) const {
  for (size_t i = 0; i < prims_.size(); ++i) ReplayOne(i, target);
}

void RecordingSurface::ReplayOne(size_t i, Surface& target) const {
  // The index is not checked, so i must be below Primitives().size().
  const RecordedPrimitive& p = prims_[i];
  switch (p.op) {
    case RecordedPrimitive::FillRect: target.FillRect(p.rect, p.fillBrush, p.state); break;
    case RecordedPrimitive::Rectangle: target.Rectangle(p.rect, p.state); break;
    case RecordedPrimitive::MoveTo: target.MoveTo(p.points[0], p.state); break;
    case RecordedPrimitive::LineTo: target.LineTo(p.points[0], p.points[1], p.state); break;
    case RecordedPrimitive::Polygon:
      target.Polygon(p.points.data(), int(p.points.size()), p.state);
      break;
    case RecordedPrimitive::TextOut:
      target.TextOut(p.points[0].x, p.points[0].y, p.textAnsi.data(), int(p.textAnsi.size()), p.state);
      break;
    case RecordedPrimitive::DrawText:
      target.DrawText(p.textAnsi.data(), int(p.textAnsi.size()), p.rect, p.format, p.state);
      break;
  }
}

namespace {
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The face name is compared over its full array because it may lack a terminating zero; bytes
// after a terminator count as well.
bool SameFont(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
         a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
         std::memcmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}
}  // namespace

bool SamePaint(const RecordedPrimitive& a, const RecordedPrimitive& b) {
  if (a.op != b.op || !SameRect(a.rect, b.rect) || a.points.size() != b.points.size() || a.textAnsi != b.textAnsi ||
      a.format != b.format || a.fillBrush.hollow != b.fillBrush.hollow || a.fillBrush.color != b.fillBrush.color)
    return false;
  // The sizes were found equal above, so one index serves both lists.
  for (size_t i = 0; i < a.points.size(); ++i)
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  // The pen, brush and font handles are left out, as equal objects created separately can have
  // different handles. The rest of the state counts even where the op does not use it: two
  // FillRects that differ only in text colour are unequal.
  const DrawState &s = a.state, &t = b.state;
  return s.pen.style == t.pen.style && s.pen.width == t.pen.width && s.pen.color == t.pen.color &&
         s.brush.hollow == t.brush.hollow && s.brush.color == t.brush.color && SameFont(s.font, t.font) &&
         s.textColor == t.textColor && s.bkColor == t.bkColor && s.bkMode == t.bkMode && s.textAlign == t.textAlign;
}
