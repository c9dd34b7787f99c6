/*
 * Tests the summary window shown before a batch runs: the rows it builds from the main window's
 * project, file list and last test counts, and what Start and Cancel lead to. A typical test fills
 * the list and the methods, hands status counts to the window, builds the dialog on it, calls
 * FormShow and compares Rows(). The counts go in last, since a later change to the list or the
 * methods makes them out of date. Message boxes are collected in the fixture's messages and
 * answered with its answer, so a test that looks at them prepares both before Start.
 */
#include "ui/batch/pre_renaming_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/lang.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "methods/method_condition.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;
using TRows = std::vector<std::pair<std::string, std::string>>;

class PreRenamingTest : public test::TMainWindowFixture {
protected:
  void TearDown() override {
    // The hook is static, and the one set in this file captures locals of its test by reference,
    // so it has to go before another test runs.
    TPreRenaming::SetExecHookForTesting(nullptr);
    TMainWindowFixture::TearDown();
  }

  // Writes count small files named f0.txt, f1.txt and so on, and adds them in one call. The number
  // in a name equals the item's index, which tests rely on when they pick items; a count of 0
  // leaves the list empty.
  void AddFiles(TZelvMain& window, const TempDir& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    window.AddFiles(paths, 0);
  }
  // Appends a method whose mask turns the name f0 into f0_x. An inactive one is in the project's
  // list too, but the "Methods:" row leaves it out.
  static void AddMethod(TZelvMain& window, bool active) {
    auto method = CreateMethodById("newname");
    method->LoadFromJSON({{"mask", "<Name>_x"}, {"active", active}});
    window.Project().Methods.push_back(std::move(method));
  }
};

TEST_F(PreRenamingTest, SummaryRows) {
  TempDir dir;
  {
    // 7 of 10 marked, Move with an output folder, counts of the last test.
    TZelvMain window;
    AddFiles(window, dir, 10);
    // Three of ten items lose their mark, which gives "7 / 10" below.
    for (int32_t i : {1, 4, 8}) window.FileList().GetItem(i)->Checked = false;
    AddMethod(window, true);
    AddMethod(window, false);
    window.Project().BatchMode = bmMove;
    window.Project().OutputFolderMethod->OutputFolder = "/tmp/out/<Year>";
    TStatusCounts counts{};
    // The array is indexed by status minus stOK, so slot 0 holds the items that are OK.
    counts[0] = 5;
    counts[stFileExists - stOK] = 2;
    counts[stExtensionChanged - stOK] = 3;
    // 5 + 2 + 3 makes 10 although 7 items are marked: the dialog prints the counts it is handed
    // and does not check them against the list.
    window.SetLastStatusCounts(counts);
    TPreRenaming dialog(&window, [] { return 1; });
    EXPECT_EQ(dialog.windowTitle(), "Start Renaming");
    dialog.FormShow();
    // Move brings the "Output folder:" row, with the tag <Year> shown as typed and not replaced.
    // The empty row parts the settings from the status counts.
    EXPECT_EQ(dialog.Rows(), (TRows{{"Item type:", "Files"},
                                    {"Items:", "7 / 10"},
                                    {"Methods:", "1"},
                                    {"Batch mode:", "Move"},
                                    {"Output folder:", "/tmp/out/<Year>"},
                                    {"Name collision rule:", "Fail"},
                                    {"Pair renaming:", "Enabled"},
                                    {"", ""},
                                    {GetStatusText(100), "5 items"},
                                    {"File already exists", "2 items"},
                                    {GetStatusText(stExtensionChanged), "3 items"}}));
  }
  {
    // All marked, Rename, folders, no pair renaming, no batch yet: no output folder and no counts.
    TZelvMain window;
    // The rest of the block reads folder rows, so a refused switch ends the test here.
    ASSERT_TRUE(window.SetFileMode(false));
    window.Project().PairRename = false;
    TPreRenaming dialog(&window, nullptr);
    dialog.FormShow();
    // An item total without unmarked items is a single number, here "0" and not "0 / 0". Without
    // any counts the empty row is missing as well.
    EXPECT_EQ(dialog.Rows(), (TRows{{"Item type:", "Folders"},
                                    {"Items:", "0"},
                                    {"Methods:", "0"},
                                    {"Batch mode:", "Rename"},
                                    {"Name collision rule:", "Fail"},
                                    {"Pair renaming:", "Disabled"}}));
  }
}

// A status row reads its count with "item" for one and "items" for any other number; status 100
// is shown even at none.
TEST_F(PreRenamingTest, StatusRowsWordTheirCounts) {
  // Numbers for two statuses and the rows expected below the empty row.
  struct Case {
    int32_t ok, tooLong;
    TRows statusRows;
  };
  const std::string okText = GetStatusText(stOK);
  const std::string tooLongText = GetStatusText(stNameTooLong);
  // The 11 shows that the whole number decides the wording, not its last digit.
  const Case cases[] = {
      {1, 0, {{okText, "1 item"}}},
      {0, 1, {{okText, "0 items"}, {tooLongText, "1 item"}}},
      {1, 1, {{okText, "1 item"}, {tooLongText, "1 item"}}},
      {2, 11, {{okText, "2 items"}, {tooLongText, "11 items"}}},
  };
  // One window serves all cases: its list and methods stay as they are, so each new set of counts
  // is current when the dialog reads it.
  TZelvMain window;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ok) + " OK, " + std::to_string(c.tooLong) + " too long");
    // Zeroed anew for each case, so that no count of the case before shows up as a row.
    TStatusCounts counts{};
    counts[0] = c.ok;
    counts[stNameTooLong - stOK] = c.tooLong;
    window.SetLastStatusCounts(counts);
    TPreRenaming dialog(&window, nullptr);
    dialog.FormShow();
    const TRows rows = dialog.Rows();
    const auto blank = std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>{"", ""});
    // The range below starts one past the empty row, which would be beyond the end if it were not
    // found.
    ASSERT_NE(blank, rows.end());
    EXPECT_EQ(TRows(blank + 1, rows.end()), c.statusRows);
  }
}

// The counts come from the window's last test batch, which counts only what the batch will work
// on: 6 of 8 marked items give "6 items", and unmarked items that fail ask nothing.
TEST_F(PreRenamingTest, TheCountsOfTheLastTestLeaveUnmarkedItemsOut) {
  TempDir dir;
  TZelvMain window;
  AddFiles(window, dir, 8);
  AddMethod(window, true);
  // Leaves 0, 1, 3, 4, 6 and 7 marked, the same digits the rule's expression accepts. With the
  // mask, f0 becomes f0_x and passes, while f2_x and f5_x do not.
  for (int32_t i : {2, 5}) window.FileList().GetItem(i)->Checked = false;
  // The project's rule refuses the new names of the two unmarked items.
  window.Project().ValidationRules.push_back({cmRegex, "^f[013467]_"});
  // The test run sets an error code on the items and also fills the window's counts, so this test
  // does not call SetLastStatusCounts.
  window.RunBatch(true);
  // Item 5 was tested and failed although it is unmarked. Without this failure the checks below
  // would pass even if unmarked items were counted.
  ASSERT_EQ(window.FileList().GetItem(5)->ErrorCode, stProjectValidationFailed);
  TPreRenaming dialog(&window, [] { return 1; });
  dialog.FormShow();
  const TRows rows = dialog.Rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Items:", "6 / 8"}));
  // Rows for failures would follow the OK row, so an OK row at the end means that no failure is
  // listed.
  EXPECT_EQ(rows.back(), (std::pair<std::string, std::string>{GetStatusText(100), "6 items"}));
  messages.clear();
  dialog.btnStartClick();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Counts made before the list or the methods changed are not shown, nor asked about: the summary
// says the names were not tested.
TEST_F(PreRenamingTest, CountsOfAnEarlierListOrMethodAreNotShown) {
  // Each entry is a label for the trace and a change that has to make current counts out of date.
  const std::vector<std::pair<const char*, std::function<void(TZelvMain&)>>> changes = {
      {"a mark", [](TZelvMain& window) { window.FileList().GetItem(0)->Checked = false; }},
      {"a method", [](TZelvMain& window) { AddMethod(window, true); }},
      {"an item", [](TZelvMain& window) { window.FileList().Remove(window.FileList().GetItem(2)); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    TempDir dir;
    TZelvMain window;
    AddFiles(window, dir, 3);
    AddMethod(window, true);
    TStatusCounts counts{};
    // All three items fail here, so counts still in use would make Start ask its question.
    counts[stFileExists - stOK] = 3;
    window.SetLastStatusCounts(counts);
    // The counts have to be current first, or the check after the change would prove nothing.
    ASSERT_TRUE(window.LastStatusCountsCurrent());
    change(window);
    EXPECT_FALSE(window.LastStatusCountsCurrent());
    TPreRenaming dialog(&window, nullptr);
    dialog.FormShow();
    const TRows rows = dialog.Rows();
    // Keeps rows.size() - 2 from wrapping around, as the size is unsigned.
    ASSERT_GE(rows.size(), 2u);
    // The empty row directly before the last one leaves no room for a count row between them.
    EXPECT_EQ(rows[rows.size() - 2], (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(rows.back(), (std::pair<std::string, std::string>{"New names:", "not tested"}));
    messages.clear();
    dialog.btnStartClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// "Name collision rule:" and "Possible duplicate filenames" are read whole: the caption column is
// as wide as its longest text; a long output folder is elided in the middle and whole in its tip.
TEST_F(PreRenamingTest, ColumnsFitTheirTexts) {
  TZelvMain window;
  window.Project().BatchMode = bmMove;
  const std::string folder = "/home/someone/Pictures/Holidays 2026/Été à la mer/<Year>/<Month>/a very long folder name";
  window.Project().OutputFolderMethod->OutputFolder = folder;
  TStatusCounts counts{};
  // Brings the long caption "Possible duplicate filenames" into the first column.
  counts[stPossibleDuplicate - stOK] = 2;
  window.SetLastStatusCounts(counts);
  TPreRenaming dialog(&window, nullptr);
  // Narrow enough that the folder cannot fit beside the captions. The size is set before showing,
  // and the events are processed before the columns are measured.
  dialog.resize(360, 300);
  dialog.show();
  QApplication::processEvents();
  QTreeWidget* list = dialog.ListView1;
  // The plain text width without cell margins, hence a lower bound for the column.
  int widest = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(0)));
  EXPECT_GE(list->columnWidth(0), widest);
  EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
  bool found = false;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1).toStdString() == folder) {
      // The item keeps the whole folder as its text, as eliding happens when the cell is painted;
      // the flag catches a loop that matched no row.
      found = true;
      EXPECT_EQ(list->topLevelItem(i)->toolTip(1).toStdString(), folder);
    }
  EXPECT_TRUE(found);
  // Caption and value share the list's width.
  EXPECT_LE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
}

// The summary is read from the keyboard too: Tab reaches its list, and a summary longer than its
// window scrolls by the page keys; Enter on the list is still Start, Esc still Cancel.
TEST_F(PreRenamingTest, TheKeyboardReachesAndScrollsALongSummary) {
  TempDir dir;
  TZelvMain window;
  AddFiles(window, dir, 3);
  AddMethod(window, true);
  // Move and four statuses lengthen the list, and the dialog is then cut to its smallest height so
  // that the rows have to scroll.
  window.Project().BatchMode = bmMove;
  TStatusCounts counts{};
  counts[0] = 1;
  counts[stFileExists - stOK] = 1;
  counts[stExtensionChanged - stOK] = 1;
  counts[stPossibleDuplicate - stOK] = 1;
  window.SetLastStatusCounts(counts);
  TPreRenaming dialog(&window, [] { return 1; });
  dialog.show();
  dialog.resize(dialog.width(), dialog.minimumSizeHint().height());
  QApplication::setActiveWindow(&dialog);
  // Focus and key handling depend on the dialog being the active window, which may take a few
  // turns of the event loop.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QApplication::processEvents();
  QTreeWidget* list = dialog.ListView1;
  QScrollBar* bar = list->verticalScrollBar();
  // With nothing to scroll the page keys could not be checked.
  ASSERT_GT(bar->maximum(), 0) << "the summary fits its window";
  EXPECT_EQ(QApplication::focusWidget(), dialog.btnStart);

  bool reached = false;
  // Tab goes to whichever widget has the focus. The bound ends the loop if the list is not in the
  // tab order.
  for (int i = 0; i < 4 && !reached; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached = QApplication::focusWidget() == list;
  }
  ASSERT_TRUE(reached);
  QTest::keyClick(list, Qt::Key_PageDown);
  EXPECT_GT(bar->value(), 0);
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(QApplication::focusWidget(), list);

  // Start asks about the failures of the last test; declined, the summary stays.
  QSignalSpy started(dialog.btnStart, &QPushButton::clicked);
  // The reply to the question that Start is about to ask.
  answer = TMsgAnswer::Cancel;
  QTest::keyClick(list, Qt::Key_Return);
  // Exactly one click: Enter must not reach Start twice, once through the list and once through
  // the dialog.
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Runs Start against each combination of list, methods, mode and counts, without showing the
// dialog, and compares the messages and the result.
TEST_F(PreRenamingTest, StartChecks) {
  struct Case {
    const char* name;
    int files;
    int methods;
    uint8_t mode;
    int32_t errorCount;  // items with status 105 in the last counts
    TMsgAnswer answer;
    std::string message;  // "" for none
    bool accepted;
  };
  // Taken from the language table, so the expected text follows the current language.
  const std::string errorsQuestion = Lang(TLangId::msg_confirm_renamingpossibleerrors);
  // Rename needs a method, while Move and Copy go ahead without one. An empty list is refused even
  // with a method, and failures in the counts lead to a question whose answer decides.
  const Case cases[] = {
      {"empty list", 0, 1, bmRename, 0, TMsgAnswer::OK, "No files in the list", false},
      {"rename without methods", 3, 0, bmRename, 0, TMsgAnswer::OK, "No renaming methods", false},
      {"move without methods", 3, 0, bmMove, 0, TMsgAnswer::OK, "", true},
      {"copy without methods", 3, 0, bmCopy, 0, TMsgAnswer::OK, "", true},
      {"rename with a method", 3, 1, bmRename, 0, TMsgAnswer::OK, "", true},
      {"errors, cancel", 3, 1, bmRename, 2, TMsgAnswer::Cancel, errorsQuestion, false},
      {"errors, OK", 3, 1, bmRename, 2, TMsgAnswer::OK, errorsQuestion, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    messages.clear();
    answer = c.answer;
    TZelvMain window;
    AddFiles(window, dir, c.files);
    for (int i = 0; i < c.methods; ++i) AddMethod(window, true);
    window.Project().BatchMode = c.mode;
    TStatusCounts counts{};
    // With 2 errors among 3 files, 1 stays OK and the counts add up to the list.
    counts[0] = c.files - c.errorCount;
    counts[stFileExists - stOK] = c.errorCount;
    window.SetLastStatusCounts(counts);
    TPreRenaming dialog(&window, nullptr);
    dialog.FormShow();
    dialog.btnStartClick();
    // The whole vector is compared, so a second, unexpected message fails the case too.
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
  }
}

// Goes through Execute once refused and once accepted. The global PreRenaming points to the dialog
// while the hook runs and has to be null again afterwards in both cases.
TEST_F(PreRenamingTest, ExecuteKeepsOneSummaryAndReleasesIt) {
  for (bool accept : {false, true}) {
    TempDir dir;
    TZelvMain window;
    AddFiles(window, dir, 2);
    AddMethod(window, true);
    int calls = 0;
    // The hook plays the user, and what it returns is what Execute hands back.
    TPreRenaming::SetExecHookForTesting([&](TPreRenaming& dialog) {
      ++calls;
      EXPECT_EQ(PreRenaming, &dialog);
      // The rows are already filled when the hook runs; both files are marked, hence "2" without a
      // total.
      EXPECT_EQ(dialog.Rows().at(1), (std::pair<std::string, std::string>{"Items:", "2"}));
      if (!accept) return false;
      dialog.btnStartClick();
      return dialog.result() == QDialog::Accepted;
    });
    EXPECT_EQ(TPreRenaming::Execute(&window, [] { return 1; }), accept);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PreRenaming, nullptr);
  }
}

}  // namespace
}  // namespace zelv
