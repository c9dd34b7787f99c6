// Real batches started from the main window and put back from its undo window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "methods/output_folder_method.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "../support/held_turns.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class UndoWindowTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    window = std::make_unique<TZelvMain>();
    window->show();
    QTest::qWait(30);
  }
  void TearDown() override {
    TUndoBatchForm::SetExecHookForTesting(nullptr);
    FreeProgress();
    window.reset();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    TMainWindowFixture::TearDown();
  }

  // A real batch of the New Name method with mask over paths (files or folders).
  void RunBatch(bool fileMode, uint8_t mode, const std::vector<std::string>& paths, const char* mask,
                const std::string& outputFolder = "", int addBack = afbNone) {
    ASSERT_TRUE(window->SetFileMode(fileMode));
    window->AddFiles(paths, 0);
    ASSERT_EQ(window->CurrentList()->Count(), static_cast<int32_t>(paths.size()));
    window->Project().BatchMode = mode;
    if (!outputFolder.empty()) window->Project().OutputFolderMethod->OutputFolder = outputFolder;
    const TJSONObject settings = {{"methodname", "newname"}, {"mask", mask}, {"applyto", "name"}};
    window->AddMethodOfClass("newname", true, &settings);
    Config.AddFilesAfterBatch = afbAlwaysWait;
    window->RunBatch(false);
    ASSERT_NE(Progress, nullptr);
    ASSERT_TRUE(Progress->IsDone());
    Progress->cbAddFiles->setCurrentIndex(addBack);
    Progress->btnOKClick();
    QCoreApplication::processEvents();
  }
  // Opens the undo window the way the user does and reverts the newest job whole.
  void UndoNewestFromWindow(bool fromResultFrame, bool allFound = true) {
    int rows = -1;
    TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
      ASSERT_GE(form.listUndoJobs->topLevelItemCount(), 1);
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      // The job's file is opened off the window's thread.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
      rows = form.RowCount();
      for (int i = 0; allFound && i < rows; ++i) EXPECT_EQ(form.RowText(i, 2), "OK") << form.RowText(i, 0);
      form.btnUndoList->click();
      form.btnClose->click();
    });
    if (fromResultFrame) {
      ASSERT_NE(window->BatchResultFrame(), nullptr);
      emit window->BatchResultFrame()->btnUndoBatch->linkActivated("#");
    } else {
      window->mniUndoBatchClick();
    }
    EXPECT_GT(rows, 0);
    // The lists follow once the disk has told where the names the undo gave back stand.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->FollowingUndone(); }, 10000));
  }

  std::vector<std::string> ListPaths() const {
    std::vector<std::string> paths;
    for (const auto& item : window->CurrentList()->Items) paths.push_back(item->FileName);
    return paths;
  }

  std::unique_ptr<TZelvMain> window;
};

TEST_F(UndoWindowTest, ARenameComesBackFromTheResultFrame) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  RunBatch(true, bmRename, {dir / "a.txt", dir / "b.txt"}, "<Name>_x");
  ASSERT_TRUE(platform::FileExists(dir / "a_x.txt"));
  UndoNewestFromWindow(true);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  EXPECT_FALSE(platform::PathExists(dir / "a_x.txt"));
  EXPECT_EQ(messages.back(), "The batch has been successfully reverted.");
}

// Once an undo has run, from the result frame or from the menu, the list shows what the disk
// holds: the renamed items under their old names in their places, with their marks.
TEST_F(UndoWindowTest, TheListShowsTheUndoneNamesAfterAnUndoFromTheResultFrame) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c d.txt"}) WriteFile(dir / name, name);
  RunBatch(true, bmRename, {dir / "a.txt", dir / "b.txt", dir / "c d.txt"}, "<Name>_x", "", afbAllItems);
  ASSERT_EQ(ListPaths(), (std::vector<std::string>{dir / "a_x.txt", dir / "b_x.txt", dir / "c d_x.txt"}));
  window->CurrentList()->GetItem(1)->Checked = false;
  UndoNewestFromWindow(true);
  EXPECT_EQ(ListPaths(), (std::vector<std::string>{dir / "a.txt", dir / "b.txt", dir / "c d.txt"}));
  EXPECT_FALSE(window->CurrentList()->GetItem(1)->Checked);
  EXPECT_EQ(window->CurrentList()->CheckedCount(), 2);
}

// After an undo from the result frame, the frame offers the items under the names the undo gave
// back, and "Undo last batch..." goes with the undo file.
TEST_F(UndoWindowTest, TheResultFrameOffersTheRestoredItemsAfterAnUndo) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / name, name);
  RunBatch(true, bmRename, {dir / "a.txt", dir / "b.txt", dir / "c.txt"}, "<Name>_x");
  TBatchResultFrame* frame = window->BatchResultFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->btnUndoBatch->isHidden());
  UndoNewestFromWindow(true);
  ASSERT_EQ(window->BatchResultFrame(), frame);
  const std::vector<std::string> restored = {dir / "a.txt", dir / "b.txt", dir / "c.txt"};
  EXPECT_EQ(frame->Lists().All, restored);
  EXPECT_EQ(frame->Lists().Successful, restored);
  // Whether the undo file is left is looked up off the window's thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->btnUndoBatch->isHidden(); }, 10000));
  messages.clear();
  emit frame->linkAddAll->linkActivated("#");
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(ListPaths(), restored);
}

// After an undo the result frame asks whether the undo file is left off the window's thread: a
// disk that holds that look-up for seconds leaves the window turning with its gate open, and the
// link goes once the disk answers that the file is gone.
TEST_F(UndoWindowTest, TheUndoLinkFollowsAHeldDiskWithTheWindowTurning) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  RunBatch(true, bmRename, {dir / "a.txt"}, "<Name>_x");
  TBatchResultFrame* frame = window->BatchResultFrame();
  ASSERT_NE(frame, nullptr);
  const std::string undoFile = frame->Lists().UndoFileName;
  ASSERT_TRUE(platform::FileExists(undoFile));
  ASSERT_FALSE(frame->btnUndoBatch->isHidden());
  std::filesystem::remove(undoFile);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  // The hold begins once the undo's own work is over: the turns that work takes behind its gate
  // while it paints are the undo's, not a wait for the look-up, which may reach the disk first.
  std::mutex followedLock;
  std::condition_variable followedChanged;
  bool followed = false;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != undoFile) return;
    {
      std::unique_lock<std::mutex> lock(followedLock);
      followedChanged.wait_for(lock, test::kHoldDeadline, [&] { return followed; });
    }
    turns.Hold();
  });
  {
    // As the undo window's end follows the undo.
    const TPaintingWork work;
    frame->FollowUndo({});
  }
  {
    const std::lock_guard<std::mutex> lock(followedLock);
    followed = true;
  }
  followedChanged.notify_all();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool hidden = QTest::qWaitFor([&] { return frame->btnUndoBatch->isHidden(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the undo file was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(hidden);
}

// Three nested folders renamed in one batch (the deepest first): the list, the result frame and
// the undo know each folder under its new name below the new names of the folders above it. An
// inner folder that failed, and one left out of the batch, are found under the new names too.
TEST_F(UndoWindowTest, NestedFoldersAreAddedBackUnderTheirParentsNewNames) {
  TempDir dir;
  for (const char* name : {"a/b/c", "a/b/d", "a/b/d_x", "a/b/kept", "x"}) std::filesystem::create_directories(dir / name);
  const std::vector<std::string> before = {dir / "a", dir / "a/b", dir / "a/b/c", dir / "a/b/d", dir / "a/b/kept", dir / "x"};
  ASSERT_TRUE(window->SetFileMode(false));
  window->AddFiles(before, 0);
  ASSERT_EQ(ListPaths(), before);
  window->CurrentList()->GetItem(4)->Checked = false;  // a/b/kept stays out of the batch
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  Config.AddFilesAfterBatch = afbAlwaysWait;
  messages.clear();
  TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnSkipClick(); });
  window->RunBatch(false);
  TProgressError::SetExecHookForTesting(nullptr);
  ASSERT_NE(Progress, nullptr);
  ASSERT_TRUE(Progress->IsDone());
  Progress->cbAddFiles->setCurrentIndex(afbAllItems);
  Progress->btnOKClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(platform::DirectoryExists(dir / "a_x/b_x/c_x"));
  for (const std::string& message : messages) EXPECT_EQ(message.find("not found"), std::string::npos) << message;

  const auto sorted = [](std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(sorted(ListPaths()), sorted({dir / "a_x", dir / "a_x/b_x", dir / "a_x/b_x/c_x", dir / "a_x/b_x/d",
                                         dir / "a_x/b_x/kept", dir / "x_x"}));
  TBatchResultFrame* frame = window->BatchResultFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(sorted(frame->Lists().All),
            sorted({dir / "a_x", dir / "a_x/b_x", dir / "a_x/b_x/c_x", dir / "a_x/b_x/d", dir / "x_x"}));
  EXPECT_EQ(frame->Lists().Errors, std::vector<std::string>{dir / "a_x/b_x/d"});
  for (const std::string& path : frame->Lists().All) EXPECT_TRUE(platform::DirectoryExists(path)) << path;
  // The error report shows the failed folder where it is now.
  ASSERT_EQ(Progress->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(Progress->ListView1->topLevelItem(0)->text(0).toStdString(), dir / "a_x/b_x/d");

  UndoNewestFromWindow(true);
  for (const std::string& path : before) EXPECT_TRUE(platform::DirectoryExists(path)) << path;
  EXPECT_FALSE(platform::PathExists(dir / "a_x"));
  EXPECT_EQ(sorted(ListPaths()), sorted(before));
  EXPECT_EQ(sorted(frame->Lists().All), sorted({dir / "a", dir / "a/b", dir / "a/b/c", dir / "a/b/d", dir / "x"}));
  EXPECT_EQ(sorted(Progress->AllItems), sorted(frame->Lists().All));
  EXPECT_EQ(Progress->ListView1->topLevelItem(0)->text(0).toStdString(), dir / "a/b/d");
}

TEST_F(UndoWindowTest, TheListShowsTheUndoneNamesAfterAnUndoFromTheMenu) {
  TempDir dir;
  std::filesystem::create_directories(dir / "top");
  std::filesystem::create_directories(dir / "other");
  RunBatch(false, bmRename, {dir / "top", dir / "other"}, "<Name>_x", "", afbAllItems);
  ASSERT_EQ(ListPaths(), (std::vector<std::string>{dir / "top_x", dir / "other_x"}));
  UndoNewestFromWindow(false);
  EXPECT_EQ(ListPaths(), (std::vector<std::string>{dir / "top", dir / "other"}));
}

// Copies sent to the Trash leave the list; what stays there is on the disk.
TEST_F(UndoWindowTest, UndoneCopiesLeaveTheList) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmCopy, {dir / "a.txt"}, "<Name>_copy", dir / "copies", afbAllItems);
  ASSERT_FALSE(ListPaths().empty());
  UndoNewestFromWindow(false);
  for (const std::string& path : ListPaths()) EXPECT_TRUE(platform::PathExists(path)) << path;
}

TEST_F(UndoWindowTest, TheResultFrameOpensTheUndoWindowOnTheBatchJustRun) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmRename, {dir / "a.txt"}, "<Name>_x");
  // An undo file of another batch, dated later, is listed first.
  TUndoList other;
  other.DateTime = Now() + 1;
  other.Add(dir / "p.txt", dir / "q.txt");
  other.SaveToFile(GetAppPath(apUndoFolder) + "99999999999.json");
  ASSERT_NE(window->BatchResultFrame(), nullptr);
  const std::string undoFile = window->BatchResultFrame()->Lists().UndoFileName;
  EXPECT_FALSE(undoFile.empty());
  std::string shownFirst;
  bool listShown = false;
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
    listShown = form.listUndoFiles->isVisible();
    if (form.RowCount() > 0) shownFirst = form.RowText(0, 0);
    form.btnClose->click();
  });
  emit window->BatchResultFrame()->btnUndoBatch->linkActivated("#");
  EXPECT_TRUE(listShown);
  EXPECT_EQ(shownFirst, "a.txt");
}

// However the window is opened (the menu, the list bar, the palette), it shows the newest job and
// "Undo this list" acts at once.
TEST_F(UndoWindowTest, TheUndoWindowOpensOnTheNewestJob) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmRename, {dir / "a.txt"}, "<Name>_x");
  int current = -1;
  bool undoEnabled = false;
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    QApplication::processEvents();  // the window is up
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
    current = form.listUndoJobs->indexOfTopLevelItem(form.listUndoJobs->currentItem());
    undoEnabled = form.btnUndoList->isEnabled();
    form.btnClose->click();
  });
  window->mniUndoBatchClick();
  EXPECT_EQ(current, 0);
  EXPECT_TRUE(undoEnabled);
}

// Enter on the result frame's "Undo last batch..." link, Esc in the undo window: the keyboard's
// place is the link again, not the status bar's "Last result".
TEST_F(UndoWindowTest, EscInTheUndoWindowGivesTheFocusBackToTheLinkThatOpenedIt) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmRename, {dir / "a.txt"}, "<Name>_x");
  ASSERT_NE(window->BatchResultFrame(), nullptr);
  QWidget* link = window->BatchResultFrame()->btnUndoBatch;
  QApplication::setActiveWindow(window.get());
  link->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), link);
  bool opened = false;
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    opened = true;
    QApplication::setActiveWindow(&form);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
  });
  QTest::keyClick(link, Qt::Key_Return);
  EXPECT_TRUE(opened);
  QApplication::setActiveWindow(window.get());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), link);
}

TEST_F(UndoWindowTest, AMoveAcrossTwoFileSystemsComesBack) {
  if (!platform::DirectoryExists("/dev/shm/") || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no second file system";
  TempDir dir;
  const std::string other = "/dev/shm/zelv-undo-" + std::to_string(::getpid()) + "/";
  std::filesystem::remove_all(other);
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmMove, {dir / "a.txt"}, "<Name>_moved", other);
  ASSERT_EQ(ReadFile(other + "a_moved.txt"), "A");
  UndoNewestFromWindow(false);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_FALSE(platform::PathExists(other + "a_moved.txt"));
  std::filesystem::remove_all(other);
}

TEST_F(UndoWindowTest, ACopyGoesToTheTrashAndTheOriginalStays) {
  TempDir dir;
  WriteFile(dir / "a.txt", "A");
  RunBatch(true, bmCopy, {dir / "a.txt"}, "<Name>_copy", dir / "copies");
  ASSERT_EQ(ReadFile(dir / "copies/a_copy.txt"), "A");
  UndoNewestFromWindow(false);
  EXPECT_FALSE(platform::PathExists(dir / "copies/a_copy.txt"));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
}

TEST_F(UndoWindowTest, NestedFoldersComeBackInFolderMode) {
  TempDir dir;
  std::filesystem::create_directories(dir / "top/mid/low");
  WriteFile(dir / "top/mid/low/f.txt", "F");
  RunBatch(false, bmRename, {dir / "top", dir / "top/mid", dir / "top/mid/low"}, "<Name>_x");
  ASSERT_TRUE(platform::FileExists(dir / "top_x/mid_x/low_x/f.txt"));
  // The inner folders were recorded under their parents' old names; the rows show them as the
  // revert, last first, will meet them: every one is found.
  UndoNewestFromWindow(false);
  EXPECT_EQ(ReadFile(dir / "top/mid/low/f.txt"), "F");
  EXPECT_FALSE(platform::PathExists(dir / "top_x"));
}

// An undo stopped between two pairs says that it stopped, how many items came back, how many could
// not, and how many are still in the undo list to be undone later; one stopped after its last
// pair simply ended. The stop comes from a hook at a given pair (the last renamed goes back
// first).
TEST_F(UndoWindowTest, AStoppedUndoSaysHowManyCameBackAndWhatIsLeft) {
  struct TCase {
    int StopAt;      // the pair whose turn stops the undo (1 = the first tried)
    bool BlockLast;  // something stands at the old name of the first pair tried
    const char* Text;
  };
  const TCase cases[] = {
      {4, false,
       "The undo was stopped. 4 items were reverted.\n\n6 items are still in this undo list and can be undone later."},
      {4, true,
       "The undo was stopped. 3 items were reverted. 1 item could not be reverted.\n\n7 items are still in this "
       "undo list and can be undone later."},
      {1, false,
       "The undo was stopped. 1 item was reverted.\n\n9 items are still in this undo list and can be undone later."},
      {10, false, "The batch has been successfully reverted."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    window->ClearItems();
    window->ClearMethods();
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), std::to_string(i));
    }
    RunBatch(true, bmRename, paths, "<Name>_x");
    ASSERT_TRUE(platform::FileExists(dir / "f9_x.txt"));
    if (c.BlockLast) WriteFile(dir / "f9.txt", "in the way");
    int tried = 0;
    SetUndoPairHookForTesting([&](const TUndoItem&) {
      if (++tried == c.StopAt) StopWork();
    });
    messages.clear();
    bool jobShownAfter = false;
    TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
      ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      // The job's file is opened off the window's thread.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
      form.btnUndoList->click();
      jobShownAfter = form.listUndoFiles->isVisible();
      form.btnClose->click();
    });
    window->mniUndoBatchClick();
    SetUndoPairHookForTesting(nullptr);
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    EXPECT_EQ(messages[0], c.Text);
    EXPECT_EQ(jobShownAfter, c.StopAt < 10);
    // The pairs not reached are still renamed.
    EXPECT_EQ(platform::FileExists(dir / "f0_x.txt"), c.StopAt < 10);
    if (c.BlockLast) {
      EXPECT_EQ(ReadFile(dir / "f9.txt"), "in the way");
    }
  }
}

}  // namespace
}  // namespace zelv
