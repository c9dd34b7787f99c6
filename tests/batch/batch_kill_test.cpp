// A real batch killed at random moments: every file must exist exactly once, under its old or
// its new name, and the undo file it leaves must restore every old name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <random>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/work_aside.h"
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

// The batch runs in a process of its own, started afresh from this test program: a fork of
// this process would copy the state of its threads' pools (a kept thread counted as free, a
// lock held at that moment) into a child that has none of those threads, and could wait for
// them for ever. The child takes the folder, this process's settings folders and a descriptor
// to tell when its batch begins from these variables.
constexpr const char* kChildFolder = "ZELV_KILL_CHILD_FOLDER";
constexpr const char* kChildReady = "ZELV_KILL_CHILD_READY";
constexpr int kReadyFd = 99;
const char* const kSharedVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                         "XDG_RUNTIME_DIR"};

std::string ChildVariable(const std::string& name) { return "ZELV_KILL_CHILD_" + name; }

// Starts the batch of folder in a child; ready gets a byte just before the batch begins.
pid_t StartChild(const std::string& folder, int& ready) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  variables.push_back(std::string(kChildFolder) + "=" + folder);
  variables.push_back(std::string(kChildReady) + "=" + std::to_string(kReadyFd));
  for (const char* name : kSharedVariables)
    if (const char* value = std::getenv(name)) variables.push_back(ChildVariable(name) + "=" + value);
  // The child's own test folder lies inside this process's, which removes it whatever ends it.
  const std::string childTemp = test::TestRoot() + "/children";
  fs::create_directories(childTemp);
  variables.push_back("TMPDIR=" + childTemp);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string program = "/proc/self/exe", filter = "--gtest_filter=BatchKillTest.DISABLED_ChildBatch",
              disabled = "--gtest_also_run_disabled_tests";
  char* arguments[] = {program.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], kReadyFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  ready = pipeEnds[0];
  return pid;
}

// Runs the batch in a child process, killed after delay from the batch's beginning (never, when
// negative). Returns the microseconds from the beginning to the child's end when it was not
// killed.
int64_t RunChild(const std::string& folder, int64_t delayMicros) {
  int ready = -1;
  const pid_t pid = StartChild(folder, ready);
  EXPECT_GT(pid, 0);
  char byte = 0;
  // A child that ended before its batch began closed the pipe unwritten.
  const bool began = ::read(ready, &byte, 1) == 1;
  ::close(ready);
  const auto start = std::chrono::steady_clock::now();
  if (began && delayMicros >= 0) {
    usleep(static_cast<useconds_t>(delayMicros));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (delayMicros < 0) {
    EXPECT_TRUE(began);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
  // This process keeps a thread for works aside from here on, as it would after any earlier
  // test: the children must not be touched by it.
  RunAside([] {});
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

// The child's side of RunChild: only ever run by it.
TEST(BatchKillTest, DISABLED_ChildBatch) {
  const char* folder = std::getenv(kChildFolder);
  const char* ready = std::getenv(kChildReady);
  if (!folder || !ready) GTEST_SKIP() << "run by BatchKillTest only";
  for (const char* name : kSharedVariables)
    if (const char* value = std::getenv(ChildVariable(name).c_str())) setenv(name, value, 1);
  TBatchList list;
  for (int i = 0; i < kFiles; ++i)
    list.Add(std::make_unique<TRenInfo>(folder + OldName(i), true))->NameOverride = NewName(i);
  TBatchProject project;
  TBatchRunner runner(&project);
  runner.Items = &list;
  const int readyFd = std::atoi(ready);
  const char begins = 1;
  ASSERT_EQ(::write(readyFd, &begins, 1), 1);
  ::close(readyFd);
  try {
    runner.Run(false);
  } catch (...) {
    _exit(2);
  }
}

}  // namespace
}  // namespace zelv
