/*
 * Checks that time texts and 64-bit millisecond counts convert into each other, row by row against
 * tables of expected values. Durations and ISO times go through their parsers, with separate
 * tables for texts that must be refused. The last test sends numbers out through the formatter and
 * back through the parser, then tries the reader that takes either kind of text.
 */
#include <gtest/gtest.h>

#include "host/store/TimeText.h"

namespace orv::store {
namespace {

TEST(TimeText, DurationsInEveryUnitAndCombined) {
  struct Row {
    const char* text;
    int64_t ms;
  } rows[] = {{"250ms", 250}, {"90s", 90'000}, {"10m", 600'000}, {"2h", 7'200'000}, {"1d", 86'400'000},
              {"1h30m", 5'400'000}, {"0s", 0}};
  for (const Row& row : rows) {
    Result<int64_t> d = ParseDuration(row.text);
    ASSERT_TRUE(d.ok()) << row.text << ": " << d.error().message;
    EXPECT_EQ(d.value(), row.ms) << row.text;
  }
}

TEST(TimeText, BadDurationsSayWhatIsExpected) {
  // The last text has a valid form but its number does not fit in 64 bits, so overflow has to be
  // an error too.
  for (const char* text : {"", "10", "10x", "m", "-5m", "1.5h", "99999999999999999999d"}) {
    Result<int64_t> d = ParseDuration(text);
    ASSERT_FALSE(d.ok()) << text;
    // Searching for the empty text succeeds at once, so for that row this adds nothing to the
    // refusal above.
    EXPECT_NE(d.error().message.find(text), std::string::npos) << d.error().message;
  }
}

TEST(TimeText, IsoTimesWithZonesAndFractions) {
  const int64_t base = 1714564800000;  // 2024-05-01T12:00:00Z
  struct Row {
    const char* text;
    // The offset is subtracted: 14:00 at +02:00 and 07:30 at -04:30 are both 12:00 UTC. Without a
    // zone the time counts as UTC, and a bare date is its midnight.
    int64_t ms;
  } rows[] = {{"2024-05-01T12:00:00Z", base},
              {"2024-05-01T12:00:00.250Z", base + 250},
              {"2024-05-01T14:00:00+02:00", base},
              {"2024-05-01T07:30-04:30", base},
              {"2024-05-01T12:00:00", base},
              {"2024-05-01", base - 12 * 3'600'000},
              {"1970-01-01T00:00:00Z", 0},
              {"2024-02-29T00:00:00Z", 1709164800000}};
  for (const Row& row : rows) {
    Result<int64_t> t = ParseIsoTime(row.text);
    ASSERT_TRUE(t.ok()) << row.text << ": " << t.error().message;
    EXPECT_EQ(t.value(), row.ms) << row.text;
  }
}

TEST(TimeText, BadIsoTimesAreRefused) {
  for (const char* text : {"2024-13-01", "2023-02-29", "2024-05-01T25:00", "2024-05-01T12:00:00Q", "yesterday",
                           "2024-5-1", "2024-05-01T12:00:00.Z"}) {
    Result<int64_t> t = ParseIsoTime(text);
    EXPECT_FALSE(t.ok()) << text;
  }
}

TEST(TimeText, FormatRoundTripsAndAgoCountsBack) {
  // The third value is a leap day, 2000-02-29. The last is one millisecond before 1970, which
  // breaks if the split into days and milliseconds rounds toward zero.
  for (int64_t t : {int64_t(0), int64_t(1714564800123), int64_t(951782400000), int64_t(-1)}) {
    Result<int64_t> back = ParseIsoTime(FormatIsoTime(t));
    ASSERT_TRUE(back.ok()) << FormatIsoTime(t);
    EXPECT_EQ(back.value(), t) << FormatIsoTime(t);
  }
  EXPECT_EQ(FormatIsoTime(1714564800123), "2024-05-01T12:00:00.123Z");
  // Ten minutes are 600,000 ms, taken off the given now of 1,000,000.
  EXPECT_EQ(ParseTimeOrAgo("10m", 1'000'000).value(), 400'000);
  EXPECT_EQ(ParseTimeOrAgo("1970-01-01T00:00:01Z", 5).value(), 1000);
  Result<int64_t> bad = ParseTimeOrAgo("soon", 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("neither a duration"), std::string::npos);
}

}  // namespace
}  // namespace orv::store
