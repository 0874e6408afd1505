/*
 * Moves values between variables and a byte buffer in one of two modes: storing appends to the end
 * of buf_, loading reads forward from pos_. The stream operators go through Write and Read, which
 * check the mode; integers and doubles are turned into little-endian bytes on the way, and strings
 * get a length prefix in front. Nothing in the buffer marks a value's type, so a reader must ask
 * for the same types in the same order as the writer stored them. The file helpers move a whole
 * buffer from or to disk.
 */
#include "platform/Archive.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ByteOrder.h"
#include "platform/Codepage.h"

void AfxThrowArchiveException(CArchiveException::Cause cause, const std::string& detail) {
  throw CArchiveException(cause, detail);
}

CArchive::CArchive(Mode mode) : mode_(mode) {}
CArchive::CArchive(Mode mode, std::vector<uint8_t> bytes) : mode_(mode), buf_(std::move(bytes)) {}

void CArchive::Write(const void* data, size_t count) {
  if (mode_ != store) throw CArchiveException(CArchiveException::readOnly, "archive is loading");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  buf_.insert(buf_.end(), p, p + count);
}

void CArchive::Read(void* data, size_t count) {
  if (mode_ != load) throw CArchiveException(CArchiveException::writeOnly, "archive is storing");
  // Testing before the copy means a short read leaves both the target and pos_ as they were. The
  // offset in the message is the end of the buffer, not the read position.
  if (count > Remaining())
    throw CArchiveException(CArchiveException::endOfFile,
                            "archive ends early at offset " + std::to_string(buf_.size()));
  // An empty buffer may have a null data pointer, which memcpy must not get even for zero bytes.
  if (count) memcpy(data, buf_.data() + pos_, count);
  pos_ += count;
}

// Fixed-width values are stored little-endian whatever the host order.
template <typename T>
static void PutLE(CArchive& ar, T v) {
  uint8_t b[sizeof(T)];
  PutLittleEndian(b, v);
  ar.Write(b, sizeof b);
}

template <typename T>
static T GetLE(CArchive& ar) {
  uint8_t b[sizeof(T)];
  ar.Read(b, sizeof b);
  return GetLittleEndian<T>(b);
}

CArchive& CArchive::operator<<(int32_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint32_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint16_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(int16_t v) { PutLE(*this, v); return *this; }
CArchive& CArchive::operator<<(uint8_t v) { Write(&v, 1); return *this; }
CArchive& CArchive::operator<<(double v) {
  uint64_t bits;
  // Copying the bits into an integer lets a double share the byte ordering of PutLE without a
  // numeric conversion.
  memcpy(&bits, &v, 8);
  PutLE(*this, bits);
  return *this;
}
CArchive& CArchive::operator>>(int32_t& v) { v = GetLE<int32_t>(*this); return *this; }
CArchive& CArchive::operator>>(uint32_t& v) { v = GetLE<uint32_t>(*this); return *this; }
CArchive& CArchive::operator>>(uint16_t& v) { v = GetLE<uint16_t>(*this); return *this; }
CArchive& CArchive::operator>>(int16_t& v) { v = GetLE<int16_t>(*this); return *this; }
CArchive& CArchive::operator>>(uint8_t& v) { Read(&v, 1); return *this; }
CArchive& CArchive::operator>>(double& v) {
  uint64_t bits = GetLE<uint64_t>(*this);
  memcpy(&v, &bits, 8);
  return *this;
}

CArchive& CArchive::operator<<(const CString& s) {
  uint32_t n = uint32_t(s.GetLength());
  // Prefixes by byte length: 254 is FE, 255 is FF FF 00, and 65534 already takes the long form, FF
  // FF FF FE FF 00 00. That value cannot use the 16-bit form because ReadStringLength takes a word
  // of FFFE as the mark of 16-bit text.
  if (n < 0xFF) {
    *this << uint8_t(n);
  } else if (n < 0xFFFE) {
    *this << uint8_t(0xFF) << uint16_t(n);
  } else {
    *this << uint8_t(0xFF) << uint16_t(0xFFFF) << n;
  }
  Write(s.GetString(), n);
  return *this;
}

// Length in characters; *charSize becomes 2 for the 16-bit form.
uint32_t CArchive::ReadStringLength(int* charSize) {
  *charSize = 1;
  uint8_t b;
  *this >> b;
  if (b < 0xFF) return b;
  uint16_t w;
  *this >> w;
  // FF FE FF announces 16-bit characters and the length starts afresh behind it: FF FE FF 03 gives
  // 3 characters, 6 bytes of text.
  if (w == 0xFFFE) {
    *charSize = 2;
    *this >> b;
    if (b < 0xFF) return b;
    *this >> w;
  }
  if (w < 0xFFFF) return w;
  uint32_t d;
  *this >> d;
  return d;
}

CArchive& CArchive::operator>>(CString& s) {
  int charSize = 1;
  uint32_t n = ReadStringLength(&charSize);
  // Check against what is left before allocating: a damaged prefix must not ask for gigabytes.
  uint64_t bytes = uint64_t(n) * uint64_t(charSize);
  if (bytes > Remaining())
    throw CArchiveException(CArchiveException::endOfFile,
                            "string of " + std::to_string(bytes) + " bytes at offset " +
                                std::to_string(pos_) + " runs past the end of the archive");
  if (charSize == 1) {
    std::string text(reinterpret_cast<const char*>(buf_.data() + pos_), n);
    pos_ += n;
    s = CString(std::move(text));
  } else {
    std::u16string wide(n, u'\0');
    // The two bytes of each unit are joined by hand, so neither host byte order nor the alignment
    // of pos_ matters.
    for (uint32_t i = 0; i < n; ++i)
      wide[i] = char16_t(buf_[pos_ + 2 * i] | (buf_[pos_ + 2 * i + 1] << 8));
    pos_ += size_t(bytes);
    s = CString(cp936::FromUtf16(wide));
  }
  return *this;
}

CArchive CArchive::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CArchiveException(CArchiveException::generic, "cannot open " + path);
  // The parentheses round the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CArchive(load, std::move(bytes));
}

void CArchive::WriteToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw CArchiveException(CArchiveException::generic, "cannot write " + path);
  out.write(reinterpret_cast<const char*>(buf_.data()), std::streamsize(buf_.size()));
  if (!out) throw CArchiveException(CArchiveException::generic, "cannot write " + path);
}
