/*
 * Turns one recorded drawing primitive into a JSON object. The switch adds the coordinates and
 * text that belong to the operation, and the code after it adds the drawing state for every
 * operation alike. The small helpers fix how rectangles, points, pens and brushes are written, so
 * the same shape appears wherever one occurs.
 */
#include "host/display/Trace.h"

namespace orv {

namespace {

Json Rect(const RECT& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }
Json Point(const POINT& p) { return Json::array({p.x, p.y}); }

Json Pen(const DrawState& s) {
  // A null pen draws no line, so its width and colour are left out.
  if (s.pen.style == PS_NULL) return Json{{"style", "null"}};
  Json pen{{"style", s.pen.style == PS_SOLID ? Json("solid") : Json(s.pen.style)}, {"width", s.pen.width},
           {"color", Palette::Hex(s.pen.color)}};
  return pen;
}

Json Brush(const BrushDesc& b) {
  if (b.hollow) return Json{{"style", "hollow"}};
  return Json{{"style", "solid"}, {"color", Palette::Hex(b.color)}};
}

}  // namespace

Json PrimitiveJson(const RecordedPrimitive& p) {
  Json j{{"op", OpName(p.op)}};
  const DrawState& s = p.state;
  switch (p.op) {
    case RecordedPrimitive::FillRect:
      j["rect"] = Rect(p.rect);
      // FillRect paints with the brush handed to the call, written as "fill"; the "brush" added
      // below is the one in the drawing state, and the two can differ.
      j["fill"] = Brush(p.fillBrush);
      break;
    case RecordedPrimitive::Rectangle:
      j["rect"] = Rect(p.rect);
      break;
    case RecordedPrimitive::MoveTo:
      if (!p.points.empty()) j["pt"] = Point(p.points[0]);
      break;
    case RecordedPrimitive::LineTo:
      // A line needs its start as well as its end: from (0,0) to (10,5), "pt" is [10,5] and "pts"
      // is [[0,0],[10,5]].
      if (p.points.size() == 2) {
        j["pt"] = Point(p.points[1]);
        j["pts"] = Json::array({Point(p.points[0]), Point(p.points[1])});
      }
      break;
    case RecordedPrimitive::Polygon: {
      Json pts = Json::array();
      for (const POINT& pt : p.points) pts.push_back(Point(pt));
      j["pts"] = pts;
      break;
    }
    case RecordedPrimitive::TextOut:
      if (!p.points.empty()) j["pt"] = Point(p.points[0]);
      j["text"] = Utf8(p.textAnsi);
      j["align"] = s.textAlign;
      break;
    case RecordedPrimitive::DrawText:
      j["rect"] = Rect(p.rect);
      j["text"] = Utf8(p.textAnsi);
      j["format"] = p.format;
      break;
  }
  j["pen"] = Pen(s);
  j["brush"] = Brush(s.brush);
  j["font"] = FontJson(s.font);
  j["textColor"] = Palette::Hex(s.textColor);
  j["bkMode"] = s.bkMode == TRANSPARENT ? "transparent" : "opaque";
  if (s.bkMode != TRANSPARENT) j["bkColor"] = Palette::Hex(s.bkColor);
  return j;
}

}  // namespace orv
