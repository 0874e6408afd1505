// The host palette: colour indices to RGB, read from a data file (one "index #rrggbb" a line).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/app/HostError.h"
#include "platform/Types.h"

namespace orv {

class Palette {
 public:
  // The built-in palette (host/data/default.palette compiled in).
  static const Palette& Default();
  // Parses palette text; an error names the line and its byte offset.
  static Result<Palette> Parse(std::string_view text);
  static Result<Palette> Load(const std::string& path);

  // An index that is not listed draws black.
  COLORREF Color(int index) const;
  bool Has(int index) const { return colors_.count(index) != 0; }
  size_t Size() const { return colors_.size(); }

  static std::string Hex(COLORREF color);  // "#rrggbb"

 private:
  std::map<int, COLORREF> colors_;
};

}  // namespace orv
