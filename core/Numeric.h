// 32-bit arithmetic of the original platform without undefined behaviour.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

// Wraps a wider result to 32 bits, as the 32-bit machine's registers do.
constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr int32_t WrapSub(int32_t a, int32_t b) { return Wrap32(int64_t(a) - b); }
constexpr int32_t WrapAdd(int32_t a, int32_t b) { return Wrap32(int64_t(a) + b); }
// (a * m) / d with the product wrapped to 32 bits and the quotient truncated toward zero.
constexpr int32_t WrapMulDiv(int32_t a, int32_t m, int32_t d) {
  int32_t product = Wrap32(int64_t(a) * m);
  if (d == -1) return Wrap32(-int64_t(product));
  return product / d;
}

// Double to int truncating toward zero; NaN and values outside the int range give INT_MIN,
// the x86 conversion's "integer indefinite" value.
inline int32_t TruncToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
