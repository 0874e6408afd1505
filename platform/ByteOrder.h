// Fixed-width integers as little-endian bytes, whatever the host order: the archive, the fonts
// of the settings document and the host's display files all store their fields this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

template <typename T>
constexpr void PutLittleEndian(uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = uint8_t(u >> (8 * i));
}

template <typename T>
constexpr T GetLittleEndian(const uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u = U(u | (U(in[i]) << (8 * i)));
  return static_cast<T>(u);
}

template <typename T>
void AppendLittleEndian(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  PutLittleEndian(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}
