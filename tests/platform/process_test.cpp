#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace zelv::platform {
namespace {

// The detached child writes its working folder into a file under a temporary name and renames it,
// so the file is whole once it exists; the wait ends as soon as it does.
std::string WorkingFolderOfDetachedRun(const std::string& out, const std::string& workingFolder) {
  const bool started = StartDetached("/bin/sh", {"-c", "pwd > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", out},
                                     workingFolder);
  if (!started) return "not started";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return std::filesystem::exists(out) ? test::ReadFile(out) : "no answer";
}

TEST(Process, ADetachedStartRunsInTheFolderItIsGiven) {
  // The program's own words run in the root folder, where no file of the user can be taken for
  // a path; without a folder a child keeps this process's.
  test::TempDir dir;
  EXPECT_EQ(WorkingFolderOfDetachedRun(dir / "root.txt", "/"), "/\n");
  EXPECT_EQ(WorkingFolderOfDetachedRun(dir / "own.txt", ""),
            std::filesystem::current_path().string() + "\n");
  EXPECT_FALSE(StartDetached("/bin/true", {}, dir / "missing"));
}

}  // namespace
}  // namespace zelv::platform
