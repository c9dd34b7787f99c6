/*
 * Checks the conversion of numbers and timestamps to text, mostly at the edges: ties, values that
 * are not finite, range limits and times before an epoch. The decimal separator is a platform-wide
 * override, which the tests set through a scoped guard.
 */
#include "metadata/base/meta_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/system.h"

namespace zelv {
namespace {

// The override outlives any one call, so it is tied to a scope: a comma set in one test cannot
// reach the next, even if the test returns early.
struct SeparatorGuard {
  explicit SeparatorGuard(const std::string& s) { platform::SetDecimalSeparatorOverride(s); }
  ~SeparatorGuard() { platform::SetDecimalSeparatorOverride(""); }
};

TEST(MetaFormat, RoundHalfEven) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.4999), 2);
  EXPECT_EQ(RoundHalfEven(1e18), int64_t{1000000000000000000});
  EXPECT_FALSE(RoundHalfEven(std::nan("")));
  EXPECT_FALSE(RoundHalfEven(inf));
  EXPECT_FALSE(RoundHalfEven(-inf));
  EXPECT_FALSE(RoundHalfEven(1e19));
  // This is 2^63, one above the largest int64_t. A double holds it exactly but cannot hold
  // INT64_MAX, so a bounds check that converts INT64_MAX to double must exclude equality.
  EXPECT_FALSE(RoundHalfEven(9223372036854775808.0));
}

TEST(MetaFormat, FixedTrimmedAndShortest) {
  EXPECT_EQ(FormatFixedTrimmed(30000.0 / 1001, 2), "29.97");
  EXPECT_EQ(FormatFixedTrimmed(24000.0 / 1001, 3), "23.976");
  EXPECT_EQ(FormatFixedTrimmed(25.0, 2), "25");
  EXPECT_EQ(FormatFixedTrimmed(0.125, 2), "0.13");  // halves away from zero
  // Rounding leaves a negative zero, whose sign must not show.
  EXPECT_EQ(FormatFixedTrimmed(-0.001, 2), "0");
  EXPECT_EQ(FormatFixedTrimmed(std::nan(""), 2), "");
  EXPECT_EQ(FormatShortest(0.1), "0.1");
  EXPECT_EQ(FormatShortest(1.0 / 3), "0.333333333333333");
  SeparatorGuard comma(",");
  EXPECT_EQ(FormatFixedTrimmed(29.97, 2), "29,97");
  EXPECT_EQ(FormatShortest(2.5), "2,5");
}

TEST(MetaFormat, EpochSecondsToText) {
  EXPECT_EQ(EpochSecondsToText(0, kEpoch1904), "1904-01-01 00:00:00");
  EXPECT_EQ(EpochSecondsToText(0, 0), "1970-01-01 00:00:00");
  EXPECT_EQ(EpochSecondsToText(0, kEpoch2001), "2001-01-01 00:00:00");
  EXPECT_EQ(EpochSecondsToText(0, kEpoch1601), "1601-01-01 00:00:00");
  EXPECT_EQ(EpochSecondsToText(-1, kEpoch1601), "");
  // 120 years with 30 leap days are 43830 days, or 3786912000 seconds; 3661 adds 1:01:01.
  EXPECT_EQ(EpochSecondsToText(3786912000 + 3661, kEpoch1904), "2024-01-01 01:01:01");
  EXPECT_EQ(EpochSecondsToText(253402300799, 0), "9999-12-31 23:59:59");
  EXPECT_EQ(EpochSecondsToText(253402300800, 0), "");
  EXPECT_EQ(EpochSecondsToText(INT64_MAX, kEpoch2001), "");
  // One day and one second before 1970. The day must round down, not toward zero, to land on
  // December 30.
  EXPECT_EQ(EpochSecondsToText(-86401, 0), "1969-12-30 23:59:59");
}

}  // namespace
}  // namespace zelv
