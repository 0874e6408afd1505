/*
 * Tests the limits in a chain of early returns, order before range, so a refusal shows a single
 * message and the later tests are not reached.
 */
#include "core/AlarmLimits.h"

#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

namespace {

bool InRange(double value, double start, double end) { return value >= start && value <= end; }

int Refuse(unsigned id) {
  AfxMessageBox(id);
  return 0;
}

}  // namespace

int CheckAlarmLimits(double MHH, double MH, double ML, double MLL, int bMhhOn, int bMhOn,
                     int bMlOn, int bMllOn, double Start, double End) {
  // Written as "not greater" so that a NaN limit is refused rather than slipping through.
  if (!(MHH > MH)) return Refuse(IDS_MHH_NOT_ABOVE_MH);
  if (!(MH > ML)) return Refuse(IDS_MH_NOT_ABOVE_ML);
  if (!(ML > MLL)) return Refuse(IDS_ML_NOT_ABOVE_MLL);
  // With Start 0 and End 80, an MHH of 90 is refused here only if bMhhOn is set; a disabled limit
  // may lie outside.
  if (bMhhOn && !InRange(MHH, Start, End)) return Refuse(IDS_MHH_OUT_OF_RANGE);
  if (bMhOn && !InRange(MH, Start, End)) return Refuse(IDS_MH_OUT_OF_RANGE);
  if (bMlOn && !InRange(ML, Start, End)) return Refuse(IDS_ML_OUT_OF_RANGE);
  if (bMllOn && !InRange(MLL, Start, End)) return Refuse(IDS_MLL_OUT_OF_RANGE);
  return 1;
}
