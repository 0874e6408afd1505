// A byte string in the process ANSI code page (936), with the class library's interface.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/Types.h"

// Holds its bytes in a std::string, so it copies by value and may contain zero bytes, though
// readers of the plain pointer stop at the first one. Null pointers count as empty text in
// construction, assignment and comparison.
class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  // Takes exactly length bytes, zeros included, so s must have that many; a length of zero or less
  // gives an empty string.
  CString(const char* s, int length) : s_(s ? std::string(s, length > 0 ? size_t(length) : 0) : std::string()) {}
  CString(char c, int repeat = 1) : s_(repeat > 0 ? size_t(repeat) : 0, c) {}
  explicit CString(std::string s) : s_(std::move(s)) {}
  explicit CString(std::string_view s) : s_(s) {}

  // Counts bytes: a two-byte character adds 2.
  int GetLength() const { return int(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const char* GetString() const { return s_.c_str(); }
  // The pointer belongs to this string and holds only until its text is next changed or it is
  // destroyed.
  operator const char*() const { return s_.c_str(); }
  char GetAt(int i) const { return s_[size_t(i)]; }
  // The index is not checked; it must lie below GetLength().
  void SetAt(int i, char c) { s_[size_t(i)] = c; }
  char operator[](int i) const { return s_[size_t(i)]; }

  // Direct access to the bytes, as with the class library's buffer calls.
  char* GetBuffer(int minLength);
  // A negative length means up to the first zero byte, or the whole buffer if it has none.
  void ReleaseBuffer(int newLength = -1);
  char* GetBufferSetLength(int length);
  int GetAllocLength() const { return int(s_.capacity()); }
  void Preallocate(int length) { if (length > 0) s_.reserve(size_t(length)); }

  CString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
  CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
  CString& operator+=(const char* s) { if (s) s_ += s; return *this; }
  CString& operator+=(char c) { s_ += c; return *this; }

  int Compare(const char* s) const { return s_.compare(s ? s : ""); }
  bool operator==(const CString& o) const { return s_ == o.s_; }
  // Compares text; the implicit pointer conversion would otherwise compete with a comparison of
  // addresses.
  bool operator==(const char* s) const { return s_ == (s ? s : ""); }
  bool operator!=(const CString& o) const { return s_ != o.s_; }
  bool operator!=(const char* s) const { return !(*this == s); }
  bool operator<(const CString& o) const { return s_ < o.s_; }

  CString Left(int count) const;
  CString Mid(int first, int count = -1) const;
  CString Right(int count) const;
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;

  // printf formatting into a buffer that grows to whatever the output needs.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  // Text of a string resource, searched along the chain of loaded modules.
  BOOL LoadString(UINT id);

  const std::string& str() const { return s_; }
  // Lets a caller edit the bytes in place, as the edit control does when it replaces a selection.
  std::string& str() { return s_; }

 private:
  std::string s_;
};

inline CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
inline CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
inline CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }
// An exact match for a char: without it, the conversion to a pointer would offer pointer
// arithmetic as an equally good reading of a + 'x'.
inline CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
inline bool operator==(const char* a, const CString& b) { return b == a; }
