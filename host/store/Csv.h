// CSV fields (RFC 4180 quoting). A text that a spreadsheet would run as a formula is given a
// leading apostrophe, so a tag or user name cannot become one.
#pragma once

#include <optional>
#include <string>

namespace orv::store {

std::string CsvText(const std::string& text);
// Shortest text that reads back as the same double; empty for none or NaN.
std::string CsvNumber(std::optional<double> value);
std::string NumberText(double value);

}  // namespace orv::store
