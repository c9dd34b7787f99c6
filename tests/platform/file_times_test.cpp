#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/file_system.h"
#include "test_support.h"

namespace zelv::platform {
namespace {

TEST(FileTimes, SetAndReadBackModifiedAndAccessed) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  const TDateTime modified = EncodeDateTime(2021, 6, 15, 10, 30, 0, 500);
  const TDateTime accessed = EncodeDateTime(2022, 1, 2, 3, 4, 5);
  ASSERT_TRUE(SetFileTimes(dir / "f", accessed, modified));
  TFileTimes t;
  ASSERT_TRUE(GetFileTimes(dir / "f", t));
  EXPECT_NEAR(t.Modified, modified, 1e-8);
  EXPECT_NEAR(t.Accessed, accessed, 1e-8);
  // The birth time is whatever the file system recorded, or 0; never a made-up value.
  EXPECT_TRUE(t.Created == 0 || t.Created > EncodeDateTime(2000, 1, 1));
}

TEST(FileTimes, ZeroLeavesATimeUnchanged) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  const TDateTime modified = EncodeDateTime(2020, 5, 5, 5, 5, 5);
  ASSERT_TRUE(SetFileTimes(dir / "f", 0, modified));
  const TDateTime accessed = EncodeDateTime(2019, 1, 1);
  ASSERT_TRUE(SetFileTimes(dir / "f", accessed, 0));
  TFileTimes t;
  ASSERT_TRUE(GetFileTimes(dir / "f", t));
  EXPECT_NEAR(t.Modified, modified, 1e-8);
  EXPECT_NEAR(t.Accessed, accessed, 1e-8);
}

// A time past the file system's range is clamped by the kernel without an error; the call must
// see that, give the file its earlier times back and say what would have been kept.
TEST(FileTimes, ATimeTheFileSystemCannotKeepFailsAndLeavesTheFileAsItWas) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  const TDateTime before = EncodeDateTime(2020, 1, 2, 3, 4, 5);
  ASSERT_TRUE(SetFileTimes(dir / "f", before, before));
  const TDateTime far = EncodeDateTime(9000, 1, 1);
  TDateTime kept = 0;
  const bool ok = SetFileTimes(dir / "f", 0, far, &kept);
  const int error = LastErrorCode();
  TFileTimes t;
  ASSERT_TRUE(GetFileTimes(dir / "f", t));
  if (ok) {
    int64_t first = 0, last = 0;
    ASSERT_FALSE(FileTimeRange(dir / "f", first, last)) << "a known range that held year 9000";
    GTEST_SKIP() << "this file system keeps the year 9000";
  }
  EXPECT_EQ(error, EOVERFLOW);
  EXPECT_GT(kept, before);
  EXPECT_LT(kept, far);
  EXPECT_NEAR(t.Modified, before, 1e-8);
  EXPECT_NEAR(t.Accessed, before, 1e-8);
}

TEST(FileTimes, TheRangeOfAKnownFileSystemHoldsWhatItKeeps) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  int64_t first = 0, last = 0;
  if (!FileTimeRange(dir / "f", first, last)) GTEST_SKIP() << "the range of this file system is not known";
  ASSERT_LT(first, last);
  ASSERT_TRUE(SetFileTimes(dir / "f", 0, UnixToLocalDateTime(last)));
  EXPECT_FALSE(SetFileTimes(dir / "f", 0, UnixToLocalDateTime(last + 100)));
  EXPECT_FALSE(FileTimeRange(dir / "missing", first, last));
}

TEST(FileTimes, StatPathsAnswersAsStatPathForEachPath) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "12345");
  ASSERT_TRUE(ForceDirectories(dir / "sub"));
  test::WriteFile(dir / "sub/b.txt", "1");
  ASSERT_EQ(::symlink((dir / "a.txt").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  // Folders change back and forth, names go missing between found ones, a folder that does not
  // exist, the root and a path without a folder.
  const std::vector<std::string> kinds = {
      dir / "a.txt", dir / "sub/b.txt", dir / "missing", dir / "a.txt", dir / "link", dir / "dangling",
      dir / "nofolder/x", "/", dir / "sub", "relative-name", dir / "sub/b.txt", ""};
  // A list long enough to be shared among threads, each share starting and ending mid-folder.
  std::vector<std::string> paths;
  for (size_t i = 0; i < 5000; ++i) paths.push_back(kinds[(i * 7) % kinds.size()]);
  std::vector<TFileStat> infos;
  std::vector<uint8_t> known;
  for (size_t count : {kinds.size(), paths.size()}) {
    const std::vector<std::string> given(paths.begin(), paths.begin() + static_cast<long>(count));
    StatPaths(given, infos, known);
    ASSERT_EQ(infos.size(), count);
    ASSERT_EQ(known.size(), count);
    for (size_t i = 0; i < count; ++i) {
      TFileStat one;
      const bool ok = StatPath(given[i], one);
      ASSERT_EQ(known[i] != 0, ok) << given[i];
      if (!ok) {
        // Why not, as the system told.
        EXPECT_NE(one.Error, 0) << given[i];
        EXPECT_EQ(infos[i].Error, one.Error) << given[i];
        continue;
      }
      EXPECT_EQ(one.Error, 0) << given[i];
      EXPECT_EQ(infos[i].IsDir, one.IsDir) << given[i];
      EXPECT_EQ(infos[i].Size, one.Size) << given[i];
      EXPECT_EQ(infos[i].Times.Modified, one.Times.Modified) << given[i];
    }
  }
  StatPaths({dir / "link"}, infos, known);
  ASSERT_EQ(known[0], 1);
  EXPECT_EQ(infos[0].Size, 5);  // the link is followed
}

// A look-up a test fails fails with the error it set, one path at a time or many, and the others
// are looked up as ever.
TEST(FileTimes, AFailedLookUpTellsTheSystemsReason) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "12345");
  test::WriteFile(dir / "b.txt", "1");
  for (const int error : {EIO, ENOMEM, EMFILE, EACCES}) {
    SCOPED_TRACE(error);
    SetStatFaultHookForTesting([&](const std::string& path, int& fault) {
      if (path == dir / "a.txt") fault = error;
    });
    TFileStat info;
    EXPECT_FALSE(StatPath(dir / "a.txt", info));
    EXPECT_EQ(info.Error, error);
    EXPECT_EQ(LastErrorCode(), error);
    std::vector<TFileStat> infos;
    std::vector<uint8_t> known;
    StatPaths({dir / "b.txt", dir / "a.txt"}, infos, known);
    EXPECT_EQ(known, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(infos[0].Size, 1);
    EXPECT_EQ(infos[0].Error, 0);
    EXPECT_EQ(infos[1].Error, error);
    SetStatFaultHookForTesting(nullptr);
    ASSERT_TRUE(StatPath(dir / "a.txt", info));
    EXPECT_EQ(info.Error, 0);
    EXPECT_EQ(info.Size, 5);
  }
}

// A path that takes long holds only the few paths taken with it: the other threads take the
// rest of the list as they are free, with the two steps for just the paths each took.
TEST(FileTimes, StatPathsHoldsNoShareBehindASlowPath) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads to share among";
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 4096; ++i) paths.push_back(dir / ("f" + std::to_string(i)));
  std::atomic<size_t> looked{0};
  std::atomic<bool> slowHeld{false};
  size_t lookedWhileHeld = 0;
  SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != paths[0]) {
      ++looked;
      return;
    }
    // Held until everything else was looked at, but for the paths taken with it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (looked < paths.size() - 512 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lookedWhileHeld = looked;
    slowHeld = true;
  });
  std::vector<TFileStat> infos;
  std::vector<uint8_t> known;
  std::vector<uint8_t> prepared(paths.size(), 0), after(paths.size(), 0);
  StatPaths(
      paths, infos, known,
      [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) ++after[i];
      },
      [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) ++prepared[i];
      });
  SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(slowHeld);
  EXPECT_GE(lookedWhileHeld, paths.size() - 512);
  EXPECT_EQ(prepared, std::vector<uint8_t>(paths.size(), 1));
  EXPECT_EQ(after, std::vector<uint8_t>(paths.size(), 1));
}

// Where no thread can be started (the user's process limit reached), the calling thread looks
// every path up itself: nothing is lost and the program goes on.
TEST(FileTimes, StatPathsWithoutThreadsLooksEveryPathUpOnTheCallingThread) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads to share among";
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 4096; ++i) paths.push_back(dir / ("f" + std::to_string(i)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A limit of no processes refuses every new thread, but root is above it: the child gives
    // that up first.
    if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    const struct rlimit none {0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(4);
    // No exit handlers in the child: they may want threads too.
    try {
      std::vector<TFileStat> infos;
      std::vector<uint8_t> known;
      std::vector<uint8_t> after(paths.size(), 0);
      StatPaths(paths, infos, known, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) ++after[i];
      });
      const bool whole = known.size() == paths.size() && after == std::vector<uint8_t>(paths.size(), 1);
      ::_exit(whole ? 0 : 5);
    } catch (...) {
      ::_exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the look-ups ended the program (signal " << WTERMSIG(status) << ")";
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "the process limit cannot be set here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "5: paths left out, 6: the look-ups threw";
}

TEST(FileTimes, MissingFileFails) {
  test::TempDir dir;
  TFileTimes t;
  EXPECT_FALSE(GetFileTimes(dir / "gone", t));
  EXPECT_FALSE(SetFileTimes(dir / "gone", 0, EncodeDateTime(2020, 1, 1)));
  EXPECT_EQ(LastErrorCode(), ENOENT);
}

// A NUL byte would make the times land on the shorter name before it.
TEST(FileTimes, ANameWithANulIsRefused) {
  using namespace std::string_literals;
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  TFileTimes before;
  ASSERT_TRUE(GetFileTimes(dir / "f", before));
  TFileTimes t;
  EXPECT_FALSE(GetFileTimes(dir / "f\0.jpg"s, t));
  EXPECT_FALSE(SetFileTimes(dir / "f\0.jpg"s, 0, EncodeDateTime(2020, 1, 1)));
  EXPECT_EQ(LastErrorCode(), EINVAL);
  std::vector<TFileStat> infos;
  std::vector<uint8_t> known;
  StatPaths({dir / "f\0.jpg"s, dir / "f"}, infos, known);
  EXPECT_EQ(known, (std::vector<uint8_t>{0, 1}));
  TFileTimes after;
  ASSERT_TRUE(GetFileTimes(dir / "f", after));
  EXPECT_EQ(after.Modified, before.Modified);
}

}  // namespace
}  // namespace zelv::platform
