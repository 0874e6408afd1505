// Long decimal texts (an editor may hold thousands of digits) read as strtod reads them whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/DecimalText.h"

namespace {

// Reference value: strtod on the complete text, with infinity replaced by the largest finite
// double of the same sign, since the function under test must clamp in the same way.
double Whole(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isinf(v) ? std::copysign(DBL_MAX, v) : v;
}

void ExpectSame(const std::string& text) {
  const double want = Whole(text), got = DecimalTextToDouble(text.c_str());
  // 0.0 and -0.0 compare equal, so the sign of a zero needs its own check.
  EXPECT_EQ(std::signbit(want), std::signbit(got)) << text.substr(0, 60);
  EXPECT_EQ(want, got) << text.substr(0, 60) << "... (" << text.size() << " bytes)";
}

TEST(DecimalTextTest, LongFormsReadAsTheWholeText) {
  const std::string sevens(5000, '7'), zeros(5000, '0');
  // Halfway between two doubles: 2^53 + 1 has 16 digits; a 1 far behind it decides upwards.
  const std::string halfway = "9007199254740993";
  // Digits and exponents are chosen to cancel: 5000 sevens with e-4990 come to about 7.8e9, and
  // "0.", 5000 zeros and "1e5001" make exactly 1. The halfway text followed by zeros rounds to the
  // even neighbour, 9007199254740992, while a final 1 lifts it to 9007199254740994.
  for (const std::string& text : {
           sevens, "-" + sevens, "+" + sevens, zeros, "-" + zeros, zeros + "12.5", "0." + zeros + "123",
           "-0." + zeros, sevens + "e-4990", sevens + "e-99999999999999999", "0." + zeros + "1e5001",
           "1." + sevens, halfway + "." + zeros, halfway + "." + zeros + "1", halfway + zeros + "e-5000",
           halfway + zeros + "1e-5000", "0." + sevens + "e310", std::string(800, '1') + "." + sevens,
           std::string(799, '9') + "5" + zeros + "1", sevens + "." + sevens + "E+0", "." + sevens,
       })
    ExpectSame(text);
}

TEST(DecimalTextTest, RandomLongFormsReadAsTheWholeText) {
  // The fixed seed lets a failing text be produced again by the same build.
  std::mt19937 random(7);
  auto digits = [&](size_t n, int zeroShare) {
    std::string s;
    // zeroShare is a percentage: about that share of the digits is forced to 0, which gives long
    // runs of zeros as well as dense texts.
    for (size_t i = 0; i < n; ++i) s += char('0' + (int(random() % 100) < zeroShare ? 0 : random() % 10));
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text = random() % 2 ? "-" : "";
    text += digits(random() % 1500, int(random() % 100));
    if (random() % 2) text += "." + digits(random() % 1500, int(random() % 100));
    // Both digit runs can come out empty, leaving "", "-" or "."; the added 0 makes a number of
    // them.
    if (text.find_first_of("0123456789") == std::string::npos) text += "0";
    if (random() % 2) text += "e" + std::to_string(int(random() % 2000) - 1000);
    ExpectSame(text);
  }
}

}  // namespace
