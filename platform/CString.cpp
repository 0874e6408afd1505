/*
 * Implements the buffer, slicing, searching and formatting calls of CString over its one
 * std::string, s_. Positions and counts are bytes, and out-of-range ones are mostly clamped
 * instead of raising. Writing through GetBuffer should be followed by ReleaseBuffer, which sets
 * the length again.
 */
#include "platform/CString.h"

#include <cstdio>
#include <cstring>
#include <vector>

char* CString::GetBuffer(int minLength) {
  // Only grows, filling with zeros: "abc" with minLength 10 has length 10 until ReleaseBuffer()
  // cuts it back to 3.
  if (minLength > GetLength()) s_.resize(size_t(minLength));
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = int(strnlen(s_.data(), s_.size()));
  s_.resize(size_t(newLength));
}

char* CString::GetBufferSetLength(int length) {
  s_.resize(length > 0 ? size_t(length) : 0);
  return s_.data();
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  return CString(s_.substr(0, size_t(count)));
}

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (first >= GetLength()) return CString();
  if (count < 0) return CString(s_.substr(size_t(first)));
  return CString(s_.substr(size_t(first), size_t(count)));
}

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  if (count >= GetLength()) return *this;
  return CString(s_.substr(s_.size() - size_t(count)));
}

int CString::Find(char c, int start) const {
  if (start < 0) start = 0;
  size_t p = s_.find(c, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* sub, int start) const {
  if (start < 0) start = 0;
  size_t p = s_.find(sub ? sub : "", size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  char small[256];
  va_list copy;
  // vsnprintf uses up the list it is given, and a long result needs args for a second pass.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {  // an encoding error: nothing sensible to show
    s_.clear();
    return;
  }
  // n leaves out the terminating zero: 255 bytes fit here, 256 need the second pass.
  if (size_t(n) < sizeof small) {
    s_.assign(small, size_t(n));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  vsnprintf(big.data(), big.size(), format, args);
  big.resize(size_t(n));
  s_ = std::move(big);
}
