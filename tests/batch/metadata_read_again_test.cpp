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

}  // namespace
}  // namespace zelv
