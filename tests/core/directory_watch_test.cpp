/*
 * Changes real folders under a running watch and checks what it hands out: finished files,
 * deletions, vanished folders and the request to scan again after lost events. Events gather in
 * the watch until the test takes them, and one burst of changes may come in several deliveries, so
 * the fixture adds deliveries up until a condition holds. To show that something was not reported,
 * a test writes a fence file last and looks at what came before it. Files made before the start
 * serve as the state already known.
 */
#include "core/directory_watch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "core/regex.h"
#include "platform/exception.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;
using TDelivery = TDirectoryWatch::TDelivery;

// Every wait is bounded and ends as soon as its condition holds.
constexpr auto kPatience = std::chrono::seconds(10);

class DirectoryWatchTest : public testing::Test {
protected:
  // The limit is set through a static function and so outlasts the watch of one test. TearDown
  // also runs after a failed ASSERT has left the test body early, which a reset at the end of the
  // test would not.
  void TearDown() override { platform::TDirectoryWatcher::SetPendingLimitForTest(0); }

  void Start(const std::string& mask = "", const std::string& regex = "", bool subfolders = false) {
    watch.Path = dir.Path();
    watch.Mask = mask;
    watch.RegexText = regex;
    watch.Subfolders = subfolders;
    watch.Start();
  }
  // Takes deliveries until done holds for what arrived so far, or the patience runs out.
  TDelivery Collect(const std::function<bool(const TDelivery&)>& done) {
    // The condition is asked before the first wait, on an empty delivery. Running out of patience
    // is not reported here: the caller gets what came so far, and its own expectations have to
    // fail.
    TDelivery all;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done(all) && std::chrono::steady_clock::now() < end) {
      // Short waits let the loop look at the deadline again even when no event comes.
      watch.Watcher().WaitForChanges(100);
      TDelivery one;
      if (!watch.TakeChanges(one)) continue;
      // Paths are appended without removing repeats, so a file delivered twice can still be seen
      // by the caller.
      for (auto& path : one.Added) all.Added.push_back(path);
      for (auto& path : one.Deleted) all.Deleted.push_back(path);
      for (auto& path : one.GoneFolders) all.GoneFolders.push_back(path);
      // Once asked for, a rescan stays asked for; a later delivery without it must not wipe it
      // out.
      all.Rescan = all.Rescan || one.Rescan;
    }
    return all;
  }
  static bool Has(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  }
  // Writes a last file and waits for it: what the watch did not report before it never comes.
  TDelivery CollectUntilFence(const std::string& fence = "zz-fence.txt") {
    // The fence must pass the mask and expression in force, or the wait lasts the full ten
    // seconds. The default name suits *.txt and a watch without filters.
    WriteFile(dir / fence, "f");
    return Collect([&](const TDelivery& d) { return Has(d.Added, dir / fence); });
  }

  // Members are destroyed in reverse order, so the watch goes before the folder it looks at.
  TempDir dir;
  TDirectoryWatch watch;
};

TEST_F(DirectoryWatchTest, FilesArriveWhenTheyAreComplete) {
  // The sources lie beside the watched folder, so writing them causes no delivery. Each then
  // enters "in" by another way: copied, renamed or linked.
  WriteFile(dir / "source/copied.txt", "c");
  WriteFile(dir / "source/moved.txt", "m");
  std::filesystem::create_directories(dir / "in");
  watch.Path = dir / "in";
  watch.Start();
  std::filesystem::copy_file(dir / "source/copied.txt", dir / "in/copied.txt");
  std::filesystem::rename(dir / "source/moved.txt", dir / "in/moved.txt");
  // A hard link appears complete without anyone opening it for writing, so waiting for a writer to
  // close it would miss it.
  ASSERT_EQ(::link((dir / "source/copied.txt").c_str(), (dir / "in/linked.txt").c_str()), 0);
  // A slow writer: the file is there, half written, and is not delivered until it is closed.
  const int fd = ::open((dir / "in/slow.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "half", 4), 4);
  // Three complete files are due. If slow.txt came too early it could fill one of these places,
  // and the comparison with the exact set below would show it.
  TDelivery first = Collect([&](const TDelivery& d) { return d.Added.size() >= 3; });
  WriteFile(dir / "in/zz-fence.txt", "f");
  TDelivery more = Collect([&](const TDelivery& d) { return Has(d.Added, dir / "in/zz-fence.txt"); });
  for (auto& path : more.Added) first.Added.push_back(path);
  const std::set<std::string> added(first.Added.begin(), first.Added.end());
  EXPECT_EQ(added, (std::set<std::string>{dir / "in/copied.txt", dir / "in/linked.txt", dir / "in/moved.txt",
                                          dir / "in/zz-fence.txt"}));
  // The set swallows repeats, so equal sizes prove that no file was delivered twice.
  EXPECT_EQ(added.size(), first.Added.size());
  ASSERT_EQ(::write(fd, " and done", 9), 9);
  ::close(fd);
  const TDelivery last = Collect([&](const TDelivery& d) { return !d.Added.empty(); });
  EXPECT_EQ(last.Added, std::vector<std::string>{dir / "in/slow.txt"});
}

TEST_F(DirectoryWatchTest, MaskAndExpressionFilterTheNames) {
  // Masks ignore case, so *.jpg takes photo.JPG, and "*." takes names without an extension, such
  // as README. An empty mask or expression lets everything through. The fence differs by row
  // because it has to pass that row's own filter.
  struct TCase {
    const char* mask;
    const char* regex;
    std::vector<const char*> files;
    std::vector<const char*> added;
    std::string fence;  // a last file that passes the filters
  } cases[] = {
      {"*.jpg", "", {"photo.JPG", "notes.txt"}, {"photo.JPG"}, "zz.jpg"},
      {"*.", "", {"README", "notes.txt"}, {"README"}, "zz"},
      {"", "^IMG_", {"IMG_1.jpg", "DSC_1.jpg"}, {"IMG_1.jpg"}, "IMG_zz"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mask + std::string(" ") + c.regex);
    // Clears out the files of the previous row. The watch must be stopped by then, as it is at the
    // end of each turn, because removing a watched folder ends its watch.
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    Start(c.mask, c.regex);
    for (const char* name : c.files) WriteFile(dir / name, "x");
    WriteFile(dir / c.fence, "x");
    const TDelivery d = Collect([&](const TDelivery& got) { return Has(got.Added, dir / c.fence); });
    std::set<std::string> expected;
    for (const char* name : c.added) expected.insert(dir / name);
    expected.insert(dir / c.fence);
    EXPECT_EQ(std::set<std::string>(d.Added.begin(), d.Added.end()), expected);
    watch.Stop();
  }
  // A bad expression has to surface at the start, and the failed start must leave the watch not
  // running.
  watch.RegexText = "(unclosed";
  EXPECT_THROW(watch.Start(), ERegExpr);
  EXPECT_FALSE(watch.Running());
}

TEST_F(DirectoryWatchTest, RenamesDeletionsHiddenFilesAndFolders) {
  WriteFile(dir / "old.txt", "o");
  WriteFile(dir / "gone.txt", "g");
  Start();
  // A rename inside the watched folder counts as two changes: the old name is deleted and the new
  // one added.
  std::filesystem::rename(dir / "old.txt", dir / "new.txt");
  std::filesystem::remove(dir / "gone.txt");
  WriteFile(dir / ".hidden", "h");
  std::filesystem::create_directories(dir / "sub");
  WriteFile(dir / "sub/inside.txt", "i");  // subfolders are not watched
  const TDelivery d = CollectUntilFence();
  // Whole lists are compared, so this also fixes the order of the paths, and shows that the hidden
  // file and the one in the subfolder are left out.
  EXPECT_EQ(d.Added, (std::vector<std::string>{dir / "new.txt", dir / "zz-fence.txt"}));
  EXPECT_EQ(d.Deleted, (std::vector<std::string>{dir / "old.txt", dir / "gone.txt"}));
}

TEST_F(DirectoryWatchTest, TheLastEventDecidesAndTheDiskIsAskedAtDelivery) {
  WriteFile(dir / "again.txt", "1");
  Start();
  std::filesystem::remove(dir / "again.txt");
  WriteFile(dir / "again.txt", "2");  // deleted, then there again
  WriteFile(dir / "brief.txt", "b");
  std::filesystem::remove(dir / "brief.txt");  // there, then deleted
  // Nothing is taken before this point, so both changes to each file are still waiting together
  // and the later one can win.
  const TDelivery d = CollectUntilFence();
  EXPECT_TRUE(Has(d.Added, dir / "again.txt"));
  EXPECT_FALSE(Has(d.Deleted, dir / "again.txt"));
  EXPECT_FALSE(Has(d.Added, dir / "brief.txt"));
  // The receiver hears of the deletion though the file was never announced, so it must cope with
  // deleted paths it does not know.
  EXPECT_TRUE(Has(d.Deleted, dir / "brief.txt"));
}

TEST_F(DirectoryWatchTest, WithSubfoldersNewFoldersAreWatchedAndTheirFilesArrive) {
  std::filesystem::create_directories(dir / "existing/deep");
  std::filesystem::create_directories(dir / ".hiddenfolder");
  WriteFile(dir / "elsewhere/tree/one.txt", "1");
  Start("", "", true);
  WriteFile(dir / "existing/deep/a.txt", "a");
  WriteFile(dir / ".hiddenfolder/b.txt", "b");
  // The file may be written before the new folder is itself watched. It must still arrive, so
  // events from inside the folder are not enough to find it.
  std::filesystem::create_directories(dir / "new/inner");
  WriteFile(dir / "new/inner/c.txt", "c");
  // Renaming a folder gives events for the folder, not for what it holds; one.txt has to be found
  // by looking inside.
  std::filesystem::rename(dir / "elsewhere/tree", dir / "moved-in");
  const TDelivery d = CollectUntilFence();
  const std::set<std::string> added(d.Added.begin(), d.Added.end());
  EXPECT_EQ(added, (std::set<std::string>{dir / "existing/deep/a.txt", dir / "new/inner/c.txt",
                                          dir / "moved-in/one.txt", dir / "zz-fence.txt"}));
  // A folder moved away takes its files with it.
  std::filesystem::rename(dir / "moved-in", dir / "elsewhere/back");
  const TDelivery gone = Collect([&](const TDelivery& got) { return !got.GoneFolders.empty(); });
  EXPECT_EQ(gone.GoneFolders, std::vector<std::string>{dir / "moved-in"});
  EXPECT_TRUE(watch.IsWatchedPath(dir / "new/inner/c.txt"));
}

TEST_F(DirectoryWatchTest, LostEventsAskForARescan) {
  platform::TDirectoryWatcher::SetPendingLimitForTest(5);
  Start("*.txt");
  // Twenty files against a limit of five, with nothing taken in between, make the pending list
  // overflow.
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("f" + std::to_string(i) + ".txt"), "x");
  WriteFile(dir / "other.dat", "x");
  const TDelivery d = Collect([](const TDelivery& got) { return got.Rescan; });
  EXPECT_TRUE(d.Rescan);
  const std::vector<std::string> files = watch.ScanFiles();
  // The scan applies the same mask as the events: other.dat is left out, and the twenty .txt files
  // are found whether or not their events were lost.
  EXPECT_EQ(files.size(), 20u);
  EXPECT_EQ(files.front(), dir / "f0.txt");
}

TEST_F(DirectoryWatchTest, AWatchEndsWhenItsFolderGoesAndSaysWhy) {
  std::filesystem::create_directories(dir / "watched");
  watch.Path = dir / "watched";
  watch.Start();
  EXPECT_TRUE(watch.Running());
  std::filesystem::remove_all(dir / "watched");
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!watch.Ended() && std::chrono::steady_clock::now() < end) watch.Watcher().WaitForChanges(100);
  std::string reason;
  EXPECT_TRUE(watch.Ended(&reason));
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(reason, "The watched folder has been removed, moved or unmounted");

  // The same object is used again after its watch ended, so this also shows that a failed start
  // does not leave it running.
  watch.Path = dir / "missing";
  try {
    watch.Start();
    ADD_FAILURE() << "a missing folder was watched";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "missing"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(watch.Running());
}

TEST_F(DirectoryWatchTest, StoppingWhileFilesPourInIsClean) {
  Start("", "", true);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) WriteFile(dir / ("r" + std::to_string(round) + "_" + std::to_string(i)), "x");
    watch.Stop();
    EXPECT_FALSE(watch.Running());
    // None of the 200 files was taken, so this holds only because stopping drops the waiting
    // changes.
    EXPECT_FALSE(watch.HasChanges());
    watch.Start();
  }
  {
    // Destroyed while running: the thread is joined, nothing is left behind.
    TDirectoryWatch other;
    other.Path = dir.Path();
    other.Start();
    WriteFile(dir / "last", "x");
  }
}

}  // namespace
}  // namespace zelv
