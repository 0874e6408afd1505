// Code page 936 (GBK): lead-byte tests, character stepping and conversion to and from Unicode.
#pragma once

#include <string>
#include <string_view>

#include "platform/CString.h"

namespace cp936 {

// A lead byte opens a two-byte character.
inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Bytes taken by the character that starts at p (1 or 2; never steps over a terminating zero).
inline int CharLength(const char* p) {
  return (IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0') ? 2 : 1;
}

// Same, bounded by the end of a byte range.
inline int CharLength(const char* p, const char* end) {
  return (p + 1 < end && IsLeadByte(static_cast<unsigned char>(p[0]))) ? 2 : 1;
}

inline const char* CharNext(const char* p) { return *p ? p + CharLength(p) : p; }

// Conversions; bytes that cannot be converted become '?'.
std::string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::string_view ansi);
std::string FromUtf16(std::u16string_view utf16);
std::u16string ToUtf16(std::string_view ansi);

inline CString Ansi(std::string_view utf8) { return CString(FromUtf8(utf8)); }

}  // namespace cp936
