// Loading a project and listing folders keep the window turning: the work is slowed by test hooks
// (each method loaded, each folder listed), so a few hundred steps take well over the longest the
// window may wait. Cancel leaves everything as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_project.h"
#include "batch/method_list_file.h"
#include "core/config.h"
#include "main_window_fixture.h"
#include "platform/file_system.h"
#include "stretch_meter.h"
#include "test_support.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// What one slowed step waits: few steps, so that what follows them (showing the methods, adding
// the items) stays short under the sanitizers.
constexpr auto kStepWait = std::chrono::milliseconds(15);

class ServedLoadsTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    SetMethodLoadHookForTesting(nullptr);
    platform::SetPathLookupHookForTesting(nullptr);
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // Runs command with the meter on; with stopAfter, the Cancel of the progress is clicked on the
  // first turn after the progress showed and steps passed stopAfter.
  struct TRun {
    qint64 Longest = 0;
    bool ProgressShown = false;
    bool Cancelled = false;
  };
  TRun Run(const std::function<void()>& command, int stopAfter = -1) {
    TRun run;
    {
      const std::lock_guard<std::mutex> lock(seenGuard);
      seen.clear();
    }
    test::TStretchMeter meter;
    meter.OnTick = [&](qint64) {
      if (run.Cancelled || !ProgressAdd || !ProgressAdd->isVisible()) return;
      run.ProgressShown = true;
      if (stopAfter < 0 || steps < stopAfter) return;
      run.Cancelled = true;
      QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    };
    meter.Start();
    command();
    run.Longest = meter.Stop();
    return run;
  }
  void SlowMethods() {
    SetMethodLoadHookForTesting([this] {
      ++steps;
      std::this_thread::sleep_for(kStepWait);
    });
  }
  // The first listing of each folder under dir in a run waits a step: the search's own, not the
  // adding's that follows it (a folder is listed by its path with a trailing slash).
  void SlowListings() {
    const std::string root = dir.Path();
    platform::SetPathLookupHookForTesting([this, root](const std::string& path) {
      if (path.compare(0, root.size(), root) != 0 || path.back() != '/') return;
      const std::lock_guard<std::mutex> lock(seenGuard);
      if (!seen.insert(path).second) return;
      ++steps;
      std::this_thread::sleep_for(kStepWait);
    });
  }
  std::string Project(int methods) {
    std::string json = "{\"type\":\"project\",\"title\":\"many\",\"methods\":[";
    for (int i = 0; i < methods; ++i)
      json += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"m" + std::to_string(i) + "\"}";
    json += "]}";
    return json;
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
  std::atomic<int> steps{0};
  std::mutex seenGuard;
  std::set<std::string> seen;
};

TEST_F(ServedLoadsTest, AProjectLoadsWithTheWindowTurningAndCancelKeepsTheOldOne) {
  constexpr int kMethods = 40;
  WriteFile(dir / "many.zelv", Project(kMethods));
  SlowMethods();
  const TRun stopped = Run([&] { window->LoadProjectFile(dir / "many.zelv", true); }, kMethods / 4);
  ASSERT_TRUE(stopped.Cancelled) << "the load ended before it could be stopped";
  EXPECT_LE(stopped.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
  EXPECT_LT(steps, kMethods);
  EXPECT_EQ(window->Project().Title, "");
  EXPECT_EQ(window->MethodList().Count(), 0);
  EXPECT_TRUE(messages.empty());

  steps = 0;
  const TRun loaded = Run([&] { window->LoadProjectFile(dir / "many.zelv", true); });
  EXPECT_TRUE(loaded.ProgressShown);
  EXPECT_LE(loaded.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
  EXPECT_EQ(window->Project().Title, "many");
  EXPECT_EQ(window->MethodList().Count(), kMethods);
  EXPECT_TRUE(messages.empty());
}

// A project whose script is past the bound is refused, the method named; the window's project
// stays.
TEST_F(ServedLoadsTest, AProjectWithAnOversizedScriptIsRefusedNamingTheMethod) {
  SetMethodTextBoundForTesting(4096);
  struct Reset {
    ~Reset() { SetMethodTextBoundForTesting(0); }
  } reset;
  WriteFile(dir / "big.zelv", "{\"type\":\"project\",\"title\":\"big\",\"methods\":[{\"methodname\":\"newname\"},"
                              "{\"methodname\":\"script\",\"script\":\"" +
                                  std::string(10000, 'x') + "\"}]}");
  try {
    window->LoadProjectFile(dir / "big.zelv", true);
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot load \"" + dir / "big.zelv" +
                                         "\": Method 2 (\"Script\") holds a text of 9.8 KB; a text may hold at most "
                                         "4.0 KB.");
  }
  EXPECT_EQ(window->Project().Title, "");
  EXPECT_EQ(window->MethodList().Count(), 0);
}

// Folder mode lists many folders, and a mask that keeps few files searches many: both serve the
// window, and Cancel adds nothing.
TEST_F(ServedLoadsTest, FolderListingsServeTheWindowAndCancelAddsNothing) {
  constexpr int kFolders = 60;
  for (int i = 0; i < kFolders; ++i) WriteFile(dir / ("tree/d" + std::to_string(i) + "/f.txt"), "x");
  WriteFile(dir / "tree/d7/keep.jpg", "x");
  const std::string tree = dir / "tree";
  SlowListings();
  const struct {
    const char* Name;
    bool FileMode;
    std::function<void()> Command;
    int Added;  // when it runs to its end
  } cases[] = {
      {"folders", false, [&] { window->AddFolders({tree}, true, true); }, kFolders + 1},
      {"a mask that keeps one file", true, [&] { window->AddFilesFromFolders({tree}, true, "*.jpg", "", false); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(window->SetFileMode(c.FileMode));
    TBatchList& list = c.FileMode ? window->FileList() : window->FolderList();
    steps = 0;
    const TRun stopped = Run(c.Command, kFolders / 4);
    ASSERT_TRUE(stopped.Cancelled) << "the listing ended before it could be stopped";
    EXPECT_LE(stopped.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
    EXPECT_LT(steps, kFolders);
    EXPECT_EQ(list.Count(), 0);

    steps = 0;
    const TRun done = Run(c.Command);
    EXPECT_TRUE(done.ProgressShown);
    EXPECT_LE(done.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
    EXPECT_EQ(list.Count(), c.Added);
    EXPECT_TRUE(messages.empty());
  }
  EXPECT_TRUE(Listed(window->FileList(), dir / "tree/d7/keep.jpg"));
}

}  // namespace
}  // namespace zelv
