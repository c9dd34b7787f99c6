/*
 * Checks how date values, durations and version numbers turn into text and back. The strict
 * readers throw EConvertError on bad digits or impossible dates, while the metadata reader answers
 * zero for text it cannot use. The cases share no state, but the UTC ones depend on the time zone
 * of the process.
 */
#include "core/date_utils.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace zelv {
namespace {

TEST(DateTexts, FixedFormatRoundTrip) {
  const TDateTime value = EncodeDateTime(2024, 3, 7, 9, 5, 0);
  EXPECT_EQ(DateTimeToText(value), "2024-03-07 09:05:00");
  EXPECT_EQ(FormatTimestampText(value), "2024-03-07 09:05:00");
  EXPECT_DOUBLE_EQ(TextToDateTime("2024-03-07 09:05:00"), value);
  EXPECT_DOUBLE_EQ(TextToDateTime("2024x03x07x09x05x00"), value);  // separators are not examined
}

TEST(DateTexts, TextToDateTimeLengthsAndErrors) {
  EXPECT_EQ(TextToDateTime(""), 0);
  EXPECT_EQ(TextToDateTime("2024-03-07"), 0);
  EXPECT_EQ(TextToDateTime("2024-03-07 09:05:00Z"), 0);
  EXPECT_THROW(TextToDateTime("2024-03-0a 09:05:00"), EConvertError);
  EXPECT_THROW(TextToDateTime("2024-13-07 09:05:00"), EConvertError);
  // Still 19 characters long, so the length does not turn it away; a number reader that accepts a
  // sign would let the -1 through.
  EXPECT_THROW(TextToDateTime("2024-03-07 09:05:-1"), EConvertError);
}

TEST(DateTexts, ParseDateTimeTextReadsMetadataForms) {
  const TDateTime expected = EncodeDateTime(2024, 3, 7, 9, 5, 0);
  // A trailing Z does not shift the time and the .123 is dropped: both still give 09:05:00.
  for (const char* text : {"2024:03:07 09:05:00", "2024-03-07T09:05:00Z", "2024-03-07 09:05:00.123",
                           "  2024-03-07 09:05:00  "}) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(ParseDateTimeText(text), expected);
  }
  for (const char* text : {"2024-01-01", "", "not a date at all!!", "2024-13-07 09:05:00", "UTC 2024-01-01",
                           "2024-03-07 09:05:0x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDateTimeText(text), 0);
  }
}

TEST(DateTexts, ParseDateTimeTextConvertsUtcToLocal) {
  // The tests run in Europe/Berlin: one hour ahead in winter, two in summer.
  EXPECT_DOUBLE_EQ(ParseDateTimeText("UTC 2024-01-01 12:00:00"), EncodeDateTime(2024, 1, 1, 13, 0, 0));
  EXPECT_DOUBLE_EQ(ParseDateTimeText("utc2024-07-01 12:00:00"), EncodeDateTime(2024, 7, 1, 14, 0, 0));
}

TEST(DateTexts, CompactDates) {
  EXPECT_EQ(DateToCompactText(EncodeDateTime(2024, 3, 7, 23, 59, 59)), "20240307");
  EXPECT_EQ(DateToCompactText(EncodeDateTime(5, 1, 2)), "00050102");
  EXPECT_DOUBLE_EQ(CompactTextToDate("20240307"), EncodeDateTime(2024, 3, 7));
  // 20240230 has good digits and a good month, so it fails only if the day is checked against the
  // month.
  for (const char* bad : {"2024ab07", "20241301", "20240230", "2024", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(CompactTextToDate(bad), EConvertError);
  }
}

TEST(Durations, SplitAndFormat) {
  int64_t h = 0, m = 0, s = 0;
  // 3725999 is 3600000 + 2 * 60000 + 5 * 1000 + 999; the last 999 ms are dropped, not rounded up
  // to a sixth second.
  SplitMilliseconds(3725999, h, m, s);
  EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(1, 2, 5));
  SplitMilliseconds(125000, h, m, s);
  EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(0, 2, 5));

  // Leading zero units are left out, but zeros after the first unit shown stay. Only that first
  // unit takes a plural.
  const struct {
    int64_t h, m, s;
    const char* text;
  } cases[] = {
      {1, 2, 5, "1hr, 2min, 5sec"},
      {0, 2, 5, "2mins, 5sec"},
      {0, 0, 5, "5secs"},
      {0, 0, 1, "1sec"},
      {0, 0, 0, ""},
      {0, 1, 0, "1min, 0sec"},
      {2, 0, 0, "2hrs, 0min, 0sec"},
      {3, 1, 1, "3hrs, 1min, 1sec"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.h, c.m, c.s), c.text);
}

TEST(Versions, VersionToText) {
  // The digits read as major * 1000000 + minor * 10000 + patch * 100: 4261200 is 4, 26 and 12. The
  // minor part keeps two digits, and a zero patch is left out.
  const std::pair<int32_t, const char*> cases[] = {
      {4260000, "4.26"}, {4260100, "4.26.1"}, {4050000, "4.05"}, {10000000, "10.00"}, {4261200, "4.26.12"}};
  for (const auto& [version, text] : cases) EXPECT_EQ(VersionToText(version), text) << version;
}

}  // namespace
}  // namespace zelv
