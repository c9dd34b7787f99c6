// A file the system could not read for a passing reason (no descriptors left, an I/O error) is
// read again by the next run that asks for its values: the trouble gone, the picture is named by
// its values and the item is fine, with no refresh of the list. A file that is not there or not
// the user's to read keeps the verdict of its reading.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

TEST(MetadataReadAgain, TheNextRunReadsAFileTheSystemCouldNotRead) {
  RegisterMetadataReaders();
  const struct {
    const char* name;
    bool open;  // the fault comes at the open, else at the reads
    int error;
    const char* nameAfter;  // the preview's name once the fault is gone
  } cases[] = {
      {"no descriptors left", true, EMFILE, "JPEG Camerax.jpg"},
      {"no memory left", true, ENOMEM, "JPEG Camerax.jpg"},
      {"a failing disk", false, EIO, "JPEG Camerax.jpg"},
      // No passing reason: what the reading gave stands.
      {"not the user's to read", true, EACCES, "x.jpg"},
      {"not there", true, ENOENT, "x.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string photo = dir / "photo.jpg";
    fs::copy_file(test::FixturePath("jpeg/full_meta.jpg"), photo);
    bool faulty = true;
    int opens = 0;
    SetFileStreamFaultHookForTesting([&](const std::string& fileName, int64_t offset, int& fault) {
      if (fileName != photo) return;
      if (offset < 0) ++opens;
      if (faulty && (offset < 0) == c.open) fault = c.error;
    });

    TBatchList list;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(photo, true));
    item->LoadFileInfo();
    TBatchProject project;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<metadata:Model>x";
    project.Methods.push_back(std::move(method));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};

    // While the trouble lasts, the item fails with it (or, with no passing reason, has no values).
    runner.Run(true);
    if (std::string(c.nameAfter) != "x.jpg") {
      EXPECT_EQ(item->ErrorCode, stInvalidTag) << item->ErrorMessage;
      EXPECT_EQ(runner.FailedCount, 1);
    } else {
      EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
      EXPECT_EQ(item->NewName, "x.jpg");
    }

    faulty = false;
    opens = 0;
    runner.Run(true);
    EXPECT_EQ(item->NewName, c.nameAfter);
    EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
    EXPECT_EQ(runner.FailedCount, 0);
    EXPECT_EQ(opens, std::string(c.nameAfter) != "x.jpg" ? 1 : 0);

    // Read whole, the file is not read again by the run after.
    opens = 0;
    runner.Run(true);
    EXPECT_EQ(item->NewName, c.nameAfter);
    EXPECT_EQ(opens, 0);
    SetFileStreamFaultHookForTesting(nullptr);
  }
}

// A folder's values come from its first file: a folder the system could not list for a passing
// reason fails the run that needs them, naming the folder and the reason, and the next run looks
// for the file again. A folder the user may not list, and one without files, have no values.
TEST(MetadataReadAgain, TheNextRunLooksForTheFirstFileOfAFolderTheSystemCouldNotList) {
  RegisterMetadataReaders();
  const struct {
    const char* name;
    int error;  // the listing's fault; 0: the folder is empty
    const char* reason;  // "": the item is fine without values
    const char* nameAfter;
  } cases[] = {
      {"no descriptors left", EMFILE, "Too many open files", "JPEG Camerax"},
      {"a failing disk", EIO, "Input/output error", "JPEG Camerax"},
      {"no memory left", ENOMEM, "Cannot allocate memory", "JPEG Camerax"},
      {"not the user's to list", EACCES, "", "x"},
      {"no file", 0, "", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string trip = dir / "Trip";
    fs::create_directory(trip);
    if (c.error != 0) fs::copy_file(test::FixturePath("jpeg/full_meta.jpg"), trip + "/photo.jpg");
    bool faulty = true;
    platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
      if (faulty && platform::ExcludeTrailingSlash(folder) == trip) error = c.error;
    });

    TBatchList list;
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(trip, false));
    item->LoadFileInfo();
    TBatchProject project;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<metadata:Model>x";
    project.Methods.push_back(std::move(method));
    TBatchRunnerConsole runner(&project);
    runner.Items = &list;
    runner.OnOutput = [](const std::string&) {};

    runner.Run(true);
    if (*c.reason) {
      EXPECT_EQ(item->ErrorCode, stInvalidTag) << item->ErrorMessage;
      EXPECT_NE(item->ErrorMessage.find(c.reason), std::string::npos) << item->ErrorMessage;
      EXPECT_NE(item->ErrorMessage.find(trip), std::string::npos) << item->ErrorMessage;
      EXPECT_EQ(runner.FailedCount, 1);
    } else {
      EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
      EXPECT_EQ(item->NewName, "x");
    }

    // The trouble gone, the next run names the folder by its first file's values.
    faulty = false;
    runner.Run(true);
    EXPECT_EQ(item->NewName, c.nameAfter);
    EXPECT_EQ(item->ErrorCode, stOK) << item->ErrorMessage;
    EXPECT_EQ(runner.FailedCount, 0);
    platform::SetListFaultHookForTesting(nullptr);
  }
}

}  // namespace
}  // namespace zelv
