// Binary archive over a memory buffer or a file, little-endian, with the class library's
// string encoding: a length prefix of 1, 3 or 7 bytes, then the bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/CString.h"

class CArchiveException : public std::exception {
 public:
  enum Cause { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  CArchiveException(Cause cause, std::string detail) : m_cause(cause), detail_(std::move(detail)) {}
  const char* what() const noexcept override { return detail_.c_str(); }
  Cause m_cause;

 private:
  std::string detail_;
};

// Raised from this library, so that a module built with hidden symbols throws the one type the
// host catches.
[[noreturn]] void AfxThrowArchiveException(CArchiveException::Cause cause, const std::string& detail);

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  // Storing into an empty buffer, or loading from the given bytes.
  explicit CArchive(Mode mode);
  CArchive(Mode mode, std::vector<uint8_t> bytes);

  BOOL IsStoring() const { return mode_ == store; }
  BOOL IsLoading() const { return mode_ == load; }

  void Write(const void* data, size_t count);
  void Read(void* data, size_t count);  // raises endOfFile when fewer bytes are left

  CArchive& operator<<(int32_t v);
  CArchive& operator<<(uint32_t v);
  CArchive& operator<<(uint16_t v);
  CArchive& operator<<(int16_t v);
  CArchive& operator<<(uint8_t v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const CString& s);
  CArchive& operator>>(int32_t& v);
  CArchive& operator>>(uint32_t& v);
  CArchive& operator>>(uint16_t& v);
  CArchive& operator>>(int16_t& v);
  CArchive& operator>>(uint8_t& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(CString& s);

  // Bytes written so far (storing) or the whole buffer (loading), and the read position.
  const std::vector<uint8_t>& Buffer() const { return buf_; }
  std::vector<uint8_t> TakeBuffer() { return std::move(buf_); }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return buf_.size() - pos_; }

  // Whole-file helpers: load a file into a loading archive; write a storing archive's bytes.
  static CArchive FromFile(const std::string& path);  // raises generic when unreadable
  void WriteToFile(const std::string& path) const;

 private:
  uint32_t ReadStringLength(int* charSize);
  Mode mode_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};
