/*
 * Moves, renames and trashes real files through a dialog that acts on existing target files, then
 * checks the disk, the messages and the table rows. A test adds items, opens the dialog in mode 1
 * (move), 2 (Trash) or 3 (rename), calls Run(true) for a trial that fills the rows, and then
 * Run(false) for the real work. The dialog makes its runner through a factory that ties it to a
 * recording host, so changes meant for a main window are counted. Message boxes and the runner's
 * error window are answered by handlers that SetUp installs and TearDown removes. The last test
 * checks how the list of targets is built from failed items.
 */
#include "ui/dialogs/target_files_action_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "held_turns.h"
#include "screen_shots.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_host.h"
#include "ui/batch/batch_runner_gui.h"
#include "ui/batch/errors_frame.h"
#include "ui/batch/progress_window.h"

namespace zelv {
namespace {

namespace fs = std::filesystem;

// A main window that only records what a batch reports to it.
class TRecordingHost : public TBatchHost {
public:
  // A real widget and not null, so that the move test can tell an error window that belongs to the
  // main window from one that belongs to the dialog.
  QWidget* HostWidget() override { return &widget; }
  TBatchProject& Project() override { return project; }
  // There is no list here to fall back on: the files have to come from the items given to the
  // dialog.
  TBatchList* CurrentList() override { return nullptr; }
  void AddFiles(const std::vector<std::string>&, int32_t) override { ++calls; }
  void RemoveMarkedItems() override { ++calls; }
  void UpdateItemRows(bool, bool, int32_t, int32_t) override { ++calls; }
  void RefreshItemViews() override { ++calls; }
  void RefreshMethodStates() override { ++calls; }
  void UpdateStatusBar() override { ++calls; }
  QLabel* StatusLabel() override { return nullptr; }
  bool CancelRequested() const override { return false; }
  // Not counted, so a batch may call it and the test that wants 0 calls still passes.
  void ClearCancel() override {}
  void CancelAdding() override {}
  bool HasLastStatusCounts() const override { return false; }
  const TStatusCounts& LastStatusCounts() const override { return counts; }
  void SetLastStatusCounts(const TStatusCounts&) override { ++calls; }
  void ShowBatchResult(const std::vector<std::string>&, const std::vector<std::string>&,
                       const std::vector<std::string>&, const std::vector<std::string>&, const std::string&) override {
    ++calls;
  }
  void SetBatchResultVisible(bool) override { ++calls; }
  void SetErrorsFrameVisible(bool) override { ++calls; }
  bool AutoRefresh() const override { return false; }
  void RestartTestTimer() override {}
  void RunBatch(bool) override {}
  const TTargetFilesAction& TargetFilesAction() const override { return action; }

  QWidget widget;
  TBatchProject project;
  TStatusCounts counts{};
  TTargetFilesAction action;
  int calls = 0;  // every call that would change the main window
};

// The members answer and skipErrors choose the replies to the next message box and error window.
// The list and the host are declared before the dialog because it works on both and has to go
// first.
class TargetFilesTest : public testing::Test {
protected:
  void SetUp() override {
    // Config is global and some tests store options in it, so each test starts from the defaults.
    Config.SetDefaults();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
    // The error window opens in the middle of a batch, which makes this hook the place to look at
    // the dialog while it is running.
    TProgressError::SetExecHookForTesting([this](TProgressError& window) {
      errorWindowParents.push_back(window.parentWidget());
      // A test that goes through Execute has no dialog of its own here, so the pointer can be
      // null.
      if (dialog) {
        runningSeen = dialog->IsRunning();
        cancelEnabledDuringRun = dialog->btnCancel->isEnabled();
        // close() returns false when the window refuses, which is what the move test expects
        // during a run.
        closedDuringRun = dialog->close();
      }
      (skipErrors ? window.btnSkip : window.btnStop)->click();
    });
    folder = temp.Path();
    // Drops the separator at the end, so that joining with "/" gives one slash. The Trash test
    // compares whole paths as text, and a doubled slash would not match.
    folder.pop_back();
  }
  void TearDown() override {
    // The dialog goes first, while the handlers it might still reach are in place.
    dialog.reset();
    TProgressError::SetExecHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
  }

  // Makes the folders on the way, writes the file over any older one and returns its full path.
  std::string File(const std::string& relative, const std::string& bytes = "x") {
    const std::string path = folder + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFile(path, bytes);
    return path;
  }
  void AddItem(const std::string& path, bool checked = true) {
    auto item = std::make_unique<TRenInfo>(path, true);
    item->Checked = checked;
    // Gives the item its way back to the list, before the list takes ownership of it.
    item->OwnerItems = &items;
    items.Add(std::move(item));
  }
  // The factory ignores the widget it is offered and always ties the runner to the recording host.
  // The dialog is also kept in the fixture, where the error window hook looks for it.
  TfrmTargetFilesAction& Open(int32_t mode) {
    dialog = std::make_unique<TfrmTargetFilesAction>(
        nullptr,
        [this](TBatchProject& project, QWidget*) { return std::make_unique<TBatchRunnerGUI>(&project, &host); },
        [this](bool running) { marks.push_back(running); });
    dialog->SetMode(mode);
    dialog->SetItems(&items);
    return *dialog;
  }
  // The test run, then OK.
  bool TestThenRun() {
    // The result of the trial is dropped; problems it finds show in the rows, and the real run
    // then asks about them.
    dialog->Run(true);
    return dialog->Run(false);
  }

  test::TempDir temp;
  std::string folder;
  TBatchList items;
  TRecordingHost host;
  std::unique_ptr<TfrmTargetFilesAction> dialog;
  std::vector<std::string> messages;
  TMsgAnswer answer = TMsgAnswer::OK;
  bool skipErrors = true;
  std::vector<QWidget*> errorWindowParents;
  // The values given to the running callback, in order; the last one has to be false once a run is
  // over.
  std::vector<bool> marks;
  // Each starts at the opposite of what the move test expects, so a hook that never ran makes the
  // test fail.
  bool runningSeen = false, cancelEnabledDuringRun = true, closedDuringRun = true;
};

TEST_F(TargetFilesTest, RenameOptionsGiveTheirNames) {
  // The added text goes before the extension, and a new name keeps the old extension: photo.jpg
  // becomes photo_old.jpg with "_old" and backup.jpg with "backup".
  struct TCase {
    const char* Option;
    const char* Text;
    const char* Expected;
  } cases[] = {{"surfix", "_old", "photo_old.jpg"}, {"prefix", "old_", "old_photo.jpg"}, {"newname", "backup", "backup.jpg"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Option);
    items.Clear();
    messages.clear();
    // Clears away the renamed file of the pass before, so a result found below was made by this
    // one.
    fs::remove_all(folder + "/r");
    const std::string photo = File("r/photo.jpg");
    AddItem(photo);
    // Set before Open because this test does not touch the dialog's fields: the option and its
    // text reach the dialog through Config alone.
    Config.TargetFileActionsRenameOption = c.Option;
    Config.TargetFileActionsRenamePattern = c.Text;
    Open(3);
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    EXPECT_TRUE(TestThenRun());
    EXPECT_TRUE(fs::exists(folder + "/r/" + c.Expected));
    EXPECT_FALSE(fs::exists(photo));
    // A trial without errors leads to no question, so the summary is the one message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "1 file was successfully renamed.\n0 files could not be renamed.");
    // Open builds the new dialog before its assignment destroys the old one; the reset keeps the
    // two from existing together.
    dialog.reset();
  }
}

TEST_F(TargetFilesTest, TwoFilesGivenOneNewNameBothFailAndRefusingTouchesNothing) {
  const std::string a = File("a.jpg"), b = File("b.jpg");
  AddItem(a);
  AddItem(b);
  Open(3).rbRenameNewName->setChecked(true);
  dialog->edtRenameNewName->setText("backup");
  dialog->Run(true);
  // Both files would become backup.jpg in the same folder. Neither wins by coming first: the trial
  // marks both rows.
  for (const auto& row : dialog->Model->Rows()) EXPECT_TRUE(row.Failed);
  answer = TMsgAnswer::Cancel;
  EXPECT_FALSE(dialog->Run(false));
  // Only the question was shown; a refusal ends the run before any summary.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Some files cannot be renamed. Continue and skip files with errors?");
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  EXPECT_FALSE(fs::exists(folder + "/backup.jpg"));
}

TEST_F(TargetFilesTest, MoveCountsOnlyCheckedFilesAndLeavesAnExistingDestinationAlone) {
  const std::string dest = folder + "/dest";
  fs::create_directories(dest);
  test::WriteFile(dest + "/d.txt", "already there");
  // The new files and the one already in the destination differ in content, so the checks can tell
  // an overwritten d.txt from one left alone.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) AddItem(File(std::string("src/") + name, "new"));
  Open(1).edtOutputFolder->setText(QString::fromStdString(dest));
  // Row 2 is c.txt. It is unchecked before the trial, since the trial decides what the rows show.
  dialog->Model->SetChecked(2, false);
  dialog->Run(true);
  const auto& rows = dialog->Model->Rows();
  EXPECT_TRUE(rows[2].Texts[TTargetFilesModel::colNewFileName].isEmpty());  // unchecked: only name and path
  EXPECT_FALSE(rows[2].Texts[TTargetFilesModel::colPath].isEmpty());
  EXPECT_TRUE(rows[3].Failed);
  EXPECT_FALSE(rows[0].Failed);
  EXPECT_EQ(rows[0].Texts[TTargetFilesModel::colError], "OK");
  EXPECT_NE(rows[3].Texts[TTargetFilesModel::colError], "OK");
  // The run counts as done although d.txt is blocked, because the question got OK and the error
  // window got Skip.
  EXPECT_TRUE(dialog->Run(false));
  // Of four files one is unchecked and one is blocked, which leaves 2 moved and 1 not; the
  // unchecked file is in neither count. The question came first, so the summary is the last
  // message.
  EXPECT_EQ(messages.back(), "2 files was successfully moved.\n1 file could not be moved.");
  EXPECT_TRUE(fs::exists(dest + "/a.txt") && fs::exists(dest + "/b.txt"));
  EXPECT_TRUE(fs::exists(folder + "/src/c.txt"));
  EXPECT_EQ(test::ReadFile(dest + "/d.txt"), "already there");
  EXPECT_EQ(test::ReadFile(folder + "/src/d.txt"), "new");
  // The runner's error window belonged to the dialog, which refused to close meanwhile.
  ASSERT_EQ(errorWindowParents.size(), 1u);
  EXPECT_EQ(errorWindowParents[0], dialog.get());
  EXPECT_TRUE(runningSeen);
  EXPECT_FALSE(cancelEnabledDuringRun);
  EXPECT_FALSE(closedDuringRun);
  // The main window's counts and status bar were not touched, and its running mark is cleared.
  EXPECT_EQ(host.calls, 0);
  ASSERT_FALSE(marks.empty());
  EXPECT_FALSE(marks.back());
}

TEST_F(TargetFilesTest, FilesThatWouldStayWhereTheyAreCountAsNotDone) {
  struct TCase {
    int32_t Mode;
    std::string Text;
    const char* Summary;
  };
  const std::string own = folder + "/own";
  // Three ways to end up where the file already is: the folder as ".", the same folder by its full
  // path, and the name "photo", which with the kept extension gives photo.jpg again.
  const TCase cases[] = {
      {1, ".", "0 files was successfully moved.\n1 file could not be moved."},
      {1, own, "0 files was successfully moved.\n1 file could not be moved."},
      {3, "photo", "0 files was successfully renamed.\n1 file could not be renamed."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    items.Clear();
    messages.clear();
    const std::string photo = File("own/photo.jpg", "bytes");
    AddItem(photo);
    Open(c.Mode);
    if (c.Mode == 1) {
      dialog->edtOutputFolder->setText(QString::fromStdString(c.Text));
    } else {
      dialog->rbRenameNewName->setChecked(true);
      dialog->edtRenameNewName->setText(QString::fromStdString(c.Text));
    }
    dialog->Run(true);
    // Red, and the Error cell tells why: never a red row that says "OK".
    EXPECT_TRUE(dialog->Model->Rows()[0].Failed);
    EXPECT_EQ(dialog->Model->Rows()[0].Texts[TTargetFilesModel::colError], "File already exists");
    EXPECT_TRUE(dialog->Run(false));
    ASSERT_EQ(messages.size(), 2u);  // the question, then the summary
    EXPECT_EQ(messages[1], c.Summary);
    EXPECT_EQ(test::ReadFile(photo), "bytes");
    // A file that was not moved keeps its check mark in the caller's list.
    EXPECT_TRUE(items.GetItem(0)->Checked);
    dialog.reset();
  }
}

TEST_F(TargetFilesTest, RefusingTheRunnersErrorListShowsNoSummaryAndKeepsTheDialogOpen) {
  const std::string dest = folder + "/dest";
  fs::create_directories(dest);
  test::WriteFile(dest + "/b.txt", "kept");
  // a.txt has a free destination and only b.txt is blocked, so the checks show that Stop holds
  // back the whole batch and not just the blocked file.
  AddItem(File("a.txt"));
  AddItem(File("b.txt"));
  Open(1).edtOutputFolder->setText(QString::fromStdString(dest));
  // The error window now gets Stop, while the dialog's own question is still answered with OK.
  skipErrors = false;
  dialog->Run(true);
  EXPECT_FALSE(dialog->Run(false));
  ASSERT_EQ(messages.size(), 1u);  // only the dialog's own question
  EXPECT_TRUE(fs::exists(folder + "/a.txt"));
  EXPECT_FALSE(fs::exists(dest + "/a.txt"));
  // Nothing was moved, so there is nothing to undo and no undo file is named.
  EXPECT_TRUE(dialog->UndoFileName().empty());
  EXPECT_FALSE(marks.back());
}

TEST_F(TargetFilesTest, UndoFileRevertsMovingAndRenaming) {
  for (int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    items.Clear();
    const std::string photo = File("u/photo.jpg");
    AddItem(photo);
    Config.TargetFileActionsRenameOption = "surfix";
    Config.TargetFileActionsRenamePattern = "_old";
    Open(mode);
    // The folder "moved" is not made here; the run has to create it.
    if (mode == 1) dialog->edtOutputFolder->setText(QString::fromStdString(folder + "/moved"));
    ASSERT_TRUE(TestThenRun());
    EXPECT_FALSE(fs::exists(photo));
    ASSERT_FALSE(dialog->UndoFileName().empty());
    TUndoList undo;
    // Reads the job back from the disk, so the test covers what was saved and not a list still in
    // memory.
    undo.LoadFromFile(dialog->UndoFileName());
    for (const TUndoOutcome& outcome : UndoBatch(undo)) EXPECT_TRUE(outcome.Reverted) << outcome.ErrorMessage;
    EXPECT_TRUE(fs::exists(photo));
    dialog.reset();
  }
}

TEST_F(TargetFilesTest, TrashTakesCheckedFilesWithTheirTrashInfo) {
  // The home Trash is used only for a home that exists; otherwise the volume's own is taken.
  const std::string trash = platform::GetEnv("XDG_DATA_HOME") + "/Trash";
  fs::create_directories(platform::GetEnv("XDG_DATA_HOME"));
  const std::string a = File("t/a.txt"), b = File("t/b.txt");
  AddItem(a);
  // Stands beside the checked file to show that the Trash takes no unchecked one.
  AddItem(b, false);
  Open(2);
  dialog->Run(true);
  EXPECT_EQ(dialog->Model->Rows()[0].Texts[TTargetFilesModel::colNewPath], "<< Trash >>");
  EXPECT_TRUE(dialog->Run(false));
  EXPECT_EQ(messages.back(), "1 file was successfully moved.\n0 files could not be moved.");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  ASSERT_TRUE(fs::is_directory(trash + "/info"));
  bool found = false;
  // The Trash may store a file under another name when its own is taken, so the entry is looked up
  // by the path recorded inside it.
  for (const auto& entry : fs::directory_iterator(trash + "/info")) {
    const std::string info = test::ReadFile(entry.path().string());
    // Trash info files percent-encode paths, so this plain comparison relies on a path without
    // characters that need it.
    if (info.find("Path=" + a + "\n") != std::string::npos) {
      found = true;
      // The stem drops the ".trashinfo" ending: "a.txt.trashinfo" belongs to "files/a.txt".
      EXPECT_TRUE(fs::exists(trash + "/files/" + entry.path().stem().string()));
    }
  }
  EXPECT_TRUE(found);
  // One call sets the running mark and at least one more clears it.
  ASSERT_GE(marks.size(), 2u);
  EXPECT_FALSE(marks.back());
}

// The Trash takes the files on a thread of its own: a move that the disk holds for seconds leaves
// the window turning behind its gate, and every checked file still goes.
TEST_F(TargetFilesTest, AMoveToTheTrashHeldByTheDiskLeavesTheWindowTurning) {
  fs::create_directories(platform::GetEnv("XDG_DATA_HOME"));
  const std::string a = File("h/a.txt"), b = File("h/b.txt"), c = File("h/c.txt");
  AddItem(a);
  AddItem(b);
  AddItem(c, false);
  Open(2);
  dialog->Run(true);
  // Created after the trial, so that just the real run is held.
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetTrashHookForTesting([&](const std::string&) { held.Hold(); });
  EXPECT_TRUE(dialog->Run(false));
  // The hook refers to a local of this test, so it must be gone before the test ends.
  platform::SetTrashHookForTesting(nullptr);
  // Comes first and is fatal, because the checks on the thread and the turns mean something only
  // after a hold has taken place.
  ASSERT_TRUE(held.Done());
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk was held";
  EXPECT_EQ(messages.back(), "2 files was successfully moved.\n0 files could not be moved.");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(c));
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), the dialog with the progress window of
// a move to the Trash that the disk holds.
TEST_F(TargetFilesTest, TrashProgressPicture) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  fs::create_directories(platform::GetEnv("XDG_DATA_HOME"));
  for (const char* name : {"p/a.txt", "p/b.txt", "p/c.txt"}) AddItem(File(name));
  Open(2);
  shots.Place(dialog.get());
  dialog->Run(true);
  // Atomic because the timer sets it on the window's thread while the hook reads it on the thread
  // that moves the files.
  std::atomic<bool> taken{false};
  platform::SetTrashHookForTesting([&](const std::string&) {
    // Once the picture is taken, the remaining files go through without waiting.
    if (taken) return;
    // The hold of 2 seconds outlasts the timer's 1200 milliseconds, so the picture falls into the
    // time when the progress window is up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  // Started before Run, which does not return until the move is over; the timer fires because the
  // window keeps turning meanwhile.
  QTimer::singleShot(1200, dialog.get(), [&] {
    shots.Take(dialog.get(), "trash-progress");
    taken = true;
  });
  dialog->Run(false);
  platform::SetTrashHookForTesting(nullptr);
  // The appearance applies to the whole application, so it is put back for the tests that follow.
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

// A volume whose own Trash is unusable, with the home Trash on another file system: the file
// stays where it is, and is never copied away and deleted.
TEST_F(TargetFilesTest, AFileNoTrashCanTakeFailsAndStays) {
  const std::string shm = "/dev/shm";
  // The name that a user's own Trash folder has at the top of a volume. A plain file in its place
  // keeps the folder from being made.
  const std::string blocker = shm + "/.Trash-" + std::to_string(::getuid());
  // An existing Trash there belongs to the user and must not be disturbed. If both places shared a
  // file system, the home Trash could take the file by a plain rename and there would be no
  // failure to see.
  if (!fs::is_directory(shm) || fs::exists(blocker) || fs::exists(shm + "/.Trash") ||
      platform::SameFileSystem(shm, platform::GetEnv("XDG_DATA_HOME")))
    GTEST_SKIP() << "needs /dev/shm on a file system of its own without a Trash";
  test::WriteFile(blocker, "not a folder");
  // The process id keeps test runs at the same time from using one file.
  const std::string path = shm + "/zelv-trash-test-" + std::to_string(::getpid()) + ".txt";
  test::WriteFile(path, "stays");
  AddItem(path);
  Open(2);
  dialog->Run(true);
  EXPECT_TRUE(dialog->Run(false));
  EXPECT_EQ(messages.back(), "0 files was successfully moved.\n1 file could not be moved.");
  EXPECT_EQ(test::ReadFile(path), "stays");
  platform::DeleteFile(path);
  // Both files lie outside the temporary folder, so nothing else removes them. A blocker left
  // behind would also make the next run skip this test.
  platform::DeleteFile(blocker);
}

// No home trash can be made (a file stands where the data folder belongs): the file stays, the
// summary counts it as not moved and its row says why; nothing lands in the working folder.
TEST_F(TargetFilesTest, WithoutATrashTheFileStaysAndTheFailureIsReported) {
  fs::create_directories(platform::GetEnv("HOME"));
  const std::string share = File("share", "a file where the data folder should be");
  // The data folder is now a regular file, so no Trash folder can be created below it.
  test::EnvScope dataHome("XDG_DATA_HOME", share);
  const std::string work = folder + "/work";
  fs::create_directories(work);
  // The working folder is a new, empty one, so anything written to a relative path by mistake
  // shows up in the last check.
  test::CwdScope here(work);
  const std::string a = File("t/a.txt", "stays");
  AddItem(a);
  Open(2);
  dialog->Run(true);
  EXPECT_TRUE(dialog->Run(false));
  EXPECT_EQ(messages.back(), "0 files was successfully moved.\n1 file could not be moved.");
  EXPECT_EQ(test::ReadFile(a), "stays");
  // The reason is stored on the caller's own item, so it is still there after the dialog has gone.
  EXPECT_FALSE(items.GetItem(0)->ErrorMessage.empty());
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(TargetFilesTest, OptionsAreStoredAfterCancel) {
  AddItem(File("c.txt"));
  TfrmTargetFilesAction::SetExecHookForTesting([](TfrmTargetFilesAction& shown) {
    shown.rbRenameAddPrefix->setChecked(true);
    // The prefix option is chosen but the text goes into the field of the new name: one text field
    // serves the rename options, and its content is stored as the pattern.
    shown.edtRenameNewName->setText("before_");
    shown.edtOutputFolder->setText("/somewhere");
    shown.btnCancel->click();
  });
  // Execute builds a dialog of its own, so the fixture's pointer stays null. The last argument
  // leaves out the running callback.
  const bool accepted = TfrmTargetFilesAction::Execute(
      nullptr, 3, items, [this](TBatchProject& p, QWidget*) { return std::make_unique<TBatchRunnerGUI>(&p, &host); },
      nullptr);
  TfrmTargetFilesAction::SetExecHookForTesting(nullptr);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(Config.TargetFileActionsRenameOption, "prefix");
  EXPECT_EQ(Config.TargetFileActionsRenamePattern, "before_");
  EXPECT_EQ(Config.TargetFileActionsMoveFolder, "/somewhere");
  EXPECT_TRUE(fs::exists(folder + "/c.txt"));
}

TEST_F(TargetFilesTest, AnEmptyFolderTextKeepsOKDisabled) {
  AddItem(File("e.txt"));
  Open(1).edtOutputFolder->setText("");
  // Called directly, so the check does not depend on when the text field reports its change.
  dialog->UpdateControls();
  EXPECT_FALSE(dialog->btnOK->isEnabled());
  // A text is enough to enable OK; no folder "x" has been made at this point.
  dialog->edtOutputFolder->setText("x");
  dialog->UpdateControls();
  EXPECT_TRUE(dialog->btnOK->isEnabled());
}

// The existing entries the actions work on take their kind from the disk.
TEST_F(TargetFilesTest, ATargetOfAnotherKindStartsUnchecked) {
  // A folder whose name looks like a file's, so that the kind cannot be told from the name.
  const std::string blockingFolder = folder + "/k/photo.jpg";
  fs::create_directories(blockingFolder);
  const std::string real = File("k/real.txt");
  const std::string link = folder + "/k/link.txt";
  fs::create_symlink(real, link);
  fs::create_directories(folder + "/k/dirlink-target");
  fs::create_directory_symlink(folder + "/k/dirlink-target", folder + "/k/dirlink");
  // BlockedIsFile is the kind of the item that could not get its name, ExpectFile the kind of the
  // entry in its way. An entry starts checked when the two agree: link.txt is a file in the way of
  // a file, while dirlink counts as a file in the way of a folder and starts unchecked.
  struct TCase {
    std::string Blocked;
    bool BlockedIsFile;
    bool ExpectFile;
    bool ExpectChecked;
  } cases[] = {
      {blockingFolder, true, false, false},       // a folder blocks a file
      {link, true, true, true},                   // a link is the link itself
      {folder + "/k/dirlink", false, true, false}  // a link to a folder blocks a folder: acted on as a link
  };
  TBatchList list;
  for (const TCase& c : cases) {
    // The growing count gives the sources the names 0.txt, 1.txt and 2.txt. The third is marked as
    // a folder although a file is written, so the source's kind comes from its flag.
    auto item = std::make_unique<TRenInfo>(File("k/src/" + std::to_string(list.Count()) + ".txt"), c.BlockedIsFile);
    // Marks the item as stopped by an existing entry; NewPath and NewName below together name that
    // entry.
    item->ErrorCode = stFileExists;
    item->NewPath = platform::ExtractFilePath(c.Blocked);
    item->NewName = platform::ExtractFileName(c.Blocked);
    list.Add(std::move(item));
  }
  const std::unique_ptr<TBatchList> targets = BuildTargetFileItems(list);
  // Fatal, because the loop below reads three entries by index.
  ASSERT_EQ(targets->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].Blocked);
    EXPECT_EQ(targets->GetItem(i)->IsFile, cases[i].ExpectFile);
    EXPECT_EQ(targets->GetItem(i)->Checked, cases[i].ExpectChecked);
  }
}

}  // namespace
}  // namespace zelv
