// Reading the plain decimal form of a number, as every C library reads it: an optional sign,
// digits with an optional decimal point, an optional exponent. Hexadecimal forms and the words
// inf and nan are not part of it, so no text read this way gives a NaN.
#pragma once

// Where the form that begins at `text` ends, with its value in *value (plus or minus infinity
// when it overflows); null when `text` does not begin with one. Leading blanks are the caller's.
const char* ReadDecimal(const char* text, double* value);
