#include "platform/Codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace {

// One conversion through iconv; an unconvertible sequence is replaced and skipped.
// Bytes of the input character at p that cannot be converted, so it is replaced as a whole.
using CharStep = size_t (*)(const unsigned char* p, size_t left);

size_t Utf8Step(const unsigned char* p, size_t left) {
  size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  for (size_t i = 1; i < n && i < left; ++i)
    if ((p[i] & 0xC0) != 0x80) return i;  // a broken sequence ends where it breaks
  return n < left ? n : left;
}
size_t AnsiStep(const unsigned char* p, size_t left) {
  return left >= 2 && cp936::IsLeadByte(p[0]) ? 2 : 1;
}
size_t Utf16Step(const unsigned char* p, size_t left) {
  bool highSurrogate = left >= 4 && (p[1] & 0xFC) == 0xD8;
  return highSurrogate ? 4 : (left < 2 ? left : 2);
}

std::string Convert(const char* to, const char* from, const char* in, size_t inBytes,
                    CharStep stepOf, std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert");
  std::string out;
  out.resize(inBytes * 2 + 16);
  char* src = const_cast<char*>(in);
  size_t srcLeft = inBytes;
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != size_t(-1)) break;
    if (errno == E2BIG) {
      size_t used = size_t(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    } else {  // EILSEQ or EINVAL: replace one unit and go on
      size_t step = stepOf(reinterpret_cast<const unsigned char*>(src), srcLeft);
      src += step;
      srcLeft -= step;
      size_t used = size_t(dst - out.data());
      out.resize(used);
      out += replacement;
      out.resize(out.size() + srcLeft * 2 + 16);
      dst = out.data() + used + replacement.size();
      dstLeft = out.size() - used - replacement.size();
    }
  }
  out.resize(size_t(dst - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace

namespace cp936 {

std::string FromUtf8(std::string_view utf8) {
  return Convert("CP936", "UTF-8", utf8.data(), utf8.size(), Utf8Step, "?");
}

std::string ToUtf8(std::string_view ansi) {
  return Convert("UTF-8", "CP936", ansi.data(), ansi.size(), AnsiStep, "?");
}

std::string FromUtf16(std::u16string_view utf16) {
  return Convert("CP936", "UTF-16LE", reinterpret_cast<const char*>(utf16.data()),
                 utf16.size() * 2, Utf16Step, "?");
}

std::u16string ToUtf16(std::string_view ansi) {
  std::string bytes = Convert("UTF-16LE", "CP936", ansi.data(), ansi.size(), AnsiStep, std::string_view("?\0", 2));
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace cp936
