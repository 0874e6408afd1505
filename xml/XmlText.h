// Byte-level helpers of the XML document: white space and multibyte character stepping.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/Codepage.h"

namespace xmltext {

// White space is exactly space, TAB, LF and CR.
inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsBlank(char c) { return IsBlank(static_cast<unsigned char>(c)); }

// Bytes taken by the character at p: a lead byte takes the next byte only when it can be a
// trail in markup (cp936::IsMarkupTrailByte says why).
inline int CharStep(const char* p) {
  return (cp936::IsLeadByte(static_cast<unsigned char>(p[0])) && cp936::IsMarkupTrailByte(static_cast<unsigned char>(p[1])))
             ? 2
             : 1;
}
inline int CharStep(const char* p, const char* end) {
  return (p + 1 < end && cp936::IsLeadByte(static_cast<unsigned char>(p[0])) &&
          cp936::IsMarkupTrailByte(static_cast<unsigned char>(p[1])))
             ? 2
             : 1;
}

// A name found in the text (found, foundLength bytes) matches a wanted name when it equals the
// wanted name's beginning and the wanted name ends there or goes on with one of " =/[]". Both
// an end tag against its open start tag and a looked-for element or attribute name use it.
inline bool NameMatches(const char* found, int foundLength, const char* wanted) {
  for (int k = 0; k < foundLength; ++k)
    if (wanted[k] != found[k]) return false;  // also stops at the end of wanted
  const char next = wanted[foundLength];
  return next == '\0' || std::strchr(" =/[]", next) != nullptr;
}

// Counts every change of any document's text, so that what was learnt about a text (where the
// attributes of a start tag lie) can tell whether it still holds.
inline std::atomic<uint64_t> textGeneration{1};
inline void TextChanged() { textGeneration.fetch_add(1, std::memory_order_relaxed); }

}  // namespace xmltext
