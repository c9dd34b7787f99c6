/*
 * Checks the date and time tags against a fixed batch start time and pinned locale formats, so the
 * expected texts hold on every day and machine. SetUp installs a project, the start time and the
 * formats, and TearDown withdraws them again. ExpectCases sends each template through Eval to one
 * item, a file or a folder, whose date fields and metadata the tests fill beforehand. Further
 * tests call the adjustment parser directly and compare the registrations with what the parser
 * finds.
 */
#include "tags/date_tags.h"

#include <gtest/gtest.h>

#include <memory>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/locale_formats.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_numbers.h"
#include "tags/tag_project.h"

namespace zelv {
namespace {

struct Case {
  const char* templ;
  const char* expected;
};

// The batch started on Saturday 2024-03-09 at 14:05:07; the locale's formats are pinned.
class DateTagsTest : public testing::Test {
protected:
  void SetUp() override {
    savedProject_ = TagParser().Project;
    TagParser().Project = &project_;
    TPreparedTagsCache::FreeAndClear();
    BatchContext().Clear();
    // The tags take the batch time from here as long as it is not zero; with zero they use the
    // current time, which is why TearDown sets it back.
    BatchContext().BatchStartTime = EncodeDateTime(2024, 3, 9, 14, 5, 7);
    formats_.DateSeparator = ".";
    // The override is given a pointer to a member, so TearDown has to withdraw it before the
    // fixture is destroyed.
    platform::SetLocaleDateFormatsOverride(&formats_);
  }
  void TearDown() override {
    platform::SetLocaleDateFormatsOverride(nullptr);
    BatchContext().Clear();
    BatchContext().BatchStartTime = 0;
    TagParser().Project = savedProject_;
  }

  // The value, or "!" when the template failed the item.
  static std::string Eval(const std::string& templ, TRenInfo& item) {
    // One item serves a whole list of cases, so a failure from the case before must not turn this
    // value into "!".
    item.ErrorCode = 0;
    const std::string value = GetPreparedTags(templ)->Apply(item, 0);
    return item.ErrorCode == stInvalidTag ? "!" : value;
  }
  static void ExpectCases(TRenInfo& item, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Eval(c.templ, item), c.expected) << c.templ;
  }

  TRenInfo file_{"/photos/a.txt", true};
  // The second argument false makes this a folder, for which some parts of a date stay empty.
  TRenInfo folder_{"/photos/album", false};

private:
  TDefaultTagProject project_;
  TTagProject* savedProject_ = nullptr;
  platform::TLocaleDateFormats formats_;
};

TEST_F(DateTagsTest, BatchDateAndTime) {
  // Adjustments apply from left to right: +1m-10d goes from 9 March to 9 April and back to 30
  // March. Each part needs its own sign, so +1d2h leaves the hour at 14, where an added 2h would
  // give 16. After hh, mm means minutes and gives 05, not the month.
  ExpectCases(file_, {
                         {"<date>", "2024-03-09"},
                         {"<date:yyyymmdd>", "20240309"},
                         {"<date:YYYY.MM.DD>", "2024.03.09"},
                         {"<date::+1d>", "2024-03-10"},
                         {"<date: :+1d>", "2024-03-10"},
                         {"<date:yyyy:+1>", "2024"},
                         {"<date:yyyy-mm-dd:+1m-10d>", "2024-03-30"},
                         {"<date:yyyy-mm-dd:-3y>", "2021-03-09"},
                         // Slashes become the locale's separator before the tag value is made safe.
                         {"<date:dd/mm/yyyy>", "09.03.2024"},
                         {"<time>", "14-05-07"},
                         {"<time:hh.nn:+30n>", "14.35"},
                         {"<time:hh-mm>", "14-05"},
                         {"<time:hh:+1d-2h>", "12"},
                         {"<time:hh:+1d2h>", "14"},
                         {"<time:hh:+1D>", "14"},
                         {"<time:h am/pm>", "2 pm"},
                         {"<date:dd mmmm yyyy 'at' hh>", "09 March 2024 at 14"},
                         {"<date:dd mmmm yyyy at hh>", "!"},
                         {"<date:dddd>", "Saturday"},
                     });
}

TEST_F(DateTagsTest, BatchDateParts) {
  // A first parameter with a sign is an adjustment and one without is the format or width, so
  // "<hour:+12>" goes from 14 to 02 while "<hour:4>" pads to 0014. Both parameters may adjust: +1
  // and +1h together give 16. The letter case of x picks that of the name, and a format that is
  // not known gives an empty value. The timestamp takes the start time as it stands, without a
  // time zone shift.
  ExpectCases(file_, {
                         {"<hour>", "14"},
                         {"<hour:+12>", "02"},
                         {"<hour:1>", "14"},
                         {"<hour:4>", "0014"},
                         {"<hour:+1:+1h>", "16"},
                         {"<min:0>", "5"},
                         {"<min>", "05"},
                         {"<sec:+53>", "00"},
                         {"<year>", "2024"},
                         {"<year:yy>", "24"},
                         {"<year:00>", "24"},
                         {"<year:-1>", "2023"},
                         {"<year:+1m>", "2024"},
                         {"<month>", "03"},
                         {"<month:0>", "3"},
                         {"<month:x>", "Mar"},
                         {"<month:XXXX>", "MARCH"},
                         {"<month:Xxxx>", "March"},
                         {"<month:xx>", "mar"},
                         {"<month:+10>", "01"},
                         {"<month:5>", ""},
                         {"<day>", "09"},
                         {"<day:xx>", "sat"},
                         {"<day:XXXX>", "SATURDAY"},
                         {"<day:+1d>", "10"},
                         {"<day:x:+1>", "Sun"},
                         {"<day:>", ""},
                         {"<unixtimestamp>", "1709993107"},
                         {"<unixtimestamp:+1>", "1709993108"},
                     });
}

TEST_F(DateTagsTest, AdjustmentsThatLeaveTheCalendarFail) {
  // Year 9999 is the last one allowed, so 2024 + 7975 passes and one more fails. 24287 months are
  // 2023 years and 11 months, which would lead from March 2024 to April of year 0. Counts too
  // large for 64 bits fail as well, and so do those that fit but overflow the calendar.
  ExpectCases(file_, {
                         {"<year:+7975>", "9999"},
                         {"<year:+7976>", "!"},
                         {"<year:-2024>", "!"},
                         {"<date:yyyy:+99999999999999999999d>", "!"},
                         {"<date:yyyy:+9223372036854775807d>", "!"},
                         {"<hour:+9223372036854775807>", "!"},
                         {"<month:-24287>", "!"},
                     });
  const TDateTime endOfJanuary = EncodeDateTime(2024, 1, 31, 10, 0);
  // 31 January plus one month has no such day and is held at the last day of February, the 29th in
  // 2024.
  EXPECT_EQ(ParseDateAdjustment(endOfJanuary, "+1m", 0), EncodeDateTime(2024, 2, 29, 10, 0));
  // The month has no sign of its own and is not applied; otherwise the result would lie in
  // February.
  EXPECT_EQ(ParseDateAdjustment(endOfJanuary, "+1y1m", 0), EncodeDateTime(2025, 1, 31, 10, 0));
  // The last argument is the unit for a number written without one: -2 with 'h' goes from 10:00 to
  // 8:00.
  EXPECT_EQ(ParseDateAdjustment(endOfJanuary, "-2", 'h'), EncodeDateTime(2024, 1, 31, 8, 0));
  EXPECT_THROW(ParseDateAdjustment(endOfJanuary, "-999999999999d", 0), ETagRangeError);
}

TEST_F(DateTagsTest, CreatedAndModifiedDatesAreTheNewOnes) {
  // The old creation date differs from the new one in every part, so a tag that read the wrong
  // field would show up at once.
  file_.CreatedDate = EncodeDateTime(2020, 1, 1);
  file_.NewCreatedDate = EncodeDateTime(2021, 6, 7, 8, 9, 10);
  file_.NewModifiedDate = EncodeDateTime(2022, 12, 31, 23, 59, 58);
  ExpectCases(file_, {
                         {"<date created>", "2021-06-07"},
                         {"<time created>", "08-09-10"},
                         {"<year created:yy>", "21"},
                         {"<day created:xxxx>", "monday"},
                         {"<date modified:yyyy:+1d>", "2023"},
                         {"<hour modified:+1>", "00"},
                         {"<unixtimestamp created>", "1623053350"},
                     });
  // For a folder the hour and year parts are empty, while the whole date and the timestamp still
  // give their values.
  folder_.NewModifiedDate = file_.NewModifiedDate;
  ExpectCases(folder_, {
                           {"<hour modified>", ""},
                           {"<year modified>", ""},
                           {"<date modified>", "2022-12-31"},
                           {"<unixtimestamp modified>", "1672531198"},
                       });
  // No creation time (common on Linux): no date and no parts of 1899.
  file_.NewCreatedDate = 0;
  ExpectCases(file_, {{"<date created>", ""}, {"<year created>", ""}, {"<hour created>", ""}});
}

TEST_F(DateTagsTest, MediaDates) {
  // This has to run before the media date is set: it shows the empty values and the fallback after
  // "||" to another tag, here the year of the batch.
  ExpectCases(file_, {{"<img year>", ""}, {"<img year||year>", "2024"}, {"<video date>", ""}});
  file_.MediaDate = EncodeDateTime(2019, 8, 17, 6, 30, 0);
  // The fraction is kept as text, so its leading zero survives into the value.
  file_.MediaDateSubSec = "042";
  ExpectCases(file_, {
                         {"<img year>", "2019"},
                         {"<video date year:yy>", "19"},
                         {"<img month:xxxx>", "august"},
                         {"<video date day>", "17"},
                         {"<img hour:1>", "6"},
                         {"<video date min:+45>", "15"},
                         {"<img sec>", "00"},
                         {"<img subsec>", "042"},
                         {"<video date:dd.mm.yy>", "17.08.19"},
                         {"<video time>", "06-30-00"},
                     });
}

TEST_F(DateTagsTest, DatesFromMetadataFields) {
  file_.MetaReader = std::make_unique<TMetaData>();
  file_.MetaReader->AddValue("DateTimeOriginal", "2023:07:01 10:20:30");
  // A text that cannot be read as a date has to end as an empty value, not as a failed item.
  file_.MetaReader->AddValue("DateTimeDigitized", "not a date");
  ExpectCases(file_, {
                         {"<img dateoriginal>", "2023-07-01"},
                         {"<img dateoriginal:yyyy>", "2023"},
                         {"<img timeoriginal>", "10-20-30"},
                         {"<img timeoriginal:hh:+1h>", "11"},
                         {"<img datecreate>", ""},
                         {"<img timecreate>", ""},
                     });
}

TEST_F(DateTagsTest, OutsideABatchTheCurrentTimeIsUsed) {
  BatchContext().BatchStartTime = 0;
  // The year is read before the tag is applied and may change in between at New Year, so the
  // following year is accepted too.
  const int before = DecodeDateTime(Now()).Year;
  const std::string year = Eval("<year>", file_);
  EXPECT_TRUE(year == std::to_string(before) || year == std::to_string(before + 1)) << year;
}

TEST_F(DateTagsTest, RegistrationsOfTheFamily) {
  const std::vector<TTagRegistration> regs = DateTagRegistrations();
  EXPECT_EQ(regs.size(), 46u);
  for (const auto& r : regs) {
    const TTagMethodDefinition* d = TagParser().FindDefinition(r.Name);
    ASSERT_NE(d, nullptr) << r.Name;
    EXPECT_EQ(d->Handler, r.Handler) << r.Name;
    EXPECT_FALSE(r.Alias) << r.Name;
    EXPECT_EQ(r.LiteralCount, 0) << r.Name;
    // Tags for a whole date or time are not numeric, those for a single part are. "video date" and
    // "video time" are compared in full because "video date year" begins the same way and is
    // numeric.
    const bool whole = r.Name.find("date") == 0 || r.Name.find("time") == 0 || r.Name == "video date" ||
                       r.Name == "video time" || r.Name.find("img date") == 0 || r.Name.find("img time") == 0;
    EXPECT_EQ(r.Numeric, !whole) << r.Name;
  }
  // The img and video names of a part share one handler, as both read the same media date.
  EXPECT_EQ(TagParser().FindDefinition("img hour")->Handler, TagParser().FindDefinition("video date hour")->Handler);
  // Unlike the counter tags, the date tags have no joined spelling.
  EXPECT_EQ(TagParser().FindDefinition("datecreated"), nullptr);
  EXPECT_EQ(TagParser().FindDefinition("month")->ParamNames, (std::vector<std::string>{"format", "adjust"}));
  EXPECT_EQ(TagParser().FindDefinition("hour")->ParamNames, (std::vector<std::string>{"pad", "adjust"}));
}

}  // namespace
}  // namespace zelv
