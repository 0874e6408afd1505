// A surface that keeps every primitive with the state it was drawn with, for tests and traces.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Surface.h"

struct RecordedPrimitive {
  enum Op { FillRect, Rectangle, MoveTo, LineTo, Polygon, TextOut, DrawText };
  Op op;
  RECT rect{};                // FillRect, Rectangle, DrawText
  std::vector<POINT> points;  // MoveTo (1), LineTo (from, to), Polygon (all), TextOut (1)
  std::string textAnsi;
  UINT format = 0;            // DrawText flags
  BrushDesc fillBrush;        // FillRect's own brush
  DrawState state;
};

const char* OpName(RecordedPrimitive::Op op);

// Whether two primitives paint the same pixels: equal in everything but the GDI handles.
bool SamePaint(const RecordedPrimitive& a, const RecordedPrimitive& b);

// Text metrics without fonts: a character cell of |height| pixels (a zero height reads as 16),
// ascent four fifths of it, every byte half a cell wide. Tests may replace it.
struct TextMetricsModel {
  std::function<TEXTMETRIC(const LOGFONT&)> metrics;
  std::function<SIZE(const LOGFONT&, const char*, int)> extent;
  static TextMetricsModel Simple();
};

class RecordingSurface : public Surface {
 public:
  RecordingSurface() : model_(TextMetricsModel::Simple()) {}
  explicit RecordingSurface(TextMetricsModel model) : model_(std::move(model)) {}

  void FillRect(const RECT& r, const BrushDesc& brush, const DrawState& s) override;
  void Rectangle(const RECT& r, const DrawState& s) override;
  void MoveTo(POINT to, const DrawState& s) override;
  void LineTo(POINT from, POINT to, const DrawState& s) override;
  void Polygon(const POINT* pts, int count, const DrawState& s) override;
  void TextOut(int x, int y, const char* textAnsi, int length, const DrawState& s) override;
  void DrawText(const char* textAnsi, int length, const RECT& r, UINT format,
                const DrawState& s) override;
  void GetTextMetrics(const LOGFONT& font, TEXTMETRIC* tm) override;
  SIZE GetTextExtent(const LOGFONT& font, const char* textAnsi, int length) override;

  const std::vector<RecordedPrimitive>& Primitives() const { return prims_; }
  void Clear() { prims_.clear(); }
  // Replays everything recorded onto another surface.
  void Replay(Surface& target) const;
  // Replays primitive i alone.
  void ReplayOne(size_t i, Surface& target) const;
  TextMetricsModel& Model() { return model_; }

 private:
  TextMetricsModel model_;
  std::vector<RecordedPrimitive> prims_;
};
