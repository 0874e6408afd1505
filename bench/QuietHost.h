// A recording host that answers the palette (a colour made from the index) and the PV (55.5)
// without keeping a call log, so that a drawing pass is what a benchmark measures.
#pragma once

#include "tests/support/RecordingHost.h"

class QuietHost : public RecordingHost {
 public:
  COLORREF GetPaletteColor(ColorIndex index) override { return RGB(index & 0xFF, (index >> 8) & 0xFF, 0x80); }
  BOOL ReadVariable(const char*, double* value) override {
    *value = 55.5;
    return TRUE;
  }
};
