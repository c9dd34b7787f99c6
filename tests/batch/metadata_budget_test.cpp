// A list of many files whose metadata is large stays within the list's metadata budget, and a
// batch whose template asks for a value that was let go reads it again from the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "items/metadata_store.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "test_support.h"

namespace zelv {
namespace {

TEST(MetadataBudget, AListOfLargeDrawingsStaysWithinItsBudgetAndATagReadsLetGoValuesAgain) {
  RegisterMetadataReaders();
  constexpr int kFiles = 120;
  constexpr int64_t kBound = 256 << 10;
  test::TempDir dir;
  MetadataStore().SetMaxBytes(kBound);
  const int64_t before = MetadataStore().Bytes();
  const uint64_t readBefore = MetadataStore().ReadAgainCount();
  TBatchList list;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir / ("d" + std::to_string(i) + ".svg");
    // Each drawing describes itself at length: some 16 KB of values.
    test::WriteFile(path, "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                          "<title>T" + std::to_string(i) + "</title><desc>" + std::string(16000, 'x') +
                              "</desc></svg>");
    list.Add(std::make_unique<TRenInfo>(path, true))->LoadFileInfo();
    ASSERT_LE(MetadataStore().Bytes() - before, kBound);
  }
  EXPECT_TRUE(list.GetItem(0)->MetadataLetGo());

  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<Metadata:Title>";
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(true);
  EXPECT_EQ(runner.FailedCount, 0);
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(list.GetItem(i)->NewName, "T" + std::to_string(i) + ".svg");
  EXPECT_GE(MetadataStore().ReadAgainCount() - readBefore, static_cast<uint64_t>(kFiles) / 2);
  EXPECT_LE(MetadataStore().Bytes() - before, kBound);
  list.Clear();
  MetadataStore().SetMaxBytes(-1);
}

}  // namespace
}  // namespace zelv
