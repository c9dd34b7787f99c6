#include "ui/dialogs/undo_batch_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "test_support.h"
#include "../support/config_writes_aside.h"
#include "../support/held_turns.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class UndoBatchFormTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
  }

  // Runs the operations (old -> new, names inside dir) as a batch would and writes its undo file.
  std::string Batch(int mode, int undoType, const std::vector<std::pair<std::string, std::string>>& pairs,
                    TDateTime when = 0) {
    TUndoList list;
    list.BatchMode = static_cast<uint8_t>(mode);
    list.UndoType = static_cast<uint8_t>(undoType);
    list.DateTime = when != 0 ? when : Now();
    for (const auto& [from, to] : pairs) {
      EXPECT_TRUE(FileOperation(mode, dir / from, dir / to)) << from << " -> " << to;
      list.Add(dir / from, dir / to);
    }
    const std::string file = GetAppPath(apUndoFolder) + std::to_string(++files) + ".json";
    list.SaveToFile(file);
    return file;
  }
  std::vector<std::string> Column(TUndoBatchForm& form, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < form.RowCount(); ++i) texts.push_back(form.RowText(i, column));
    return texts;
  }
  // The job list, and the chosen job's file, come from the disk off the window's thread.
  static void Settle(TUndoBatchForm& form) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000)) << "the disk never answered";
  }
  static void Select(TUndoBatchForm& form, int row) {
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(row));
    Settle(form);
  }

  TempDir dir;
  int files = 0;
  std::vector<std::string> messages;
  TMsgAnswer answer = TMsgAnswer::OK;
};

TEST_F(UndoBatchFormTest, EveryStatusComesFromTheDirectoryEntries) {
  struct TCase {
    int undoType, mode;
    bool newThere, oldThere;
    const char* expected;
  } cases[] = {
      {0, 0, false, false, "Renamed file could not be found"},
      {0, 1, false, false, "Moved file could not be found"},
      {0, 2, false, true, "Copied file could not be found"},
      {0, 0, true, true, "Original file still exists"},
      {1, 1, false, false, "Moved folder could not be found"},
      {1, 0, true, true, "Original folder still exists"},
      {0, 2, true, false, "Original file not found"},
      {1, 2, true, false, "Original folder not found"},
      {0, 0, true, false, "OK"},
      {0, 2, true, true, "OK"},
      {1, 0, true, false, "OK"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove_all(dir / "old");
    std::filesystem::remove_all(dir / "new");
    TUndoList list;
    list.UndoType = static_cast<uint8_t>(c.undoType);
    list.BatchMode = static_cast<uint8_t>(c.mode);
    list.Add(dir / "old", dir / "new");
    for (const auto& [there, name] : {std::pair{c.newThere, "new"}, std::pair{c.oldThere, "old"}}) {
      if (!there) continue;
      if (c.undoType == 1)
        std::filesystem::create_directories(dir / name);
      else
        WriteFile(dir / name, "x");
    }
    EXPECT_EQ(TUndoBatchForm::ItemStatus(list, list.GetItem(0)), c.expected);
  }
  // A renamed symbolic link is found by its own entry, whatever it points to.
  std::filesystem::remove_all(dir / "old");
  std::filesystem::remove_all(dir / "new");
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "new").c_str()), 0);
  TUndoList list;
  list.Add(dir / "old", dir / "new");
  EXPECT_EQ(TUndoBatchForm::ItemStatus(list, list.GetItem(0)), "OK");
  // Names that differ in case only are two names: the old one is gone, so all is well.
  TUndoList caseOnly;
  WriteFile(dir / "Photo.JPG", "x");
  caseOnly.Add(dir / "photo.jpg", dir / "Photo.JPG");
  EXPECT_EQ(TUndoBatchForm::ItemStatus(caseOnly, caseOnly.GetItem(0)), "OK");
}

// Nested folders are renamed inner first, so the inner pairs name their folders under the
// parents' old paths; the rows tell the state the revert will meet once the parents are back.
TEST_F(UndoBatchFormTest, InnerFoldersOfANestedBatchShowTheirStateUnderTheParentsComingBack) {
  std::filesystem::create_directories(dir / "top/mid/low");
  std::filesystem::create_directories(dir / "other");
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(dir / "top_x");
    std::filesystem::remove_all(dir / "other/top_x");
    std::filesystem::create_directories(dir / "top/mid/low");
    const std::string top = mode == 0 ? "top_x" : "other/top_x";
    Batch(mode, 1, {{"top/mid/low", "top/mid/low_x"}, {"top/mid", "top/mid_x"}, {"top", top}});
    ASSERT_TRUE(std::filesystem::is_directory(dir / (top + "/mid_x/low_x")));
    TUndoBatchForm form(nullptr);
    Settle(form);
    Select(form, 0);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"OK", "OK", "OK"}));
    // Something standing where an inner folder comes back is still seen.
    std::filesystem::create_directories(dir / (top + "/mid_x/low"));
    form.listUndoJobsSelectItem(0);
    Settle(form);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"Original folder still exists", "OK", "OK"}));
    std::filesystem::remove_all(dir / (top + "/mid_x/low"));
    form.btnUndoListClick();
    Settle(form);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "top/mid/low"));
    EXPECT_FALSE(std::filesystem::exists(dir / top));
  }
}

TEST_F(UndoBatchFormTest, AJobShowsItsPairsAndUncheckedRowsStayInTheFile) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  WriteFile(dir / "c.txt", "C");
  const std::string older = Batch(0, 0, {{"c.txt", "c2.txt"}}, Now() - 1);
  const std::string file = Batch(1, 0, {{"a.txt", "sub/a1.txt"}, {"b.txt", "b1.txt"}});

  TUndoBatchForm form(nullptr);
  Settle(form);
  form.show();
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 2);
  EXPECT_EQ(form.JobList().Jobs[0]->FileName, file);  // newest first
  EXPECT_FALSE(form.btnUndoList->isEnabled());
  EXPECT_TRUE(form.listUndoFiles->isHidden());
  EXPECT_FALSE(form.lblSelectUndoJob->isHidden());

  Select(form, 0);
  EXPECT_TRUE(form.btnUndoList->isEnabled());
  EXPECT_FALSE(form.listUndoFiles->isHidden());
  EXPECT_TRUE(form.lblSelectUndoJob->isHidden());
  const QAbstractItemModel* model = form.listUndoFiles->model();
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Moved item");
  EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString().toStdString(), "Moved item path");
  EXPECT_EQ(Column(form, 0), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Column(form, 1), (std::vector<std::string>{"a1.txt", "b1.txt"}));
  EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"OK", "OK"}));
  EXPECT_EQ(Column(form, 3), (std::vector<std::string>{dir.Path(), dir.Path()}));
  EXPECT_EQ(Column(form, 4), (std::vector<std::string>{dir / "sub/", dir.Path()}));
  EXPECT_TRUE(form.RowChecked(0) && form.RowChecked(1));

  form.SetRowChecked(1, false);
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(messages, std::vector<std::string>{"The batch has been successfully reverted."});
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b1.txt"), "B");
  TUndoList rest;
  rest.LoadFromFile(file);
  ASSERT_EQ(rest.GetCount(), 1);
  EXPECT_EQ(rest.GetItem(0).OldFileName, dir / "b.txt");
  // The job list is read again and nothing is shown until a job is chosen.
  EXPECT_EQ(form.listUndoJobs->topLevelItemCount(), 2);
  EXPECT_TRUE(form.listUndoFiles->isHidden());
  EXPECT_FALSE(form.btnUndoList->isEnabled());

  // The rest goes too; the file with it.
  Select(form, 0);
  ASSERT_EQ(form.RowCount(), 1);
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  EXPECT_FALSE(platform::PathExists(file));
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
  EXPECT_EQ(form.JobList().Jobs[0]->FileName, older);
}

// A large job costs about its file: the pairs are rows of one model (no widget each), and what
// the disk says about a pair is looked up only when its row is asked for, not for all of them
// when the job is chosen.
TEST_F(UndoBatchFormTest, AJobIsOneModelAndItsPairsAreLookedUpOnlyWhenShown) {
  WriteFile(dir / "one.txt", "1");
  Batch(0, 0, {{"one.txt", "one2.txt"}}, Now() - 1);
  TUndoList large;
  large.DateTime = Now();
  for (int i = 0; i < 3000; ++i) large.Add(dir / ("old" + std::to_string(i)), dir / ("new" + std::to_string(i)));
  for (int i : {0, 1}) WriteFile(dir / ("new" + std::to_string(i)), "x");
  large.SaveToFile(GetAppPath(apUndoFolder) + "large.json");

  TUndoBatchForm form(nullptr);
  Settle(form);
  form.listUndoJobsSelectItem(1);
  Settle(form);
  ASSERT_EQ(form.RowCount(), 1);
  const auto widgets = form.findChildren<QObject*>().size();
  form.listUndoJobsSelectItem(0);
  Settle(form);
  ASSERT_EQ(form.RowCount(), 3000);
  EXPECT_EQ(form.findChildren<QObject*>().size(), widgets);
  // The disk changes after the job was chosen: the row says what is there when it is shown.
  std::filesystem::remove(dir / "new1");
  EXPECT_EQ(form.RowText(0, 2), "OK");
  EXPECT_EQ(form.RowText(1, 2), "Renamed file could not be found");
  EXPECT_EQ(form.RowText(2999, 2), "Renamed file could not be found");
}

// The rows' pairs are looked up on a worker, never by the window's thread: a disk that holds a
// look-up for seconds leaves the window turning while the rows are drawn (they show what is read
// so far, and the rest once it is in), and while the erroneous rows are unchecked.
TEST_F(UndoBatchFormTest, RowsDrawnOrCheckedLookTheirPairsUpWithTheWindowTurning) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  WriteFile(dir / "c.txt", "C");
  Batch(0, 0, {{"a.txt", "a1.txt"}, {"b.txt", "b1.txt"}, {"c.txt", "c1.txt"}});
  ASSERT_TRUE(platform::DeleteFile(dir / "c1.txt"));
  struct TCase {
    const char* Name;
    std::function<void(TUndoBatchForm&)> Command;
    bool ReturnsBeforeTheRead;
  };
  const TCase cases[] = {
      {"drawing the rows", [](TUndoBatchForm& form) { form.listUndoFiles->viewport()->repaint(); }, true},
      {"unchecking the erroneous rows", [](TUndoBatchForm& form) { form.mniUncheckerroneousitemsClick(); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUndoBatchForm form(nullptr);
    Settle(form);
    form.resize(900, 520);
    form.show();
    Select(form, 0);
    ASSERT_EQ(form.RowCount(), 3);
    const std::string heldPath = dir / "b1.txt";
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path == heldPath) held.Hold();
    });
    c.Command(form);
    // The drawing does not wait for the rows' reading: until it is in, a row is drawn without its
    // status.
    if (c.ReturnsBeforeTheRead) EXPECT_EQ(form.DrawnText(1, 2), "");
    for (int waits = 0; waits < 1000 && (!held.Done() || form.RowsBeingRead()); ++waits) QTest::qWait(10);
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(held.Done());
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held a call";
    EXPECT_EQ(form.DrawnText(0, 2), "OK");
    EXPECT_EQ(form.DrawnText(1, 2), "OK");
    EXPECT_EQ(form.DrawnText(1, 1), "b1.txt");
    EXPECT_EQ(form.DrawnText(2, 2), "Renamed file could not be found");
    EXPECT_EQ(form.RowChecked(2), std::string(c.Name) == "drawing the rows");
    form.close();
  }
}

// Names that are not absolute paths are not looked up relative to the working folder; undoing
// them fails with the reason while the other rows go back.
TEST_F(UndoBatchFormTest, ARelativePairIsShownInvalidAndFailsAlone) {
  WriteFile(dir / "b.txt", "B");
  const std::string work = dir / "work";
  WriteFile(work + "/a2", "in the working folder");
  const std::string path = dir.Path();
  WriteFile(GetAppPath(apUndoFolder) + "1.json",
            R"({"type":"undo","datetime":")" + DateTimeToText(Now()) + R"(","undotype":"files","batchmode":"Rename",)" +
                R"("files":[{"oldfilename":"../rel-escaped","newfilename":"a2"},)" + R"({"oldfilename":")" + path +
                R"(b0.txt","newfilename":")" + path + R"(b.txt"}]})");
  test::CwdScope here(work);
  TUndoBatchForm form(nullptr);
  Settle(form);
  form.listUndoJobsSelectItem(0);
  Settle(form);
  ASSERT_EQ(form.RowCount(), 2);
  EXPECT_EQ(form.RowText(0, 2), "Invalid path");
  EXPECT_EQ(form.RowText(1, 2), "OK");
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(messages, std::vector<std::string>{"Undo batch has ended with 1 error."});
  EXPECT_EQ(ReadFile(work + "/a2"), "in the working folder");
  EXPECT_FALSE(platform::PathExists(dir / "rel-escaped"));
  EXPECT_EQ(ReadFile(dir / "b0.txt"), "B");
  const QString tip = form.listUndoFiles->model()->index(0, 2).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith("Not an absolute path")) << tip.toStdString();
}

TEST_F(UndoBatchFormTest, FailuresStayCheckedAndASecondPressTriesOnlyThem) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  WriteFile(dir / "x", "X");
  // A chain: b -> c first, then a -> b. Undone last first, both come back.
  Batch(0, 0, {{"b.txt", "c.txt"}, {"a.txt", "b.txt"}, {"x", "y"}});
  ASSERT_TRUE(platform::DeleteFile(dir / "y"));
  TUndoBatchForm form(nullptr);
  Settle(form);
  form.show();
  Select(form, 0);
  // "y" has gone, so the third pair fails.
  EXPECT_EQ(form.RowText(2, 2), "Renamed file could not be found");
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(messages, std::vector<std::string>{"Undo batch has ended with 1 error."});
  EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"Item reverted OK", "Item reverted OK", "Could not revert item"}));
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  EXPECT_FALSE(form.RowChecked(0));
  EXPECT_TRUE(form.RowChecked(2));
  EXPECT_FALSE(form.listUndoFiles->isHidden());

  // Checking everything again never reverts a row twice.
  form.Checkall1Click();
  WriteFile(dir / "y", "now it is there");
  messages.clear();
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(messages, std::vector<std::string>{"The batch has been successfully reverted."});
  EXPECT_EQ(ReadFile(dir / "x"), "now it is there");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
}

// The window shows a job's pairs from its file; an undo acts only on the pairs it showed. When the
// file was changed in the meantime (by another window, another program, by hand), the undo is
// refused, nothing is touched, and the job is to be chosen again.
TEST_F(UndoBatchFormTest, AnUndoListChangedOnDiskSinceItWasShownIsRefused) {
  const std::string refused =
      "The undo list has changed on disk since it was shown. Choose the job again to see what it holds now; nothing "
      "was reverted.";
  struct TCase {
    const char* name;
    std::function<void(const std::string& file)> change;
  } cases[] = {
      {"another pair in the same place",
       [&](const std::string& file) {
         TUndoList list;
         list.LoadFromFile(file);
         list.Items[0]->OldFileName = dir / "elsewhere.txt";
         list.SaveToFile(file);
       }},
      {"a pair more",
       [&](const std::string& file) {
         TUndoList list;
         list.LoadFromFile(file);
         list.Add(dir / "c.txt", dir / "c1.txt");
         list.SaveToFile(file);
       }},
      {"written again in place", [](const std::string& file) { WriteFile(file, ReadFile(file) + "\n"); }},
      {"another name of the same length written in place, its time set back",
       [&](const std::string& file) {
         const auto time = std::filesystem::last_write_time(file);
         std::string text = ReadFile(file);
         const size_t at = text.find("a.txt\"");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 5, "z.txt");
         WriteFile(file, text);
         std::filesystem::last_write_time(file, time);
       }},
      {"gone", [](const std::string& file) { std::filesystem::remove(file); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    for (const char* name : {"a.txt", "b.txt", "a1.txt", "b1.txt"}) std::filesystem::remove(dir / name);
    WriteFile(dir / "a.txt", "A");
    WriteFile(dir / "b.txt", "B");
    const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}, {"b.txt", "b1.txt"}});
    TUndoBatchForm form(nullptr);
    Settle(form);
    Select(form, 0);
    ASSERT_EQ(form.RowCount(), 2);
    c.change(file);
    messages.clear();
    form.btnUndoList->click();
    Settle(form);
    EXPECT_EQ(messages, std::vector<std::string>{refused});
    EXPECT_EQ(ReadFile(dir / "a1.txt"), "A");
    EXPECT_EQ(ReadFile(dir / "b1.txt"), "B");
    EXPECT_FALSE(platform::PathExists(dir / "a.txt"));
    EXPECT_TRUE(form.listUndoFiles->isHidden());
    EXPECT_FALSE(form.btnUndoList->isEnabled());
    if (!platform::PathExists(file)) continue;
    // Chosen again, the job shows what its file holds now, and that is what the undo acts on.
    ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
    Select(form, 0);
    messages.clear();
    form.btnUndoList->click();
    Settle(form);
    EXPECT_NE(messages, std::vector<std::string>{refused});
    EXPECT_EQ(ReadFile(dir / "b.txt"), "B");
  }
}

TEST_F(UndoBatchFormTest, AFileThatTookAnOldNameIsNeverOverwritten) {
  WriteFile(dir / "a.txt", "A");
  Batch(0, 0, {{"a.txt", "b.txt"}});
  WriteFile(dir / "a.txt", "newcomer");
  TUndoBatchForm form(nullptr);
  Settle(form);
  Select(form, 0);
  EXPECT_EQ(form.RowText(0, 2), "Original file still exists");
  form.btnUndoList->click();
  Settle(form);
  EXPECT_EQ(form.RowText(0, 2), "Could not revert item");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "newcomer");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "A");
}

TEST_F(UndoBatchFormTest, PopupsAndTheErroneousRows) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  Batch(0, 0, {{"a.txt", "a1.txt"}, {"b.txt", "b1.txt"}});
  ASSERT_TRUE(platform::DeleteFile(dir / "b1.txt"));
  TUndoBatchForm form(nullptr);
  Settle(form);
  form.PopupMenu1Popup();
  EXPECT_FALSE(form.Checkall1->isEnabled());
  EXPECT_FALSE(form.Uncheckall1->isEnabled());
  form.pmUndoJobsPopup();
  EXPECT_FALSE(form.mniDeleteUndoJob->isEnabled());
  Select(form, 0);
  form.PopupMenu1Popup();
  EXPECT_TRUE(form.Checkall1->isEnabled());
  form.pmUndoJobsPopup();
  EXPECT_TRUE(form.mniDeleteUndoJob->isEnabled());
  form.mniUncheckerroneousitemsClick();
  EXPECT_TRUE(form.RowChecked(0));
  EXPECT_FALSE(form.RowChecked(1));
  form.Uncheckall1Click();
  EXPECT_FALSE(form.RowChecked(0));
  form.Checkall1Click();
  EXPECT_TRUE(form.RowChecked(0) && form.RowChecked(1));
}

TEST_F(UndoBatchFormTest, DeleteAsksFirst) {
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  TUndoBatchForm form(nullptr);
  Settle(form);
  Select(form, 0);
  answer = TMsgAnswer::No;
  form.mniDeleteUndoJobClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(platform::PathExists(file));
  EXPECT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
  answer = TMsgAnswer::Yes;
  form.mniDeleteUndoJobClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.listUndoJobs->topLevelItemCount() == 0; }, 10000));
  EXPECT_FALSE(platform::PathExists(file));
  EXPECT_EQ(ReadFile(dir / "a1.txt"), "A");
}

// The undo file is deleted off the window's thread: a disk that holds the deletion for seconds
// leaves the window turning with its gate open, and the job leaves the list once it is gone.
TEST_F(UndoBatchFormTest, DeleteOnAHeldDiskLeavesTheWindowTurning) {
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  TUndoBatchForm form(nullptr);
  Settle(form);
  Select(form, 0);
  answer = TMsgAnswer::Yes;
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  form.mniDeleteUndoJobClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the undo file was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.listUndoJobs->topLevelItemCount() == 0; }, 10000));
  EXPECT_FALSE(platform::PathExists(file));
}

// Esc closes the form while the disk holds a deletion, and the answer that comes after the form
// has gone is dropped.
TEST_F(UndoBatchFormTest, EscWhileADeleteIsHeldClosesTheForm) {
  // Closing stores the form's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  auto form = std::make_unique<TUndoBatchForm>(nullptr);
  Settle(*form);
  form->show();
  Select(*form, 0);
  answer = TMsgAnswer::Yes;
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  form->mniDeleteUndoJobClick();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) QTest::keyClick(form.get(), Qt::Key_Escape);
  const bool closed = !form->isVisible() && form->result() == QDialog::Rejected;
  form.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "Delete did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the form while the disk held the deletion";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// The job list is read off the window's thread: a disk that holds the listing of the undo folder
// for seconds leaves the window turning with its gate open, and the jobs come once it answers.
TEST_F(UndoBatchFormTest, TheJobListOnAHeldDiskLeavesTheWindowTurning) {
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  const std::string folder = GetAppPath(apUndoFolder);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == folder) turns.Hold();
  });
  TUndoBatchForm form(nullptr);
  form.show();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the undo folder was never listed where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  Settle(form);
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
  EXPECT_EQ(form.JobList().Jobs[0]->FileName, file);
  Select(form, 0);
  EXPECT_EQ(form.RowCount(), 1);
}

// Esc closes the form while the disk holds the listing of its jobs, and the list that comes after
// the form has gone is dropped.
TEST_F(UndoBatchFormTest, EscWhileTheJobListIsHeldClosesTheForm) {
  // Closing stores the form's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  WriteFile(dir / "a.txt", "A");
  Batch(0, 0, {{"a.txt", "a1.txt"}});
  const std::string folder = GetAppPath(apUndoFolder);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == folder) turns.Hold();
  });
  auto form = std::make_unique<TUndoBatchForm>(nullptr);
  form->show();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) QTest::keyClick(form.get(), Qt::Key_Escape);
  const bool closed = !form->isVisible() && form->result() == QDialog::Rejected;
  form.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "the listing did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the form while the disk held the listing";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// A listing asked again while the first is still held gives the first up: only the last one
// fills the list and goes on to what follows it.
TEST_F(UndoBatchFormTest, OnlyTheLastListingFillsTheJobList) {
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  TUndoBatchForm form(nullptr);
  Settle(form);
  const std::string folder = GetAppPath(apUndoFolder);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  std::mutex lock;
  std::optional<std::thread::id> first;
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != folder) return;
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (!first) first = std::this_thread::get_id();
      if (*first != std::this_thread::get_id()) return;
    }
    turns.Hold();
  });
  int firstFollowed = 0, lastFollowed = 0;
  form.LoadUndoJobs([&] { ++firstFollowed; });
  const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  form.LoadUndoJobs([&] { ++lastFollowed; });
  const bool lastCame = QTest::qWaitFor([&] { return lastFollowed == 1; }, 10000);
  const int listedMeanwhile = form.listUndoJobs->topLevelItemCount();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "the listing did not leave the window free while the disk held it";
  EXPECT_TRUE(lastCame) << "the last listing did not come while the first was held";
  EXPECT_EQ(listedMeanwhile, 1);
  EXPECT_TRUE(done);
  EXPECT_EQ(firstFollowed, 0) << "the listing given up still filled the list";
  EXPECT_EQ(lastFollowed, 1);
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
  EXPECT_EQ(form.JobList().Jobs[0]->FileName, file);
}

// The chosen job's file is opened off the window's thread: while a disk holds the open the window
// turns with its gate open, and the rows come once it answers.
TEST_F(UndoBatchFormTest, OpeningAJobOnAHeldDiskLeavesTheWindowTurning) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}, {"b.txt", "b1.txt"}});
  TUndoBatchForm form(nullptr);
  form.show();
  Settle(form);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileOpenHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetFileOpenHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the job's file was never opened where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  Settle(form);
  EXPECT_EQ(Column(form, 0), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"OK", "OK"}));
  EXPECT_TRUE(form.btnUndoList->isEnabled());
}

// Esc closes the form while a disk holds the open of the chosen job's file; the file opened after
// the form has gone is closed, not shown.
TEST_F(UndoBatchFormTest, EscWhileAJobsFileIsHeldClosesTheForm) {
  // Closing stores the form's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  auto form = std::make_unique<TUndoBatchForm>(nullptr);
  form->show();
  Settle(*form);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileOpenHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  form->listUndoJobs->setCurrentItem(form->listUndoJobs->topLevelItem(0));
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) QTest::keyClick(form.get(), Qt::Key_Escape);
  const bool closed = !form->isVisible() && form->result() == QDialog::Rejected;
  form.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetFileOpenHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "choosing the job did not leave the window free while the disk held its file";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the form while the disk held the job's file";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// The chosen job's pairs are read off the window's thread too: while a disk holds the reading the
// window turns with its gate open, and every row is there once it answers. A second job chosen
// meanwhile is the one shown.
TEST_F(UndoBatchFormTest, ReadingAJobOnAHeldDiskLeavesTheWindowTurning) {
  WriteFile(dir / "a.txt", "A");
  WriteFile(dir / "b.txt", "B");
  WriteFile(dir / "c.txt", "C");
  Batch(0, 0, {{"c.txt", "c1.txt"}}, Now() - 1);
  Batch(0, 0, {{"a.txt", "a1.txt"}, {"b.txt", "b1.txt"}});
  TUndoBatchForm form(nullptr);
  form.show();
  Settle(form);
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 2);
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another job chosen meanwhile" : "one job");
    form.listUndoJobs->setCurrentItem(nullptr);
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    SetUndoReadHookForTesting([&] { turns.Hold(); });
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(another ? 1 : 0));
    const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
    if (held && another) form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    Settle(form);
    SetUndoReadHookForTesting(nullptr);
    ASSERT_TRUE(held && done) << "the job's pairs were never read where the hook holds them";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    EXPECT_EQ(Column(form, 0), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"OK", "OK"}));
    EXPECT_TRUE(form.btnUndoList->isEnabled());
    EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
  }
}

// Esc closes the form while a disk holds the reading of the chosen job; the reading ends on its own
// after the form has gone, and nothing of it is shown.
TEST_F(UndoBatchFormTest, EscWhileAJobIsReadClosesTheForm) {
  // Closing stores the form's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  WriteFile(dir / "a.txt", "A");
  Batch(0, 0, {{"a.txt", "a1.txt"}});
  auto form = std::make_unique<TUndoBatchForm>(nullptr);
  form->show();
  Settle(*form);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  SetUndoReadHookForTesting([&] { turns.Hold(); });
  form->listUndoJobs->setCurrentItem(form->listUndoJobs->topLevelItem(0));
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) QTest::keyClick(form.get(), Qt::Key_Escape);
  const bool closed = !form->isVisible() && form->result() == QDialog::Rejected;
  const int rows = form->RowCount();
  form.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  SetUndoReadHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "choosing the job did not leave the window free while the disk held its reading";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the form while the disk held the job's reading";
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
}

// Before it reverts anything the undo makes sure that the job's file is still the one shown. That
// look-up is made aside like the rest of the undo: while a disk holds it, Esc stops the undo, and
// nothing is reverted.
TEST_F(UndoBatchFormTest, EscWhileTheUndoLooksItsFileUpStopsIt) {
  // Closing stores the form's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  WriteFile(dir / "a.txt", "A");
  const std::string file = Batch(0, 0, {{"a.txt", "a1.txt"}});
  TUndoBatchForm form(nullptr);
  form.show();
  Settle(form);
  Select(form, 0);
  ASSERT_EQ(form.RowCount(), 1);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  bool pressed = false;
  QTimer esc;
  esc.setInterval(0);
  QObject::connect(&esc, &QTimer::timeout, [&] {
    if (pressed || !turns.Holding()) return;
    pressed = true;
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  esc.start();
  form.btnUndoList->click();
  esc.stop();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the undo never looked its file up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(pressed) << "the undo did not leave the window turning while the disk held its file";
  EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
  EXPECT_TRUE(platform::FileExists(dir / "a1.txt")) << "the undo went on";
  EXPECT_FALSE(platform::PathExists(dir / "a.txt"));
  EXPECT_TRUE(platform::PathExists(file));
  EXPECT_TRUE(form.isVisible());
}

// The rows of a job no longer shown (another chosen, the list read again) are freed off the
// window's thread: a job of a million pairs takes a while to free.
TEST_F(UndoBatchFormTest, TheRowsOfAJobNoLongerShownAreFreedAside) {
  WriteFile(dir / "a.txt", "A");
  Batch(0, 0, {{"a.txt", "a1.txt"}});
  TUndoBatchForm form(nullptr);
  form.show();
  Settle(form);
  Select(form, 0);
  ASSERT_EQ(form.RowCount(), 1);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  TUndoBatchForm::SetRowsFreeHookForTesting([&] { turns.Hold(); });
  form.LoadUndoJobs();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  TUndoBatchForm::SetRowsFreeHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the rows were not freed where the hook holds them";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the rows were freed";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0);
  Settle(form);
  Select(form, 0);
  EXPECT_EQ(Column(form, 0), std::vector<std::string>{"a.txt"});
}

// Deleting a job (from its menu, which the keyboard opens on the list) leaves the list's current
// row on the job that takes its place, the one before it when it was the last, so that Up and
// Down go on from there instead of from the top. Nothing is chosen by it: no job shows until the
// user picks one.
TEST_F(UndoBatchFormTest, DeletingAJobLeavesTheCurrentRowOnTheJobThatTakesItsPlace) {
  for (int i = 0; i < 3; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(dir / (name + ".txt"), "x");
    Batch(0, 0, {{name + ".txt", name + "_1.txt"}}, Now() - 0.01 * (3 - i));
  }
  TUndoBatchForm form(nullptr);
  Settle(form);
  ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 3);
  answer = TMsgAnswer::Yes;
  struct TCase {
    int deleted, left, current;
  } cases[] = {{1, 2, 1}, {1, 1, 0}, {0, 0, -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.left);
    form.listUndoJobs->topLevelItem(c.deleted)->setSelected(true);
    ASSERT_FALSE(form.listUndoFiles->isHidden());
    form.mniDeleteUndoJobClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.listUndoJobs->topLevelItemCount() == c.left; }, 10000));
    EXPECT_EQ(form.listUndoJobs->indexOfTopLevelItem(form.listUndoJobs->currentItem()), c.current);
    EXPECT_TRUE(form.listUndoJobs->selectedItems().isEmpty());
    EXPECT_TRUE(form.listUndoFiles->isHidden());
  }
}

// Space on "Undo this list" that ends the shown job (reverted whole, reverted but for unchecked
// pairs, or refused as its file changed on disk) turns the button off and hides the pairs. The
// keyboard's place goes to the job list, on the job undone or the one that took its place, without
// choosing it: a second Space chooses that job instead of pressing Close beside the button.
TEST_F(UndoBatchFormTest, AnUndoByTheKeyboardLeavesThePlaceOnTheJobList) {
  InstallKeyboardRules();
  struct TCase {
    const char* name;
    int jobs, chosen;  // the jobs made, newest first in the list; the row undone
    bool uncheckOne, changeFile;
    int left, current;  // jobs listed after, and the current row among them
  } cases[] = {
      {"the only job undone whole", 1, 0, false, false, 0, -1},
      {"the older of two undone whole", 2, 1, false, false, 1, 0},
      {"a pair left unchecked keeps the job", 2, 1, true, false, 2, 1},
      {"the job's file changed on disk", 2, 1, false, true, 2, 1},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    std::vector<std::string> files;
    for (int i = 0; i < c.jobs; ++i) {
      const std::string name = "job" + std::to_string(++made);
      WriteFile(dir / (name + "a.txt"), "A");
      WriteFile(dir / (name + "b.txt"), "B");
      files.push_back(Batch(0, 0, {{name + "a.txt", name + "a1.txt"}, {name + "b.txt", name + "b1.txt"}},
                            Now() - 0.01 * (c.jobs - i)));
    }
    TUndoBatchForm form(nullptr);
    Settle(form);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Select(form, c.chosen);
    ASSERT_EQ(form.RowCount(), 2);
    if (c.uncheckOne) form.SetRowChecked(1, false);
    if (c.changeFile) {
      const std::string file = files[static_cast<size_t>(c.jobs - 1 - c.chosen)];
      WriteFile(file, ReadFile(file) + "\n");
    }
    form.btnUndoList->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), form.btnUndoList);
    QTest::keyClick(form.btnUndoList, Qt::Key_Space);
    Settle(form);
    ASSERT_FALSE(form.btnUndoList->isEnabled());
    ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), c.left);
    EXPECT_EQ(QApplication::focusWidget(), form.listUndoJobs);
    EXPECT_EQ(form.listUndoJobs->indexOfTopLevelItem(form.listUndoJobs->currentItem()), c.current);
    EXPECT_TRUE(form.listUndoJobs->selectedItems().isEmpty());
    EXPECT_TRUE(form.listUndoFiles->isHidden());
    // The next Space goes on from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.listUndoFiles->isHidden(), c.left == 0);
  }
}

TEST_F(UndoBatchFormTest, AJobWithoutPairsSaysSoAndColumnWidthsAreKept) {
  TUndoList empty;
  empty.DateTime = Now();
  empty.SaveToFile(GetAppPath(apUndoFolder) + "1.json");
  {
    TUndoBatchForm form(nullptr);
    Settle(form);
    Select(form, 0);
    form.btnUndoListClick();
    Settle(form);
    EXPECT_EQ(messages, std::vector<std::string>{"No undo list has been selected."});
    form.listUndoFiles->setColumnWidth(0, 123);
  }
  EXPECT_EQ(Config.UndoListViewColumnsWidth.substr(0, 4), "123,");
}

}  // namespace
}  // namespace zelv
