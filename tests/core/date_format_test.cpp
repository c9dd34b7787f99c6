/*
 * Checks how a pattern of date and time letters is expanded into text. The fixture supplies a
 * fixed moment and a fixed set of locale formats, so the results do not depend on the machine's
 * settings; separators and the ampm texts come from that set, while day and month names are
 * expected in English. The last test needs no fixture and covers weekday numbering and name
 * lookup.
 */
#include "core/date_format.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace zelv {
namespace {

// Formats of a German-style locale, pinned so that the expansions are known.
class DateFormatTest : public testing::Test {
protected:
  static platform::TLocaleDateFormats Formats() {
    platform::TLocaleDateFormats f;
    f.ShortDateFormat = "dd.mm.yyyy";
    f.LongDateFormat = "dddd, d. mmmm yyyy";
    // Here mm follows an hour, so the pattern t gives 14:05 only if the minutes rule also holds
    // inside an expanded locale format.
    f.ShortTimeFormat = "h:mm";
    f.LongTimeFormat = "hh:nn:ss";
    f.DateSeparator = ".";
    f.TimeSeparator = ":";
    f.TimeAMString = "vorm.";
    f.TimePMString = "nachm.";
    return f;
  }
  std::string Format(const std::string& pattern, TDateTime value) {
    return FormatDateTimePattern(pattern, value, formats_);
  }
  // Format() reads this on each call, so a test can change a field first. GoogleTest builds a new
  // fixture for each test, so the change does not leak.
  platform::TLocaleDateFormats formats_ = Formats();
  // Saturday, 2024-03-09 14:05:07.045
  TDateTime afternoon_ = EncodeDateTime(2024, 3, 9, 14, 5, 7, 45);
};

// A 12-hour marker affects hours written before it as well: "h:nn am/pm" gives 2:05 pm, so the
// whole pattern matters before the hour is written. A quoted marker has no such effect, and 'a/p'
// hh stays at 14.
TEST_F(DateFormatTest, PatternLetters) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd", "2024-03-09"},
      {"YYYY.MM.DD", "2024.03.09"},
      {"yy y yyy", "24 24 2024"},
      {"d m", "9 3"},
      {"ddd dddd mmm mmmm", "Sat Saturday Mar March"},
      {"hh h nn n ss s", "14 14 05 5 07 7"},
      {"z zzz", "45 045"},
      // m after an hour is minutes, also across separators; elsewhere the month.
      {"hh-mm", "14-05"},
      {"hh mm", "14 05"},
      {"hh.m dd.mm", "14.5 09.03"},
      {"yyyy/mm/dd hh:nn", "2024.03.09 14:05"},
      {"ddddd", "09.03.2024"},
      {"dddddd", "Saturday, 9. March 2024"},
      {"t", "14:05"},
      {"tt", "14:05:07"},
      {"c", "09.03.2024 14:05:07"},
      {"h:nn am/pm", "2:05 pm"},
      {"h:nn AM/PM", "2:05 PM"},
      {"hh a/p", "02 p"},
      {"ampm hh", "nachm. 02"},
      // Quoted text is copied, the quotes dropped; an unclosed quote runs to the end.
      {"dd 'at' hh \"mm\"", "09 at 14 mm"},
      {"'a/p' hh", "a/p 14"},
      {"yyyy 'rest", "2024 rest"},
      {"x-f_[w]", "x-f_[w]"},
      {"yyyy年m月", "2024年3月"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, afternoon_), c.expected) << c.pattern;
}

// Hours 0 and 12 both show as 12 with a marker; without one, half past midnight stays 00.
TEST_F(DateFormatTest, TwelveHourClockAroundMidnightAndNoon) {
  EXPECT_EQ(Format("h am/pm", EncodeDateTime(2024, 3, 9, 0, 30)), "12 am");
  EXPECT_EQ(Format("h am/pm", EncodeDateTime(2024, 3, 9, 9, 0)), "9 am");
  EXPECT_EQ(Format("h am/pm", EncodeDateTime(2024, 3, 9, 12, 0)), "12 pm");
  EXPECT_EQ(Format("hh ampm", EncodeDateTime(2024, 3, 9, 9, 0)), "09 vorm.");
  EXPECT_EQ(Format("hh", EncodeDateTime(2024, 3, 9, 0, 30)), "00");
}

// Other unknown letters, such as x or w, are copied as text, but a bare a is an error, so a word
// like "at" has to be quoted.
TEST_F(DateFormatTest, AnALetterThatStartsNoMarkerFails) {
  for (const char* pattern : {"dd mmmm yyyy at hh", "a", "am", "hh ap"})
    EXPECT_THROW(Format(pattern, afternoon_), EConvertError) << pattern;
}

TEST_F(DateFormatTest, LocaleFormatsDoNotExpandFurther) {
  // The format names itself: dd gives 09, the space is kept, and the inner ddddd yields nothing,
  // which stops endless expansion.
  formats_.ShortDateFormat = "dd ddddd";
  EXPECT_EQ(Format("ddddd", afternoon_), "09 ");
}

TEST(DateNames, WeekdaysCountFromMonday) {
  EXPECT_EQ(IsoDayOfWeek(EncodeDateTime(2024, 3, 11)), 1);
  EXPECT_EQ(IsoDayOfWeek(EncodeDateTime(2024, 3, 10)), 7);
  EXPECT_EQ(DayNameLong(1), "Monday");
  EXPECT_EQ(DayNameShort(7), "Sun");
  EXPECT_EQ(MonthNameLong(12), "December");
  // A month number out of range gives an empty name.
  EXPECT_EQ(MonthNameShort(13), "");
}

}  // namespace
}  // namespace zelv
