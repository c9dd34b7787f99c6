// A real batch over GIF, BMP and icon samples: names from the picture size each file carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "test_support.h"

namespace zelv {
namespace {

TEST(ImageBatch, NamesFromWidthAndHeight) {
  RegisterMetadataReaders();
  test::TempDir dir;
  // The top-down bitmap stores a negative height; its name still shows the picture's height.
  for (const char* name : {"animated.gif", "topdown.bmp", "multi.ico"})
    std::filesystem::copy_file(test::FixturePath(std::string("image/") + name), dir / name);
  TBatchList list;
  for (const char* name : {"animated.gif", "topdown.bmp", "multi.ico"})
    list.Add(std::make_unique<TRenInfo>(dir / name, true))->LoadFileInfo();
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<width>x<height>";
  project.Methods.push_back(std::move(method));
  TBatchRunnerConsole runner(&project);
  runner.Items = &list;
  runner.OnOutput = [](const std::string&) {};
  runner.Run(false);
  EXPECT_EQ(runner.FailedCount, 0);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"16x12.gif", "24x18.bmp", "256x256.ico"}));
}

}  // namespace
}  // namespace zelv
