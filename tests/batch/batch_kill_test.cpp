// A real batch killed at random moments: every file must exist exactly once, under its old or
// its new name, and the undo file it leaves must restore every old name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "items/batch_list.h"
#include "test_support.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

std::string OldName(int i) {
  char name[32];
  snprintf(name, sizeof name, "f%05d.dat", i);
  return name;
}
std::string NewName(int i) {
  char name[32];
  snprintf(name, sizeof name, "renamed_%05d.dat", i);
  return name;
}

void MakeFiles(const std::string& folder) {
  for (int i = 0; i < kFiles; ++i) test::WriteFile(folder + OldName(i), OldName(i));
}

// Runs the batch in this process (the child).
void RunBatch(const std::string& folder) {
  TBatchList list;
  for (int i = 0; i < kFiles; ++i)
    list.Add(std::make_unique<TRenInfo>(folder + OldName(i), true))->NameOverride = NewName(i);
  TBatchProject project;
  TBatchRunner runner(&project);
  runner.Items = &list;
  runner.Run(false);
}

// Runs the batch in a child process, killed after delay (never, when negative). Returns the
// child's run time in microseconds when it was not killed.
int64_t RunChild(const std::string& folder, int64_t delayMicros) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      RunBatch(folder);
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  EXPECT_GT(pid, 0);
  if (delayMicros >= 0) {
    usleep(static_cast<useconds_t>(delayMicros));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (delayMicros < 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

void ClearUndoFolder() {
  const std::string undo = GetAppPath(apUndoFolder);
  if (fs::exists(undo)) fs::remove_all(undo);
}

// Every file exists exactly once, with its own content; returns how many were renamed.
int CheckEachFileOnce(const std::string& folder) {
  int renamed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const bool atOld = fs::exists(folder + OldName(i));
    const bool atNew = fs::exists(folder + NewName(i));
    EXPECT_NE(atOld, atNew) << OldName(i);
    if (atNew) ++renamed;
    EXPECT_EQ(test::ReadFile(folder + (atNew ? NewName(i) : OldName(i))), OldName(i));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), kFiles);
  return renamed;
}

TEST(BatchKillTest, AKilledBatchLosesNothingAndItsUndoFileRestoresEveryName) {
  std::mt19937 random(12345);
  // One undisturbed run tells how long a batch takes here.
  int64_t duration = 0;
  {
    test::TempDir dir;
    MakeFiles(dir.Path());
    ClearUndoFolder();
    duration = RunChild(dir.Path(), -1);
    EXPECT_EQ(CheckEachFileOnce(dir.Path()), kFiles);
  }
  int partial = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    test::TempDir dir;
    MakeFiles(dir.Path());
    ClearUndoFolder();
    std::uniform_int_distribution<int64_t> delay(0, duration);
    RunChild(dir.Path(), delay(random));
    const int renamed = CheckEachFileOnce(dir.Path());
    if (renamed > 0 && renamed < kFiles) ++partial;

    std::vector<std::string> undoFiles;
    if (fs::exists(GetAppPath(apUndoFolder)))
      for (const auto& entry : fs::directory_iterator(GetAppPath(apUndoFolder)))
        // A kill while a journal that lost a record is replaced may leave the replacement's
        // temporary file beside the journal; only the ".json" files are undo files.
        if (entry.path().extension() == ".json") undoFiles.push_back(entry.path());
    if (undoFiles.empty()) {
      // Killed before the batch began its work: nothing may have changed.
      EXPECT_EQ(renamed, 0);
      continue;
    }
    ASSERT_EQ(undoFiles.size(), 1u);
    TUndoList undo;
    undo.LoadFromFile(undoFiles[0]);
    EXPECT_GE(undo.GetCount(), renamed);
    for (const TUndoOutcome& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(fs::exists(dir.Path() + OldName(i))) << OldName(i);
    EXPECT_EQ(CheckEachFileOnce(dir.Path()), 0);
  }
  // The delays are spread over the run, so most kills land in the middle of the work.
  EXPECT_GT(partial, 0);
}

}  // namespace
}  // namespace zelv
