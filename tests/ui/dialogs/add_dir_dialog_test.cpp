#include "ui/dialogs/add_dir_dialog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/app_paths.h"
#include "core/config.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "test_support.h"
#include "dialog_test_helpers.h"
#include "config_writes_aside.h"
#include "held_turns.h"
#include "ui/base/folder_tree_model.h"

namespace zelv {
namespace {

using test::Child;

using platform::ExcludeTrailingSlash;
using test::TempDir;

class AddDirTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    TAddDir::SetMessageHookForTesting([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    TAddDir::SetMessageHookForTesting(nullptr);
    TAddDir::SetInputHookForTesting(nullptr);
    Config.SetDefaults();
  }

  // A folder under the test folder, created, without a trailing "/".
  std::string MakeFolder(const std::string& name) {
    const std::string path = tmp_ / name;
    std::filesystem::create_directories(path);
    return ExcludeTrailingSlash(path);
  }

  static QTreeView* Tree(QWidget& dialog) { return Child<QTreeView>(dialog, "treeFolders"); }
  static TFolderTreeModel* Model(QWidget& dialog) { return qobject_cast<TFolderTreeModel*>(Tree(dialog)->model()); }
  // Until the tree has read what it was asked for (bounded; ends as soon as it has).
  static bool Settled(QWidget& dialog) {
    TFolderTreeModel* model = Model(dialog);
    return QTest::qWaitFor([model] { return !model->Going() && model->PendingListings() == 0; }, 10000);
  }
  static void Show(QWidget& dialog) {
    dialog.show();
    EXPECT_TRUE(Settled(dialog));
  }
  // The row of path, the tree sent there first when it has not read that far.
  static QModelIndex IndexOf(QWidget& dialog, const std::string& path) {
    TFolderTreeModel* model = Model(dialog);
    if (!model->IndexOf(path).isValid()) {
      model->GoTo(path);
      EXPECT_TRUE(Settled(dialog));
    }
    return model->IndexOf(path);
  }
  static void Select(QWidget& dialog, const std::string& path, QItemSelectionModel::SelectionFlags flags) {
    const QModelIndex index = IndexOf(dialog, path);
    ASSERT_TRUE(index.isValid()) << path;
    Tree(dialog)->selectionModel()->setCurrentIndex(index, flags | QItemSelectionModel::Rows);
  }
  static bool OkEnabled(QWidget& dialog) { return Child<QPushButton>(dialog, "btnOK")->isEnabled(); }

  TempDir tmp_;
  std::vector<std::string> messages_;
};

// What the user sees of the option rows, with the dialog's height.
struct TShownOptions {
  std::vector<std::string> visible;
  int height = 0;
};

TShownOptions ShownOptions(TAddDir& dialog) {
  dialog.show();
  TShownOptions shown;
  for (const char* name : {"chkIncludeSubFolders", "lblMask", "edtMask", "lblRegExMatch", "edtRegExMatch", "chkNotMatching"})
    if (dialog.findChild<QWidget*>(name)->isVisibleTo(&dialog)) shown.visible.push_back(name);
  shown.height = dialog.height();
  dialog.hide();
  return shown;
}

TEST_F(AddDirTest, HidingOptionRowsHidesTheirCaptionsAndShrinksTheDialog) {
  TAddDir all(nullptr);
  const TShownOptions full = ShownOptions(all);
  EXPECT_EQ(full.visible.size(), 6u);

  TAddDir noMask(nullptr);
  noMask.SetMaskOptionsVisible(false);
  const TShownOptions withoutMask = ShownOptions(noMask);
  EXPECT_EQ(withoutMask.visible, (std::vector<std::string>{"chkIncludeSubFolders", "lblRegExMatch", "edtRegExMatch", "chkNotMatching"}));
  EXPECT_LT(withoutMask.height, full.height);

  TAddDir onlySubfolders(nullptr);
  onlySubfolders.SetMaskOptionsVisible(false);
  onlySubfolders.SetRegExOptionsVisible(false);
  const TShownOptions subfoldersOnly = ShownOptions(onlySubfolders);
  EXPECT_EQ(subfoldersOnly.visible, std::vector<std::string>{"chkIncludeSubFolders"});
  EXPECT_LT(subfoldersOnly.height, withoutMask.height);

  auto picker = TAddDir::CreatePicker(nullptr);
  const TShownOptions none = ShownOptions(*picker);
  EXPECT_TRUE(none.visible.empty());
  EXPECT_LT(none.height, subfoldersOnly.height);
  EXPECT_EQ(picker->windowTitle(), "Select folder");
  EXPECT_TRUE(Child<QPushButton>(*picker, "btnNewFolder")->isVisibleTo(picker.get()));
  EXPECT_FALSE(Child<QPushButton>(all, "btnNewFolder")->isVisibleTo(&all));
}

TEST_F(AddDirTest, OpensAtAnExistingStartFolderElseAtTheStoredFolderElseAtHome) {
  const std::string start = MakeFolder("start");
  const std::string stored = MakeFolder("stored");
  const std::string hidden = MakeFolder(".hidden/inner");
  const std::string home = MakeFolder("home");
  const std::string oldHome = platform::GetEnv("HOME");
  setenv("HOME", home.c_str(), 1);
  struct TRestoreHome {
    std::string Value;
    ~TRestoreHome() { setenv("HOME", Value.c_str(), 1); }
  } restoreHome{oldHome};
  struct Case { std::string initial, stored, want; } cases[] = {
      {start, stored, start},
      {tmp_ / "missing", stored, stored},
      {"", stored, stored},
      {hidden, stored, hidden},
      {start, tmp_ / "gone", start},
      // A fresh profile, or a remembered folder that is gone: the home folder, not "/".
      {"", tmp_ / "gone", home},
      {"", "", home},
      {tmp_ / "missing", "", home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial + " | " + c.stored);
    Config.AddDirPath = c.stored;
    TAddDir dialog(nullptr);
    dialog.SetInitialFolder(c.initial);
    Show(dialog);
    EXPECT_EQ(dialog.CurrentFolder(), c.want);
    EXPECT_EQ(OkEnabled(dialog), !c.want.empty());
  }
}

// A picker opens with its folder expanded and in view, also after the tree has read the many
// folders around it (which arrive after the dialog shows and push the rows down).
TEST_F(AddDirTest, TheFolderItOpensAtIsExpandedAndInView) {
  for (int i = 0; i < 80; ++i) MakeFolder("a" + std::to_string(100 + i));
  const std::string target = MakeFolder("m/inner");
  MakeFolder("m/inner/child");
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "the remembered folder" : "a start folder");
    Config.AddDirPath = stored ? target : "";
    auto picker = TAddDir::CreatePicker(nullptr);
    if (!stored) picker->SetInitialFolder(target);
    picker->show();
    QTreeView* tree = Tree(*picker);
    // Until the folders on the way, the test folder's 81 subfolders and the target's child have
    // arrived.
    ASSERT_TRUE(Settled(*picker));
    EXPECT_EQ(Model(*picker)->rowCount(Model(*picker)->IndexOf(ExcludeTrailingSlash(tmp_.Path()))), 81);
    EXPECT_EQ(Model(*picker)->rowCount(Model(*picker)->IndexOf(target)), 1);
    QCoreApplication::processEvents();
    const QModelIndex index = IndexOf(*picker, target);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(tree->currentIndex(), index);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) EXPECT_TRUE(tree->isExpanded(up));
    EXPECT_TRUE(tree->isExpanded(index));
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(index))) << "row at " << tree->visualRect(index).top();
    picker->reject();
  }
}

TEST_F(AddDirTest, TypingARegExEnablesNotMatchingAndClearingItKeepsTheMark) {
  Config.AddDirNotMatching = true;
  TAddDir dialog(nullptr);
  auto* notMatching = Child<QCheckBox>(dialog, "chkNotMatching");
  auto* regex = Child<QLineEdit>(dialog, "edtRegExMatch");
  EXPECT_FALSE(notMatching->isEnabled());
  EXPECT_TRUE(notMatching->isChecked());
  QTest::keyClicks(regex, "^a");
  EXPECT_TRUE(notMatching->isEnabled());
  regex->clear();
  EXPECT_FALSE(notMatching->isEnabled());
  EXPECT_TRUE(dialog.NotMatching());
}

TEST_F(AddDirTest, OkNeedsAnExistingCurrentFolderOrTwoSelectedFolders) {
  const std::string a = MakeFolder("a");
  const std::string b = MakeFolder("b");
  const std::string doomed = MakeFolder("doomed");
  TAddDir dialog(nullptr);
  dialog.SetMultiSelect(true);
  Show(dialog);
  auto* newFolder = Child<QPushButton>(dialog, "btnNewFolder");
  QItemSelectionModel* selection = Tree(dialog)->selectionModel();

  Select(dialog, a, QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(OkEnabled(dialog));
  EXPECT_TRUE(newFolder->isEnabled());

  // The current node's folder went away: one selected folder is not enough. The tree follows
  // the disk and drops its row.
  Select(dialog, doomed, QItemSelectionModel::NoUpdate);
  std::filesystem::remove(doomed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Model(dialog)->IndexOf(doomed).isValid(); }, 10000));
  selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  selection->setCurrentIndex(IndexOf(dialog, doomed), QItemSelectionModel::NoUpdate);
  EXPECT_FALSE(OkEnabled(dialog));
  EXPECT_FALSE(newFolder->isEnabled());

  // Two selected folders are enough whatever the current node is.
  Select(dialog, b, QItemSelectionModel::Select);
  selection->setCurrentIndex(IndexOf(dialog, doomed), QItemSelectionModel::NoUpdate);
  EXPECT_TRUE(OkEnabled(dialog));
  EXPECT_TRUE(newFolder->isEnabled());
}

TEST_F(AddDirTest, SelectedFoldersComeInSelectionOrderWithoutDuplicatesOrMissingFolders) {
  const std::string a = MakeFolder("a");
  const std::string b = MakeFolder("b");
  const std::string c = MakeFolder("c");
  const std::string gone = MakeFolder("gone");
  TAddDir dialog(nullptr);
  dialog.SetMultiSelect(true);
  Show(dialog);
  Select(dialog, c, QItemSelectionModel::ClearAndSelect);
  Select(dialog, gone, QItemSelectionModel::Select);
  Select(dialog, a, QItemSelectionModel::Select);
  Select(dialog, b, QItemSelectionModel::Select);
  Select(dialog, b, QItemSelectionModel::Deselect);
  Select(dialog, b, QItemSelectionModel::Select);
  std::filesystem::remove(gone);

  // As OK found them.
  Child<QPushButton>(dialog, "btnOK")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::vector<std::string> list{a};
  dialog.GetSelectedFolders(list);
  EXPECT_EQ(list, (std::vector<std::string>{a, c, b}));
}

// A chosen folder that goes while OK looks the folders up: the tree drops its row before the answer
// comes, which is no new choice of the user's, so OK still ends with the folders that are there.
TEST_F(AddDirTest, ARowTheTreeDropsWhileOkLooksUpDoesNotUndoTheOk) {
  const std::string a = MakeFolder("a");
  const std::string b = MakeFolder("b");
  const std::string gone = MakeFolder("gone");
  TAddDir dialog(nullptr);
  dialog.SetMultiSelect(true);
  Show(dialog);
  Select(dialog, a, QItemSelectionModel::ClearAndSelect);
  Select(dialog, gone, QItemSelectionModel::Select);
  Select(dialog, b, QItemSelectionModel::Select);
  // The look-up of the doomed folder removes it and answers only once the tree has dropped its row.
  std::mutex lock;
  std::condition_variable changed;
  bool dropped = false;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != gone) return;
    std::filesystem::remove(path);
    std::unique_lock<std::mutex> held(lock);
    changed.wait_for(held, std::chrono::seconds(20), [&] { return dropped; });
  });
  Child<QPushButton>(dialog, "btnOK")->click();
  const bool seen = QTest::qWaitFor([&] { return !Model(dialog)->IndexOf(gone).isValid(); }, 10000);
  {
    const std::lock_guard<std::mutex> held(lock);
    dropped = true;
  }
  changed.notify_all();
  const bool closed = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(seen) << "the tree never dropped the row of the folder that went";
  ASSERT_TRUE(closed) << "OK was dropped when the tree dropped a row";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::vector<std::string> list;
  dialog.GetSelectedFolders(list);
  EXPECT_EQ(list, (std::vector<std::string>{a, b}));
}

// A folder that goes after the tree read it is found gone by OK's look-up: the dialog stays open
// with OK off, as when the tree had seen it go.
TEST_F(AddDirTest, OkOnAFolderThatWentKeepsTheDialogOpen) {
  const std::string doomed = MakeFolder("doomed");
  TAddDir dialog(nullptr);
  Show(dialog);
  Select(dialog, doomed, QItemSelectionModel::ClearAndSelect);
  ASSERT_TRUE(OkEnabled(dialog));
  int lookedUp = 0;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != doomed) return;
    std::filesystem::remove(path);
    ++lookedUp;
  });
  Child<QPushButton>(dialog, "btnOK")->click();
  // The tree follows the disk too: on a busy machine it may see the folder go before OK's answer
  // comes, and move on to another row. That is another choice, which OK's answer leaves alone.
  const auto movedOn = [&] { return dialog.CurrentFolder() != doomed; };
  const bool answered =
      QTest::qWaitFor([&] { return !OkEnabled(dialog) || !dialog.isVisible() || movedOn(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(answered);
  EXPECT_GT(lookedUp, 0);
  EXPECT_TRUE(dialog.isVisible());
  if (!movedOn()) {
    EXPECT_FALSE(OkEnabled(dialog));
  }
  std::vector<std::string> list;
  dialog.GetSelectedFolders(list);
  EXPECT_EQ(std::count(list.begin(), list.end(), doomed), 0);
  if (!movedOn()) {
    EXPECT_TRUE(list.empty());
  }
  dialog.reject();
}

TEST_F(AddDirTest, TheRootKeepsItsSlashAndOtherFoldersHaveNone) {
  const std::string a = MakeFolder("a");
  TAddDir dialog(nullptr);
  Show(dialog);
  Select(dialog, "/", QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(dialog.CurrentFolder(), "/");
  Select(dialog, a + "/", QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(dialog.CurrentFolder(), a);
  std::vector<std::string> list;
  dialog.GetSelectedFolders(list);
  EXPECT_EQ(list, std::vector<std::string>{a});
}

TEST_F(AddDirTest, ClosingStoresTheOptionsAndTheFolderEvenAfterCancel) {
  const std::string a = MakeFolder("a");
  TAddDir dialog(nullptr);
  Show(dialog);
  Select(dialog, a, QItemSelectionModel::ClearAndSelect);
  Child<QCheckBox>(dialog, "chkIncludeSubFolders")->setChecked(false);
  Child<QLineEdit>(dialog, "edtMask")->setText("*.jpg;*.png");
  Child<QLineEdit>(dialog, "edtRegExMatch")->setText("^IMG");
  Child<QCheckBox>(dialog, "chkNotMatching")->setChecked(true);
  QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  TConfig saved;
  saved.DoLoad();
  EXPECT_FALSE(saved.AddDirSubfolders);
  EXPECT_EQ(saved.AddDirPath, a);
  EXPECT_EQ(saved.AddDirMask, "*.jpg;*.png");
  EXPECT_EQ(saved.AddDirRegex, "^IMG");
  EXPECT_TRUE(saved.AddDirNotMatching);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(AddDirTest, AConfigurationThatCannotBeSavedIsReportedAndTheDialogStillCloses) {
  const std::string configFile = GetAppPath(apConfigFile);
  test::WriteFile(configFile, "{broken");
  TAddDir dialog(nullptr);
  dialog.show();
  EXPECT_NO_THROW(dialog.reject());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(messages_.size(), 1u);
  std::filesystem::remove(configFile);
}

TEST_F(AddDirTest, PickersReturnTheChosenFolderAndRememberIt) {
  const std::string start = MakeFolder("start");
  const std::string chosen = MakeFolder("chosen");
  bool newFolderShown = true;
  QTimer::singleShot(0, [&] {
    auto* picker = qobject_cast<TAddDir*>(QApplication::activeModalWidget());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(Settled(*picker));
    EXPECT_EQ(picker->CurrentFolder(), start);
    newFolderShown = picker->findChild<QPushButton*>("btnNewFolder")->isVisibleTo(picker);
    Select(*picker, chosen, QItemSelectionModel::ClearAndSelect);
    picker->findChild<QPushButton*>("btnOK")->click();
  });
  EXPECT_EQ(TAddDir::SelectExistingFolder(start, nullptr), chosen);
  EXPECT_FALSE(newFolderShown);

  // The main window's dialog opens there next time when it is given no folder of its own.
  TAddDir next(nullptr);
  Show(next);
  EXPECT_EQ(next.CurrentFolder(), chosen);
}

TEST_F(AddDirTest, ACancelledPickerReturnsNothingButStoresItsFolder) {
  const std::string start = MakeFolder("start");
  QTimer::singleShot(0, [&] {
    auto* picker = qobject_cast<TAddDir*>(QApplication::activeModalWidget());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->findChild<QPushButton*>("btnNewFolder")->isVisibleTo(picker));
    picker->findChild<QPushButton*>("btnCancel")->click();
  });
  EXPECT_EQ(TAddDir::SelectFolder(start, nullptr), "");
  EXPECT_EQ(Config.AddDirPath, start);
}

TEST_F(AddDirTest, NewFolderCreatesBelowTheCurrentFolderAndRefusesNamesThatLeaveIt) {
  const std::string base = MakeFolder("base");
  test::WriteFile(base + "/blocker", "");
  struct Case { std::string answer; std::string created; } cases[] = {
      {"new", base + "/new"},
      {"deep/er/est", base + "/deep/er/est"},
      {"x/../inside", base + "/inside"},
      {"../escape", ""},
      {"x/../../escape", ""},
      {"..", ""},
      {".", ""},
      {"blocker/sub", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    messages_.clear();
    std::string prompt;
    TAddDir::SetInputHookForTesting([&](const std::string& caption, const std::string& text, std::string& answer) {
      EXPECT_EQ(caption, "New folder");
      prompt = text;
      answer = c.answer;
      return true;
    });
    auto picker = TAddDir::CreatePicker(nullptr);
    picker->SetInitialFolder(base);
    Show(*picker);
    Child<QPushButton>(*picker, "btnNewFolder")->click();
    // The folder is made off the window's thread; the tree goes there, or the error comes, after.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !messages_.empty() || (!c.created.empty() && picker->CurrentFolder() == c.created); }, 10000));
    EXPECT_TRUE(Settled(*picker));
    EXPECT_EQ(prompt, "Folder location: " + base + "/");
    if (c.created.empty()) {
      EXPECT_EQ(messages_, std::vector<std::string>{"Could not create folder"});
      EXPECT_EQ(picker->CurrentFolder(), base);
    } else {
      EXPECT_TRUE(messages_.empty());
      EXPECT_TRUE(platform::DirectoryExists(c.created));
      EXPECT_EQ(picker->CurrentFolder(), c.created);
    }
  }
  EXPECT_FALSE(platform::PathExists(tmp_ / "escape"));
}

TEST_F(AddDirTest, ACancelledNewFolderQuestionCreatesNothing) {
  const std::string base = MakeFolder("base");
  TAddDir::SetInputHookForTesting([](const std::string&, const std::string&, std::string& answer) {
    answer = "never";
    return false;
  });
  auto picker = TAddDir::CreatePicker(nullptr);
  picker->SetInitialFolder(base);
  Show(*picker);
  Child<QPushButton>(*picker, "btnNewFolder")->click();
  EXPECT_FALSE(platform::PathExists(base + "/never"));
  EXPECT_TRUE(messages_.empty());
}

// New Folder makes the folder off the window's thread: a disk that holds it for seconds leaves
// the window turning with its gate open, and the tree goes to the new folder once it is made.
TEST_F(AddDirTest, NewFolderOnAHeldDiskLeavesTheWindowTurning) {
  const std::string base = MakeFolder("base");
  const std::string target = base + "/made";
  TAddDir::SetInputHookForTesting([](const std::string&, const std::string&, std::string& answer) {
    answer = "made";
    return true;
  });
  auto picker = TAddDir::CreatePicker(nullptr);
  picker->SetInitialFolder(base);
  Show(*picker);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (ExcludeTrailingSlash(path) == target) turns.Hold();
  });
  Child<QPushButton>(*picker, "btnNewFolder")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the new folder was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker->CurrentFolder() == target; }, 10000)) << picker->CurrentFolder();
  EXPECT_TRUE(platform::DirectoryExists(target));
  EXPECT_TRUE(messages_.empty());
  picker->reject();
}

// While the disk holds the making of a new folder, Cancel closes the dialog, and the answer that
// comes later neither moves the tree nor says anything.
TEST_F(AddDirTest, CancelWhileNewFolderWaitsForAHeldDiskClosesTheDialog) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  const std::string base = MakeFolder("base");
  const std::string target = base + "/made";
  TAddDir::SetInputHookForTesting([](const std::string&, const std::string&, std::string& answer) {
    answer = "made";
    return true;
  });
  auto picker = TAddDir::CreatePicker(nullptr);
  picker->SetInitialFolder(base);
  Show(*picker);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (ExcludeTrailingSlash(path) == target) turns.Hold();
  });
  Child<QPushButton>(*picker, "btnNewFolder")->click();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) QTest::mouseClick(Child<QPushButton>(*picker, "btnCancel"), Qt::LeftButton);
  const bool closed = !picker->isVisible() && picker->result() == QDialog::Rejected;
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "New Folder did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Cancel did not close the dialog while the disk held the new folder";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_EQ(Config.AddDirPath, base);
  EXPECT_TRUE(Settled(*picker));
  EXPECT_EQ(picker->CurrentFolder(), base);
  EXPECT_TRUE(messages_.empty());
}

// The dialog learns whether the folder it opens at is there by reading the folders on the way on
// the tree's own workers: a disk that holds one of those readings for seconds leaves the window
// turning, with no gate closed behind which it would wait, and the dialog opens there once the
// disk answers.
TEST_F(AddDirTest, AHeldDiskOnTheWayToTheStartFolderLeavesTheWindowTurning) {
  const std::string target = MakeFolder("m/inner");
  const std::string held = MakeFolder("m");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  auto picker = TAddDir::CreatePicker(nullptr);
  picker->SetInitialFolder(target);
  picker->show();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the folder on the way was never read where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker->CurrentFolder() == target; }, 10000)) << picker->CurrentFolder();
  picker->reject();
}

// OK looks the chosen folder up once more off the window's thread: a disk that holds that look-up
// for seconds leaves the window turning with its gate open, and the dialog closes accepted once
// the disk answers.
TEST_F(AddDirTest, OkOnAHeldDiskLeavesTheWindowTurning) {
  const std::string chosen = MakeFolder("chosen");
  TAddDir dialog(nullptr);
  Show(dialog);
  Select(dialog, chosen, QItemSelectionModel::ClearAndSelect);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == chosen) turns.Hold();
  });
  Child<QPushButton>(dialog, "btnOK")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the chosen folder was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::vector<std::string> list;
  dialog.GetSelectedFolders(list);
  EXPECT_EQ(list, std::vector<std::string>{chosen});
}

// While OK's look-up is held, Cancel still closes the dialog, and the answer that comes later
// does not accept it.
TEST_F(AddDirTest, CancelWhileOkWaitsForAHeldDiskClosesTheDialog) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  const std::string chosen = MakeFolder("chosen");
  TAddDir dialog(nullptr);
  Show(dialog);
  Select(dialog, chosen, QItemSelectionModel::ClearAndSelect);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == chosen) turns.Hold();
  });
  Child<QPushButton>(dialog, "btnOK")->click();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) Child<QPushButton>(dialog, "btnCancel")->click();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(held) << "OK did not leave the window free while the look-up was held";
  ASSERT_TRUE(done);
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The answer arrives and is dropped.
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace zelv
