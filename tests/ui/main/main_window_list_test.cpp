/*
 * Drives the item list commands of a real main window: menu entries, buttons, popups, search bar
 * and dialogs run against a list of 300 temporary files, and the tests compare the resulting
 * names, marks, selection or clipboard with values computed from the item numbers. The fixture
 * fills the list and offers helpers that select rows, trigger actions by object name and answer
 * the modal prompts through static hooks. A hook must be in place before the action that opens its
 * prompt, and it stays until it is replaced or removed in TearDown. Table-driven tests reset the
 * list or its marks before each case.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "core/config.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "ui/views/customize_cols_dialog.h"
#include "ui/views/item_details_frame.h"
#include "ui/views/item_preview_frame.h"
#include "ui/views/items_thumbnail_grid_helper.h"
#include "methods/method_condition.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_condition_dialog.h"
#include "ui/tags/insert_tag_window.h"
#include "ui/views/column_menu_item.h"
#include "ui/views/items_list_helper.h"

namespace zelv {
namespace {

using test::TempDir;

// The clash set up by AddClashingReplace needs the numbers 100 to 299, and the three-digit names
// hold numbers up to 999, so a new count has to stay between those limits.
constexpr int kItemCount = 300;

// item_000.jpg, item_001.txt, ... item_299.txt: even numbers are pictures.
std::string ItemName(int n) {
  char name[32];
  // The zero padding makes alphabetical order equal numeric order, so a list sorted by file name
  // can be compared with names generated by counting upwards: 7 gives item_007.txt and 10 gives
  // item_010.jpg.
  std::snprintf(name, sizeof name, "item_%03d.%s", n, n % 2 == 0 ? "jpg" : "txt");
  return name;
}

// Holds the window under test and what the prompts showed. Expected lists come from Where and
// Numbers, which compute names from numbers alone, while Names, Marked and WithErrors read the
// live list, so a comparison sets an independent value against the window's state.
class ItemListCommandsTest : public test::TMainWindowFixture {
protected:
  // The base fixture is set up before the window is created. The clipboard belongs to the
  // application rather than to the window, so it is cleared here to keep text from an earlier test
  // out of this one.
  void SetUp() override {
    TMainWindowFixture::SetUp();
    QGuiApplication::clipboard()->clear();
    window = std::make_unique<TZelvMain>();
    std::vector<std::string> paths;
    for (int n = 0; n < kItemCount; ++n) {
      paths.push_back(dir / ItemName(n));
      test::WriteFile(paths.back(), "x");
    }
    window->AddFiles(paths, 0);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can index rows up to
    // 299 without checking the count again.
    ASSERT_EQ(List().Count(), kItemCount);
    ASSERT_TRUE(messages.empty());
  }
  // The prompt hooks are static and capture this fixture, so they must be gone before it is
  // destroyed. The window goes next, while the base fixture is still set up.
  void TearDown() override {
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    TfrmBatchMethodCondition::SetExecHookForTesting(nullptr);
    TItemsViewHelper::SetFileOpener(nullptr);
    window.reset();
    TMainWindowFixture::TearDown();
  }

  TBatchList& List() { return *window->CurrentList(); }
  QTableView* Grid() { return window->ItemGrid(); }
  // Strips the folder from the stored path and keeps list order, so comparing two results checks
  // order as well as content.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < List().Count(); ++i) names.push_back(platform::ExtractFileName(List().GetItem(i)->FileName));
    return names;
  }
  static std::vector<std::string> Numbers(std::initializer_list<int> numbers) {
    std::vector<std::string> names;
    for (int n : numbers) names.push_back(ItemName(n));
    return names;
  }
  // The names of the items whose number passes the test, in list order.
  static std::vector<std::string> Where(const std::function<bool(int)>& test) {
    // Counts through the numbers and never looks at the list, so the result matches list order
    // only while the list is in its original ascending order. Tests that reorder items build their
    // expectation differently.
    std::vector<std::string> names;
    for (int n = 0; n < kItemCount; ++n)
      if (test(n)) names.push_back(ItemName(n));
    return names;
  }
  std::vector<std::string> Marked() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < List().Count(); ++i)
      if (List().GetItem(i)->Checked) names.push_back(platform::ExtractFileName(List().GetItem(i)->FileName));
    return names;
  }
  // Sets the marks directly instead of through a menu command, so a case can fix its starting
  // state before it records the run count.
  void SetAllMarks(bool value) {
    for (int32_t i = 0; i < List().Count(); ++i) List().GetItem(i)->Checked = value;
  }
  // Selects the rows first..last and focuses focusRow (column 1, the first data column).
  void Select(int first, int last, int focusRow) {
    QItemSelectionModel* selection = Grid()->selectionModel();
    // NoUpdate moves the focus without touching the selection, which lets the focused row differ
    // from the selected ones: Select(4, 6, 5) selects three rows and focuses the middle one.
    selection->setCurrentIndex(Grid()->model()->index(focusRow, 1), QItemSelectionModel::NoUpdate);
    // The range spans the columns from 0 to the last, so whole rows are selected. ClearAndSelect
    // drops whatever an earlier call had selected.
    selection->select(QItemSelection(Grid()->model()->index(first, 0),
                                     Grid()->model()->index(last, Grid()->model()->columnCount() - 1)),
                      QItemSelectionModel::ClearAndSelect);
  }
  QAction* Action(const char* name) {
    // A missing action is recorded as a failure that does not stop the test, and the null pointer
    // is still returned, which is why Trigger checks it before use.
    QAction* action = window->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  void Trigger(const char* name) {
    if (QAction* action = Action(name)) action->trigger();
  }
  // The pattern prompt answers with a pattern (OK) or, with cancel, closes without it.
  void AnswerPattern(const std::string& pattern, bool regex, bool cancel = false) {
    // The pattern and flags are captured by value because the hook runs later, after this function
    // has returned. What the prompt showed is stored in the fixture, where the test can read it
    // once the prompt has closed.
    TInsertTagWnd::SetExecHookForTesting([=, this](TInsertTagWnd& prompt) {
      promptTitle = prompt.windowTitle().toStdString();
      promptPreset = prompt.PatternEdit()->text().toStdString();
      promptShowsRegex = prompt.findChild<QWidget*>("pnlRegex")->isVisible();
      ++prompts;
      // Title, preset and counter are recorded before this exit, so a cancelled prompt still
      // counts in prompts.
      if (cancel) return;
      prompt.PatternEdit()->setText(QString::fromStdString(pattern));
      prompt.UseRegexCheckBox()->setChecked(regex);
      prompt.accept();
    });
  }
  // The condition dialog answers "Name ends with <pattern>".
  void AnswerCondition(const std::string& pattern, bool cancel = false) {
    // Unlike the pattern hook, this one reports acceptance through its return value. With cancel
    // the fields are filled in all the same, so a command that ignored the refusal would act on a
    // real condition and be noticed.
    TfrmBatchMethodCondition::SetExecHookForTesting([=, this](TfrmBatchMethodCondition& dialog) {
      conditionTitle = dialog.windowTitle().toStdString();
      ++prompts;
      dialog.findChild<QComboBox*>("cbField")->setCurrentIndex(cfName);
      dialog.findChild<QComboBox*>("cbMatch")->setCurrentIndex(cmEndsWith);
      dialog.findChild<QLineEdit*>("edtPattern")->setText(QString::fromStdString(pattern));
      return !cancel;
    });
  }
  // Item numbers 200..299 would be renamed onto 100..199: both sides of each clash are errors,
  // and 200..299 are the only changed items.
  void AddClashingReplace() {
    // For example item_250.jpg would become item_150.jpg, which already exists in the list. In
    // item_120.jpg the underscore is followed by 1, so the text _2 is not found and the name stays
    // as it is.
    const TJSONObject settings = {{"methodname", "replace"}, {"replace", "_2"}, {"replacewith", "_1"},
                                  {"applyto", "name"}};
    window->AddMethodOfClass("replace", true, &settings);
    // This run fills in the error codes that WithErrors reads. FileName keeps the old name, so the
    // helpers can go on identifying items by their original numbers.
    window->RunBatch(true);
  }
  std::vector<std::string> WithErrors() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < List().Count(); ++i)
      if (!IsStatusOK(List().GetItem(i)->ErrorCode))
        names.push_back(platform::ExtractFileName(List().GetItem(i)->FileName));
    return names;
  }
  // A command may run the test at once, which raises the counter, or arm the timer for a later
  // run. Either one counts as started, so runsBefore must be read before the command is triggered.
  bool TestStarted(int64_t runsBefore) {
    return window->BatchRunCount() > runsBefore || window->StartBatchTimer()->isActive();
  }
  // Selects rows 10..19, has both prompts answer with the pattern and triggers the entry; gives
  // the number of batch runs before it.
  int64_t TriggerOnRows(const char* action, const std::string& pattern, bool regex) {
    // The same rows are selected for every command, which also shows that commands working by
    // pattern, condition or error do not limit themselves to the selection.
    Select(10, 19, 10);
    AnswerPattern(pattern, regex);
    AnswerCondition(pattern);
    // Read after the selection and the hooks are set up, so that only what the command itself does
    // can raise the count above this value.
    const int64_t runs = window->BatchRunCount();
    Trigger(action);
    return runs;
  }

  // Members are destroyed in reverse order, so the folder outlives the window declared after it,
  // even without the explicit reset in TearDown.
  TempDir dir;
  std::unique_ptr<TZelvMain> window;
  // These hold what the latest prompt showed, and each new prompt overwrites them. The counter
  // prompts adds up both kinds of prompt until a test sets it back.
  std::string promptTitle, promptPreset, conditionTitle;
  bool promptShowsRegex = false;
  int prompts = 0;
};

TEST_F(ItemListCommandsTest, ThePopupHoldsEveryEntryInOrderAndEnablesWhatCanRun) {
  QMenu* popup = window->PopupList();
  std::vector<std::string> captions;
  for (QAction* action : popup->actions()) captions.push_back(action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Move Selected", "Mark", "Select", "Sort by", "Copy", "Add...",
                                                "Remove", "Remove special", "Run", "Open containing folder",
                                                "Override new filename...", "Load List...", "Export...",
                                                "Clear List", "Find", "Refresh"}));
  // Reads the captions in menu order, so the comparisons below fail on a moved entry as well as on
  // a missing one.
  const auto texts = [](QMenu* menu) {
    std::vector<std::string> result;
    for (QAction* action : menu->actions()) result.push_back(action->text().toStdString());
    return result;
  };
  EXPECT_EQ(texts(window->findChild<QMenu*>("mniMark")),
            (std::vector<std::string>{"Mark selected", "Mark all", "Mark none", "Mark by pattern...",
                                      "Mark not matching pattern...", "Mark by condition", "Unmark selected",
                                      "Unmark by pattern...", "Unmark by condition", "Unmark items with errors",
                                      "Inverse marks"}));
  EXPECT_EQ(texts(window->findChild<QMenu*>("mniRemoveSpecial")),
            (std::vector<std::string>{"Remove items with errors", "Remove unchanged items", "Remove unmarked items",
                                      "Remove by pattern...", "Remove by condition"}));
  EXPECT_EQ(Action("mniSelectAll")->shortcut(), QKeySequence("Ctrl+A"));
  EXPECT_EQ(Action("Button2")->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(Action("mniOverrideNewName")->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(Action("mniSearch")->shortcut(), QKeySequence("Ctrl+F"));

  // Opening rebuilds the column submenu from the list's columns; with the list on screen Copy
  // and Find can run.
  QMenu* columns = window->findChild<QMenu*>("mniSortByColumn");
  // The submenu has no entries until the popup is about to show. Emitting that signal by hand
  // triggers the filling without opening a menu that would wait for input.
  EXPECT_TRUE(columns->actions().isEmpty());
  emit popup->aboutToShow();
  std::vector<std::string> expected;
  const TColumnList& shown = *window->ListView().Columns();
  for (int32_t i = 0; i < shown.Count(); ++i) expected.push_back(shown[i].Caption);
  EXPECT_EQ(texts(columns), expected);
  emit popup->aboutToShow();
  EXPECT_EQ(texts(columns), expected);  // rebuilt, not appended
  EXPECT_TRUE(window->findChild<QMenu*>("mniListCopy")->menuAction()->isEnabled());
  EXPECT_TRUE(Action("mniSearch")->isEnabled());
  EXPECT_TRUE(Action("ListLoad")->isEnabled());
  EXPECT_TRUE(Action("ListSave")->isEnabled());
  // These toolbar buttons are looked up by object name, separately from the popup entries. The
  // name is added to the failure text because the loop would otherwise not tell which one is
  // disabled.
  for (const char* name : {"mniSettings", "mniUndoBatch", "mniLoadList", "mniClearList", "mniMenuSaveList", "mniImport", "mniToolsMore", "mniColumns"})
    EXPECT_TRUE(window->findChild<QAbstractButton*>(name)->isEnabled()) << name;
  EXPECT_EQ(texts(window->findChild<QMenu*>("PopupToolsMore")),
            (std::vector<std::string>{"Metadata", "GPS Values", "Command line configuration"}));
  EXPECT_EQ(texts(window->findChild<QMenu*>("PopupImport")),
            (std::vector<std::string>{"Files from CSV", "Data from CSV"}));
}

TEST_F(ItemListCommandsTest, MarkCommandsSetTheMarksAndStartTheTest) {
  AddClashingReplace();
  const std::vector<std::string> errors = WithErrors();
  // The 100 items to be renamed and the 100 items they collide with give errors for 100 to 299.
  // The error case in the table below relies on exactly this set.
  ASSERT_EQ(errors, Where([](int n) { return n >= 100; }));
  struct TCase {
    const char* action;
    bool startMarked;
    std::string pattern;  // for the pattern prompt and the condition dialog
    bool regex;
    std::vector<std::string> marked;
  };
  // Cases that mark start from no marks and cases that unmark start from full marks, so a command
  // that did nothing would fail. The expression _1[0-4]\d\. covers item_100 to item_149, because
  // the digits must be followed by the dot. Without wildcards, item_0 is looked for inside the
  // name and finds 0 to 99. The condition 7 is compared with the name without its extension, so
  // item_017 matches although its file name ends in txt.
  const std::vector<TCase> cases = {
      {"mniMarkSelected", false, "", false, Where([](int n) { return n >= 10 && n <= 19; })},
      {"mniUnmarkSelected", true, "", false, Where([](int n) { return n < 10 || n > 19; })},
      {"mniMarkAll", false, "", false, Where([](int) { return true; })},
      {"mniMarkNone", true, "", false, {}},
      {"mniMarkByPattern", false, "*.jpg", false, Where([](int n) { return n % 2 == 0; })},
      {"mniMarkByPattern", false, "_1[0-4]\\d\\.", true, Where([](int n) { return n >= 100 && n < 150; })},
      {"mniMarkNotMatchingPattern", false, "*.jpg", false, Where([](int n) { return n % 2 == 1; })},
      {"mniUnmarkByPattern", true, "item_0", false, Where([](int n) { return n >= 100; })},
      {"mniMarkByCondition", false, "7", false, Where([](int n) { return n % 10 == 7; })},
      {"mniUnmarkByCondition", true, "7", false, Where([](int n) { return n % 10 != 7; })},
      {"mniUnmarkItemsErrors", true, "", false, Where([](int n) { return n < 100; })},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.pattern);
    // Marks left by the previous case are replaced before the run, and the case's own starting
    // marks are set after it, so the error codes do not depend on which case came before.
    SetAllMarks(true);
    window->RunBatch(true);  // every item tested, so the errors are known
    SetAllMarks(c.startMarked);
    const int64_t runs = TriggerOnRows(c.action, c.pattern, c.regex);
    // Exact equality catches both kinds of mistake: an item the command should have changed and
    // one it should have left alone.
    EXPECT_EQ(Marked(), c.marked);
    EXPECT_TRUE(TestStarted(runs));
  }
  // The prompts are titled with the entry; the pattern prompt offers regular expressions.
  Trigger("mniMarkNotMatchingPattern");
  EXPECT_EQ(promptTitle, "Mark not matching pattern...");
  EXPECT_TRUE(promptShowsRegex);
  // The hooks installed by the last pass of the loop are still active and answer these two
  // prompts, so the titles can be read without preparing new answers.
  Trigger("mniUnmarkByCondition");
  EXPECT_EQ(conditionTitle, "Unmark by condition");

  // Inverse flips every mark.
  SetAllMarks(false);
  // An uneven start makes the flip visible: 5 marked items become 295, namely the numbers 5 to
  // 299.
  for (int i = 0; i < 5; ++i) List().GetItem(i)->Checked = true;
  Trigger("mniInverseMarks");
  EXPECT_EQ(Marked(), Where([](int n) { return n >= 5; }));
}

TEST_F(ItemListCommandsTest, CancelledPromptsAndBadPatternsChangeNothing) {
  SetAllMarks(false);
  AnswerPattern("*.jpg", false, true);
  AnswerCondition("1", true);
  for (const char* name : {"mniMarkByPattern", "mniMarkByCondition", "mniRemoveByPattern", "mniRemoveByCondition",
                           "mniSortByPattern"})
    Trigger(name);
  // Three of the entries ask for a pattern and two for a condition. The total of 5 shows that each
  // command really opened its prompt and did not simply do nothing.
  EXPECT_EQ(prompts, 5);
  EXPECT_TRUE(Marked().empty());
  EXPECT_EQ(Names(), Where([](int) { return true; }));

  // A regular expression that does not compile reports and leaves the marks alone.
  AnswerPattern("(", true);
  Trigger("mniMarkByPattern");
  // Messages add up over the test, so the later checks expect running totals: the same bad
  // expression is reported once for marking and once more for removing.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Marked().empty());
  Trigger("mniRemoveByPattern");
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(List().Count(), kItemCount);

  // An empty pattern is found in every name: removing by it would empty the list.
  AnswerPattern("", false);
  Trigger("mniRemoveByPattern");
  EXPECT_EQ(List().Count(), kItemCount);

  // A template that does not compile keeps the order.
  AnswerPattern("<name", false);
  Trigger("mniSortByPattern");
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(Names(), Where([](int) { return true; }));
}

TEST_F(ItemListCommandsTest, SelectAllAndNone) {
  Trigger("mniSelectAll");
  // selectedRows counts a row only if all its columns are selected, so this also checks that the
  // command selects whole rows.
  EXPECT_EQ(Grid()->selectionModel()->selectedRows(1).size(), kItemCount);
  Trigger("mniSelectNone");
  EXPECT_TRUE(Grid()->selectionModel()->selectedRows(1).isEmpty());
}

TEST_F(ItemListCommandsTest, RemoveCommandsTakeExactlyTheirItemsAndStartTheTest) {
  struct TCase {
    const char* action;
    std::string pattern;
    bool regex;
    std::vector<std::string> left;
  };
  // After the clash, 0 to 99 are neither changed nor faulty, 100 to 199 are faulty but unchanged,
  // and 200 to 299 are both. Removing errors therefore leaves 0 to 99, while removing unchanged
  // items leaves 200 to 299 in spite of their errors. Marks are set on multiples of 3, so removing
  // unmarked items leaves 100 of them.
  const std::vector<TCase> cases = {
      {"Button2", "", false, Where([](int n) { return n < 10 || n > 19; })},
      {"mniRemoveErrors", "", false, Where([](int n) { return n < 100; })},
      {"mniRemoveUnchangedItems", "", false, Where([](int n) { return n >= 200; })},
      {"mniRemoveUnmarked", "", false, Where([](int n) { return n % 3 == 0; })},
      {"mniRemoveByPattern", "*.txt", false, Where([](int n) { return n % 2 == 0; })},
      {"mniRemoveByPattern", "^item_0", true, Where([](int n) { return n >= 100; })},
      {"mniRemoveByCondition", "3", false, Where([](int n) { return n % 10 != 3; })},
  };
  AddClashingReplace();
  ASSERT_EQ(WithErrors(), Where([](int n) { return n >= 100; }));
  std::vector<std::string> all;
  for (int n = 0; n < kItemCount; ++n) all.push_back(dir / ItemName(n));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.pattern);
    // The previous case took items out, so the list is filled anew from the same paths. The
    // replace method stays in place, which lets the run below produce the same errors again.
    window->ClearItems();
    window->AddFiles(all, 0);
    window->RunBatch(true);
    // Row index and item number are equal here because the list has just been filled in number
    // order.
    for (int32_t i = 0; i < List().Count(); ++i) List().GetItem(i)->Checked = i % 3 == 0;
    const int64_t runs = TriggerOnRows(c.action, c.pattern, c.regex);
    EXPECT_EQ(Names(), c.left);
    EXPECT_TRUE(TestStarted(runs));
  }
  EXPECT_TRUE(messages.empty());

  // On an empty list the pattern and condition removals ask nothing.
  window->ClearItems();
  // The loop has raised the counter, and its hooks would still answer, so after this reset any
  // prompt that opened would show up as a count above zero.
  prompts = 0;
  Trigger("mniRemoveByPattern");
  Trigger("mniRemoveByCondition");
  EXPECT_EQ(prompts, 0);
}

TEST_F(ItemListCommandsTest, SortingByColumnRandomAndPattern) {
  const std::vector<std::string> ascending = Where([](int) { return true; });
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  // The submenu is rebuilt whenever the popup is about to show, so the entry is looked up again
  // for each sort instead of being kept. The fatal assertion leaves only this lambda, not the
  // whole test.
  const auto sortByFilename = [this] {
    emit window->PopupList()->aboutToShow();
    for (QAction* entry : window->findChild<QMenu*>("mniSortByColumn")->actions())
      if (entry->text() == "Filename") {
        ASSERT_NE(dynamic_cast<TColumnMenuItem*>(entry), nullptr);
        entry->trigger();
        return;
      }
    ADD_FAILURE() << "no Filename entry";
  };
  // The list is already ascending, so this sort must not change it. Sorting by the same column
  // again turns the order round.
  sortByFilename();
  EXPECT_EQ(Names(), ascending);
  sortByFilename();
  EXPECT_EQ(Names(), descending);

  // Random keeps the set, changes the order and forgets the column: the next sort is ascending.
  const int64_t runs = window->BatchRunCount();
  Trigger("mniRandomizeSorting");
  EXPECT_GT(window->BatchRunCount(), runs);
  const std::vector<std::string> first = Names();
  EXPECT_NE(first, descending);
  // Comparing as multisets ignores order but keeps count, so a lost or doubled item fails even
  // though the shuffled order itself cannot be predicted.
  EXPECT_EQ(std::multiset<std::string>(first.begin(), first.end()),
            std::multiset<std::string>(ascending.begin(), ascending.end()));
  Trigger("mniRandomizeSorting");
  EXPECT_NE(Names(), first);
  sortByFilename();
  EXPECT_EQ(Names(), ascending);
  sortByFilename();
  Trigger("mniRandomizeSorting");
  sortByFilename();
  EXPECT_EQ(Names(), ascending);

  // Pattern: the pictures first, each group in its previous order.
  AnswerPattern("<ext>", false);
  const int64_t beforePattern = window->BatchRunCount();
  Trigger("mniSortByPattern");
  // The text is a template evaluated for each item to give its sort key, not something to search
  // for, so the prompt has no regular expression option here.
  EXPECT_FALSE(promptShowsRegex);
  EXPECT_GT(window->BatchRunCount(), beforePattern);
  // The keys are jpg and txt, and jpg sorts first. Items with equal keys keep their earlier
  // ascending order, which gives 0, 2, 4 up to 298 and then 1, 3, 5 up to 299.
  std::vector<std::string> grouped = Where([](int n) { return n % 2 == 0; });
  for (const std::string& name : Where([](int n) { return n % 2 == 1; })) grouped.push_back(name);
  EXPECT_EQ(Names(), grouped);
}

TEST_F(ItemListCommandsTest, MoveButtonsGatherTheSelectionAndWaitForAFocusedItem) {
  // No row is focused yet in the new window, so the four buttons have nothing to act on.
  for (const char* name : {"mniListTop", "mniListUp", "mniListDown", "mniListBottom"})
    EXPECT_FALSE(window->findChild<QAbstractButton*>(name)->isEnabled()) << name;
  struct TCase {
    const char* button;
    const char* entry;
    int firstAfter;  // where the block 100, 150, 151 starts afterwards
  };
  std::vector<std::string> all;
  for (int n = 0; n < kItemCount; ++n) all.push_back(dir / ItemName(n));
  // The start follows from the selection 100, 150, 151. Up goes one place above the first selected
  // row, which gives 99. Down lets item 152 pass in front of the block: 100 items from 0 to 99, 49
  // from 101 to 149 and item 152 make 150 rows before it. Bottom is 300 minus 3, or 297.
  for (const TCase& c : {TCase{"mniListTop", "mniMoveTop", 0}, TCase{"mniListUp", "mniMoveUp", 99},
                         TCase{"mniListDown", "mniMoveDown", 150}, TCase{"mniListBottom", "mniMoveBottom", 297}}) {
    for (bool byMenu : {false, true}) {
      SCOPED_TRACE(std::string(c.button) + (byMenu ? " menu" : " button"));
      window->ClearItems();
      window->AddFiles(all, 0);
      ASSERT_EQ(Names(), Where([](int) { return true; }));
      // Item 100 and items 150-151: the moved rows close up into one block.
      Select(150, 151, 150);
      // Adds row 100 to the selection without clearing it. Only the selection grows; the focus
      // stays on row 150.
      Grid()->selectionModel()->select(Grid()->model()->index(100, 1),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
      auto* button = window->findChild<QAbstractButton*>(c.button);
      EXPECT_TRUE(button->isEnabled());
      const int64_t runs = window->BatchRunCount();
      if (byMenu)
        Trigger(c.entry);
      else
        button->click();
      EXPECT_TRUE(TestStarted(runs));
      const std::vector<std::string> names = Names();
      EXPECT_EQ(std::vector<std::string>(names.begin() + c.firstAfter, names.begin() + c.firstAfter + 3),
                Numbers({100, 150, 151}));
      // The 297 items that were not selected must keep their order among themselves, wherever the
      // block has landed.
      std::vector<std::string> others;
      for (const std::string& name : names)
        if (name != ItemName(100) && name != ItemName(150) && name != ItemName(151)) others.push_back(name);
      EXPECT_EQ(others, Where([](int n) { return n != 100 && n != 150 && n != 151; }));
    }
  }
}

TEST_F(ItemListCommandsTest, CopyPutsValueRowsColumnOrTableOnTheClipboard) {
  const TColumnList& columns = *window->ListView().Columns();
  ASSERT_GE(columns.Count(), 2);
  // Select focuses grid column 1, which is data column 0. With the file name there, the value and
  // column copies can be checked against generated names.
  ASSERT_EQ(columns[0].ColumnType, ctFileName);
  // Builds the expected text of one row: values separated by tabs and closed with a carriage
  // return and line feed, also after the last row. The table copy is these rows joined, with no
  // caption line.
  const auto row = [&](int index) {
    std::string line;
    for (int32_t c = 0; c < columns.Count(); ++c) {
      if (c > 0) line += '\t';
      line += columns[c].GetValue(*List().GetItem(index));
    }
    return line + "\r\n";
  };
  std::string table, firstColumn;
  for (int i = 0; i < kItemCount; ++i) {
    table += row(i);
    firstColumn += ItemName(i) + "\r\n";
  }
  Select(4, 6, 5);
  const auto copied = [this](const char* action) {
    // Clearing first means that a command that copies nothing gives an empty result instead of
    // passing on the text of the one before.
    QGuiApplication::clipboard()->clear();
    Trigger(action);
    return QGuiApplication::clipboard()->text().toStdString();
  };
  // The single value comes from the focused row 5 although rows 4 to 6 are selected, and it has no
  // line ending.
  EXPECT_EQ(copied("mniListCopyValue"), ItemName(5));
  EXPECT_EQ(copied("mniListCopyRows"), row(4) + row(5) + row(6));
  EXPECT_EQ(copied("mniListCopyColumn"), firstColumn);
  EXPECT_EQ(copied("mniListCopyTable"), table);
}

TEST_F(ItemListCommandsTest, SearchBarFindsNextHitsAndSaysWhenNoneIsLeft) {
  auto* bar = window->findChild<QWidget*>("pnlSearch");
  auto* edit = window->findChild<QLineEdit*>("edtSearch");
  auto* noResults = window->findChild<QLabel*>("lblSearchNoResults");
  ASSERT_TRUE(bar && edit && noResults);
  EXPECT_EQ(noResults->text(), "No more results");
  // isHidden reports the widget's own state and does not depend on whether the window around it is
  // on screen.
  EXPECT_TRUE(bar->isHidden());
  Trigger("mniSearch");
  EXPECT_FALSE(bar->isHidden());
  Trigger("mniSearch");
  EXPECT_TRUE(bar->isHidden());
  Trigger("mniSearch");

  QTest::keyClicks(edit, "ITEM_15");  // any letter case
  const auto focusedRow = [this] { return Grid()->currentIndex().row(); };
  // Each press of Return moves on to the next hit. Exactly ten names contain item_15, since
  // item_015 has a zero after the underscore.
  for (int expected : {150, 151, 152, 153, 154, 155, 156, 157, 158, 159}) {
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(focusedRow(), expected);
    EXPECT_TRUE(noResults->isHidden());
  }
  // The eleventh search does not wrap round to row 150: the label appears and the focus stays on
  // the last hit.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(noResults->isHidden());
  EXPECT_EQ(focusedRow(), 159);
  EXPECT_EQ(window->SearchStartRow(), 159);
  // Editing the text starts from the top again; a key with Ctrl (copying) does not.
  EXPECT_FALSE(window->edtSearchKeyDown(Qt::Key_C, Qt::ControlModifier));
  EXPECT_TRUE(noResults->isHidden());
  EXPECT_EQ(window->SearchStartRow(), 159);
  // The text is now ITEM_150. The start row -1 lies before the first row, so the next search
  // covers the list from row 0.
  QTest::keyClick(edit, Qt::Key_0);
  EXPECT_EQ(window->SearchStartRow(), -1);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(focusedRow(), 150);  // "ITEM_150"

  // One column only: the folder column holds no item names.
  auto* column = window->findChild<QComboBox*>("cbSearchColumn");
  column->setCurrentIndex(column->findText("Path"));
  // findText gives -1 for a caption it does not find, so this stops the test before it would
  // search with no column chosen.
  ASSERT_GT(column->currentIndex(), 0);
  edit->setText("item_2");
  // setText sends no key event, so the handler is called directly to reset the start row as typing
  // would.
  window->edtSearchKeyDown(Qt::Key_2, Qt::NoModifier);
  window->btnSearchClick();
  EXPECT_FALSE(noResults->isHidden());
  column->setCurrentIndex(column->findText("Filename"));
  window->btnSearchClick();
  EXPECT_EQ(focusedRow(), 200);

  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(bar->isHidden());
}

TEST_F(ItemListCommandsTest, ColumnsPopupTogglesColumnsAndFollowsTheMode) {
  QMenu* popup = window->PopupColumns();
  // Collected afresh on each call because showing the popup rebuilds its entries; pointers kept
  // from before a rebuild must not be used. The cast leaves out the separators and the two plain
  // commands.
  const auto entries = [popup] {
    std::vector<TColumnMenuItem*> result;
    for (QAction* action : popup->actions())
      if (auto* item = dynamic_cast<TColumnMenuItem*>(action)) result.push_back(item);
    return result;
  };
  const auto entry = [&](int type) -> TColumnMenuItem* {
    for (TColumnMenuItem* item : entries())
      if (item->Column().ColumnType == type) return item;
    return nullptr;
  };
  emit popup->aboutToShow();
  // Passing false asks for the columns of file mode and true, further down, for those of folder
  // mode. The popup offers the whole standard set, including columns that are not shown at
  // present.
  const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(false);
  ASSERT_EQ(entries().size(), static_cast<size_t>(standard->Count()));
  EXPECT_EQ(popup->actions().front()->text(), "Fit Columns");
  EXPECT_EQ(popup->actions().back()->text(), "More...");
  EXPECT_TRUE(popup->actions().back()->isEnabled());
  EXPECT_TRUE(popup->actions()[1]->isSeparator());
  EXPECT_TRUE(popup->actions()[popup->actions().size() - 2]->isSeparator());
  TColumnList& shown = *window->ListView().Columns();
  for (TColumnMenuItem* item : entries())
    EXPECT_EQ(item->isChecked(), shown.IndexOfColumn(item->Column().ColumnType) >= 0) << item->text().toStdString();

  ASSERT_GE(shown.IndexOfColumn(ctPath), 0);
  ASSERT_LT(shown.IndexOfColumn(ctSize), 0);
  entry(ctPath)->trigger();
  EXPECT_LT(shown.IndexOfColumn(ctPath), 0);
  entry(ctSize)->trigger();
  // A column that is switched on goes to the end of the list and not to its place in the standard
  // order.
  EXPECT_EQ(shown.IndexOfColumn(ctSize), shown.Count() - 1);
  // The grid has one column more than the list of columns, because its data columns start at 1.
  EXPECT_EQ(window->ItemGrid()->model()->columnCount(), shown.Count() + 1);
  emit popup->aboutToShow();
  EXPECT_FALSE(entry(ctPath)->isChecked());
  EXPECT_TRUE(entry(ctSize)->isChecked());
  ASSERT_EQ(entries().size(), static_cast<size_t>(standard->Count()));  // rebuilt, not appended

  // Folder mode offers neither Extension nor Size.
  ASSERT_TRUE(window->SetFileMode(false));
  emit popup->aboutToShow();
  EXPECT_EQ(entries().size(), static_cast<size_t>(TColumnList::CreateStandardColumns(true)->Count()));
  EXPECT_EQ(entry(ctExtension), nullptr);
  EXPECT_EQ(entry(ctSize), nullptr);
}

TEST_F(ItemListCommandsTest, GridModeBecomesTheViewAndKeepsItsSelectionWhileHidden) {
  window->mniThumbnailsGridClick();
  TItemsThumbnailGridHelper& grid = window->ThumbnailGridView();
  ASSERT_EQ(window->CurrentItemsView(), &grid);
  // isVisibleTo tells whether the widget would be visible if the window were, so the check does
  // not need the window on screen.
  EXPECT_TRUE(window->ThumbnailGrid()->isVisibleTo(window.get()));
  EXPECT_FALSE(Grid()->isVisibleTo(window.get()));
  window->PopupThumbnailsPopup();
  EXPECT_TRUE(Action("mniThumbnailsGrid")->isChecked());
  EXPECT_FALSE(Action("mniThumbnailsOff")->isChecked());

  grid.SelectRange(1, 3, false);
  // Kept as a pointer because after the removal index 2 belongs to a different item.
  TRenInfo* second = List().GetItem(2);
  window->mniThumbnailsOffClick();
  ASSERT_EQ(window->CurrentItemsView(), &window->ListView());
  EXPECT_TRUE(grid.IsIndexSelected(1));
  // The list view removes one of the grid's selected items while the grid is hidden.
  Select(2, 2, 2);
  window->CurrentItemsView()->RemoveSelected();
  EXPECT_FALSE(grid.IsItemSelected(second));
  // Items 1, 2 and 3 were selected, and losing one leaves two. The hidden grid must hear of a
  // removal made through the other view, or it would keep a selected item that the list no longer
  // has.
  EXPECT_EQ(grid.Selection().size(), 2u);
  window->mniThumbnailsGridClick();
  EXPECT_EQ(window->CurrentItemsView(), &grid);
  EXPECT_TRUE(grid.IsIndexSelected(1));
  EXPECT_TRUE(grid.IsIndexSelected(2));  // the former position 3
}

TEST_F(ItemListCommandsTest, ColumnDialogOkRebuildsTheColumnsAndWritesThem) {
  // Acts as the user inside the dialog: restore the defaults, select the first chosen column, move
  // it to the bottom and confirm. Returning true reports the dialog as accepted.
  TCustomizeCols::SetExecHookForTesting([](TCustomizeCols& dialog) {
    dialog.btnDefaultClick();
    dialog.Chosen()->clearSelection();
    dialog.Chosen()->selectionModel()->select(dialog.Chosen()->model()->index(0, 0),
                                              QItemSelectionModel::Select);  // Filename goes last
    dialog.MoveButtonClick(TCustomizeCols::mvBottom);
    dialog.btnOKClick();
    return true;
  });
  // With the old file gone, whatever is read below must have been written by this dialog's
  // confirmation.
  std::filesystem::remove(GetAppPath(apConfigFile));
  window->mniMoreColumnsClick();
  // TearDown does not reset this hook, so it is removed here to keep it from answering the dialog
  // in a later test.
  TCustomizeCols::SetExecHookForTesting(nullptr);
  const TColumnList& shown = *window->ListView().Columns();
  ASSERT_EQ(shown.Count(), 4);
  EXPECT_EQ(shown[3].ColumnType, ctFileName);
  // Section 4 of the header is data column 3, as the grid's data columns start at 1.
  EXPECT_EQ(Grid()->model()->headerData(4, Qt::Horizontal).toString().toStdString(), shown[3].Caption);
  // The settings are written off the window's thread.
  SettleSaves();
  const std::string saved = test::ReadFile(GetAppPath(apConfigFile));
  // npos is the largest value of its type, so the minimum is npos only if neither spelling of the
  // key was found.
  const size_t files = std::min(saved.find("columns.files"), saved.find("\"files\""));
  EXPECT_NE(files, std::string::npos);
}

TEST_F(ItemListCommandsTest, DetailsAndPreviewFollowTheFocusAndForgetARemovedItem) {
  Select(2, 2, 2);
  window->OnShowFocusedItem(spFileInfo);
  window->OnShowFocusedItem(spPreview);
  TRenInfo* shown = List().GetItem(2);
  EXPECT_EQ(window->ItemDetails()->ShownItem(), shown);
  EXPECT_EQ(window->ItemPreview()->ShownPath(), shown->FileName);
  window->CurrentItemsView()->RemoveSelected();
  // The details view holds a pointer to the item, so it has to let go of it when the item leaves
  // the list.
  EXPECT_EQ(window->ItemDetails()->ShownItem(), nullptr);
  // Lets the preview finish its pending work before the test ends and the window is destroyed.
  window->ItemPreview()->WaitForIdle();
}

TEST_F(ItemListCommandsTest, LoadListAddsOnePathPerLine) {
  window->ClearItems();
  ASSERT_EQ(List().Count(), 0);
  const std::string listFile = dir / "list.txt";
  // Mixes the forms a list file can take: a byte order mark, both kinds of line ending, a blank
  // line, a path that does not exist and a last line without an ending. Three items and one
  // message must result, so the blank line is not counted as missing.
  test::WriteFile(listFile, "\xEF\xBB\xBF" + (dir / ItemName(1)) + "\r\n\r\n" + (dir / ItemName(2)) + "\n" +
                                (dir / "missing.txt") + "\r\n" + (dir / ItemName(3)));
  window->ChooseListFile = [&] { return listFile; };
  // The file is read off the window's thread; its paths come from the event loop.
  const auto loaded = [&] { return QTest::qWaitFor([&] { return !window->ListFileReading(); }, 10000); };
  Trigger("ListLoad");
  ASSERT_TRUE(loaded());
  EXPECT_EQ(Names(), Numbers({1, 2, 3}));
  ASSERT_EQ(messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(messages[0].rfind("1 item was not found.", 0), 0u) << messages[0];

  // A list file that cannot be read is reported; nothing is added. Cancelling reads nothing.
  window->ChooseListFile = [&] { return dir / "absent.txt"; };
  window->findChild<QAbstractButton*>("mniLoadList")->click();
  ASSERT_TRUE(loaded());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("absent.txt"), std::string::npos) << messages[1];
  window->ChooseListFile = [] { return std::string(); };
  Trigger("ListLoad");
  ASSERT_TRUE(loaded());
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(List().Count(), 3);

  window->findChild<QAbstractButton*>("mniClearList")->click();
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(ItemListCommandsTest, RunAndOpenFolderOpenTheFocusedItem) {
  std::vector<std::string> opened;
  // The opener records paths instead of starting programs. It refers to the local vector, and
  // TearDown removes it afterwards.
  TItemsViewHelper::SetFileOpener([&](const std::string& path) { opened.push_back(path); });
  Trigger("Open1");
  Trigger("mniOpenContainingFolder");
  EXPECT_TRUE(opened.empty());  // nothing focused
  Select(7, 7, 7);
  Trigger("Open1");
  Trigger("mniOpenContainingFolder");
  EXPECT_EQ(opened, (std::vector<std::string>{dir / ItemName(7), dir.Path()}));
}

TEST_F(ItemListCommandsTest, OverrideNewFilenameSetsTheSelectedNamesAndRestartsTheTest) {
  Trigger("mniOverrideNewName");
  EXPECT_EQ(prompts, 0);  // nothing focused
  Select(20, 22, 21);
  AnswerPattern("<name>-o", false);
  // Filling the list may have left the timer running. Stopping it first means that an active timer
  // at the end was started by the command.
  window->StartBatchTimer()->stop();
  Trigger("mniOverrideNewName");
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(promptPreset, ItemName(21));  // the focused item's new name
  EXPECT_EQ(promptTitle, "Override new filename...");
  EXPECT_FALSE(promptShowsRegex);
  for (int i = 0; i < kItemCount; ++i) {
    // The template is evaluated for each item, not once for the focused one: item 20 gets
    // item_020-o and item 22 gets item_022-o. The name tag gives the name without its extension.
    const std::string expected = i >= 20 && i <= 22 ? List().GetItem(i)->Name + "-o" : "";
    EXPECT_EQ(List().GetItem(i)->NameOverride.str(), expected) << i;
  }
  EXPECT_TRUE(window->StartBatchTimer()->isActive());
}

TEST_F(ItemListCommandsTest, RefreshReadsTheItemsAgainAndTestsOnce) {
  test::WriteFile(dir / ItemName(4), "grown");
  // The file now has five bytes, but the list still shows the size it read when the item was
  // added. Only the refresh below brings it up to date.
  EXPECT_EQ(List().GetItem(4)->Size, 1);
  int64_t runs = window->BatchRunCount();
  Trigger("TBItem6");
  EXPECT_EQ(List().GetItem(4)->Size, 5);
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
  window->findChild<QAbstractButton*>("AutoRefresh")->click();  // off
  runs = window->BatchRunCount();
  // With the automatic test switched off, a refresh must not raise the run count.
  window->RefreshItems();
  EXPECT_EQ(window->BatchRunCount(), runs);
}

TEST_F(ItemListCommandsTest, MarksMatterToTheTestOnlyWhenNumberingSkipsUnmarkedItems) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    Config.IncNrSkipUnchecked = skip;
    // The timer is stopped before each pass, so its state afterwards depends only on how the mark
    // change was handled under the current setting.
    window->StartBatchTimer()->stop();
    window->lstItemsCheckboxChanged();
    EXPECT_EQ(window->StartBatchTimer()->isActive(), skip);
  }
}

TEST_F(ItemListCommandsTest, MetadataWindowRefusesAnEmptyList) {
  window->mniMetadataClick();
  // With items in the list the command raises no message, which ties the message below to the list
  // being empty.
  EXPECT_TRUE(messages.empty());
  window->ClearItems();
  window->mniMetadataClick();
  EXPECT_EQ(messages, (std::vector<std::string>{"List is empty"}));
}

}  // namespace
}  // namespace zelv
