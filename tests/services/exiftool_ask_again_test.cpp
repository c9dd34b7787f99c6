// A read that ended without ExifTool's answer (its run killed, its output cut off by its death,
// the user's cancel of the wait) is no verdict on the file: the next run asks ExifTool again, and
// once ExifTool answers the picture is named by its values with no reload of the list. ExifTool's
// own answer that the file has no values stands and is not asked again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/text_utils.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "metadata/exiftool_util.h"
#include "methods/new_name_method.h"
#include "platform/paths.h"
#include "services/metadata_services.h"
#include "test_support.h"

namespace zelv {
namespace {

TEST(ExifToolAskAgain, TheNextRunAsksAgainWhatExifToolLeftUnanswered) {
  InstallMetadataServices();
  TExifToolUtil::WaitForCapabilities();
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".jpg"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);

  const struct {
    const char* name;
    const char* firstRun;  // what the stand-in does on its first run
    bool cancel;           // the user cancels the wait on it
    bool unanswered;
  } cases[] = {
      {"killed", "kill -KILL $$\n", false, true},
      {"output cut by its death", "printf -- '-ExifToolVersion=1\\n-FileName=photo.jpg\\n-Directory=%s\\n-Make=Can' \"${dir%/}\"; exit 255\n", false, true},
      {"wait cancelled", "exec sleep 30\n", true, true},
      {"no values for the file", "exit 0\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Counts its runs; after the first it answers with the file's values.
    test::WriteFile(dir / "exiftool", "#!/bin/sh\ndir='" + dir.Path() + "'\necho run >> \"$dir/runs\"\n" +
                                          "if [ ! -e \"$dir/ran\" ]; then\n: > \"$dir/ran\"\n" + c.firstRun + "fi\n" +
                                          "printf -- '-ExifToolVersion=1\\n-FileName=photo.jpg\\n-Directory=%s\\n-Make=Canon\\n' \"${dir%/}\"\n");
    chmod((dir / "exiftool").c_str(), 0755);
    TExifToolUtil::SetExePathOverride(dir / "exiftool");
    const auto runs = [&] {
      const std::string text = test::ReadFile(dir / "runs");
      return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };

    test::WriteFile(dir / "photo.jpg", "not really");
    TBatchList list;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(dir / "photo.jpg", true));
    item->LoadFileInfo();
    TBatchProject project;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<exiftool:Make>x";
    project.Methods.push_back(std::move(method));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};

    if (c.cancel) SetWaitHook([](int64_t, int64_t) { return false; });
    runner.Run(true);
    SetWaitHook(nullptr);
    EXPECT_EQ(runs(), 1);
    EXPECT_NE(item->ErrorCode, stOK) << item->NewName;
    const int32_t firstCode = item->ErrorCode;
    const std::string firstMessage = item->ErrorMessage.str();

    runner.Run(true);
    if (c.unanswered) {
      EXPECT_EQ(runs(), 2);
      EXPECT_EQ(item->NewName, "Canonx.jpg");
      EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
      EXPECT_EQ(runner.FailedCount, 0);
    } else {
      EXPECT_EQ(runs(), 1);
      EXPECT_EQ(item->ErrorCode, firstCode);
      EXPECT_EQ(item->ErrorMessage.str(), firstMessage);
    }

    // Answered, the file is not asked again by the run after.
    const int asked = runs();
    runner.Run(true);
    EXPECT_EQ(runs(), asked);
    if (c.unanswered) EXPECT_EQ(item->NewName, "Canonx.jpg");
    TExifToolUtil::SetExePathOverride("");
  }
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  UninstallMetadataServices();
}

// A file that only ExifTool reads (its metadata values are ExifTool's) whose ExifTool run was
// killed has values that are not known to be empty: the test before a real batch fails it with
// the reason instead of naming it without them, and the real batch right after asks ExifTool again
// and renames the file by its values.
TEST(ExifToolAskAgain, ARealBatchAfterATestAsksAgainWhatTheTestLeftUnanswered) {
  InstallMetadataServices();
  TExifToolUtil::WaitForCapabilities();
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".jpg", ".pcx"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);

  const struct {
    const char* name;
    const char* file;
    const char* mask;
    const char* renamed;
  } cases[] = {
      {"a metadata value of a file only ExifTool reads", "photo.pcx", "<metadata:Make>x", "Canonx.pcx"},
      {"an ExifTool value", "photo.jpg", "<exiftool:Make>x", "Canonx.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Killed while the fault lasts; answers after.
    test::WriteFile(dir / "exiftool", "#!/bin/sh\ndir='" + dir.Path() + "'\n" +
                                          "if [ -e \"$dir/fault\" ]; then kill -KILL $$; fi\n" +
                                          "printf -- '-ExifToolVersion=1\\n-FileName=" + c.file +
                                          "\\n-Directory=%s\\n-Make=Canon\\n' \"${dir%/}\"\n");
    chmod((dir / "exiftool").c_str(), 0755);
    TExifToolUtil::SetExePathOverride(dir / "exiftool");

    test::WriteFile(dir / c.file, "not really");
    test::WriteFile(dir / "fault", "");
    TBatchList list;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(dir / c.file, true));
    item->LoadFileInfo();
    TBatchProject project;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = c.mask;
    project.Methods.push_back(std::move(method));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};

    runner.Run(true);
    EXPECT_FALSE(IsStatusOK(item->ErrorCode)) << item->NewName;
    EXPECT_NE(item->ErrorMessage.str().find("ExifTool ended unexpectedly"), std::string::npos) << item->ErrorMessage;

    std::filesystem::remove(dir / "fault");
    runner.Run(false);
    EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
    EXPECT_EQ(item->NewName, c.renamed);
    EXPECT_TRUE(std::filesystem::exists(dir / c.renamed));
    TExifToolUtil::SetExePathOverride("");
  }
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  UninstallMetadataServices();
}

// An ExifTool that could not be started (no descriptors or memory left for its pipes, a start
// refused) gave no answer about the file: the item fails with the reason rather than being named
// without the value, and the next run asks again.
TEST(ExifToolAskAgain, AnExifToolThatCouldNotBeStartedIsAskedAgain) {
  InstallMetadataServices();
  TExifToolUtil::WaitForCapabilities();
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".jpg"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);
  test::TempDir dir;
  // An executable file whose start fails: its interpreter is not there.
  test::WriteFile(dir / "exiftool", "#!/nonexistent/zelv-test-shell\n");
  chmod((dir / "exiftool").c_str(), 0755);
  TExifToolUtil::SetExePathOverride(dir / "exiftool");

  test::WriteFile(dir / "photo.jpg", "not really");
  TBatchList list;
  TRenInfo* item = list.Add(std::make_unique<TRenInfo>(dir / "photo.jpg", true));
  item->LoadFileInfo();
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<exiftool:Make>x";
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};

  runner.Run(true);
  EXPECT_FALSE(IsStatusOK(item->ErrorCode)) << item->NewName;
  EXPECT_NE(item->ErrorMessage.str().find("ExifTool could not be started"), std::string::npos) << item->ErrorMessage;
  EXPECT_EQ(runner.FailedCount, 1);

  test::WriteFile(dir / "exiftool", "#!/bin/sh\nprintf -- '-ExifToolVersion=1\\n-FileName=photo.jpg\\n-Directory=%s\\n"
                                    "-Make=Canon\\n' '" + platform::ExcludeTrailingSlash(dir.Path()) + "'\n");
  chmod((dir / "exiftool").c_str(), 0755);
  runner.Run(true);
  EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
  EXPECT_EQ(item->NewName, "Canonx.jpg");
  TExifToolUtil::SetExePathOverride("");
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  UninstallMetadataServices();
}

}  // namespace
}  // namespace zelv
