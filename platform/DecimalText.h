// Reading the plain decimal form of a number, as every C library reads it: an optional sign,
// digits with an optional decimal point, an optional exponent. Hexadecimal forms and the words
// inf and nan are not part of it, so no text read this way gives a NaN.
#pragma once

// The white space that atoi and atof skip before a number (isspace in the C locale).
inline bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the form that begins at `text` ends, with its value in *value (plus or minus infinity
// when it overflows); null when `text` does not begin with one. Leading blanks are the caller's.
const char* ReadDecimal(const char* text, double* value);

// The number a text stands for, read as atof reads it but in the plain decimal form only:
// leading white space skipped, the longest leading decimal converted, the rest ignored, 0 when
// the text does not begin with one. A decimal beyond the range of a double saturates at the
// largest finite double of its sign, so every value read this way is finite and is written
// back ("%f") as a text that reads as the same value.
double DecimalTextToDouble(const char* text);
