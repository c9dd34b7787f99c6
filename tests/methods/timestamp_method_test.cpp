/*
 * Checks the method that gives items new created, accessed and modified times, taken from a source
 * (Change) and written to the times chosen by flags (TimesToChange). The fixture owns the items,
 * lends them to Apply through List(), and turns the results into text with Times and Statuses.
 * Failures are told by status: 114 for a date that cannot be used, 116 for a malformed pattern,
 * 118 for a name that does not fit the pattern. The start time in BatchContext() is shared between
 * tests, so it is reset after each one.
 */
#include "methods/timestamp_method.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/date_utils.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "platform/file_times.h"
#include "platform/exception.h"
#include "tags/tag_context.h"
#include "test_support.h"

namespace zelv {
namespace {

// "yyyy-mm-dd hh:nn:ss.zzz", or "none" for 0.
std::string Stamp(TDateTime value) {
  // Tested before decoding, because 0 is also a valid TDateTime number (1899-12-30, midnight) and
  // would otherwise print as a real date.
  if (value == 0) return "none";
  const TDateParts p = DecodeDateTime(value);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second, p.Millisecond);
  return text;
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// Holds the items of one test and the helpers that show them as text. Tests that loop over rows
// clear items_ and add a new item for each row, so nothing carries over from the row before.
class TimestampTest : public testing::Test {
protected:
  // A start time left set would leak into later tests: tscNow would use it in place of the clock,
  // and NowOutsideABatchIsTheTimeOfTheCall needs it to be 0.
  void TearDown() override { BatchContext().BatchStartTime = 0; }

  // An item as the runner's reset leaves it: new times = old times, status 100.
  TRenInfo& Add(const std::string& path, TDateTime created, TDateTime accessed, TDateTime modified,
                bool isFile = true) {
    // Held by pointer, so the returned reference stays valid when a later Add makes the vector
    // grow. Tests rely on this to set a status or Checked on the result.
    items_.push_back(std::make_unique<TRenInfo>(path, isFile));
    TRenInfo& item = *items_.back();
    item.CreatedDate = item.NewCreatedDate = created;
    item.AccessedDate = item.NewAccessedDate = accessed;
    item.ModifiedDate = item.NewModifiedDate = modified;
    item.SetError(stOK);
    return item;
  }
  // Lends raw pointers: the list is good until items_ is cleared, and items added later are not in
  // it.
  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
  }
  // "created|accessed|modified" of item i.
  std::string Times(size_t i) const {
    const TRenInfo& item = *items_[i];
    return Stamp(item.NewCreatedDate) + "|" + Stamp(item.NewAccessedDate) + "|" + Stamp(item.NewModifiedDate);
  }
  std::string Statuses() const {
    std::string out;
    for (const auto& item : items_) out += (out.empty() ? "" : "|") + std::to_string(item->ErrorCode);
    return out;
  }

  std::vector<std::unique_ptr<TRenInfo>> items_;
};

// One bit per time, so the flags combine with | and 0 means that no time is chosen.
const uint8_t kAllTimes = ttcCreated | ttcAccessed | ttcModified;

TEST_F(TimestampTest, EachSourceSetsTheChosenTimes) {
  // The three times differ from one another, and this one alone has milliseconds, so the text of a
  // result tells which source it came from and that no part was cut off.
  const TDateTime created = At(2020, 1, 2, 3, 4, 5, 600);
  const TDateTime accessed = At(2021, 2, 3, 4, 5, 6);
  const TDateTime modified = At(2022, 3, 4, 5, 6, 7);
  const std::string c = Stamp(created), a = Stamp(accessed), m = Stamp(modified);
  // A start time other than 0 stands in for the clock, which gives the tscNow row a fixed result.
  BatchContext().BatchStartTime = At(2024, 12, 24, 18, 0, 0);
  const struct {
    uint8_t Change;
    // The times not chosen keep their own values: with tscAccessed and ttcModified the result is
    // created, accessed, accessed.
    uint8_t Times;
    TDateTime CreatedSource;  // the old creation time the item has
    // What tscImage reads; 0 means that the image has no date, and then the times and the status
    // stay as they are.
    TDateTime MediaDate;
    std::string Expected;
  } rows[] = {
      {tscCreated, kAllTimes, created, 0, c + "|" + c + "|" + c},
      {tscAccessed, ttcModified, created, 0, c + "|" + a + "|" + a},
      {tscModified, ttcCreated | ttcAccessed, created, 0, m + "|" + m + "|" + m},
      // A creation time the file system does not keep is no date: the times stay.
      {tscCreated, kAllTimes, 0, 0, "none|" + a + "|" + m},
      {tscImage, kAllTimes, created, At(2019, 7, 8, 9, 10, 11), "2019-07-08 09:10:11.000|2019-07-08 09:10:11.000|"
                                                                  "2019-07-08 09:10:11.000"},
      {tscImage, kAllTimes, created, 0, c + "|" + a + "|" + m},
      {tscNow, ttcAccessed, created, 0, c + "|2024-12-24 18:00:00.000|" + m},
      {tscMetadata, kAllTimes, created, 0, c + "|" + a + "|" + m},  // nothing readable: the times stay
      {tscModified, 0, created, 0, c + "|" + a + "|" + m},          // no time chosen
  };
  for (const auto& row : rows) {
    items_.clear();
    TRenInfo& item = Add("/tmp/x/a.jpg", row.CreatedSource, accessed, modified);
    item.MediaDate = row.MediaDate;
    TBatchMethodTimestamp method;
    method.Change = row.Change;
    method.TimesToChange = row.Times;
    method.MetadataField = "DateTimeOriginal";
    method.Apply(List(), false);
    // The cast matters for the message: a uint8_t would be printed as a character.
    EXPECT_EQ(Times(0), row.Expected) << "source " << int(row.Change);
    EXPECT_EQ(Statuses(), "100") << "source " << int(row.Change);
  }
}

// A date that may lie in the part of the file's metadata not read (its reading was cut for the
// file's budget) is not taken for "no date": the item fails and keeps every time it had. A date
// the cut reading found is used.
TEST_F(TimestampTest, ADateThatMayLieInTheUnreadPartFailsTheItem) {
  const TDateTime modified = At(2022, 3, 4, 5, 6, 7);
  // The rows cross the source, whether the date was found, and the status before. Without a date
  // both sources end in stInvalidTimestamp, even over an earlier note. With a date the time is set
  // and an earlier note stays, as the last row shows with stExifToolError.
  const struct {
    uint8_t Change;
    bool Found;
    int32_t Status;
    std::string Modified;
    int32_t Before = stOK;  // the item's status before the method: OK, or OK with a note
  } rows[] = {
      {tscMetadata, false, stInvalidTimestamp, Stamp(modified)},
      {tscImage, false, stInvalidTimestamp, Stamp(modified)},
      {tscMetadata, true, stOK, "2019-07-08 09:10:11.000"},
      {tscImage, true, stOK, "2019-07-08 09:10:11.000"},
      // A note (ExifTool gave nothing, no GPS position) gives way to the failure.
      {tscMetadata, false, stInvalidTimestamp, Stamp(modified), stExifToolError},
      {tscImage, false, stInvalidTimestamp, Stamp(modified), stNoGPSInfo},
      {tscMetadata, true, stExifToolError, "2019-07-08 09:10:11.000", stExifToolError},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.Change) + (row.Found ? " found" : " not found") + " " + std::to_string(row.Before));
    items_.clear();
    TRenInfo& item = Add("/tmp/x/a.jpg", 0, modified, modified);
    // Has to follow Add, which sets the status to stOK.
    item.SetError(row.Before);
    // Stands in for a reading that was cut short, with no need for a large file: the flag alone
    // tells the method that a missing date may lie in the part not read.
    item.MetaReader = std::make_unique<TMetaData>();
    item.MetaReader->ReadCut = true;
    // Fills both places, because tscMetadata looks up the tag by MetadataField while tscImage
    // takes MediaDate. The tag text has colons in its date part, as Exif writes it.
    if (row.Found) {
      item.MetaReader->AddValue("DateTimeOriginal", "2019:07:08 09:10:11");
      item.MediaDate = At(2019, 7, 8, 9, 10, 11);
    }
    TBatchMethodTimestamp method;
    method.Change = row.Change;
    method.TimesToChange = ttcModified;
    method.MetadataField = "DateTimeOriginal";
    method.Apply(List(), false);
    EXPECT_EQ(Stamp(item.NewModifiedDate), row.Modified);
    EXPECT_EQ(item.ErrorCode, row.Status);
    if (!row.Found) EXPECT_NE(item.ErrorMessage.str().find("too large to read whole"), std::string::npos);
  }
}

TEST_F(TimestampTest, NowOutsideABatchIsTheTimeOfTheCall) {
  Add("/tmp/x/a.jpg", 0, At(2001, 1, 1), At(2001, 1, 1));
  // Taken before Apply, with a second Now() after it, so the result is held between two readings
  // of the clock without a fixed tolerance.
  const TDateTime before = Now();
  TBatchMethodTimestamp method;
  method.Change = tscNow;
  method.TimesToChange = ttcModified;
  method.Apply(List(), false);
  EXPECT_GE(items_[0]->NewModifiedDate, before);
  EXPECT_LE(items_[0]->NewModifiedDate, Now());
}

TEST_F(TimestampTest, OnlyCheckedItemsChangeAndTheConditionHasNoEffect) {
  Add("/tmp/x/a.jpg", 0, At(2001, 1, 1), At(2001, 1, 1));
  // Differs from the first item only in Checked, so the unchanged times below come from that flag.
  Add("/tmp/x/b.jpg", 0, At(2001, 1, 1), At(2001, 1, 1)).Checked = false;
  TBatchMethodTimestamp method;
  method.Change = tscAbsolute;
  method.TimesToChange = ttcModified;
  // The hour, minute and second stay 0, which is a valid time: the result is midnight. Month and
  // day have no such valid 0.
  method.Year = 2010;
  method.Month = 10;
  method.Day = 10;
  // The pattern fits neither item, yet the first one changes, which shows that the condition is
  // not asked.
  method.Condition->SetPattern("nothing matches this");
  method.Condition->SetMatch(cmEquals);
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(Times(0), "none|2001-01-01 00:00:00.000|2010-10-10 00:00:00.000");
  EXPECT_EQ(Times(1), "none|2001-01-01 00:00:00.000|2001-01-01 00:00:00.000");
}

TEST_F(TimestampTest, AnInvalidFixedDateMarksItemsThatAreOKAndChangesNothing) {
  Add("/tmp/x/a.jpg", 0, At(2001, 1, 1), At(2001, 1, 1));
  // Unchecked, yet marked 114 below: the fault lies in the settings and not in the item, so
  // Checked plays no part in the marking. The two items with an earlier error keep 105 and 115.
  Add("/tmp/x/b.jpg", 0, At(2001, 1, 1), At(2001, 1, 1)).Checked = false;
  Add("/tmp/x/c.jpg", 0, At(2001, 1, 1), At(2001, 1, 1)).SetError(stFileExists);
  Add("/tmp/x/d.jpg", 0, At(2001, 1, 1), At(2001, 1, 1)).SetError(stExtensionChanged);
  TBatchMethodTimestamp method;
  method.Change = tscAbsolute;  // all six fields 0: month 0 is no date
  method.TimesToChange = kAllTimes;
  method.Apply(List(), false);
  EXPECT_EQ(Statuses(), "114|114|105|115");
  for (size_t i = 0; i < items_.size(); ++i)
    EXPECT_EQ(Times(i), "none|2001-01-01 00:00:00.000|2001-01-01 00:00:00.000");
}

TEST_F(TimestampTest, RelativeShiftsWorkOnTheCalendar) {
  // Years and months move on the calendar, and a day that the target month lacks becomes its last
  // day: 2024-03-31 less 13 months is 2023-02-28. Smaller units carry over: 2024-03-10 22:00 less
  // one day plus two hours is 2024-03-10 00:00. The rows around 1899-12-30 matter because
  // TDateTime numbers change sign there. Milliseconds are kept, as the first row shows.
  const struct {
    TDateTime From;
    int32_t Year, Month, Day, Hour, Minute, Second;
    const char* Expected;
  } rows[] = {
      {At(2024, 3, 10, 22, 0, 0, 250), 0, 0, -1, 2, 0, 0, "2024-03-10 00:00:00.250"},
      {At(2024, 1, 31, 8), 0, 1, 0, 0, 0, 0, "2024-02-29 08:00:00.000"},  // the month's last day
      {At(2023, 1, 31, 8), 0, 1, 0, 0, 0, 0, "2023-02-28 08:00:00.000"},
      {At(2024, 2, 29), 1, 0, 0, 0, 0, 0, "2025-02-28 00:00:00.000"},
      {At(2024, 3, 31), 0, -13, 0, 0, 0, 0, "2023-02-28 00:00:00.000"},
      {At(2024, 12, 31, 23, 59, 59), 0, 0, 0, 0, 0, 1, "2025-01-01 00:00:00.000"},
      {At(2024, 1, 1, 0, 0, 30), 0, 0, 0, 0, -1, 0, "2023-12-31 23:59:30.000"},
      {At(1850, 6, 15, 10), 0, 0, 0, 1, 0, 0, "1850-06-15 11:00:00.000"},  // before 1899-12-30
      {At(1899, 12, 30, 1), 0, 0, 0, -2, 0, 0, "1899-12-29 23:00:00.000"},
      {At(2020, 5, 5), 0, 0, 0, 0, 0, 0, "2020-05-05 00:00:00.000"},
  };
  for (const auto& row : rows) {
    items_.clear();
    // The same start for the three times, so one expected text serves them all.
    Add("/tmp/x/a.jpg", row.From, row.From, row.From);
    TBatchMethodTimestamp method;
    method.Change = tscRelative;
    method.TimesToChange = kAllTimes;
    method.Year = row.Year;
    method.Month = row.Month;
    method.Day = row.Day;
    method.Hour = row.Hour;
    method.Minute = row.Minute;
    method.Second = row.Second;
    method.Apply(List(), false);
    const std::string e = row.Expected;
    EXPECT_EQ(Times(0), e + "|" + e + "|" + e) << Stamp(row.From);
    EXPECT_EQ(Statuses(), "100");
  }
}

// Years 1 to 9999 are valid. The second item would reach 9999-12-15 with the month and pass the
// end of the range with the 40 days. Its modified time could have been shifted, but an item is
// changed as a whole or not at all.
TEST_F(TimestampTest, ARelativeShiftOutOfRangeFailsOnlyThatItem) {
  Add("/tmp/x/a.jpg", 0, At(2020, 1, 1), At(2020, 1, 1));
  Add("/tmp/x/b.jpg", 0, At(9999, 11, 15), At(2020, 1, 1));  // no time to shift: creation stays none
  Add("/tmp/x/c.jpg", 0, At(2020, 1, 1), At(2020, 1, 1));
  // An earlier error does not stop a relative shift: this item is shifted like the others and
  // keeps its 105.
  Add("/tmp/x/d.jpg", 0, At(2020, 1, 1), At(2020, 1, 1)).SetError(stFileExists);
  TBatchMethodTimestamp method;
  method.Change = tscRelative;
  method.TimesToChange = kAllTimes;
  // The month is added before the days, and the dates are chosen to show it: 2020-01-01 becomes
  // 02-01 and then 03-12. Days first would give 02-10 and then 03-10.
  method.Month = 1;
  method.Day = 40;
  method.Apply(List(), false);
  EXPECT_EQ(Times(0), "none|2020-03-12 00:00:00.000|2020-03-12 00:00:00.000");
  // The failing item keeps every time it had, nothing half-shifted; the items after it go on.
  EXPECT_EQ(Times(1), "none|9999-11-15 00:00:00.000|2020-01-01 00:00:00.000");
  EXPECT_NE(items_[1]->ErrorMessage.str().find("1 to 9999"), std::string::npos) << items_[1]->ErrorMessage.str();
  EXPECT_EQ(Times(2), "none|2020-03-12 00:00:00.000|2020-03-12 00:00:00.000");
  EXPECT_EQ(Times(3), "none|2020-03-12 00:00:00.000|2020-03-12 00:00:00.000");
  EXPECT_EQ(Statuses(), "100|114|100|105");
}

// The preview tells which items get a time their file system cannot keep (ext4 stops in 2446),
// instead of a batch that reports a time the disk never held.
TEST_F(TimestampTest, ATimeTheFileSystemCannotKeepFailsThatItemInThePreview) {
  // Real files are needed here, because the range is asked from the file system that holds the
  // path.
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "a");
  test::WriteFile(dir / "b.txt", "b");
  int64_t first = 0, last = 0;
  // The limits depend on where the temporary folder lies. They are read and not written into the
  // test, and the test is skipped if they cannot be told.
  if (!platform::FileTimeRange(dir / "a.txt", first, last)) GTEST_SKIP() << "the range of this file system is not known";
  const TDateTime lastTime = UnixToLocalDateTime(last);
  const int lastYear = DecodeDateTime(lastTime).Year;
  Add(dir / "a.txt", 0, At(2001, 1, 1), At(2001, 1, 1));
  Add(dir / "b.txt", 0, At(2001, 1, 1), At(lastYear - 10, 1, 1));
  Add(dir / "c.txt", 0, At(2001, 1, 1), At(2001, 1, 1));  // gone from the disk: nothing to ask
  TBatchMethodTimestamp method;
  method.Change = tscRelative;
  method.TimesToChange = ttcModified;
  // Takes the first item from 2001 to the year before the last one, so it still fits. With a last
  // year of 2446 the shift is 444 years: the first item lands in 2445, the second goes from 2436
  // to 2880 and fails.
  method.Year = lastYear - 2001 - 1;
  method.Apply(List(), false);
  EXPECT_EQ(Statuses(), "100|114|100");
  EXPECT_EQ(Times(1), "none|2001-01-01 00:00:00.000|" + Stamp(At(lastYear - 10, 1, 1)));
  // The message has to name the last time that fits, so the user can see the limit.
  EXPECT_NE(items_[1]->ErrorMessage.str().find(DateTimeToText(lastTime)), std::string::npos)
      << items_[1]->ErrorMessage.str();
  // An absolute time past the range fails each item of that file system.
  items_.clear();
  Add(dir / "a.txt", 0, At(2001, 1, 1), At(2001, 1, 1));
  TBatchMethodTimestamp fixed;
  fixed.Change = tscAbsolute;
  // Another time than above, which shows that the range check is not tied to the modified time.
  fixed.TimesToChange = ttcAccessed;
  fixed.Year = lastYear + 1;
  // Both are needed: a 0 here would make the date itself invalid and give 114 for another reason
  // than the range.
  fixed.Month = fixed.Day = 1;
  fixed.Apply(List(), false);
  EXPECT_EQ(Statuses(), "114");
}

TEST_F(TimestampTest, DatesReadFromNames) {
  // Every part differs from what the names hold, so a result shows which parts were read and which
  // were kept. "IMG_<Year>" on img_2021 changes the year alone and leaves 01-02 13:14:15.678.
  const TDateTime old = At(2020, 1, 2, 13, 14, 15, 678);
  const struct {
    // The pattern may fit anywhere in the name: in IMG_20230415_1200 the date is taken from the
    // middle and the 1200 after it is ignored.
    const char* Path;
    // Decides which text is read: the file's name, or the name of the folder that holds it, such
    // as 15.04.2023 for a.jpg.
    uint8_t Change;
    // Text outside the brackets is literal but ignores case, so "IMG_" fits "img_". A dot means
    // just a dot, which is why 15x04x2023 does not fit, and "(1)" means the brackets themselves.
    // Month and day may have one digit, while full-width digits do not count as digits.
    const char* Pattern;
    const char* Expected;
    // 118 means that the pattern did not fit the name; 114 means that it did, but gave an
    // impossible date such as month 13 or 30 February. The time stays as it was in both cases.
    int32_t Status;
  } rows[] = {
      {"/tmp/x/IMG_20230415_1200.jpg", tscFileNamePattern, "<Year><Month><Day>", "2023-04-15 13:14:15.678", 100},
      {"/tmp/x/img_2021.jpg", tscFileNamePattern, "IMG_<Year>", "2021-01-02 13:14:15.678", 100},
      {"/tmp/x/2021-05-06 07.08.09 party.jpg", tscFileNamePattern, "<Year>-<Month>-<Day> <Hour>.<Min>.<Sec>",
       "2021-05-06 07:08:09.678", 100},
      {"/tmp/x/2021-05-06.jpg", tscFileNamePattern, "", "2020-01-02 13:14:15.678", 100},  // "" reads nothing
      {"/tmp/x/fête 2021-5-6.jpg", tscFileNamePattern, "fête <Year>-<Month>-<Day>", "2021-05-06 13:14:15.678", 100},
      {"/tmp/15.04.2023/a.jpg", tscDirNamePattern, "<Day>.<Month>.<Year>", "2023-04-15 13:14:15.678", 100},
      {"/tmp/15x04x2023/a.jpg", tscDirNamePattern, "<Day>.<Month>.<Year>", "2020-01-02 13:14:15.678", 118},
      {"/tmp/x/holiday.jpg", tscFileNamePattern, "<Year>-<Month>-<Day>", "2020-01-02 13:14:15.678", 118},
      {"/tmp/x/２０２１-05-06.jpg", tscFileNamePattern, "<Year>-<Month>-<Day>", "2020-01-02 13:14:15.678", 118},
      {"/tmp/x/2023-13-01.jpg", tscFileNamePattern, "<Year>-<Month>-<Day>", "2020-01-02 13:14:15.678", 114},
      {"/tmp/x/2023-02-30 (1).jpg", tscFileNamePattern, "<Year>-<Month>-<Day> (1)", "2020-01-02 13:14:15.678", 114},
  };
  for (const auto& row : rows) {
    items_.clear();
    Add(row.Path, 0, old, old);
    TBatchMethodTimestamp method;
    method.Change = row.Change;
    method.TimesToChange = ttcModified;
    method.Pattern = row.Pattern;
    method.Apply(List(), false);
    EXPECT_EQ(Stamp(items_[0]->NewModifiedDate), row.Expected) << row.Path << " " << row.Pattern;
    EXPECT_EQ(items_[0]->ErrorCode, row.Status) << row.Path << " " << row.Pattern;
    if (row.Status == stInvalidTimestamp) {
      // With start position 0, rfind can match at the very beginning only, so this is a test for a
      // prefix; the detail after it is left open.
      EXPECT_EQ(items_[0]->ErrorMessage.rfind("Invalid date or time: ", 0), 0u) << items_[0]->ErrorMessage;
    }
  }
}

TEST_F(TimestampTest, ANamePatternIsReadOnlyForItemsWithoutAnError) {
  const TDateTime old = At(2020, 1, 2);
  // The name fits the pattern, so the unchanged times come from the earlier error alone. A
  // relative shift, in contrast, goes ahead on such an item.
  Add("/tmp/x/2021-05-06.jpg", 0, old, old).SetError(stFileExists);
  Add("/tmp/x/2021-05-07.jpg", 0, old, old);
  TBatchMethodTimestamp method;
  method.Change = tscFileNamePattern;
  method.TimesToChange = ttcAccessed | ttcModified;
  method.Pattern = TBatchMethodTimestamp::kDefaultPattern;
  method.Apply(List(), false);
  EXPECT_EQ(Times(0), "none|2020-01-02 00:00:00.000|2020-01-02 00:00:00.000");
  EXPECT_EQ(Times(1), "none|2021-05-07 00:00:00.000|2021-05-07 00:00:00.000");
  EXPECT_EQ(Statuses(), "105|100");
}

TEST_F(TimestampTest, UnbalancedBracketsInThePatternMarkEveryItemThatIsOK) {
  // Three ways to be out of balance: a bracket not closed before the next one opens, one closed
  // twice, and one closed without being opened.
  for (const char* pattern : {"<Year-<Month>", "<Year>>", "Year>"}) {
    items_.clear();
    Add("/tmp/x/2021-05-06.jpg", 0, At(2020, 1, 2), At(2020, 1, 2));
    // A broken pattern is a fault of the settings, so an unchecked item is marked 116 as well. The
    // next item keeps its own 117.
    Add("/tmp/x/2021-05-07.jpg", 0, At(2020, 1, 2), At(2020, 1, 2)).Checked = false;
    Add("/tmp/x/2021-05-08.jpg", 0, At(2020, 1, 2), At(2020, 1, 2)).SetError(stInvalidRegex);
    TBatchMethodTimestamp method;
    method.Change = tscFileNamePattern;
    method.TimesToChange = ttcModified;
    method.Pattern = pattern;
    method.Apply(List(), false);
    EXPECT_EQ(Statuses(), "116|116|117") << pattern;
    EXPECT_EQ(Times(0), "none|2020-01-02 00:00:00.000|2020-01-02 00:00:00.000") << pattern;
  }
}

// ---- Settings ----

TEST(TimestampSettingsTest, JSONRoundTripInKeyOrder) {
  TBatchMethodTimestamp method;
  // Given in the opposite order to the saved text: the keywords come out in a fixed order,
  // "created,modified".
  method.TimesToChange = ttcModified | ttcCreated;
  method.Change = tscRelative;
  method.Year = 1;
  method.Month = -2;
  method.Day = 3;
  method.Hour = -4;
  method.Minute = 5;
  method.Second = 6;
  method.Pattern = "<Day>.<Month>.<Year> Ä";
  method.MetadataField = "DateTimeOriginal";
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"timestamp","active":true,"applyto":"created,modified","change":"relative","year":1,)"
            R"("month":-2,"day":3,"hour":-4,"minute":5,"second":6,"pattern":"<Day>.<Month>.<Year> Ä",)"
            R"("metadatafield":"DateTimeOriginal"})");
  TBatchMethodTimestamp loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // A source that needs no numbers saves none.
  method.Change = tscNow;
  // With no time chosen the key is still written, with an empty value.
  method.TimesToChange = 0;
  // Year to second still hold values in the method but are left out, because tscNow does not use
  // them. The pattern and the metadata field are written whatever the source.
  EXPECT_EQ(method.SaveToJSON().dump(),
            R"({"methodname":"timestamp","active":true,"applyto":"","change":"now",)"
            R"("pattern":"<Day>.<Month>.<Year> Ä","metadatafield":"DateTimeOriginal"})");

  // Loaded over an object with other values, so the checks below show resets: the missing year
  // goes from 1 to 0 and the missing metadata field becomes empty. Keywords may come in another
  // order and in mixed case, and an empty pattern gives the default.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"applyto":"Modified,ACCESSED","pattern":""})"));
  EXPECT_EQ(loaded.TimesToChange, ttcModified | ttcAccessed);
  EXPECT_EQ(loaded.Change, tscAbsolute);  // empty means absolute
  EXPECT_EQ(loaded.Year, 0);
  EXPECT_EQ(loaded.Pattern, "<Year>-<Month>-<Day>");
  EXPECT_EQ(loaded.MetadataField, "");
}

// The messages are compared letter for letter, spelling included, so changing a text in the method
// breaks this test. The rejected keyword is quoted in lower case: "Soon" appears as (soon). A
// comma at the end leaves an empty keyword, which is refused too.
TEST(TimestampSettingsTest, KeywordErrorsKeepTheirOwnWording) {
  const std::pair<const char*, const char*> bad[] = {
      {R"({"change":"Soon"})", "TimestanmpChnage not recognized (soon)"},
      {R"({"applyto":"created,changed"})", "TimestanmpApplyTo not recognized (changed)"},
      {R"({"applyto":"created,"})", "TimestanmpApplyTo not recognized ()"},
  };
  for (const auto& [json, message] : bad) {
    TBatchMethodTimestamp method;
    try {
      method.LoadFromJSON(TJSONObject::parse(json));
      // Reached when nothing was thrown. It records the failure and lets the remaining rows run.
      ADD_FAILURE() << json;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  try {
    TBatchMethodTimestamp::ChangeToStr(10);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown TimestanmpChange (10)");
  }
}

TEST(TimestampSettingsTest, OlderNameValueForm) {
  TBatchMethodTimestamp method;
  // The hour, minute and second are missing here and are saved as 0 below.
  method.LoadFromStrings({"applyto=accessed", "change=absolute", "year=2021", "month=x", "day=6", "pattern="});
  EXPECT_EQ(method.TimesToChange, ttcAccessed);
  EXPECT_EQ(method.Change, tscAbsolute);
  EXPECT_EQ(method.Year, 2021);
  EXPECT_EQ(method.Month, 0);  // unreadable
  EXPECT_EQ(method.Day, 6);
  EXPECT_EQ(method.Pattern, "<Year>-<Month>-<Day>");

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"applyto=accessed", "change=absolute", "year=2021", "month=0", "day=6", "hour=0",
                                 "minute=0", "second=0", "pattern=<Year>-<Month>-<Day>"}));
  method.Change = tscImage;
  // Leaves just the second save in the list, whether saving appends or replaces.
  values.clear();
  method.SaveToStrings(values);
  // An image date needs no numbers, so year to second are left out here as they are in JSON.
  EXPECT_EQ(values, (TStringList{"applyto=accessed", "change=image", "pattern=<Year>-<Month>-<Day>"}));
}

}  // namespace
}  // namespace zelv
