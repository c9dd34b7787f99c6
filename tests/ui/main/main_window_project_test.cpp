#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/free_aside.h"
#include "core/config.h"
#include "core/config_writes.h"
#include "held_turns.h"
#include "held_writes.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "screen_shots.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "methods/output_folder_method.h"
#include "methods/script_method.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "tags/tag_parser.h"
#include "test_support.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_ui.h"
#include "ui/views/items_list_helper.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

class ProjectBarTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    answer = TMsgAnswer::Yes;
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->ChooseProjectToSave = [this](const std::string& start, const std::string& name) {
      saveDialogs.push_back(start + "|" + name);
      return saveAnswer;
    };
    window->ChooseProjectToOpen = [this](const std::string& start) {
      openDialogs.push_back(start);
      return openAnswer;
    };
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }

  template <typename T = QAbstractButton>
  T* Child(const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  std::string Text(const char* name) { return Child<QLabel>(name)->text().toStdString(); }
  std::string Caption(const char* name) { return Child(name)->text().toStdString(); }
  // Writes a method list with methods of the kinds given, and optional settings of the project.
  static void WriteList(const std::string& file, const std::vector<std::string>& ids,
                        const std::function<void(TBatchProject&)>& prepare = nullptr) {
    TBatchProject project;
    for (const std::string& id : ids) project.Methods.push_back(CreateMethodById(id));
    if (prepare) prepare(project);
    project.SaveToFile(file, false);
  }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    TMethodList& list = window->MethodList();
    EXPECT_EQ(static_cast<size_t>(list.Count()), window->Project().Methods.size());
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list.Items(i).Method, window->Project().Methods[static_cast<size_t>(i)].get()) << i;
      ids.push_back(list.Items(i).Method->GetId());
    }
    return ids;
  }
  void SelectBatchMode(int mode) {
    auto* combo = Child<QComboBox>("cbBatchMode");
    const int index = combo->findData(mode);
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  // The recent entries the open pop-up shows, by caption, and whether More / Clear show.
  std::vector<std::string> RecentEntries() {
    window->PopupMethodsLoadPopup();
    std::vector<std::string> entries;
    for (QAction* action : window->PopupMethodsLoad()->actions())
      if (!TZelvMain::RecentEntryFileName(action).empty()) entries.push_back(action->text().toStdString());
    return entries;
  }
  // The answers of the look-ups that the commands started (whether a chosen file is there) come,
  // and then those of the saves that the answers made.
  static void Settle() {
    for (int round = 0; round < 3; ++round) {
      platform::WaitForLooseThreadsForTesting();
      QCoreApplication::processEvents();
    }
  }
  QAction* MenuAction(QMenu* menu, const char* name) {
    for (QAction* action : menu->actions())
      if (action->objectName() == name) return action;
    ADD_FAILURE() << name;
    return nullptr;
  }

  std::unique_ptr<TZelvMain> window;
  std::vector<std::string> saveDialogs, openDialogs;
  std::string saveAnswer, openAnswer;
};

// An unnamed project shows nothing; saving it asks for a name, after which the bar shows the
// name, marks changes with "*" until the next save, and a restart brings the mark back.
TEST_F(ProjectBarTest, NewSaveSaveAsAndReopenWithTheDirtyMark) {
  TempDir dir;
  EXPECT_TRUE(Child<QLabel>("lblProjectName")->isHidden());
  EXPECT_EQ(Text("lblProjectDirty"), "");
  EXPECT_FALSE(Child("btnProjectAutoSave")->isEnabled());
  EXPECT_TRUE(Child("btnProjectSettings")->isEnabled());
  EXPECT_TRUE(Child("btnNameCollisionRule")->isEnabled());

  // Save on an unnamed project: the dialog starts in the method-list folder without a name.
  Config.MethodsFolder = dir.Path();
  saveAnswer = dir / "sub/../job.zelv";
  std::filesystem::create_directories(dir / "sub");
  Child("btnProjectSave")->click();
  Settle();
  ASSERT_EQ(saveDialogs, (std::vector<std::string>{dir.Path() + "|"}));
  const std::string file = dir / "job.zelv";
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_EQ(window->Project().FileName, file);
  EXPECT_EQ(Text("lblProjectName"), "job");
  EXPECT_EQ(Child<QLabel>("lblProjectName")->toolTip().toStdString(), file);
  EXPECT_EQ(Text("lblProjectDirty"), "");
  EXPECT_TRUE(Child("btnProjectAutoSave")->isEnabled());
  ASSERT_FALSE(Config.RecentMethods.empty());
  EXPECT_EQ(Config.RecentMethods.front(), file);
  EXPECT_EQ(Config.MethodsFolder, dir.Path());

  // A change shows the mark; Save on a named project writes without a dialog.
  const bool pairRename = window->Project().PairRename;
  EXPECT_EQ(Child("mniPairRenaming")->isChecked(), pairRename);
  Child("mniPairRenaming")->click();
  EXPECT_EQ(window->Project().PairRename, !pairRename);
  EXPECT_EQ(Child("mniPairRenaming")->isChecked(), !pairRename);
  EXPECT_EQ(Child("mniPairRenaming")->property("imageIndex").toInt(), pairRename ? 58 : 6);
  window->UpdateProjectBar();
  EXPECT_EQ(Text("lblProjectDirty"), "*");
  Child("btnProjectSave")->click();
  Settle();
  EXPECT_EQ(saveDialogs.size(), 1u);
  EXPECT_EQ(Text("lblProjectDirty"), "");

  // Save As starts in the file's folder with its name; a title wins over the file name.
  window->Project().Title = "Holiday";
  saveAnswer = dir / "copy.zelv";
  window->mniBatchMethodsSaveClick();
  Settle();
  EXPECT_EQ(saveDialogs.back(), dir.Path() + "|job.zelv");
  EXPECT_EQ(window->Project().FileName, dir / "copy.zelv");
  EXPECT_EQ(Text("lblProjectName"), "Holiday");
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "copy.zelv", file}));

  // Autosave follows its button.
  Child("btnProjectAutoSave")->click();
  EXPECT_TRUE(window->Project().AutoSave);
  EXPECT_EQ(Text("lblProjectDirty"), "*");

  // The session keeps the unsaved state over a restart.
  answer = TMsgAnswer::No;
  EXPECT_TRUE(window->FormCloseQuery());
  window.reset();
  window = std::make_unique<TZelvMain>();
  window->StartupTimerTimer();
  EXPECT_EQ(window->Project().FileName, dir / "copy.zelv");
  EXPECT_EQ(Text("lblProjectName"), "Holiday");
  EXPECT_EQ(Text("lblProjectDirty"), "*");
  EXPECT_TRUE(Child("btnProjectAutoSave")->isChecked());
}

TEST_F(ProjectBarTest, TheOverwriteEntryNeedsAFileNameAndAsksFirst) {
  TempDir dir;
  QAction* overwrite = MenuAction(window->PopupMethodsSave(), "mniMethodListSaveOverwrite");
  window->PopupMethodsSavePopup();
  EXPECT_FALSE(overwrite->isVisible());

  window->SaveProjectToFile(dir / "p.zelv", true);
  Settle();
  window->PopupMethodsSavePopup();
  EXPECT_TRUE(overwrite->isVisible());
  EXPECT_EQ(overwrite->text().toStdString(), "Overwrite p.zelv...");

  const std::string saved = test::ReadFile(dir / "p.zelv");
  window->Project().Title = "changed";
  answer = TMsgAnswer::No;
  overwrite->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Overwrite file?\n\nYou are about to overwrite the file \"" + dir / "p.zelv" +
                             "\". Do you want to continue?");
  EXPECT_EQ(test::ReadFile(dir / "p.zelv"), saved);
  answer = TMsgAnswer::Yes;
  overwrite->trigger();
  Settle();
  EXPECT_NE(test::ReadFile(dir / "p.zelv"), saved);
  EXPECT_FALSE(window->Project().IsDirty());
}

// A project is saved under a name the Open dialog ("*.zelv") finds: ".zelv" is added unless the
// name ends with it already, whatever other dots it holds.
TEST_F(ProjectBarTest, ASavedProjectKeepsTheExtensionTheOpenDialogLooksFor) {
  TempDir dir;
  struct TCase {
    const char* chosen;
    const char* saved;
  } cases[] = {{"a.zelv", "a.zelv"},
               {"b.ZELV", "b.ZELV"},
               {"my photos.v1", "my photos.v1.zelv"},
               {"x.zelv.bak", "x.zelv.bak.zelv"},
               {"plain", "plain.zelv"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.chosen);
    saveAnswer = dir / c.chosen;
    window->mniBatchMethodsSaveClick();
    Settle();
    EXPECT_EQ(window->Project().FileName, dir / c.saved);
    EXPECT_TRUE(platform::FileExists(dir / c.saved));
    if (std::string(c.chosen) != c.saved) {
      EXPECT_FALSE(platform::FileExists(dir / c.chosen));
    }
    EXPECT_EQ(Config.RecentMethods.front(), dir / c.saved);
  }
  EXPECT_TRUE(messages.empty());

  // The dialog asked about the name it was given; replacing the file with the extension added is
  // asked here, and No keeps both the file and the project's name.
  const std::string kept = test::ReadFile(dir / "my photos.v1.zelv");
  window->Project().Title = "changed";
  answer = TMsgAnswer::No;
  saveAnswer = dir / "my photos.v1";
  window->mniBatchMethodsSaveClick();
  Settle();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Overwrite file?\n\nYou are about to overwrite the file \"" + dir / "my photos.v1.zelv" +
                             "\". Do you want to continue?");
  EXPECT_EQ(test::ReadFile(dir / "my photos.v1.zelv"), kept);
  EXPECT_EQ(window->Project().FileName, dir / "plain.zelv");
  answer = TMsgAnswer::Yes;
  window->mniBatchMethodsSaveClick();
  Settle();
  EXPECT_NE(test::ReadFile(dir / "my photos.v1.zelv"), kept);
  EXPECT_EQ(window->Project().FileName, dir / "my photos.v1.zelv");
}

// The save dialog: a name with another dot is saved with ".zelv" too.
TEST_F(ProjectBarTest, TheSaveDialogAddsTheExtensionToANameWithADot) {
  TempDir dir;
  window->ChooseProjectToSave = nullptr;
  Config.MethodsFolder = dir.Path();
  bool typed = false;
  QTimer::singleShot(0, window.get(), [&] {
    auto* dialog = qobject_cast<TFileChooser*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>("edtFileName");
    ASSERT_NE(name, nullptr);
    name->setText("my photos.v1");
    typed = true;
    QTest::keyClick(name, Qt::Key_Return);
  });
  window->mniBatchMethodsSaveClick();
  Settle();
  ASSERT_TRUE(typed);
  EXPECT_EQ(window->Project().FileName, dir / "my photos.v1.zelv");
  EXPECT_TRUE(platform::FileExists(dir / "my photos.v1.zelv"));
  EXPECT_FALSE(platform::FileExists(dir / "my photos.v1"));
}

// The open dialog starts in the method-list folder, on a disk that holds the reading of a folder
// on the way there: the window goes on turning meanwhile.
TEST_F(ProjectBarTest, TheOpenDialogOnAHeldDiskLeavesTheWindowTurning) {
  TempDir dir;
  std::filesystem::create_directories(dir / "m/inner");
  window->ChooseProjectToOpen = nullptr;
  Config.MethodsFolder = dir / "m/inner/";
  const std::string held = platform::ExcludeTrailingSlash(dir / "m");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  bool done = false;
  QTimer::singleShot(0, window.get(), [&] {
    done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    platform::SetPathLookupHookForTesting(nullptr);
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  window->mniMethodListLoadClick();
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the folder on the way was never read where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

TEST_F(ProjectBarTest, BatchModeCaptionsAndOutputFolder) {
  struct TCase {
    int Mode;
    const char* Files;
    const char* Folders;
    bool OutputShown;
  };
  for (const TCase& c : {TCase{bmMove, "Move Files", "Move Folders", true},
                         TCase{bmCopy, "Copy Files", "Copy Folders", true},
                         TCase{bmRename, "Rename Files", "Rename Folders", false}}) {
    SCOPED_TRACE(c.Files);
    SelectBatchMode(c.Mode);
    EXPECT_EQ(window->Project().BatchMode, c.Mode);
    EXPECT_EQ(Caption("btnFileMode"), c.Files);
    EXPECT_EQ(Caption("btnFolderMode"), c.Folders);
    for (const char* name : {"lblOutputFolder", "edtOutputFolder", "btnOutputFolderSelect", "btnOutputFolderTags"})
      EXPECT_EQ(!Child<QWidget>(name)->isHidden(), c.OutputShown) << name;
  }
  // The edit is the output folder's template; the picker's choice goes through the edit.
  Child<QLineEdit>("edtOutputFolder")->setText("/tmp/<Year>");
  EXPECT_EQ(window->Project().OutputFolderMethod->OutputFolder, "/tmp/<Year>");
  window->ChooseOutputFolder = [](const std::string& start) { return start == "/tmp/<Year>" ? "/srv/out" : ""; };
  Child("btnOutputFolderSelect")->click();
  EXPECT_EQ(window->Project().OutputFolderMethod->OutputFolder, "/srv/out");
  EXPECT_TRUE(messages.empty());
}

TEST_F(ProjectBarTest, FoldersCannotBeCopiedInEitherDirection) {
  window->show();
  // Copy chosen in folder mode: refused, the combo goes back.
  Child("btnFolderMode")->click();
  ASSERT_FALSE(window->Project().FileMode);
  EXPECT_EQ(window->CurrentList(), &window->FolderList());
  SelectBatchMode(bmCopy);
  EXPECT_EQ(window->Project().BatchMode, bmRename);
  EXPECT_EQ(Child<QComboBox>("cbBatchMode")->currentData().toInt(), bmRename);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The selected batch mode is not supported for use with folders.");

  // Folder mode chosen under Copy: refused, the window stays with files.
  Child("btnFileMode")->click();
  SelectBatchMode(bmCopy);
  ASSERT_EQ(window->Project().BatchMode, bmCopy);
  Child("btnFolderMode")->click();
  EXPECT_TRUE(window->Project().FileMode);
  EXPECT_EQ(window->CurrentList(), &window->FileList());
  EXPECT_EQ(messages.size(), 2u);
  // The active mode's button changes nothing and asks nothing.
  Child("btnFileMode")->click();
  EXPECT_EQ(messages.size(), 2u);
}

// A project that combines folders with Copy comes into a window showing folders: the project
// goes to file mode and the window's list and view follow it.
TEST_F(ProjectBarTest, ARefusedFolderProjectLeavesProjectListAndViewInAgreement) {
  window->show();
  ASSERT_TRUE(window->SetFileMode(false));
  window->Project().FileMode = false;
  window->Project().BatchMode = bmCopy;
  window->ApplyProjectToUI();
  EXPECT_EQ(messages, (std::vector<std::string>{"The selected batch mode is not supported for use with folders."}));
  EXPECT_TRUE(window->Project().FileMode);
  EXPECT_EQ(window->Project().BatchMode, bmCopy);
  EXPECT_EQ(window->CurrentList(), &window->FileList());
  EXPECT_EQ(window->ListView().Items, &window->FileList());
  EXPECT_EQ(Child<QComboBox>("cbBatchMode")->currentData().toInt(), bmCopy);
}

TEST_F(ProjectBarTest, AppendingInsertsTheFilesMethodsAndKeepsTheProject) {
  TempDir dir;
  WriteList(dir / "extra.zelv", {"trim", "renumber"}, [](TBatchProject& project) {
    project.BatchMode = bmMove;
    project.Title = "Other";
    project.PairRename = false;
  });
  struct TCase {
    const char* Name;
    bool Top;
    std::vector<std::string> Ids;
  };
  for (const TCase& c : {TCase{"top", true, {"trim", "renumber", "replace", "newcase"}},
                         TCase{"bottom", false, {"replace", "newcase", "trim", "renumber"}}}) {
    SCOPED_TRACE(c.Name);
    WriteList(dir / "own.zelv", {"replace", "newcase"});
    window->LoadProjectFile(dir / "own.zelv", true);
    const bool pairRename = window->Project().PairRename;
    const std::vector<std::string> recent = Config.RecentMethods;
    openAnswer = dir / "extra.zelv";
    if (c.Top)
      window->mniMethodListAppendTopClick();
    else
      window->mniMethodListAppendBottomClick();
    Settle();
    EXPECT_EQ(Ids(), c.Ids);
    EXPECT_EQ(window->Project().FileName, dir / "own.zelv");
    EXPECT_EQ(window->Project().Title, "");
    EXPECT_EQ(window->Project().BatchMode, bmRename);
    EXPECT_EQ(window->Project().PairRename, pairRename);
    EXPECT_TRUE(window->Project().FileMode);
    EXPECT_EQ(Config.RecentMethods, recent);
    EXPECT_EQ(Text("lblProjectDirty"), "*");
    // Nothing to save: the next load asks about the appended methods.
    answer = TMsgAnswer::No;
  }
  EXPECT_EQ(Config.MethodsFolder, dir.Path());
}

TEST_F(ProjectBarTest, LoadingKeepsTheFirst500MethodsAndAnUnreadableFileChangesNothing) {
  TempDir dir;
  WriteList(dir / "big.zelv", std::vector<std::string>(501, "trim"));
  window->LoadProjectFile(dir / "big.zelv", true);
  EXPECT_EQ(messages, (std::vector<std::string>{"The list contains 501 methods. Only the first 500 will me loaded."}));
  EXPECT_EQ(window->Project().Methods.size(), 500u);
  EXPECT_EQ(window->MethodList().Count(), 500);

  WriteFile(dir / "broken.zelv", "{not json");
  TBatchProject* before = &window->Project();
  EXPECT_ANY_THROW(window->LoadProjectFile(dir / "broken.zelv", true));
  EXPECT_EQ(&window->Project(), before);
  EXPECT_EQ(window->MethodList().Count(), 500);
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "big.zelv"}));
  EXPECT_FALSE(window->UpdatesSuspended());
}

// What a closed project (New, Open) or a cleared list held is freed on a thread of its own:
// while the freeing is held the window turns with its gate open, and it ends afterwards.
TEST_F(ProjectBarTest, WhatACommandLetsGoOfIsFreedWithTheWindowTurning) {
  TempDir dir;
  const std::string listed = dir / "p.zelv", other = dir / "other.zelv";
  WriteList(listed, {"trim", "renumber"});
  WriteList(other, {"newcase"});
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir / ("f" + std::to_string(i) + ".txt"));
    WriteFile(files.back(), "x");
  }
  struct TCase {
    const char* Name;
    bool Items;  // the list's items are held, else the project's freeing
    std::function<void()> Command;
    std::function<bool()> Done;
  };
  const std::vector<TCase> cases = {
      {"new", false, [&] { Child("btnProjectNew")->click(); }, [&] { return Ids().empty(); }},
      {"open", false, [&] { window->LoadProjectFile(other, true); },
       [&] { return Ids() == std::vector<std::string>{"newcase"}; }},
      {"clear list", true, [&] { window->ListClearClick(); }, [&] { return window->FileList().Count() == 0; }},
  };
  answer = TMsgAnswer::No;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    window->LoadProjectFile(listed, true);
    window->AddFiles(files, 0);
    SettleSaves();
    ASSERT_EQ(window->FileList().Count(), 3);
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    if (c.Items)
      SetItemFreeHookForTesting([&](const TRenInfo&) { turns.Hold(); });
    else
      SetFreeAsideHookForTesting([&] { turns.Hold(); });
    c.Command();
    EXPECT_TRUE(c.Done());
    // Once the command is done, the freeing keeps the gate closed no more (an open shows the
    // new methods behind it while the old ones are freed).
    const int gatedByTheCommand = turns.GatedTurnsWhileHeld();
    const bool held = WaitFor([&] { return turns.Done(); });
    platform::WaitForLooseThreadsForTesting();
    SetItemFreeHookForTesting(nullptr);
    SetFreeAsideHookForTesting(nullptr);
    ASSERT_TRUE(held) << "nothing was freed where the hook holds it";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the freeing was held";
    EXPECT_GE(turns.TurnsWhileHeld() - gatedByTheCommand, test::kTurnsToSee / 2)
        << "the command waited for the freeing: the window hardly turned once it was done";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), gatedByTheCommand) << "the window waited for the freeing behind its gate";
    EXPECT_TRUE(messages.empty());
    window->ClearItems();
    SettleSaves();
  }
}

// A large project replaced by another hands its pages back to the system; a small one costs no
// walk of the heap.
TEST_F(ProjectBarTest, ALargeProjectClosedGivesItsMemoryBack) {
  TempDir dir;
  WriteList(dir / "large.zelv", {"script"}, [](TBatchProject& project) {
    project.Methods[0]->Active = false;
    static_cast<TBatchMethodScript&>(*project.Methods[0]).Script = "// " + std::string(600 << 10, 's');
  });
  WriteList(dir / "small.zelv", {"trim"});
  // What counts as large is made small: the script alone passes it, a method's frame does not.
  platform::SetLargeFreeBytesForTesting(400 << 10);
  int givenBack = 0;
  platform::SetGiveMemoryBackHookForTesting([&] { ++givenBack; });
  answer = TMsgAnswer::No;
  // The project closed is freed aside, and the memory given back once it is.
  const auto freed = [] { platform::WaitForLooseThreadsForTesting(); };
  window->LoadProjectFile(dir / "large.zelv", true);
  freed();
  EXPECT_EQ(givenBack, 0);
  window->LoadProjectFile(dir / "small.zelv", true);
  freed();
  EXPECT_EQ(givenBack, 1);
  window->LoadProjectFile(dir / "large.zelv", true);
  window->btnProjectNewClick();
  freed();
  EXPECT_EQ(givenBack, 2);
  window->btnProjectNewClick();
  freed();
  EXPECT_EQ(givenBack, 2);
  platform::SetGiveMemoryBackHookForTesting(nullptr);
  platform::SetLargeFreeBytesForTesting(-1);
}

// The methods' defaults go to the settings as a project is closed (New, Open), written off the
// window's thread: while the disk holds the settings file the window turns with its gate open,
// and the file ends byte for byte as a save made at once leaves it.
TEST_F(ProjectBarTest, ClosingAProjectOnAHeldSettingsDiskLeavesTheWindowTurning) {
  TempDir dir;
  const std::string listed = dir / "p.zelv", other = dir / "other.zelv";
  WriteList(listed, {"trim", "renumber", "newcase"});
  WriteList(other, {"trim"});
  const std::string config = platform::ExpandFileName(GetAppPath(apConfigFile));
  struct TCase {
    const char* Name;
    std::function<void()> Command;
  };
  const std::vector<TCase> cases = {
      {"new", [&] { Child("btnProjectNew")->click(); }},
      {"open", [&] { window->LoadProjectFile(other, true); }},
  };
  answer = TMsgAnswer::No;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    window->LoadProjectFile(listed, true);
    SettleSaves();
    ASSERT_EQ(window->MethodList().Count(), 3);
    // The recent list as the methods went (an open adds to it after).
    const std::vector<std::string> recent = Config.RecentMethods;
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetFileWriteHookForTesting([&](const std::string& path) {
      if (path == config) turns.Hold();
    });
    c.Command();
    // Once the command is done, the write keeps the gate closed no more (an open shows the new
    // methods behind it).
    const int gatedByTheCommand = turns.GatedTurnsWhileHeld();
    const bool held = WaitFor([&] { return turns.Done(); });
    platform::SetFileWriteHookForTesting(nullptr);
    SettleSaves();
    ASSERT_TRUE(held) << "the settings were never written";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_GE(turns.TurnsWhileHeld() - gatedByTheCommand, test::kTurnsToSee / 2)
        << "the command waited for the disk: the window hardly turned once it was done";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), gatedByTheCommand) << "the window waited for the disk behind its gate";
    const std::string written = test::ReadFile(config);
    EXPECT_NE(written.find("\"renumber\""), std::string::npos);
    // The same settings saved at once make the same bytes.
    const std::vector<std::string> now = std::exchange(Config.RecentMethods, recent);
    {
      const TConfigWritesHere here;
      Config.Save();
    }
    Config.RecentMethods = now;
    EXPECT_EQ(written, test::ReadFile(config));
    EXPECT_TRUE(messages.empty());
  }
}

// A script in a file the user opens or appends runs only as the load-script answer says; without
// an answer it comes in switched off. The session list is the user's own and loads as it was.
TEST_F(ProjectBarTest, ScriptsOfALoadedFileRunOnlyAsTheUserAnswers) {
  TempDir dir;
  // Written anew before each load: the loaded project is saved back under its name as it changes.
  auto write = [&] {
    WriteList(dir / "scripts.zelv", {"replace", "script", "script"},
              [](TBatchProject& project) { project.Methods[2]->Active = false; });
  };
  auto actives = [&] {
    std::vector<std::string> result;
    for (const auto& method : window->Project().Methods)
      result.push_back(method->GetId() + (method->Active ? "+" : "-"));
    return result;
  };
  struct TCase {
    bool hook;
    int32_t answer;
    std::vector<std::string> expected;
  };
  const TCase cases[] = {
      {false, 0, {"replace+", "script-", "script-"}},
      {true, 0, {"replace+", "script-", "script-"}},
      {true, 1, {"replace+", "script+", "script-"}},
      {true, 2, {"replace+"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answer);
    int asked = 0;
    window->AskLoadScript = nullptr;
    if (c.hook) window->AskLoadScript = [&] { ++asked; return c.answer; };
    write();
    window->LoadProjectFile(dir / "scripts.zelv", true);
    Settle();
    EXPECT_EQ(actives(), c.expected);
    EXPECT_EQ(asked, c.hook ? 1 : 0);
    window->ClearMethods();
    write();
    window->AppendProjectFile(dir / "scripts.zelv", -1);
    EXPECT_EQ(actives(), c.expected);
    EXPECT_EQ(asked, c.hook ? 2 : 0);
  }
  // Not asked when nothing is active, nor for the session list.
  int asked = 0;
  window->AskLoadScript = [&] { ++asked; return 2; };
  WriteList(dir / "quiet.zelv", {"script"}, [](TBatchProject& project) { project.Methods[0]->Active = false; });
  window->LoadProjectFile(dir / "quiet.zelv", true);
  Settle();
  EXPECT_EQ(actives(), (std::vector<std::string>{"script-"}));
  write();
  window->LoadProjectFile(dir / "scripts.zelv", false);
  EXPECT_EQ(actives(), (std::vector<std::string>{"replace+", "script+", "script-"}));
  EXPECT_EQ(asked, 0);
}

// Every project with unsaved changes asks before a load replaces it, named or not: an unnamed
// one would otherwise lose its methods without a word.
TEST_F(ProjectBarTest, LoadingAsksAboutUnsavedChangesOfAnyProject) {
  TempDir dir;
  WriteList(dir / "list.zelv", {"replace"});
  window->AddMethodOfClass("trim", true, nullptr);
  ASSERT_TRUE(window->Project().FileName.empty());
  ASSERT_TRUE(window->Project().IsDirty());

  answer = TMsgAnswer::Cancel;
  window->LoadProjectFile(dir / "list.zelv", true);
  EXPECT_EQ(messages, (std::vector<std::string>{"Save changes to project \"\"?"}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"trim"}));
  EXPECT_TRUE(Config.RecentMethods.empty());

  // Yes on an unnamed project asks for a name; cancelling that dialog keeps everything too.
  answer = TMsgAnswer::Yes;
  window->LoadProjectFile(dir / "list.zelv", true);
  EXPECT_EQ(saveDialogs.size(), 1u);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"trim"}));

  // Saved under a name, then loaded over.
  saveAnswer = dir / "mine.zelv";
  window->LoadProjectFile(dir / "list.zelv", true);
  Settle();
  EXPECT_TRUE(platform::FileExists(dir / "mine.zelv"));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace"}));
  EXPECT_EQ(window->Project().FileName, dir / "list.zelv");
  EXPECT_EQ(TagParser().Project, &window->Project());
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "list.zelv", dir / "mine.zelv"}));
}

TEST_F(ProjectBarTest, NewProjectCancelKeepsEverythingAndNoDiscards) {
  TempDir dir;
  WriteList(dir / "named.zelv", {"replace", "trim"}, [](TBatchProject& project) { project.BatchMode = bmMove; });
  window->LoadProjectFile(dir / "named.zelv", true);
  window->Project().Methods.front()->Active = false;
  const std::string saved = test::ReadFile(dir / "named.zelv");

  answer = TMsgAnswer::Cancel;
  Child("btnProjectNew")->click();
  EXPECT_EQ(messages, (std::vector<std::string>{"Save changes to project \"named\"?"}));
  EXPECT_EQ(window->Project().FileName, dir / "named.zelv");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"replace", "trim"}));
  EXPECT_TRUE(window->Project().IsDirty());

  answer = TMsgAnswer::No;
  Child("btnProjectNew")->click();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(test::ReadFile(dir / "named.zelv"), saved);
  EXPECT_TRUE(window->Project().FileName.empty());
  EXPECT_TRUE(Ids().empty());
  EXPECT_EQ(window->Project().BatchMode, bmRename);
  EXPECT_FALSE(window->Project().IsDirty());
  EXPECT_EQ(TagParser().Project, &window->Project());
  EXPECT_EQ(Caption("btnFileMode"), "Rename Files");
  EXPECT_TRUE(Child<QLabel>("lblProjectName")->isHidden());
  EXPECT_FALSE(window->UpdatesSuspended());

  // A clean project is replaced without a question.
  Child("btnProjectNew")->click();
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(ProjectBarTest, RecentListsMoveToTopCapAt20AndShowSixBeforeMore) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 21; ++i) {
    files.push_back(dir / ("l" + std::to_string(i) + ".zelv"));
    WriteList(files.back(), {"trim"});
  }
  for (int i = 0; i < 7; ++i) window->AddRecentMethodList(files[i]);
  window->AddRecentMethodList(files[2]);
  EXPECT_EQ(Config.RecentMethods,
            (std::vector<std::string>{files[2], files[6], files[5], files[4], files[3], files[1], files[0]}));
  for (int i = 7; i < 21; ++i) window->AddRecentMethodList(files[i]);
  ASSERT_EQ(Config.RecentMethods.size(), 20u);
  EXPECT_EQ(Config.RecentMethods.front(), files[20]);
  EXPECT_EQ(Config.RecentMethods.back(), files[1]);  // files[0] was the oldest

  QMenu* menu = window->PopupMethodsLoad();
  QAction* more = MenuAction(menu, "mniMethodsListMoreRecent");
  QAction* clear = MenuAction(menu, "mniMethodsClearRecent");
  EXPECT_EQ(RecentEntries(), (std::vector<std::string>{"l20.zelv", "l19.zelv", "l18.zelv", "l17.zelv", "l16.zelv",
                                                       "l15.zelv"}));
  EXPECT_TRUE(more->isVisible());
  EXPECT_FALSE(clear->isVisible());
  EXPECT_TRUE(MenuAction(menu, "mniMethodListLoadMoreSep")->isVisible());
  more->trigger();
  menu->close();
  EXPECT_FALSE(more->isVisible());
  EXPECT_TRUE(clear->isVisible());
  EXPECT_EQ(RecentEntries().size(), 20u);

  // An entry loads its file and goes to the top.
  for (QAction* action : menu->actions())
    if (TZelvMain::RecentEntryFileName(action) == files[10]) action->trigger();
  Settle();
  EXPECT_EQ(window->Project().FileName, files[10]);
  EXPECT_EQ(Config.RecentMethods.front(), files[10]);

  // Clearing asks, empties the list and hides the separators.
  answer = TMsgAnswer::No;
  clear->trigger();
  EXPECT_EQ(messages, (std::vector<std::string>{"Clear list of recently used method lists?"}));
  EXPECT_EQ(Config.RecentMethods.size(), 20u);
  answer = TMsgAnswer::Yes;
  clear->trigger();
  EXPECT_TRUE(Config.RecentMethods.empty());
  EXPECT_TRUE(RecentEntries().empty());
  EXPECT_FALSE(MenuAction(menu, "mniMethodListLoadMoreSep")->isVisible());
}

TEST_F(ProjectBarTest, RecentEntriesAreAbsoluteAndMissingOnesLeave) {
  TempDir dir;
  std::filesystem::create_directories(dir / "work/sub");
  WriteList(dir / "work/rel.zelv", {"trim"});
  const auto oldFolder = std::filesystem::current_path();
  std::filesystem::current_path(dir / "work");
  window->LoadProjectFile("rel.zelv", true);
  window->AddRecentMethodList("./sub/../rel.zelv");
  std::filesystem::current_path(oldFolder);
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "work/rel.zelv"}));

  const std::string gone = dir / "gone.zelv";
  Config.RecentMethods.push_back(gone);
  window->OpenRecentMethodList(gone);
  Settle();
  EXPECT_EQ(messages, (std::vector<std::string>{"File not found: " + gone}));
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "work/rel.zelv"}));
  EXPECT_EQ(window->Project().FileName, dir / "work/rel.zelv");
}


// Every command that looks a project file up before it opens or writes it asks the disk off the
// window's thread: a disk that holds the look-up for seconds leaves the window turning with its
// gate open, and the command does its work once the disk has answered.
TEST_F(ProjectBarTest, ProjectFilesLookedUpOnAHeldDiskLeaveTheWindowTurning) {
  TempDir dir;
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    std::string Held;  // the file whose look-up the disk holds
    std::function<bool()> Done;
    std::vector<std::string> Messages;
  };
  const std::string opened = dir / "opened.zelv", appended = dir / "appended.zelv", recent = dir / "recent.zelv";
  const std::string named = dir / "named.zelv", mine = dir / "mine.zelv", other = dir / "other.zelv";
  WriteList(opened, {"replace"});
  WriteList(appended, {"trim"});
  WriteList(recent, {"newcase"});
  WriteList(named, {});
  WriteList(mine, {});
  WriteList(other, {"renumber"});
  const std::string emptyList = test::ReadFile(mine);
  const auto overwrite = [](const std::string& file) {
    return "Overwrite file?\n\nYou are about to overwrite the file \"" + file + "\". Do you want to continue?";
  };
  const std::vector<TCase> cases = {
      {"open",
       [&] {
         openAnswer = opened;
         window->mniMethodListLoadClick();
       },
       opened, [&] { return window->Project().FileName == opened; }, {}},
      {"append",
       [&] {
         openAnswer = appended;
         window->mniMethodListAppendBottomClick();
       },
       appended, [&] { return Ids() == std::vector<std::string>{"replace", "trim"}; }, {}},
      {"recent", [&] { window->OpenRecentMethodList(recent); }, recent,
       [&] { return window->Project().FileName == recent; },
       {"Save changes to project \"opened\"?"}},
      {"save as",
       [&] {
         saveAnswer = dir / "named";
         window->mniBatchMethodsSaveClick();
       },
       named, [&] { return window->Project().FileName == named; }, {overwrite(named)}},
      // An unnamed project with changes is saved under a name before another replaces it.
      {"save before replacing",
       [&] {
         answer = TMsgAnswer::No;
         window->btnProjectNewClick();
         window->AddMethodOfClass("trim", true, nullptr);
         answer = TMsgAnswer::Yes;
         saveAnswer = dir / "mine";
         window->LoadProjectFile(other, true);
       },
       mine, [&] { return window->Project().FileName == other; },
       {"Save changes to project \"\"?", overwrite(mine)}},
  };
  answer = TMsgAnswer::Yes;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Settle();
    messages.clear();
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path == c.Held) turns.Hold();
    });
    c.Command();
    const bool held = WaitFor([&] { return turns.Done(); });
    const bool done = WaitFor(c.Done);
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(held) << "the file was never looked up where the hook holds it";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    EXPECT_TRUE(done);
    EXPECT_EQ(messages, c.Messages);
  }
  // The project saved before it was replaced holds its method.
  EXPECT_NE(test::ReadFile(mine), emptyList);
}

// A file that is not there when the disk answers opens nothing; a recent entry of it is reported
// and leaves the list. A folder chosen in the dialog is no project either.
TEST_F(ProjectBarTest, AChosenFileThatIsNotThereOpensNothing) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder.zelv");
  WriteList(dir / "kept.zelv", {"trim"});
  window->LoadProjectFile(dir / "kept.zelv", true);
  Settle();
  const std::string methodsFolder = Config.MethodsFolder;
  for (const std::string& chosen : {dir / "gone.zelv", dir / "folder.zelv"}) {
    SCOPED_TRACE(chosen);
    openAnswer = chosen;
    window->mniMethodListLoadClick();
    Settle();
    window->mniMethodListAppendTopClick();
    Settle();
    EXPECT_EQ(window->Project().FileName, dir / "kept.zelv");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"trim"}));
    EXPECT_EQ(Config.MethodsFolder, methodsFolder);
    EXPECT_TRUE(messages.empty());
  }
  Config.RecentMethods.push_back(dir / "folder.zelv");
  window->OpenRecentMethodList(dir / "folder.zelv");
  Settle();
  EXPECT_EQ(messages, (std::vector<std::string>{"File not found: " + dir / "folder.zelv"}));
  EXPECT_EQ(Config.RecentMethods, (std::vector<std::string>{dir / "kept.zelv"}));
}

// Unsaved changes of an unnamed project: cancelling the question about the file the name would
// replace keeps the project and the file, and loads nothing.
TEST_F(ProjectBarTest, NoToReplacingTheFileToSaveUnderKeepsTheProject) {
  TempDir dir;
  WriteList(dir / "list.zelv", {"replace"});
  WriteFile(dir / "mine.zelv", "kept");
  window->AddMethodOfClass("trim", true, nullptr);
  saveAnswer = dir / "mine";
  answer = TMsgAnswer::Yes;
  SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
    messages.push_back(text);
    return messages.size() == 1 ? TMsgAnswer::Yes : TMsgAnswer::No;
  });
  window->LoadProjectFile(dir / "list.zelv", true);
  Settle();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Overwrite file?\n\nYou are about to overwrite the file \"" + dir / "mine.zelv" +
                             "\". Do you want to continue?");
  EXPECT_EQ(test::ReadFile(dir / "mine.zelv"), "kept");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"trim"}));
  EXPECT_TRUE(window->Project().FileName.empty());
  EXPECT_TRUE(Config.RecentMethods.empty());
}

// The method-list folder the window starts with is looked up off the window's thread: a disk
// that holds it leaves the new window turning with its gate open, and a folder that is gone gives
// way to the program's own.
TEST_F(ProjectBarTest, TheMethodListFolderOnAHeldDiskLeavesTheStartTurning) {
  TempDir dir;
  window.reset();
  const std::string share = dir / "share/";
  Config.MethodsFolder = share;
  Config.Save();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (platform::ExcludeTrailingSlash(path) == platform::ExcludeTrailingSlash(share)) turns.Hold();
  });
  window = std::make_unique<TZelvMain>();
  const bool held = WaitFor([&] { return turns.Done(); });
  const bool replaced = WaitFor([&] { return Config.MethodsFolder == GetAppPath(apBatchMethodsFolder); });
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(held) << "the folder was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(replaced) << Config.MethodsFolder;
}

TEST_F(ProjectBarTest, TheMethodListFolderIsKeptOnlyWhileItIsAFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "lists");
  WriteFile(dir / "file", "");
  const std::string own = GetAppPath(apBatchMethodsFolder);
  struct TCase {
    std::string Folder;
    std::string Kept;
  };
  for (const TCase& c : {TCase{dir / "lists/", dir / "lists/"}, TCase{dir / "gone/", own}, TCase{dir / "file", own},
                         TCase{"", own}}) {
    SCOPED_TRACE(c.Folder);
    window.reset();
    Config.MethodsFolder = c.Folder;
    Config.Save();
    window = std::make_unique<TZelvMain>();
    Settle();
    EXPECT_EQ(Config.MethodsFolder, c.Kept);
  }
  // A folder the user chose before the answer came stays.
  window.reset();
  Config.MethodsFolder = dir / "gone/";
  Config.Save();
  window = std::make_unique<TZelvMain>();
  Config.MethodsFolder = dir / "lists/";
  Settle();
  EXPECT_EQ(Config.MethodsFolder, dir / "lists/");
}

// Every save of a project writes its file off the window's thread: a disk that holds the write
// for seconds leaves the window turning with its gate open. The project counts as saved, and a
// project that replaces it after "Save changes?" comes, only once the disk has taken the file.
TEST_F(ProjectBarTest, SavesOnAHeldDiskLeaveTheWindowTurning) {
  TempDir dir;
  const std::string named = dir / "named.zelv", other = dir / "other.zelv", copy = dir / "copy.zelv";
  WriteList(named, {"trim"});
  WriteList(other, {"renumber"});
  struct TCase {
    const char* Name;
    std::string Start;  // the project's file before the command
    std::function<void()> Command;
    std::string File;  // the file written
    // What the window shows once the save is done (the project replaced, or saved under File).
    std::function<bool()> Done;
  };
  const auto savedAs = [&](const std::string& file) {
    return [this, file] {
      return window->Project().FileName == file && !window->Project().IsDirty() &&
             Config.RecentMethods.front() == file;
    };
  };
  const std::vector<TCase> cases = {
      {"save", named, [&] { Child("btnProjectSave")->click(); }, named, savedAs(named)},
      {"save as", named,
       [&] {
         saveAnswer = copy;
         window->mniBatchMethodsSaveClick();
       },
       copy, savedAs(copy)},
      {"overwrite", copy, [&] { window->mniMethodListSaveOverwriteClick(); }, copy, savedAs(copy)},
      {"save before new", copy, [&] { Child("btnProjectNew")->click(); }, copy,
       [&] { return window->Project().FileName.empty() && Ids().empty(); }},
      {"save before open", named, [&] { window->LoadProjectFile(other, true); }, named,
       [&] { return window->Project().FileName == other; }},
  };
  answer = TMsgAnswer::Yes;
  int title = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (window->Project().FileName != c.Start) {
      window->LoadProjectFile(c.Start, true);
      Settle();
    }
    ASSERT_EQ(window->Project().FileName, c.Start);
    const std::string marker = "title " + std::to_string(++title);
    window->Project().Title = marker;
    ASSERT_TRUE(window->Project().IsDirty());
    const std::vector<std::string> methods = Ids();
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetFileWriteHookForTesting([&](const std::string& path) {
      if (path == c.File) turns.Hold();
    });
    c.Command();
    // Until the disk has taken the file, the project is the same, unsaved.
    bool keptWhileHeld = true;
    const bool held = WaitFor([&] {
      if (turns.Holding())
        keptWhileHeld = keptWhileHeld && window->Project().IsDirty() && window->Project().Title == marker &&
                        Ids() == methods;
      return turns.Done();
    });
    const bool done = WaitFor(c.Done);
    platform::SetFileWriteHookForTesting(nullptr);
    Settle();
    ASSERT_TRUE(held) << "the file was never written where the hook holds it";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    EXPECT_TRUE(keptWhileHeld);
    EXPECT_TRUE(done);
    EXPECT_NE(test::ReadFile(c.File).find(marker), std::string::npos);
  }
}

// Two saves of one file in a row while the disk holds the first: the second is written after it,
// and the file ends with the project as the second save found it.
TEST_F(ProjectBarTest, ASecondSaveWhileTheFirstIsHeldIsWrittenLast) {
  TempDir dir;
  const std::string file = dir / "p.zelv";
  WriteList(file, {"trim"});
  window->LoadProjectFile(file, true);
  Settle();
  test::THeldWrites writes(file);
  window->Project().Title = "first";
  Child("btnProjectSave")->click();
  ASSERT_TRUE(WaitFor([&] { return writes.Writes() == 1; }));
  window->Project().Title = "second";
  Child("btnProjectSave")->click();
  writes.Release();
  EXPECT_TRUE(WaitFor([&] { return window->ProjectSavesPending() == 0; }));
  Settle();
  EXPECT_FALSE(writes.OnWindowThread());
  const std::string text = test::ReadFile(file);
  EXPECT_NE(text.find("\"second\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"first\""), std::string::npos) << text;
  EXPECT_FALSE(window->Project().IsDirty());
  EXPECT_TRUE(messages.empty());
}

// Save As while the disk still holds its write, then Save (or Overwrite): the later save goes to
// the name just chosen, after the first, and the file the project had before keeps what it held.
TEST_F(ProjectBarTest, ASaveAfterASaveAsStillHeldGoesToTheNameChosen) {
  TempDir dir;
  const std::string file = dir / "p.zelv", copy = dir / "copy.zelv";
  struct TCase {
    const char* Name;
    std::function<void()> Command;
  };
  const std::vector<TCase> cases = {
      {"save", [&] { Child("btnProjectSave")->click(); }},
      {"overwrite",
       [&] {
         window->PopupMethodsSavePopup();
         EXPECT_EQ(MenuAction(window->PopupMethodsSave(), "mniMethodListSaveOverwrite")->text().toStdString(),
                   "Overwrite copy.zelv...");
         window->mniMethodListSaveOverwriteClick();
       }},
  };
  answer = TMsgAnswer::Yes;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(copy);
    WriteList(file, {"trim"});
    window->LoadProjectFile(file, true);
    Settle();
    ASSERT_EQ(window->Project().FileName, file);
    const std::string before = test::ReadFile(file);
    messages.clear();
    {
      test::THeldWrites writes(copy);
      window->Project().Title = "first";
      saveAnswer = copy;
      window->mniBatchMethodsSaveClick();
      ASSERT_TRUE(WaitFor([&] { return writes.Writes() == 1; }));
      window->Project().Title = "second";
      c.Command();
      writes.Release();
      EXPECT_TRUE(WaitFor([&] { return window->ProjectSavesPending() == 0; }));
      Settle();
      EXPECT_FALSE(writes.OnWindowThread());
    }
    EXPECT_EQ(test::ReadFile(file), before);
    const std::string text = test::ReadFile(copy);
    EXPECT_NE(text.find("\"second\""), std::string::npos) << text;
    EXPECT_EQ(window->Project().FileName, copy);
    EXPECT_FALSE(window->Project().IsDirty());
    // No failure; Overwrite asks about the name chosen.
    for (const std::string& message : messages)
      EXPECT_EQ(message, "Overwrite file?\n\nYou are about to overwrite the file \"" + copy +
                             "\". Do you want to continue?");
  }
}

// A save the disk refuses is shown when the disk answers and leaves the project as it was:
// modified, under its old name, and not replaced by the project that was to follow it.
TEST_F(ProjectBarTest, AFailedSaveLeavesTheProjectModified) {
  TempDir dir;
  const std::string file = dir / "gone/p.zelv", other = dir / "other.zelv";
  std::filesystem::create_directories(dir / "gone");
  WriteList(file, {"trim"});
  WriteList(other, {"renumber"});
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    std::string Failed;  // the file the message names
  };
  const std::vector<TCase> cases = {
      {"save", [&] { Child("btnProjectSave")->click(); }, file},
      {"save as",
       [&] {
         saveAnswer = dir / "gone/copy.zelv";
         window->mniBatchMethodsSaveClick();
       },
       dir / "gone/copy.zelv"},
      {"save before new", [&] { Child("btnProjectNew")->click(); }, file},
      {"save before open", [&] { window->LoadProjectFile(other, true); }, file},
  };
  answer = TMsgAnswer::Yes;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::create_directories(dir / "gone");
    WriteList(file, {"trim"});
    window->LoadProjectFile(file, true);
    Settle();
    ASSERT_EQ(window->Project().FileName, file);
    const std::vector<std::string> recent = Config.RecentMethods;
    window->Project().Title = "unsaved";
    std::filesystem::remove_all(dir / "gone");
    messages.clear();
    c.Command();
    EXPECT_TRUE(WaitFor([&] { return window->ProjectSavesPending() == 0; }));
    Settle();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(c.Failed), std::string::npos) << messages.back();
    EXPECT_EQ(window->Project().FileName, file);
    EXPECT_EQ(window->Project().Title, "unsaved");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"trim"}));
    EXPECT_TRUE(window->Project().IsDirty());
    EXPECT_EQ(Text("lblProjectDirty"), "*");
    EXPECT_EQ(Config.RecentMethods, recent);
    EXPECT_FALSE(platform::FileExists(c.Failed));
  }
}

// Closing while a save is being written waits for it with the gate open, showing a window with
// Cancel once it lasts: Cancel keeps the program open (the save still lands), otherwise the
// window closes once the disk has taken the file. "Save changes?" on closing waits the same way.
TEST_F(ProjectBarTest, ClosingWaitsForASaveBeingWritten) {
  TempDir dir;
  const std::string file = dir / "p.zelv";
  WriteList(file, {"trim"});
  window->show();
  window->LoadProjectFile(file, true);
  Settle();
  answer = TMsgAnswer::Yes;
  const auto waitWindow = [&]() -> TProgressAdd* {
    for (TProgressAdd* progress : window->findChildren<TProgressAdd*>())
      if (progress->isVisible()) return progress;
    return nullptr;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Command;  // what makes the save before the window is closed
    bool Cancel;
  };
  const std::vector<TCase> cases = {
      {"save, cancel", [&] { Child("btnProjectSave")->click(); }, true},
      {"save", [&] { Child("btnProjectSave")->click(); }, false},
      {"save changes on closing", [] {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(window->isVisible());
    window->Project().Title = c.Name;
    test::THeldWrites writes(file);
    c.Command();
    window->close();
    ASSERT_TRUE(WaitFor([&] { return writes.Writes() == 1; }));
    EXPECT_TRUE(window->isVisible());
    // The wait shows, and the gate stays open meanwhile.
    TProgressAdd* wait = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (wait = waitWindow()) != nullptr; }));
    EXPECT_FALSE(TWindowGate::Instance().IsClosed());
    if (c.Cancel) {
      QPushButton* cancel = wait->findChild<QPushButton*>("btnCancel");
      ASSERT_NE(cancel, nullptr);
      cancel->click();
      EXPECT_TRUE(WaitFor([&] { return waitWindow() == nullptr; }));
    }
    writes.Release();
    EXPECT_TRUE(WaitFor([&] { return window->ProjectSavesPending() == 0; }));
    Settle();
    EXPECT_FALSE(writes.OnWindowThread());
    EXPECT_NE(test::ReadFile(file).find(c.Name), std::string::npos);
    EXPECT_FALSE(window->Project().IsDirty());
    EXPECT_EQ(window->isVisible(), c.Cancel);
    EXPECT_EQ(waitWindow(), nullptr);
    if (!window->isVisible()) window->show();
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Save changes to project \"save changes on closing\"?"}));
}

// Not a test: with ZELV_SHOT_DIR set (see screen_shots.h), the window closed while a save of its
// project is being written, with the wait that shows meanwhile, as a picture in that folder.
TEST_F(ProjectBarTest, ClosingWhileASaveIsWrittenPicture) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  window = std::make_unique<TZelvMain>();
  TempDir dir;
  const std::string file = dir / "p.zelv";
  WriteList(file, {"trim"});
  window->ChooseProjectToSave = [file](const std::string&, const std::string&) { return file; };
  shots.Place(window.get());
  // The window's own start-up work is done before the project is opened.
  QTest::qWait(1500);
  window->LoadProjectFile(file, true);
  Settle();
  ASSERT_EQ(window->Project().Methods.size(), 1u);
  window->Project().Title = "changed";
  test::THeldWrites writes(file);
  Child("btnProjectSave")->click();
  window->close();
  const auto waitShown = [&] {
    for (TProgressAdd* progress : window->findChildren<TProgressAdd*>())
      if (progress->isVisible()) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(waitShown));
  shots.Take(window.get(), "closing-while-saving");
  writes.Release();
  ASSERT_TRUE(WaitFor([&] { return window->ProjectSavesPending() == 0; }));
}

}  // namespace
}  // namespace zelv
