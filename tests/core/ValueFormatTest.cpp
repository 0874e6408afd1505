/*
 * Checks that a count of decimals becomes a bounded printf format, that this format is then used
 * to print a value, and that a format text from elsewhere is tested before printf sees it.
 */
#include "core/ValueFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Counts are held between 0 and 20, so 21 gives the same format as 20.
TEST(ValueFormat, BuildsPrintfFormatFromDecimals) {
  struct Case {
    int decimals;
    const char* format;
  } cases[] = {
      {0, "%0.0f"}, {2, "%0.2f"}, {3, "%0.3f"}, {20, "%0.20f"},
      // Out of range counts never reach printf as they are.
      {-1, "%0.0f"}, {-32768, "%0.0f"}, {21, "%0.20f"}, {32767, "%0.20f"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildValueFormat(c.decimals).str(), c.format) << c.decimals;
}

// The value is rounded, so 94.6 without decimals gives 95, and -0.04 keeps its sign as -0.0.
TEST(ValueFormat, PrintsValuesWithTheFormat) {
  struct Case {
    int decimals;
    double value;
    const char* text;
  } cases[] = {
      {3, 5.0, "5.000"},  {2, 95.0, "95.00"}, {0, 95.0, "95"},     {0, 94.6, "95"},
      {1, 55.5, "55.5"},  {1, 150.0, "150.0"}, {1, -0.04, "-0.0"}, {-5, 12.75, "13"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatValue(BuildValueFormat(c.decimals), c.value).str(), c.text)
        << c.decimals << " " << c.value;
}

// 1e308 has 309 digits before the point; with the point and 20 decimals that makes 330 characters.
TEST(ValueFormat, ExtremeValuesGiveBoundedText) {
  const std::string huge = FormatValue(BuildValueFormat(32767), 1e308).str();
  EXPECT_EQ(huge.size(), 309u + 1u + 20u);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(FormatValue(BuildValueFormat(2), NAN).str(), "nan");
  EXPECT_EQ(FormatValue(BuildValueFormat(2), -INFINITY).str(), "-inf");
}

// A text that is not a value format prints as no decimals instead of reaching printf.
TEST(ValueFormat, ForeignFormatsAreNotHandedToPrintf) {
  for (const char* bad : {"%s", "%n", "%0.-1f", "%0.21f", "%0.999f", "%0.2d", "%0.2fx", "", "%0.f"})
    EXPECT_EQ(FormatValue(CString(bad), 2.5).str(), "2") << bad;
}

}  // namespace
