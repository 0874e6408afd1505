/*
 * Turns palette text into a map from index to colour and looks colours up in it. Load and Default
 * both go through Parse, which reads line by line and stops at the first bad line, so a palette is
 * either complete or an error.
 */
#include "host/app/Palette.h"

#include <charconv>
#include <cstdio>

namespace orv {

extern const char* const kDefaultPaletteText;

namespace {

// Dropping '\r' lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const Palette& Palette::Default() {
  // Parsed once, on first use, and shared from then on. Should the text fail to parse, the result
  // is an empty palette, which draws every index black.
  static const Palette palette = [] {
    Result<Palette> parsed = Parse(kDefaultPaletteText);
    return parsed.ok() ? parsed.value() : Palette();
  }();
  return palette;
}

Result<Palette> Palette::Parse(std::string_view text) {
  Palette palette;
  size_t lineStart = 0;
  int lineNumber = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    ++lineNumber;
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    // Taken before lineStart moves on, so an error points at the start of its own line.
    const int64_t offset = int64_t(lineStart);
    lineStart = lineEnd + 1;
    // A semicolon starts a comment anywhere in the line; a line with nothing else is skipped but
    // still counted.
    if (size_t comment = line.find(';'); comment != std::string_view::npos) line = line.substr(0, comment);
    line = Trim(line);
    if (line.empty()) continue;

    auto bad = [&](const std::string& what) {
      return HostError{"palette line " + std::to_string(lineNumber) + ": " + what, offset};
    };
    size_t space = line.find_first_of(" \t");
    if (space == std::string_view::npos) return bad("expected \"index #rrggbb\"");
    std::string_view indexText = line.substr(0, space);
    std::string_view colorText = Trim(line.substr(space));
    int index = 0;
    auto [end, ec] = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12x"; a number too large for int is caught by ec.
    if (ec != std::errc() || end != indexText.data() + indexText.size())
      return bad("index '" + std::string(indexText) + "' is not a number");
    if (index < -32768 || index > 32767) return bad("index " + std::to_string(index) + " is outside -32768..32767");
    if (colorText.size() != 7 || colorText[0] != '#') return bad("colour must be written #rrggbb");
    int channels[3];
    for (int c = 0; c < 3; ++c) {
      // Channel c has its two digits at 1 + 2c and 2 + 2c: in "#1a2b3c" channel 1 reads "2b",
      // giving 2 * 16 + 11 = 43.
      int hi = HexDigit(colorText[1 + 2 * c]), lo = HexDigit(colorText[2 + 2 * c]);
      if (hi < 0 || lo < 0) return bad("colour '" + std::string(colorText) + "' has a non-hex digit");
      channels[c] = hi * 16 + lo;
    }
    // An index listed twice keeps the later colour.
    palette.colors_[index] = RGB(channels[0], channels[1], channels[2]);
  }
  return palette;
}

Result<Palette> Palette::Load(const std::string& path) { return LoadTextFile(path, "palette file", Parse); }

COLORREF Palette::Color(int index) const {
  auto found = colors_.find(index);
  return found == colors_.end() ? RGB(0, 0, 0) : found->second;
}

std::string Palette::Hex(COLORREF color) {
  // Seven characters and the terminating zero.
  char buf[8];
  snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return buf;
}

}  // namespace orv
