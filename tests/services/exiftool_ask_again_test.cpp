// A read that ended without ExifTool's answer (its run killed, its output cut off by its death,
// the user's cancel of the wait) is no verdict on the file: the next run asks ExifTool again, and
// once ExifTool answers the picture is named by its values with no reload of the list. ExifTool's
// own answer that the file has no values stands and is not asked again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "metadata/exiftool_util.h"
#include "methods/new_name_method.h"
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

}  // namespace
}  // namespace zelv
