// Real batches of the Timestamp method through the console runner: file times set from dates in
// file and folder names, and sources without a value that leave the times alone, checked with
// stat(2) afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "methods/timestamp_method.h"
#include "platform/date_time.h"
#include "platform/file_times.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

struct TStatTimes {
  time_t Accessed = 0;
  time_t Modified = 0;
};

TStatTimes StatTimes(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_atim.tv_sec, st.st_mtim.tv_sec};
}

// The seconds since the epoch of a local date and time.
time_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  return LocalDateTimeToUnix(EncodeDateTime(y, mo, d, h, mi, s)).tv_sec;
}

class TimestampBatchTest : public testing::Test {
protected:
  // Old times every entry starts with: accessed 2020-01-02 11:22:33, modified 2020-01-01 10:20:30.
  const TDateTime kOldAccessed = EncodeDateTime(2020, 1, 2, 11, 22, 33);
  const TDateTime kOldModified = EncodeDateTime(2020, 1, 1, 10, 20, 30);

  // Creates a file (or folder) with the old times and adds it to the list.
  TRenInfo* Add(const std::string& relative, bool isFile = true, const std::string& content = "x") {
    const std::string path = dir / relative;
    if (isFile)
      WriteFile(path, content);
    else
      std::filesystem::create_directories(path);
    EXPECT_TRUE(platform::SetFileTimes(path, kOldAccessed, kOldModified)) << path;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, isFile));
    item->LoadFileInfo();
    return item;
  }
  TBatchMethodTimestamp& AddMethod(uint8_t change, uint8_t times, const std::string& pattern = "") {
    auto method = std::make_unique<TBatchMethodTimestamp>();
    method->Change = change;
    method->TimesToChange = times;
    method->Pattern = pattern.empty() ? TBatchMethodTimestamp::kDefaultPattern : pattern;
    TBatchMethodTimestamp& added = *method;
    project.Methods.push_back(std::move(method));
    return added;
  }
  void Run() {
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};
    runner.Run(false);
    failed = runner.FailedCount;
  }

  TempDir dir;
  TBatchList list;
  TBatchProject project;
  int32_t failed = 0;
};

TEST_F(TimestampBatchTest, DatesInNamesBecomeFileTimes) {
  Add("2021-05-06_party.txt");
  Add("2019-12-31 Silvester.jpg");
  Add("holiday.txt");           // no date in the name: 118
  Add("2023-02-30_bad.txt");    // no such day: 114
  Add("2018-01-01_skip.txt")->Checked = false;
  Add("2022-08-09_trip", false);  // a folder: its whole name is read
  AddMethod(tscFileNamePattern, ttcAccessed | ttcModified);
  Run();

  EXPECT_EQ(list.GetItem(2)->ErrorCode, stPatternNotFound);
  EXPECT_EQ(list.GetItem(3)->ErrorCode, stInvalidTimestamp);
  EXPECT_EQ(failed, 2);
  // The date comes from the name, each time of day from the time it replaces.
  const TStatTimes party = StatTimes(dir / "2021-05-06_party.txt");
  EXPECT_EQ(party.Modified, LocalSeconds(2021, 5, 6, 10, 20, 30));
  EXPECT_EQ(party.Accessed, LocalSeconds(2021, 5, 6, 11, 22, 33));
  const TStatTimes eve = StatTimes(dir / "2019-12-31 Silvester.jpg");
  EXPECT_EQ(eve.Modified, LocalSeconds(2019, 12, 31, 10, 20, 30));
  EXPECT_EQ(eve.Accessed, LocalSeconds(2019, 12, 31, 11, 22, 33));
  EXPECT_EQ(StatTimes(dir / "2022-08-09_trip").Modified, LocalSeconds(2022, 8, 9, 10, 20, 30));
  // Failed and unchecked items keep their times.
  for (const char* name : {"holiday.txt", "2023-02-30_bad.txt", "2018-01-01_skip.txt"}) {
    const TStatTimes kept = StatTimes(dir / name);
    EXPECT_EQ(kept.Modified, LocalSeconds(2020, 1, 1, 10, 20, 30)) << name;
    EXPECT_EQ(kept.Accessed, LocalSeconds(2020, 1, 2, 11, 22, 33)) << name;
  }
}

TEST_F(TimestampBatchTest, DatesInFolderNamesBecomeTheTimesOfTheFilesInThem) {
  Add("15.04.2023/a.txt");
  Add("15.04.2023/b.txt");
  Add("15-04-2023/c.txt");  // the dots of the pattern are dots
  AddMethod(tscDirNamePattern, ttcModified, "<Day>.<Month>.<Year>");
  Run();
  EXPECT_EQ(StatTimes(dir / "15.04.2023/a.txt").Modified, LocalSeconds(2023, 4, 15, 10, 20, 30));
  EXPECT_EQ(StatTimes(dir / "15.04.2023/b.txt").Modified, LocalSeconds(2023, 4, 15, 10, 20, 30));
  EXPECT_EQ(StatTimes(dir / "15.04.2023/a.txt").Accessed, LocalSeconds(2020, 1, 2, 11, 22, 33));
  EXPECT_EQ(StatTimes(dir / "15-04-2023/c.txt").Modified, LocalSeconds(2020, 1, 1, 10, 20, 30));
  EXPECT_EQ(list.GetItem(2)->ErrorCode, stPatternNotFound);
}

TEST_F(TimestampBatchTest, SourcesWithoutAValueLeaveTheTimesAlone) {
  // Images without EXIF: a bare JPEG (start and end marker) and a text under a .jpg name.
  Add("bare.jpg", true, std::string("\xFF\xD8\xFF\xD9", 4));
  Add("text.jpg", true, "not an image");
  AddMethod(tscImage, ttcAccessed | ttcModified);
  const time_t started = time(nullptr);
  Run();
  EXPECT_EQ(failed, 0);
  for (const char* name : {"bare.jpg", "text.jpg"}) {
    const TStatTimes kept = StatTimes(dir / name);
    EXPECT_EQ(kept.Modified, LocalSeconds(2020, 1, 1, 10, 20, 30)) << name;
    // Looking for a date reads the file, and a file system mounted with relatime then moves an
    // access time that old to the moment of reading; the batch itself writes no time.
    if (kept.Accessed != LocalSeconds(2020, 1, 2, 11, 22, 33)) {
      EXPECT_GE(kept.Accessed, started) << name;
    }
  }
}

TEST_F(TimestampBatchTest, CreationTimeAsSourceIsUsedOnlyWhereTheFileSystemKeepsOne) {
  TRenInfo* item = Add("a.txt");
  const TDateTime created = item->CreatedDate;
  AddMethod(tscCreated, ttcModified);
  Run();
  EXPECT_EQ(failed, 0);
  const time_t modified = StatTimes(dir / "a.txt").Modified;
  if (created == 0) {
    // No birth time here: the old time stays instead of 1899-12-30.
    EXPECT_EQ(modified, LocalSeconds(2020, 1, 1, 10, 20, 30));
  } else {
    EXPECT_EQ(modified, LocalDateTimeToUnix(created).tv_sec);
  }
}

TEST_F(TimestampBatchTest, AFixedDateAndAShiftInOneBatch) {
  Add("a.txt");
  AddMethod(tscAbsolute, ttcModified | ttcAccessed);
  TBatchMethodTimestamp& fixed = *static_cast<TBatchMethodTimestamp*>(project.Methods.back().get());
  fixed.Year = 2024;
  fixed.Month = 1;
  fixed.Day = 31;
  fixed.Hour = 8;
  TBatchMethodTimestamp& shift = AddMethod(tscRelative, ttcModified);
  shift.Month = 1;  // 31 January + 1 month: the last day of February
  shift.Hour = -1;
  Run();
  EXPECT_EQ(failed, 0);
  const TStatTimes times = StatTimes(dir / "a.txt");
  EXPECT_EQ(times.Modified, LocalSeconds(2024, 2, 29, 7, 0, 0));
  EXPECT_EQ(times.Accessed, LocalSeconds(2024, 1, 31, 8, 0, 0));
}

}  // namespace
}  // namespace zelv
