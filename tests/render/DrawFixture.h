// A faceplate drawing into a recording surface through a recording host.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/IndicationWizard.h"
#include "platform/DC.h"
#include "platform/RecordingSurface.h"
#include "tests/support/RecordingHost.h"

class DrawFixture : public ::testing::Test {
 protected:
  using Op = RecordedPrimitive::Op;

  RecordingHost host;
  CIndicationWizard wizard{&host};
  // A pen and brush of the test's own, so that what a drawing step selects or puts back shows.
  CPen entryPen{PS_SOLID, 3, RGB(11, 22, 33)};
  CBrush entryBrush{RGB(44, 55, 66)};
  RecordingSurface surface;
  CDC dc{&surface};

  void SelectEntryPenAndBrush() {
    dc.SelectObject(&entryPen);
    dc.SelectObject(&entryBrush);
  }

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
