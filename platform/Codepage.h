// Code page 936 (GBK): lead-byte tests, character stepping and conversion to and from Unicode.
#pragma once

#include <string>
#include <string_view>

#include "platform/CString.h"

namespace cp936 {

// A lead byte opens a two-byte character.
inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Which byte after a lead byte is its trail: three readers, three answers.
//
// Stepping as the class library does (CharLength, the edit control, the host's script
// reader): any byte but the terminating zero, so every reader of a text sees the same
// characters, a damaged one included.
inline bool IsSteppedTrailByte(unsigned char b) { return b != 0; }
// Stepping through XML text: only a byte of 0x40 or above. A stray lead byte in front of '<',
// '>', a quote or any other delimiter below 0x40 must never hide that delimiter, or a value
// that ends in a lead byte would swallow the markup written after it.
inline bool IsMarkupTrailByte(unsigned char b) { return b >= 0x40; }
// The code page's own trail ranges, 0x40..0x7E and 0x80..0xFE: a name put into a script literal
// keeps a two-byte character only when it is a real one, so that no reader of the literal,
// however it steps, can disagree about where the literal ends.
inline bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Bytes taken by the character that starts at p (1 or 2; never steps over a terminating zero).
inline int CharLength(const char* p) {
  return (IsLeadByte(static_cast<unsigned char>(p[0])) && IsSteppedTrailByte(static_cast<unsigned char>(p[1]))) ? 2 : 1;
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
