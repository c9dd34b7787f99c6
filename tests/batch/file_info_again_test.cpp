// A path whose look-up failed (an I/O error, no memory, no descriptors) has no size and no dates
// to give: every value made of them fails the item with the system's reason instead of a size of
// 0 or no date, and the next run looks the path up again, the trouble gone, for the real values.
// A path that is not there is gone, not failing.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "platform/date_time.h"
#include "items/batch_list.h"
#include "methods/new_name_method.h"
#include "methods/script_method.h"
#include "methods/timestamp_method.h"
#include "platform/file_times.h"
#include "script/batch_file_store.h"
#include "test_support.h"

namespace zelv {
namespace {

std::unique_ptr<TBatchMethod> NewName(const std::string& mask) {
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = mask;
  return method;
}

std::unique_ptr<TBatchMethod> Script(const std::string& text) {
  auto method = std::make_unique<TBatchMethodScript>();
  method->Script = text;
  return method;
}

// The modification time copied into the access time.
std::unique_ptr<TBatchMethod> CopyModifiedToAccessed() {
  auto method = std::make_unique<TBatchMethodTimestamp>();
  method->Change = tscModified;
  method->TimesToChange = ttcAccessed;
  return method;
}

TEST(FileInfoAgain, ValuesOfAPathThatCouldNotBeLookedUpFailTheItemUntilTheNextRunLooksAgain) {
  const TDateTime modified = EncodeDateTime(2019, 6, 1, 12, 0, 0);
  const struct {
    const char* name;
    std::function<std::unique_ptr<TBatchMethod>()> method;
    int32_t failure;  // the status while the look-up fails
    const char* nameAfter;
  } readers[] = {
      {"the size tag", [] { return NewName("<filesize>"); }, stInvalidTag, "5.txt"},
      {"a size tag in a unit", [] { return NewName("<filesize b>"); }, stInvalidTag, "5.txt"},
      {"a date tag", [] { return NewName("<year modified>-<month modified>"); }, stInvalidTag, "2019-06.txt"},
      {"the whole date", [] { return NewName("<date modified>"); }, stInvalidTag, "2019-06-01.txt"},
      {"a digest", [] { return NewName("<md5>"); }, stInvalidTag, "5d41402abc4b2a76b9719d911017c592.txt"},
      {"the script's size", [] { return Script("return 'n' + item.size;"); }, stInvalidScript, "n5.txt"},
      {"the script's date", [] { return Script("return item.modifiedDate.substr(0, 4);"); }, stInvalidScript,
       "2019.txt"},
      {"the timestamps", CopyModifiedToAccessed, stInvalidTimestamp, "a.txt"},
  };
  const struct {
    const char* name;
    int error;
    const char* reason;
  } faults[] = {
      {"a failing disk", EIO, "Input/output error"},
      {"no descriptors left", EMFILE, "Too many open files"},
      {"no memory left", ENOMEM, "Cannot allocate memory"},
      {"a folder on the way not the user's to search", EACCES, "Permission denied"},
  };
  for (const auto& reader : readers) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(reader.name) + ", " + fault.name);
      TBatchFileStore::Clear();
      test::TempDir dir;
      const std::string path = dir / "a.txt";
      test::WriteFile(path, "hello");
      ASSERT_TRUE(platform::SetFileTimes(path, modified, modified));
      bool faulty = true;
      int lookUps = 0;
      platform::SetStatFaultHookForTesting([&](const std::string& looked, int& error) {
        if (looked != path) return;
        ++lookUps;
        if (faulty) error = fault.error;
      });

      TBatchList list;
      TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
      item->LoadFileInfo();
      TBatchProject project;
      project.Methods.push_back(reader.method());
      TBatchRunnerConsole runner(&project);
      runner.Items = &list;
      runner.OnOutput = [](const std::string&) {};

      // While the trouble lasts, the item fails with it, naming the path.
      runner.Run(true);
      EXPECT_EQ(item->ErrorCode, reader.failure) << item->ErrorMessage;
      EXPECT_NE(item->ErrorMessage.find(fault.reason), std::string::npos) << item->ErrorMessage;
      EXPECT_NE(item->ErrorMessage.find(path), std::string::npos) << item->ErrorMessage;
      EXPECT_EQ(runner.FailedCount, 1);

      // The next run looks again and has the real values.
      faulty = false;
      lookUps = 0;
      runner.Run(true);
      EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
      EXPECT_EQ(item->NewName, reader.nameAfter);
      EXPECT_EQ(item->Size, 5);
      EXPECT_DOUBLE_EQ(item->ModifiedDate, modified);
      if (reader.failure == stInvalidTimestamp) EXPECT_DOUBLE_EQ(item->NewAccessedDate, modified);
      EXPECT_EQ(runner.FailedCount, 0);
      EXPECT_GE(lookUps, 1);

      // Known now, the path is not looked up again for its values by the run after.
      lookUps = 0;
      runner.Run(true);
      EXPECT_EQ(item->NewName, reader.nameAfter);
      EXPECT_EQ(lookUps, 0);
      platform::SetStatFaultHookForTesting(nullptr);
    }
  }
  TBatchFileStore::Clear();
}

// The look-up again is made on a thread of its own: while the disk holds it, the run keeps its
// turns (the window paints and may stop the run).
TEST(FileInfoAgain, ThePathIsLookedUpAgainAsideWhileTheRunKeepsItsTurns) {
  test::TempDir dir;
  const std::string path = dir / "a.txt";
  test::WriteFile(path, "hello");
  struct THeld {
    std::thread::id run = std::this_thread::get_id();
    std::atomic<bool> faulty{true}, lookedUpOnRun{false}, holding{false};
    std::atomic<int> waitTurns{0};
  };
  auto held = std::make_shared<THeld>();
  platform::SetStatFaultHookForTesting([held, path](const std::string& looked, int& error) {
    if (looked != path) return;
    if (held->faulty) {
      error = EIO;
      return;
    }
    if (std::this_thread::get_id() == held->run) {
      held->lookedUpOnRun = true;
      return;
    }
    if (held->holding.exchange(true)) return;
    // Held until the run took its turns meanwhile; the cap only keeps a broken run from hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (held->waitTurns < 20 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TBatchList list;
  TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
  item->LoadFileInfo();
  ASSERT_EQ(item->FileInfoError(), EIO);
  held->faulty = false;

  TBatchProject project;
  project.Methods.push_back(NewName("<filesize>"));
  struct TCountingRunner : TBatchRunnerConsole {
    using TBatchRunnerConsole::TBatchRunnerConsole;
    std::shared_ptr<THeld> Held;
    bool Turn(const TRunProgress&) override {
      if (Held->holding) ++Held->waitTurns;
      return true;
    }
  } runner(&project);
  runner.Held = held;
  runner.TurnInterval = std::chrono::nanoseconds(0);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(true);
  platform::SetStatFaultHookForTesting(nullptr);
  EXPECT_FALSE(held->lookedUpOnRun);
  EXPECT_TRUE(held->holding);
  EXPECT_GE(held->waitTurns, 20);
  EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
  EXPECT_EQ(item->NewName, "5.txt");
}

// A copy that keeps the original's dates cannot keep dates its look-up could not tell: the copy is
// made and says why it has the time of copying instead.
TEST(FileInfoAgain, ACopyOfAnOriginalWhoseDatesAreUnknownSaysItCouldNotKeepThem) {
  test::TempDir dir;
  const std::string path = dir / "a.txt";
  test::WriteFile(path, "hello");
  const TDateTime modified = EncodeDateTime(2019, 6, 1, 12, 0, 0);
  ASSERT_TRUE(platform::SetFileTimes(path, modified, modified));
  platform::SetStatFaultHookForTesting([&](const std::string& looked, int& error) {
    if (looked == path) error = EIO;
  });
  const bool preserved = Config.PreserveTimestamps;
  Config.PreserveTimestamps = true;
  TBatchList list;
  TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
  item->LoadFileInfo();
  TBatchProject project;
  project.BatchMode = bmCopy;
  project.OutputFolderMethod->OutputFolder = dir / "copies";
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(false);
  Config.PreserveTimestamps = preserved;
  platform::SetStatFaultHookForTesting(nullptr);
  EXPECT_EQ(test::ReadFile(dir / "copies/a.txt"), "hello");
  EXPECT_NE(item->ErrorMessage.find("Cannot read the size and dates of \"" + path + "\". Input/output error"),
            std::string::npos)
      << item->ErrorMessage;
}

// A path that is not there is gone: no look-up failure is made of it, and nothing is looked up
// again for it.
TEST(FileInfoAgain, APathThatIsNotThereIsNoFailedLookUp) {
  for (const int error : {ENOENT, ENOTDIR}) {
    SCOPED_TRACE(error);
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    test::WriteFile(path, "hello");
    platform::SetStatFaultHookForTesting([&](const std::string& looked, int& fault) {
      if (looked == path) fault = error;
    });
    TBatchList list;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
    item->LoadFileInfo();
    EXPECT_EQ(item->FileInfoError(), 0);
    EXPECT_EQ(item->FileInfoFailure(), "");
    TBatchProject project;
    project.Methods.push_back(NewName("<filesize>"));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};
    runner.Run(true);
    EXPECT_EQ(item->ErrorMessage.str().find("Cannot read the size"), std::string::npos) << item->ErrorMessage;
    platform::SetStatFaultHookForTesting(nullptr);
  }
}

}  // namespace
}  // namespace zelv
