#include "ui/base/folder_tree_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform_utils.h"
#include "held_turns.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv {
namespace {

using platform::ExcludeTrailingSlash;
using test::TempDir;

// A small tree: folders in natural order, a hidden one, one the platform keeps out of trees, a
// file, and a folder three levels down.
class FolderTreeModelTest : public testing::Test {
protected:
  void SetUp() override {
    for (const char* folder : {"f10", "f2/inner", "alpha/nested/deep", ".hidden/inside", "kept-out/x"})
      std::filesystem::create_directories(dir / folder);
    test::WriteFile(dir / "file.txt", "x");
    test::WriteFile(dir / ".dotfile", "x");
    TPlatformUtils::SetExcludedPathHookForTesting([this](const std::string& path, bool& excluded) {
      excluded = path == dir / "kept-out/";
    });
  }
  void TearDown() override {
    TPlatformUtils::SetExcludedPathHookForTesting(nullptr);
    platform::SetPathLookupHookForTesting(nullptr);
  }

  std::string Path(const std::string& name) const { return ExcludeTrailingSlash(dir / name); }
  // Until the model has read what it was asked for (bounded; ends as soon as it has).
  static bool Settled(const TFolderTreeModel& model) {
    return QTest::qWaitFor([&] { return !model.Going() && model.PendingListings() == 0; }, 10000);
  }
  // The rows of a folder once the model has listed it.
  static std::vector<std::string> Rows(TFolderTreeModel& model, const std::string& path) {
    model.GoTo(path);
    EXPECT_TRUE(Settled(model));
    const QModelIndex folder = model.IndexOf(path);
    EXPECT_TRUE(folder.isValid()) << path;
    if (model.canFetchMore(folder)) model.fetchMore(folder);
    EXPECT_TRUE(Settled(model));
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(folder); ++row) {
      const QModelIndex index = model.index(row, 0, folder);
      rows.push_back(index.data().toString().toStdString() + (model.IsFolder(index) ? "/" : ""));
      EXPECT_EQ(model.FilePath(index), ExcludeTrailingSlash(platform::IncludeTrailingSlash(path) + rows.back()));
      EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), model.FilePath(index));
      EXPECT_EQ(model.parent(index), folder);
    }
    return rows;
  }

  // The rows of a folder as the model holds them now.
  static std::vector<std::string> RowsNow(const TFolderTreeModel& model, const std::string& path) {
    const QModelIndex folder = model.IndexOf(path);
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(folder); ++row) {
      const QModelIndex index = model.index(row, 0, folder);
      rows.push_back(index.data().toString().toStdString() + (model.IsFolder(index) ? "/" : ""));
    }
    return rows;
  }

  TempDir dir;
};

// A folder opened follows the disk: what is made, removed or renamed in it shows without a
// Refresh, files only while they are shown.
TEST_F(FolderTreeModelTest, AnOpenedFolderFollowsTheDisk) {
  struct TCase {
    const char* Name;
    bool Files;
    std::function<void()> Change;
    std::vector<std::string> Rows;
  } cases[] = {
      {"a folder made", false, [&] { std::filesystem::create_directories(dir / "f2/made"); }, {"inner/", "made/"}},
      {"a folder removed", false, [&] { std::filesystem::remove_all(dir / "f2/inner"); }, {}},
      {"a folder renamed", false, [&] { std::filesystem::rename(dir / "f2/inner", dir / "f2/renamed"); }, {"renamed/"}},
      {"a file made while files are shown", true, [&] { test::WriteFile(dir / "f2/new.txt", "x"); },
       {"inner/", "new.txt", "old.txt"}},
      {"a file removed while files are shown", true, [&] { std::filesystem::remove(dir / "f2/old.txt"); }, {"inner/"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(dir / "f2");
    std::filesystem::create_directories(dir / "f2/inner");
    test::WriteFile(dir / "f2/old.txt", "x");
    TFolderTreeModel model;
    model.SetShowFiles(c.Files);
    const std::vector<std::string> before = Rows(model, Path("f2"));
    ASSERT_EQ(before, c.Files ? (std::vector<std::string>{"inner/", "old.txt"}) : std::vector<std::string>{"inner/"});
    const QPersistentModelIndex f2 = model.IndexOf(Path("f2"));
    c.Change();
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowsNow(model, Path("f2")) == c.Rows; }, 10000))
        << "rows: " << testing::PrintToString(RowsNow(model, Path("f2")));
    EXPECT_TRUE(Settled(model));
    EXPECT_EQ(model.FilePath(f2), Path("f2"));  // the folder's own row stayed
  }
}

// What a tree does not show lists nothing again: a file while files are hidden, a hidden file, a
// change inside a folder that is a row but was never opened. Each case is followed by a folder
// made in the opened top folder: once that shows, the change before it has been seen too.
TEST_F(FolderTreeModelTest, AChangeTheTreeDoesNotShowListsNothing) {
  struct TCase {
    const char* Name;
    bool Files;
    std::function<void()> Change;
  } cases[] = {
      {"a file made while files are hidden", false, [&] { test::WriteFile(dir / "f2/new.txt", "x"); }},
      {"a hidden file made while files are shown", true, [&] { test::WriteFile(dir / "f2/.new", "x"); }},
      {"a folder made in a folder never opened", false, [&] { std::filesystem::create_directories(dir / "alpha/made"); }},
      {"a folder made deep below the opened ones", false,
       [&] { std::filesystem::create_directories(dir / "f2/inner/made"); }},
  };
  std::mutex lock;
  std::vector<std::string> listed;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    const std::lock_guard<std::mutex> hold(lock);
    listed.push_back(path);
  });
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolderTreeModel model;
    model.SetShowFiles(c.Files);
    Rows(model, Path(""));
    Rows(model, Path("f2"));
    {
      const std::lock_guard<std::mutex> hold(lock);
      listed.clear();
    }
    c.Change();
    const std::string sentinel = "z" + std::to_string(++round);
    std::filesystem::create_directories(dir / sentinel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.IndexOf(Path(sentinel)).isValid(); }, 10000));
    ASSERT_TRUE(Settled(model));
    const std::lock_guard<std::mutex> hold(lock);
    for (const std::string& folder : {Path("f2"), Path("alpha"), Path("f2/inner")})
      EXPECT_EQ(std::count(listed.begin(), listed.end(), folder), 0) << folder;
  }
}

TEST_F(FolderTreeModelTest, ListsTheFoldersATreeShows) {
  struct TCase {
    const char* Name;
    std::string Folder;
    bool Files;
    std::vector<std::string> Rows;
  } cases[] = {
      {"a folder: its folders in natural order, no hidden or kept-out one", Path(""), false, {"alpha/", "f2/", "f10/"}},
      {"with files: after the folders, hidden ones left out", Path(""), true, {"alpha/", "f2/", "f10/", "file.txt"}},
      {"nested", Path("alpha/nested"), false, {"deep/"}},
      {"a folder without subfolders", Path("alpha/nested/deep"), false, {}},
      {"a hidden folder gone to on purpose", Path(".hidden"), false, {"inside/"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolderTreeModel model;
    model.SetShowFiles(c.Files);
    EXPECT_EQ(Rows(model, c.Folder), c.Rows);
  }

  // The root is the one top row; what it lists includes the way to the test folder.
  TFolderTreeModel model;
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.FilePath(model.index(0, 0)), "/");
  EXPECT_EQ(model.index(0, 0).data().toString(), "/");
  const std::string first = Path("").substr(1, Path("").find('/', 1) - 1);
  const std::vector<std::string> top = Rows(model, "/");
  EXPECT_NE(std::find(top.begin(), top.end(), first + "/"), top.end()) << first;
}

// A folder not listed yet offers to open; once listed, it shows children only when it has them,
// and one that cannot be listed (it went between its parent's listing and its own) has none.
TEST_F(FolderTreeModelTest, AFolderMayHaveChildrenUntilItIsListed) {
  TFolderTreeModel model;
  Rows(model, Path("alpha/nested"));
  const QModelIndex deep = model.IndexOf(Path("alpha/nested/deep"));
  ASSERT_TRUE(deep.isValid());
  EXPECT_TRUE(model.hasChildren(deep));
  EXPECT_TRUE(model.canFetchMore(deep));
  EXPECT_TRUE(Rows(model, Path("alpha/nested/deep")).empty());
  EXPECT_FALSE(model.hasChildren(deep));
  EXPECT_FALSE(model.canFetchMore(deep));

  // The parent follows the disk and drops the row once it is listed again: that listing is held
  // until the row's own listing has arrived, and the row is judged then.
  Rows(model, Path(""));
  std::mutex lock;
  std::condition_variable arrived;
  bool seen = false;
  int rows = -1;
  bool children = true;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != Path("") || QThread::currentThread() == QCoreApplication::instance()->thread()) return;
    std::unique_lock<std::mutex> hold(lock);
    arrived.wait_for(hold, std::chrono::seconds(10), [&] { return seen; });
  });
  QObject::connect(&model, &TFolderTreeModel::FolderListed, [&](const QModelIndex& folder) {
    if (model.FilePath(folder) != Path("f2")) return;
    rows = model.rowCount(folder);
    children = model.hasChildren(folder);
    const std::lock_guard<std::mutex> hold(lock);
    seen = true;
    arrived.notify_all();
  });
  std::filesystem::remove_all(dir / "f2");
  const QModelIndex gone = model.IndexOf(Path("f2"));
  ASSERT_TRUE(gone.isValid());
  model.fetchMore(gone);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows >= 0; }, 10000));
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(children);
  {
    const std::lock_guard<std::mutex> hold(lock);
    seen = true;
    arrived.notify_all();
  }
  ASSERT_TRUE(Settled(model));
  EXPECT_FALSE(model.IndexOf(Path("f2")).isValid());
  platform::SetPathLookupHookForTesting(nullptr);
}

TEST_F(FolderTreeModelTest, GoingToAPathListsTheWayAndEndsAtItsDeepestFolder) {
  struct TCase {
    const char* Name;
    std::string Path;
    std::string Reached;
    int Missing;
  } cases[] = {
      {"a deep folder", Path("alpha/nested/deep"), Path("alpha/nested/deep"), 0},
      {"with a trailing slash, dots and doubled slashes", dir / "alpha/./x/..//nested/", Path("alpha/nested"), 0},
      {"two names below an existing folder", Path("alpha/nested/no/such"), Path("alpha/nested"), 2},
      {"through a file", Path("file.txt/x"), Path(""), 2},
      {"through a kept-out folder", Path("kept-out/x"), Path(""), 2},
      {"inside a hidden folder", Path(".hidden/inside"), Path(".hidden/inside"), 0},
      {"the root", "/", "/", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolderTreeModel model;
    std::vector<std::string> stepped, reached;
    int missing = -1;
    QObject::connect(&model, &TFolderTreeModel::Stepped,
                     [&](const QModelIndex& folder) { stepped.push_back(model.FilePath(folder)); });
    QObject::connect(&model, &TFolderTreeModel::Reached, [&](const QModelIndex& folder, int below) {
      reached.push_back(model.FilePath(folder));
      missing = below;
    });
    model.GoTo(c.Path);
    EXPECT_TRUE(model.Going());
    ASSERT_TRUE(Settled(model));
    EXPECT_EQ(reached, std::vector<std::string>{c.Reached});
    EXPECT_EQ(missing, c.Missing);
    // Each folder on the way was waited for, from the root down.
    ASSERT_FALSE(stepped.empty());
    EXPECT_EQ(stepped.front(), "/");
    for (size_t i = 1; i < stepped.size(); ++i) EXPECT_EQ(model.FilePath(model.IndexOf(stepped[i]).parent()), stepped[i - 1]);
    EXPECT_TRUE(model.IndexOf(c.Reached).isValid());
  }

  // A later walk gives up an earlier one.
  TFolderTreeModel model;
  std::vector<std::string> reached;
  QObject::connect(&model, &TFolderTreeModel::Reached,
                   [&](const QModelIndex& folder, int) { reached.push_back(model.FilePath(folder)); });
  model.GoTo(Path("alpha/nested"));
  model.GoTo(Path("f2"));
  ASSERT_TRUE(Settled(model));
  EXPECT_EQ(reached, std::vector<std::string>{Path("f2")});
}

// Refresh lists again what was listed: folders that came show, those that went are dropped with
// their rows (a view's hold on them let go), and the rows that stayed keep their places.
TEST_F(FolderTreeModelTest, RefreshDropsWhatVanishedAndShowsWhatCame) {
  TFolderTreeModel model;
  Rows(model, Path("alpha/nested"));
  EXPECT_EQ(Rows(model, Path("")), (std::vector<std::string>{"alpha/", "f2/", "f10/"}));
  const QPersistentModelIndex nested = model.IndexOf(Path("alpha/nested"));
  const QPersistentModelIndex f10 = model.IndexOf(Path("f10"));
  ASSERT_TRUE(nested.isValid());
  std::filesystem::remove_all(dir / "alpha");
  std::filesystem::create_directories(dir / "f3");
  model.Refresh();
  ASSERT_TRUE(Settled(model));
  const QModelIndex top = model.IndexOf(Path(""));
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(top); ++row) rows.push_back(model.index(row, 0, top).data().toString().toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"f2", "f3", "f10"}));
  EXPECT_FALSE(nested.isValid());
  EXPECT_FALSE(model.IndexOf(Path("alpha/nested")).isValid());
  EXPECT_EQ(model.FilePath(f10), Path("f10"));

  // Files come and go with their switch, the folders staying.
  model.SetShowFiles(true);
  ASSERT_TRUE(Settled(model));
  EXPECT_TRUE(model.IndexOf(Path("file.txt")).isValid());
  EXPECT_FALSE(model.IsFolder(model.IndexOf(Path("file.txt"))));
  model.SetShowFiles(false);
  ASSERT_TRUE(Settled(model));
  EXPECT_FALSE(model.IndexOf(Path("file.txt")).isValid());
  EXPECT_EQ(model.FilePath(f10), Path("f10"));
}

// The watches are bounded: the folders opened last are followed, and one opened before them all
// shows what it showed and lists nothing again.
TEST_F(FolderTreeModelTest, TheFoldersOpenedLastAreFollowed) {
  const int count = TFolderTreeModel::kMaxWatches + 1;
  for (int i = 0; i < count; ++i) std::filesystem::create_directories(dir / ("many/m" + std::to_string(i)));
  TFolderTreeModel model;
  for (int i = 0; i < count; ++i) Rows(model, Path("many/m" + std::to_string(i)));
  std::mutex lock;
  std::vector<std::string> listed;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    const std::lock_guard<std::mutex> hold(lock);
    listed.push_back(path);
  });
  const std::string first = Path("many/m0");
  const std::string last = Path("many/m" + std::to_string(count - 1));
  std::filesystem::create_directories(first + "/made");
  std::filesystem::create_directories(last + "/made");
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.IndexOf(last + "/made").isValid(); }, 10000));
  ASSERT_TRUE(Settled(model));
  EXPECT_TRUE(RowsNow(model, first).empty());
  const std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), first), 0);
}

// Every listing is made on a worker: a disk that holds one for seconds leaves the window's
// thread turning, and a model dropped meanwhile neither waits for it nor takes what it finds.
TEST_F(FolderTreeModelTest, AListingHeldBySlowDiskLeavesTheWindowTurning) {
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  std::atomic<bool> onWindowThread{false};
  const std::string held = Path("alpha");
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) onWindowThread = true;
    if (path == held) turns.Hold();
  });
  TFolderTreeModel model;
  model.GoTo(Path("alpha/nested"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return turns.Done(); }, 10000));
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  ASSERT_TRUE(Settled(model));
  EXPECT_TRUE(model.IndexOf(Path("alpha/nested")).isValid());
  EXPECT_FALSE(onWindowThread);
  EXPECT_FALSE(turns.HeldOnWindowThread());

  // Held again, the model goes before the listing ends.
  test::THeldTurns again(test::kTurnsToSee, test::kHoldDeadline);
  const std::string second = Path("f2");
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == second) again.Hold();
  });
  {
    TFolderTreeModel dropped;
    dropped.GoTo(Path("f2/inner"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.Holding(); }, 10000));
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return again.Done(); }, 10000));
  QCoreApplication::processEvents();
  platform::SetPathLookupHookForTesting(nullptr);
}

}  // namespace
}  // namespace zelv
