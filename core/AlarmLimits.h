// The rule that decides whether four alarm limits may be accepted. The variable-link page and
// the runtime panel both apply it, each to its own copy of the inputs.
#pragma once

// 1 when accepted. 0 when refused, after one message box naming the first failing test:
// the order MHH > MH > ML > MLL (strict, whatever the enable flags), then each enabled limit
// within Start..End (both ends included). Exact double comparisons; a NaN never passes.
int CheckAlarmLimits(double MHH, double MH, double ML, double MLL, int bMhhOn, int bMhOn,
                     int bMlOn, int bMllOn, double Start, double End);
