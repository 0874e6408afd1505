// A faceplate drawing into a recording surface through a recording host.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/IndicationWizard.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/support/RecordingHost.h"

inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& os, const POINT& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

class DrawFixture : public ::testing::Test {
 protected:
  using Op = RecordedPrimitive::Op;

  RecordingHost host;
  CIndicationWizard wizard{&host};
  RecordingSurface surface;
  CDC dc{&surface};

  // Every scale font reads as TH = 12 pixels high; other fonts keep the simple model.
  void UseScaleTextHeight12() {
    TextMetricsModel simple = TextMetricsModel::Simple();
    surface.Model().metrics = [simple](const LOGFONT& f) {
      TEXTMETRIC tm = simple.metrics(f);
      tm.tmHeight = 12;
      return tm;
    };
  }

  std::vector<RecordedPrimitive> Of(Op op) const {
    std::vector<RecordedPrimitive> out;
    for (const RecordedPrimitive& p : surface.Primitives())
      if (p.op == op) out.push_back(p);
    return out;
  }

  std::vector<Op> Ops() const {
    std::vector<Op> out;
    for (const RecordedPrimitive& p : surface.Primitives()) out.push_back(p.op);
    return out;
  }

  COLORREF Palette(ColorIndex i) { return host.GetPaletteColor(i); }

  static HGDIOBJ Stock(int id) { return GetStockObject(id); }
};
