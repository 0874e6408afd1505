// Every region of the faceplate, derived from the object rectangle by fixed proportions.
// Drawing and runtime hit testing both take their regions from here; nothing else computes one.
#pragma once

#include "platform/Types.h"

// Rows of the alarm-setting panel, top to bottom.
enum LimitRow { RowMHH = 0, RowMH = 1, RowML = 2, RowMLL = 3, LimitRowCount = 4 };

struct FaceplateLayout {
  int U;      // the unit: height / 12
  double D;   // U as a double
  double Q;   // 0.75 * D
  CRect TitleRect, DevNumRect, BarRect, LeftButtonRect, RightButtonRect, PanelRect, PanelTitleRect,
      LimitLabelRect[4], LimitBoxRect[4], LimitEditRect[4], OkRect, CancelRect, PvLabelRect,
      PvBoxRect;
};

// Pure: the same rectangle always gives the same regions. Integer steps wrap as 32-bit
// arithmetic does and every double is truncated through TruncToInt, so any rectangle,
// however large, gives a defined result.
FaceplateLayout ComputeFaceplateLayout(const RECT& r);
