/*
 * Pins a day count held in a double: whole days from 1899-12-30, with the time of day as the
 * fraction. Encoding is checked against fixed day numbers and then decoded again, so an error
 * shared by both directions cannot cancel out. Only the zone test depends on the process's time
 * zone.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/exception.h"

namespace zelv {
namespace {

TEST(DateTime, EncodesKnownDays) {
  struct Case {
    int y, m, d;
    double value;
  } cases[] = {
      {1899, 12, 30, 0}, {1900, 1, 1, 2}, {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 3, 7, 45358},
      {1899, 12, 29, -1}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    const TDateParts p = DecodeDateTime(c.value);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
  }
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond) {
  // Near day 45358 a double steps by about 0.6 microseconds, so 59.999 s is rarely exact and a
  // decoder that merely truncated could give 998.
  const TDateTime t = EncodeDateTime(2024, 3, 7, 9, 5, 59, 999);
  const TDateParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Hour, 9);
  EXPECT_EQ(p.Minute, 5);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.Millisecond, 999);
  // Before 1899-12-30 the fraction is still the time of day.
  const TDateParts q = DecodeDateTime(EncodeDateTime(1899, 12, 29, 18, 0, 0));
  EXPECT_EQ(q.Day, 29);
  EXPECT_EQ(q.Hour, 18);
}

TEST(DateTime, RejectsInvalidParts) {
  TDateTime r = 0;
  // 2023 is no leap year, and hour 24 is refused rather than carried into the next day.
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, r));
  EXPECT_FALSE(TryEncodeDateTime({2024, 13, 1, 0, 0, 0, 0}, r));
  EXPECT_FALSE(TryEncodeDateTime({2024, 1, 1, 24, 0, 0, 0}, r));
  EXPECT_THROW(EncodeDateTime(2024, 0, 1), EConvertError);
  // Values no calendar holds decode to nothing instead of looping or overflowing.
  EXPECT_EQ(DecodeDateTime(NAN).Year, 0);
  EXPECT_EQ(DecodeDateTime(1e300).Year, 0);
}

TEST(DateTime, DayOfWeekStartsOnSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDateTime(2024, 3, 7)), 5);  // Thursday
  EXPECT_EQ(DayOfWeek(EncodeDateTime(1899, 12, 30)), 7);
  // This day is -6, where C++'s % yields a negative remainder, so the weekday needs more than a
  // plain modulo.
  EXPECT_EQ(DayOfWeek(EncodeDateTime(1899, 12, 24)), 1);
}

// The tests run with TZ=Europe/Berlin: UTC+1 in winter, UTC+2 in summer.
TEST(DateTime, LocalAndUTCFollowTheZoneRulesOfThatDate) {
  const TDateTime winterUtc = EncodeDateTime(2024, 1, 1, 12, 0, 0);
  const TDateTime summerUtc = EncodeDateTime(2024, 7, 1, 12, 0, 0);
  // The tolerance of 1e-9 days is about 0.09 ms.
  EXPECT_NEAR(UTCToLocal(winterUtc), EncodeDateTime(2024, 1, 1, 13, 0, 0), 1e-9);
  EXPECT_NEAR(UTCToLocal(summerUtc), EncodeDateTime(2024, 7, 1, 14, 0, 0), 1e-9);
  EXPECT_NEAR(LocalToUTC(EncodeDateTime(2024, 7, 1, 14, 0, 0)), summerUtc, 1e-9);
  EXPECT_EQ(UTCDateTimeToUnix(EncodeDateTime(1970, 1, 2)), 86400);
  EXPECT_DOUBLE_EQ(UnixToUTCDateTime(-86400), EncodeDateTime(1969, 12, 31));
  // 13:00 in Berlin is 12:00 UTC, and the 250 ms must survive as nanoseconds.
  const struct timespec ts = LocalDateTimeToUnix(EncodeDateTime(2024, 1, 1, 13, 0, 0, 250));
  EXPECT_EQ(ts.tv_sec, UTCDateTimeToUnix(winterUtc));
  EXPECT_EQ(ts.tv_nsec, 250000000);
}

}  // namespace
}  // namespace zelv
