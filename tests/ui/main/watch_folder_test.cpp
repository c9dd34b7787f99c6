// The watch-folder panel on real files, through the real main window.
#include "ui/watch/watch_folder_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/regex.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "methods/output_folder_method.h"
#include "platform/directory_watcher.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "test_support.h"
#include "../support/held_turns.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

class WatchFolderTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->show();
    // The start-up timer runs once the window is on screen; after it the window is settled.
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
    frame = window->WatchFolderFrame();
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    platform::TDirectoryWatcher::SetPendingLimitForTest(0);
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }

  void StartOn(const std::string& folder, bool subfolders = false, const std::string& mask = "") {
    frame->edtFolder->setText(QString::fromStdString(folder));
    frame->chkIncludeSubfolders->setChecked(subfolders);
    frame->edtFilenameMask->setText(QString::fromStdString(mask));
    frame->edtRegEx->clear();
    frame->btnStart->click();
    // The folder is looked up off the window's thread; the watch starts once it is found.
    ASSERT_TRUE(WaitFor([&] { return frame->IsRunning() || !messages.empty(); }));
    ASSERT_TRUE(frame->IsRunning()) << (messages.empty() ? "" : messages.back());
  }
  bool Listed(const std::string& path) { return TMainWindowFixture::Listed(window->FileList(), path); }

  std::unique_ptr<TZelvMain> window;
  TfrmWatchFolder* frame = nullptr;
};

TEST_F(WatchFolderTest, RefusedStartsSayWhyAndNothingRuns) {
  TempDir dir;
  ASSERT_EQ(::symlink("/etc", (dir / "etc-link").c_str()), 0);
  struct TCase {
    std::string folder, regex, message;
  } cases[] = {
      {"/", "", "This folder cannot be used for this functionality: /"},
      {"  ", "", "This folder cannot be used for this functionality: "},
      {dir / "missing", "", "Folder not found"},
      {"/usr/share", "", "Error\n\nRoot folder \"/usr\" is not allowed"},
      {dir / "etc-link", "", "Error\n\nRoot folder \"/etc\" is not allowed"},
      {dir.Path(), "(open", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.folder);
    messages.clear();
    frame->edtFolder->setText(QString::fromStdString(c.folder));
    frame->edtRegEx->setText(QString::fromStdString(c.regex));
    frame->btnStart->click();
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    ASSERT_EQ(messages.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(messages[0], c.message);
    }
    EXPECT_FALSE(frame->IsRunning());
    EXPECT_FALSE(frame->Watch().Running());
    EXPECT_TRUE(frame->btnStart->isEnabled());
  }
}

// Start looks the folder up off the window's thread: a disk that holds that look-up for seconds
// leaves the window turning with its gate open, and the watch starts once the disk answers.
TEST_F(WatchFolderTest, StartOnAHeldDiskLeavesTheWindowTurning) {
  TempDir dir;
  std::filesystem::create_directories(dir / "in");
  const std::string folder = dir / "in";
  frame->edtFolder->setText(QString::fromStdString(folder));
  frame->edtRegEx->clear();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == folder) turns.Hold();
  });
  frame->btnStart->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool started = WaitFor([&] { return frame->IsRunning(); });
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the folder was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(started);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(Config.WatchFolderPath, folder);
}

// An answer that comes after the folder was changed, or after a second click asked again, starts
// nothing of its own: the watch starts once, on the folder the panel shows.
TEST_F(WatchFolderTest, OnlyTheLastLookUpOfTheFolderStartsTheWatch) {
  TempDir dir;
  std::filesystem::create_directories(dir / "first");
  std::filesystem::create_directories(dir / "second");
  const std::string first = dir / "first";
  const std::string second = dir / "second";
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == first) turns.Hold();
  });
  frame->edtFolder->setText(QString::fromStdString(first));
  frame->edtRegEx->clear();
  frame->btnStart->click();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) {
    // Changed while the first answer is held: that answer is dropped.
    frame->edtFolder->setText(QString::fromStdString(second));
    frame->btnStart->click();
    frame->btnStart->click();
  }
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(held) << "Start did not leave the window free while the look-up was held";
  ASSERT_TRUE(done);
  ASSERT_TRUE(WaitFor([&] { return frame->IsRunning(); }));
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(frame->Watch().Path, second + "/");
  EXPECT_EQ(Config.WatchFolderPath, second);
}

TEST_F(WatchFolderTest, ArrivalsJoinTheListAndDeparturesLeaveIt) {
  TempDir dir;
  WriteFile(dir / "in/old.txt", "o");
  window->AddFiles({dir / "in/old.txt"}, 0);
  StartOn(dir / "in", false, "*.txt");
  EXPECT_FALSE(frame->btnStart->isEnabled());
  EXPECT_FALSE(frame->edtFolder->isEnabled());
  EXPECT_TRUE(frame->btnStop->isEnabled());
  EXPECT_EQ(Config.WatchFolderPath, dir / "in");
  EXPECT_EQ(Config.WatchFolderMask, "*.txt");

  WriteFile(dir / "in/new.txt", "n");
  WriteFile(dir / "in/skipped.dat", "s");
  std::filesystem::rename(dir / "in/old.txt", dir / "in/renamed.txt");
  ASSERT_TRUE(WaitFor([&] { return Listed(dir / "in/new.txt") && Listed(dir / "in/renamed.txt"); }));
  EXPECT_FALSE(Listed(dir / "in/old.txt"));
  EXPECT_FALSE(Listed(dir / "in/skipped.dat"));
  EXPECT_TRUE(window->FileList().GetItem(window->FileList().Count() - 1)->AddedByWatchFolder);

  std::filesystem::remove(dir / "in/new.txt");
  ASSERT_TRUE(WaitFor([&] { return !Listed(dir / "in/new.txt"); }));

  frame->btnStop->click();
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_TRUE(frame->edtFolder->isEnabled());
  WriteFile(dir / "in/after-stop.txt", "a");
  QTest::qWait(50);
  EXPECT_FALSE(Listed(dir / "in/after-stop.txt"));
}

TEST_F(WatchFolderTest, DeliveriesWaitForABatchAndForTheFileList) {
  TempDir dir;
  StartOn(dir.Path());
  window->SetBatchRunning(true);
  WriteFile(dir / "during-batch.txt", "b");
  ASSERT_TRUE(frame->Watch().Watcher().WaitForChanges(10000));
  frame->DeliveryTimerTimer();
  EXPECT_FALSE(Listed(dir / "during-batch.txt"));
  window->SetBatchRunning(false);
  ASSERT_TRUE(WaitFor([&] { return Listed(dir / "during-batch.txt"); }));

  ASSERT_TRUE(window->SetFileMode(false));
  WriteFile(dir / "while-folders.txt", "f");
  ASSERT_TRUE(frame->Watch().Watcher().WaitForChanges(10000));
  frame->DeliveryTimerTimer();
  EXPECT_EQ(window->FolderList().Count(), 0);
  ASSERT_TRUE(window->SetFileMode(true));
  ASSERT_TRUE(WaitFor([&] { return Listed(dir / "while-folders.txt"); }));
}

TEST_F(WatchFolderTest, TheLastBatchsOwnFilesAreNotAddedBack) {
  TempDir dir;
  std::filesystem::create_directories(dir / "watched");
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/b.txt", "b");
  StartOn(dir / "watched");
  window->AddFiles({dir / "src/a.txt", dir / "src/b.txt"}, 0);
  window->Project().BatchMode = bmMove;
  window->Project().OutputFolderMethod->OutputFolder = dir / "watched";
  Config.AddFilesAfterBatch = afbAlwaysWait;
  window->RunBatch(false);
  ASSERT_NE(Progress, nullptr);
  ASSERT_TRUE(platform::FileExists(dir / "watched/a.txt"));
  // The progress window stays, with the batch's new paths; the user goes back to the list.
  QApplication::setActiveWindow(window.get());
  WriteFile(dir / "watched/zz-someone-elses.txt", "z");
  ASSERT_TRUE(WaitFor([&] { return Listed(dir / "watched/zz-someone-elses.txt"); }));
  EXPECT_FALSE(Listed(dir / "watched/a.txt"));
  EXPECT_FALSE(Listed(dir / "watched/b.txt"));
}

TEST_F(WatchFolderTest, FilesArrivingDuringARealBatchWaitForItsEnd) {
  TempDir dir;
  std::filesystem::create_directories(dir / "watched");
  std::vector<std::string> items;
  for (int i = 0; i < 300; ++i) {
    items.push_back(dir / ("batch/item" + std::to_string(i) + ".txt"));
    WriteFile(items.back(), "x");
  }
  window->AddFiles(items, 0);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_done"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  StartOn(dir / "watched", true);
  const int64_t before = frame->DeliveryCount();
  // Someone copies files into the folder while the batch runs.
  std::thread copier([&] {
    for (int i = 0; i < 100; ++i) WriteFile(dir / ("watched/sub/copy" + std::to_string(i) + ".txt"), "c");
  });
  Config.AddFilesAfterBatch = afbAlwaysWait;
  window->RunBatch(false);
  copier.join();
  ASSERT_NE(Progress, nullptr);
  EXPECT_EQ(frame->DeliveryCount(), before);  // nothing was delivered while the batch ran
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(WaitFor([&] {
    int listed = 0;
    for (int i = 0; i < 100; ++i) listed += Listed(dir / ("watched/sub/copy" + std::to_string(i) + ".txt"));
    return listed == 100;
  }));
}

// What a delivery asks of the disk (whether an arrival is there, whether a listed file is still
// there after lost events) is asked on another thread: a disk that holds the look-up for seconds
// leaves the window turning, and the delivery then takes what the disk said.
TEST_F(WatchFolderTest, ADeliveryLooksItsPathsUpWithTheWindowTurning) {
  struct TCase {
    const char* Name;
    const char* Held;
    bool Rescan;
  };
  const TCase cases[] = {
      {"an arrival", "new.txt", false},
      {"a listed file after lost events", "gone.txt", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFile(dir / "gone.txt", "g");
    window->AddFiles({dir / "gone.txt"}, 0);
    ASSERT_TRUE(Listed(dir / "gone.txt"));
    platform::TDirectoryWatcher::SetPendingLimitForTest(c.Rescan ? 1 : 0);
    StartOn(dir.Path());
    window->SetBatchRunning(true);  // nothing is delivered until the hook is in
    std::filesystem::remove(dir / "gone.txt");
    WriteFile(dir / "new.txt", "n");
    WriteFile(dir / "other.txt", "o");
    ASSERT_TRUE(WaitFor([&] { return c.Rescan ? frame->Watch().Watcher().Overflowed() : frame->Watch().Watcher().WaitForChanges(0); }));
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    const std::string heldPath = dir / c.Held;
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path == heldPath) held.Hold();
    });
    window->SetBatchRunning(false);
    frame->DeliveryTimerTimer();
    ASSERT_TRUE(WaitFor([&] { return held.Done() && Listed(dir / "new.txt") && !Listed(dir / "gone.txt"); }));
    platform::SetPathLookupHookForTesting(nullptr);
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held a call";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the delivery's look-up behind its gate";
    frame->btnStop->click();
  }
}

// While a disk holds what a delivery asks of it, the panel takes its Stop: the delivery's late
// answer is dropped, and nothing of it reaches the list.
TEST_F(WatchFolderTest, StopWhileADeliveryIsHeldDropsIt) {
  TempDir dir;
  StartOn(dir.Path());
  window->SetBatchRunning(true);  // nothing is delivered until the hook is in
  WriteFile(dir / "new.txt", "n");
  ASSERT_TRUE(frame->Watch().Watcher().WaitForChanges(10000));
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  const std::string heldPath = dir / "new.txt";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == heldPath) held.Hold();
  });
  window->SetBatchRunning(false);
  frame->DeliveryTimerTimer();
  const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
  if (holding) frame->btnStop->click();
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "the delivery kept the window until the disk had answered";
  ASSERT_TRUE(done);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the delivery's look-up behind its gate";
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_FALSE(Listed(dir / "new.txt"));
}

// Watching a folder with its subfolders walks the whole tree before anything runs, and every entry
// in it is looked up: a disk that holds a look-up for seconds leaves the window turning while the
// watch starts, and the watch then runs on the tree it found.
TEST_F(WatchFolderTest, StartingAWatchOfATreeLeavesTheWindowTurning) {
  TempDir dir;
  WriteFile(dir / "sub/deeper/there.txt", "t");
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  const std::string heldPath = dir / "sub/deeper/there.txt";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == heldPath) held.Hold();
  });
  StartOn(dir.Path(), true);
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_EQ(held.Holds(), 1);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held a call";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the walk behind its gate";
  WriteFile(dir / "sub/deeper/new.txt", "n");
  EXPECT_TRUE(WaitFor([&] { return Listed(dir / "sub/deeper/new.txt"); }));
}

// While a disk holds the walk of the tree, the panel takes its Stop: the watch that was starting
// is dropped when the walk ends, and nothing of it runs or is delivered.
TEST_F(WatchFolderTest, StopWhileTheWalkOfATreeIsHeldDropsTheStartingWatch) {
  TempDir dir;
  WriteFile(dir / "sub/deeper/there.txt", "t");
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  const std::string heldPath = dir / "sub/deeper/there.txt";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == heldPath) held.Hold();
  });
  frame->edtFolder->setText(QString::fromStdString(dir.Path()));
  frame->chkIncludeSubfolders->setChecked(true);
  frame->edtRegEx->clear();
  frame->btnStart->click();
  const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
  bool stopReady = false;
  if (holding) {
    stopReady = frame->btnStop->isEnabled() && !frame->btnStart->isEnabled();
    frame->btnStop->click();
  }
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "Start kept the window until the walk had ended";
  ASSERT_TRUE(done);
  EXPECT_TRUE(stopReady) << "the panel did not offer Stop while the watch was starting";
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the walk behind its gate";
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_FALSE(frame->Watch().Running());
  EXPECT_TRUE(frame->btnStart->isEnabled());
  EXPECT_FALSE(frame->btnStop->isEnabled());
  WriteFile(dir / "sub/deeper/new.txt", "n");
  frame->DeliveryTimerTimer();
  EXPECT_FALSE(Listed(dir / "sub/deeper/new.txt"));
}

// The watch's thread walks a folder tree that was moved into the watched folder, looking up every
// entry: Stop (the button, as closing the window does) does not wait for that walk, which a
// disk may hold for seconds, and what the walk finds is never delivered.
TEST_F(WatchFolderTest, StoppingDoesNotWaitForTheWatchsWalkOfAFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "watched");
  WriteFile(dir / "outside/moved/inner.txt", "i");
  StartOn(dir / "watched", true);
  window->SetBatchRunning(true);  // nothing is delivered while the walk is held
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  const std::string heldPath = dir / "watched/moved/inner.txt";
  std::mutex lock;
  std::condition_variable changed;
  bool arrived = false, go = false;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != heldPath) return;
    {
      std::unique_lock<std::mutex> guard(lock);
      arrived = true;
      changed.notify_all();
      changed.wait(guard, [&] { return go; });
    }
    held.Hold();
  });
  std::filesystem::rename(dir / "outside/moved", dir / "watched/moved");
  ASSERT_TRUE(WaitFor([&] {
    const std::lock_guard<std::mutex> guard(lock);
    return arrived;
  }));
  {
    const std::lock_guard<std::mutex> guard(lock);
    go = true;
  }
  changed.notify_all();
  // Nothing turns between the walk's hold and the click: the turns counted come after Stop.
  frame->btnStop->click();
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_FALSE(frame->Watch().Running());
  EXPECT_TRUE(WaitFor([&] { return held.Done(); }));
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while Stop waited for the walk";
  window->SetBatchRunning(false);
  frame->DeliveryTimerTimer();
  EXPECT_FALSE(Listed(dir / "watched/moved/inner.txt"));
  EXPECT_FALSE(frame->Watch().HasChanges());
}

TEST_F(WatchFolderTest, LostEventsAreMadeGoodByARescan) {
  TempDir dir;
  WriteFile(dir / "gone-meanwhile.txt", "g");
  window->AddFiles({dir / "gone-meanwhile.txt"}, 0);
  platform::TDirectoryWatcher::SetPendingLimitForTest(3);
  StartOn(dir.Path(), true);
  window->SetBatchRunning(true);  // nobody takes anything meanwhile
  for (int i = 0; i < 10; ++i) WriteFile(dir / ("sub/f" + std::to_string(i) + ".txt"), "x");
  std::filesystem::remove(dir / "gone-meanwhile.txt");
  ASSERT_TRUE(WaitFor([&] { return frame->Watch().Watcher().Overflowed(); }));
  window->SetBatchRunning(false);
  ASSERT_TRUE(WaitFor([&] { return Listed(dir / "sub/f9.txt") && !Listed(dir / "gone-meanwhile.txt"); }));
  EXPECT_EQ(window->FileList().Count(), 10);
}

TEST_F(WatchFolderTest, QuietAddingAboveTheLimitIsReportedOnThePanel) {
  TempDir dir;
  WriteFile(dir / "listed/one", "1");
  WriteFile(dir / "listed/two", "2");
  window->AddFiles({dir / "listed/one", dir / "listed/two"}, 0);
  Config.ListLimit = 2;  // full already
  std::filesystem::create_directories(dir / "watched");
  StartOn(dir / "watched");
  for (const char* name : {"a", "b", "c"}) WriteFile(dir / ("watched/" + std::string(name)), "x");
  ASSERT_TRUE(WaitFor([&] { return frame->lblState->text().contains("not added"); }));
  EXPECT_EQ(window->FileList().Count(), 2);
  EXPECT_TRUE(frame->lblState->text().contains("the list cannot hold more than 2 items"))
      << frame->lblState->text().toStdString();
}

TEST_F(WatchFolderTest, AWatchThatEndsByItselfShowsTheStoppedStateAndWhy) {
  TempDir dir;
  std::filesystem::create_directories(dir / "watched");
  StartOn(dir / "watched");
  std::filesystem::remove_all(dir / "watched");
  ASSERT_TRUE(WaitFor([&] { return !frame->IsRunning(); }));
  EXPECT_TRUE(frame->btnStart->isEnabled());
  EXPECT_FALSE(frame->btnStop->isEnabled());
  EXPECT_EQ(frame->lblState->text().toStdString(), "The watched folder has been removed, moved or unmounted");
}

TEST_F(WatchFolderTest, ClosingTheWindowWhileWatchingStopsCleanly) {
  TempDir dir;
  StartOn(dir.Path(), true);
  for (int i = 0; i < 50; ++i) WriteFile(dir / ("f" + std::to_string(i)), "x");
  window->close();
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_FALSE(frame->Watch().Running());
  // Destroyed while the thread may still have been reading: ASan watches this.
  StartOn(dir.Path());
  for (int i = 0; i < 50; ++i) WriteFile(dir / ("g" + std::to_string(i)), "x");
  window.reset();
}

}  // namespace
}  // namespace zelv
