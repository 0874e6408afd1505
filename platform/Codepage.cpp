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

// The conversions this file makes; each thread keeps its descriptors open, since opening one
// costs far more than converting a short text with it.
enum Direction { kFromUtf8, kToUtf8, kFromUtf16, kToUtf16, kDirections };
const char* const kNames[kDirections][2] = {
    {"CP936", "UTF-8"}, {"UTF-8", "CP936"}, {"CP936", "UTF-16LE"}, {"UTF-16LE", "CP936"}};

class Descriptors {
 public:
  ~Descriptors() {
    for (iconv_t cd : open_)
      if (cd != kNone) iconv_close(cd);
  }
  iconv_t Get(Direction d) {
    iconv_t& cd = open_[d];
    if (cd == kNone) {
      cd = iconv_open(kNames[d][0], kNames[d][1]);
      if (cd == kNone) throw std::runtime_error("iconv cannot convert");
    } else {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    return cd;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t open_[kDirections] = {kNone, kNone, kNone, kNone};
};

// Bytes below 0x80 are the same character in the code page and in UTF-8.
bool IsAscii(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

std::string Convert(Direction direction, const char* in, size_t inBytes, CharStep stepOf,
                    std::string_view replacement) {
  thread_local Descriptors descriptors;
  iconv_t cd = descriptors.Get(direction);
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
  return out;
}

}  // namespace

namespace cp936 {

std::string FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8.data(), utf8.size())) return std::string(utf8);
  return Convert(kFromUtf8, utf8.data(), utf8.size(), Utf8Step, "?");
}

std::string ToUtf8(std::string_view ansi) {
  if (IsAscii(ansi.data(), ansi.size())) return std::string(ansi);
  return Convert(kToUtf8, ansi.data(), ansi.size(), AnsiStep, "?");
}

std::string FromUtf16(std::u16string_view utf16) {
  bool ascii = true;
  for (char16_t c : utf16) ascii = ascii && c < 0x80;
  if (ascii) return std::string(utf16.begin(), utf16.end());
  return Convert(kFromUtf16, reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2, Utf16Step, "?");
}

std::u16string ToUtf16(std::string_view ansi) {
  if (IsAscii(ansi.data(), ansi.size())) return std::u16string(ansi.begin(), ansi.end());
  std::string bytes = Convert(kToUtf16, ansi.data(), ansi.size(), AnsiStep, std::string_view("?\0", 2));
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace cp936
