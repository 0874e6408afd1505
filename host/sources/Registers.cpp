/*
 * Converts between tag values and Modbus words in both directions. Reading joins the wire words
 * into one bit pattern, interprets it by register type, then applies scale and offset; writing
 * undoes the scaling first, checks the range and splits the bits again. Values that are not finite
 * or do not fit are reported to the caller, not clamped.
 */
#include "host/sources/Registers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace orv {

namespace {

// Words in the order of significance (most significant first) <-> on the wire.
void Order(uint16_t* words, int count, WordOrder order) {
  if (order == WordOrder::LowFirst)
    for (int i = 0; i < count / 2; ++i) std::swap(words[i], words[count - 1 - i]);
}

// Works on a copy, so the caller's words keep their wire order; count may be at most 4. With
// LowFirst, wire words FFFE FFFF become FFFF FFFE and join to 0xFFFFFFFE, which DecodeWords reads
// as -2 for an Int32.
uint64_t Join(const uint16_t* wire, int count, WordOrder order) {
  uint16_t w[4] = {};
  std::memcpy(w, wire, sizeof(uint16_t) * size_t(count));
  Order(w, count, order);
  uint64_t bits = 0;
  for (int i = 0; i < count; ++i) bits = (bits << 16) | w[i];
  return bits;
}

// Fills from the least significant word backwards, then reorders in place, so it is the exact
// inverse of Join for the same count and order.
void Split(uint64_t bits, int count, WordOrder order, uint16_t* wire) {
  for (int i = count - 1; i >= 0; --i) {
    wire[i] = uint16_t(bits & 0xFFFF);
    bits >>= 16;
  }
  Order(wire, count, order);
}

// Rounds to a whole number inside [lo, hi], comparing as doubles before converting.
bool Whole(double raw, double lo, double hi, int64_t* out) {
  // In the default rounding mode halves go to the even neighbour: for an Int16, 32767.4 becomes
  // 32767 and fits, while 32767.5 becomes 32768 and is refused.
  const double r = std::nearbyint(raw);
  if (!(r >= lo && r <= hi)) return false;
  *out = int64_t(r);
  return true;
}

}  // namespace

std::optional<double> DecodeWords(const uint16_t* words, RegisterType type, WordOrder order) {
  switch (type) {
    case RegisterType::Int16: return double(int16_t(words[0]));
    case RegisterType::UInt16: return double(words[0]);
    case RegisterType::Int32: return double(int32_t(uint32_t(Join(words, 2, order))));
    case RegisterType::UInt32: return double(uint32_t(Join(words, 2, order)));
    case RegisterType::Float32: {
      const uint32_t bits = uint32_t(Join(words, 2, order));
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (!std::isfinite(f)) return std::nullopt;
      return double(f);
    }
    case RegisterType::Float64: {
      const uint64_t bits = Join(words, 4, order);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
  }
  return std::nullopt;
}

bool EncodeWords(double raw, RegisterType type, WordOrder order, uint16_t* words, std::string* why) {
  if (!std::isfinite(raw)) {
    *why = "the value is not a finite number";
    return false;
  }
  int64_t whole = 0;
  switch (type) {
    case RegisterType::Int16:
      if (!Whole(raw, -32768, 32767, &whole)) break;
      words[0] = uint16_t(int16_t(whole));
      return true;
    case RegisterType::UInt16:
      if (!Whole(raw, 0, 65535, &whole)) break;
      words[0] = uint16_t(whole);
      return true;
    case RegisterType::Int32:
      if (!Whole(raw, -2147483648.0, 2147483647.0, &whole)) break;
      Split(uint32_t(int32_t(whole)), 2, order, words);
      return true;
    case RegisterType::UInt32:
      if (!Whole(raw, 0, 4294967295.0, &whole)) break;
      Split(uint32_t(whole), 2, order, words);
      return true;
    case RegisterType::Float32: {
      // Checked before the cast, because converting a double beyond the float range is undefined.
      // Precision may still be lost.
      if (std::fabs(raw) > double(std::numeric_limits<float>::max())) break;
      const float f = float(raw);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      Split(bits, 2, order, words);
      return true;
    }
    case RegisterType::Float64: {
      uint64_t bits;
      std::memcpy(&bits, &raw, sizeof bits);
      Split(bits, 4, order, words);
      return true;
    }
  }
  static const char* const names[] = {"int16", "uint16", "int32", "uint32", "float32", "float64"};
  *why = "the value is out of range for " + std::string(names[int(type)]);
  return false;
}

std::optional<double> DecodeValue(const TagBinding& binding, const uint16_t* words) {
  std::optional<double> raw = DecodeWords(words, binding.modbus.type, binding.modbus.wordOrder);
  if (!raw) return std::nullopt;
  // A finite raw value can still overflow here, for instance 1e308 with a scale of 10, hence the
  // second check.
  const double value = *raw * binding.scale + binding.offset;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> DecodeBit(const TagBinding& binding, uint8_t bit) {
  return (bit ? 1.0 : 0.0) * binding.scale + binding.offset;
}

bool EncodeValue(const TagBinding& binding, double value, uint16_t* words, std::string* why) {
  // With scale 0.1 and offset 5, the value 30 gives raw 250. A scale of zero gives infinity or
  // NaN, which both paths below refuse.
  const double raw = (value - binding.offset) / binding.scale;
  if (binding.modbus.table == ModbusTable::Coil || binding.modbus.table == ModbusTable::Discrete) {
    if (!std::isfinite(raw)) {
      *why = "the value is not a finite number";
      return false;
    }
    // No rounding for bits: a raw 0.3 sets the coil too.
    words[0] = raw != 0 ? 1 : 0;
    return true;
  }
  return EncodeWords(raw, binding.modbus.type, binding.modbus.wordOrder, words, why);
}

}  // namespace orv
