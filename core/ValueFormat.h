// The printf format of every number on the faceplate and in the in-place editors:
// "%0." + decimals + "f".
#pragma once

#include "platform/CString.h"

// Decimals outside 0..kMaxValueDecimals are brought into it before they reach the format:
// a negative count shows no decimals, a larger one shows kMaxValueDecimals. Twenty is more
// than a double carries, so nothing meaningful is lost, and no count can make the text huge.
constexpr int kMaxValueDecimals = 20;
int ClampValueDecimals(int decimals);

// "%0.<n>f" with n the clamped decimals, built with CString::Format("%s%d%s", ...).
CString BuildValueFormat(int decimals);

// The value printed with a format from BuildValueFormat. Any other text is not handed to
// printf: it prints as "%0.0f" would.
CString FormatValue(const CString& format, double value);
