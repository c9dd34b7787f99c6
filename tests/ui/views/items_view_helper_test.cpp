/*
 * Checks the list commands that views share through TItemsViewHelper: removing, marking, naming by
 * template, clearing and opening, and the way a file is handed to the desktop. TFakeView supplies
 * the least a view needs and counts the calls made to it, so a test can see how often a command
 * refreshes and whether it asks for the selection item by item. ItemsViewHelperTest joins a list
 * to that view and counts its change reports; NewNamesFromPatternTest also puts a tag project of
 * its own into the shared parser. Hooks, message handler, parser project and PATH are shared by
 * the whole process, so they are put back after use.
 */
#include "ui/views/items_view_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/directory_watch.h"
#include "core/file_utils.h"
#include "core/regex.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/method_condition.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "held_turns.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <sys/stat.h>

namespace zelv {
namespace {

// The smallest presentation: its selection is a set of list positions. It answers selection
// questions by position and counts the lookups by item, which whole-list operations must not make.
class TFakeView : public TItemsViewHelper {
public:
  // Nothing moves these positions when the list changes; a test sets them for the list as it
  // stands just before the command.
  std::set<int32_t> Selected;
  int ItemLookups = 0;
  int RowCountUpdates = 0;
  int SelectionClears = 0;
  TRenInfo* Focused = nullptr;

  // Walks the list to find the item, so asking this once for each item would cost the square of
  // the list's length. The counter lets the tests demand that IsIndexSelected is used instead.
  // Without a list the answer is false.
  bool IsItemSelected(const TRenInfo* item) override {
    ++ItemLookups;
    for (int32_t i = 0; Items && i < Items->Count(); ++i)
      if (Items->GetItem(i) == item) return Selected.count(i) > 0;
    return false;
  }
  bool IsIndexSelected(int32_t index) override { return Selected.count(index) > 0; }
  void ClearSelection() override {
    ++SelectionClears;
    Selected.clear();
  }
  // Copying, moving and sorting depend on how a view lays out its items. They are empty because
  // the tests here do not call them.
  void CopyCurrentColumn() override {}
  void CopySelectedRows() override {}
  void CopyRows(int32_t, int32_t, bool) override {}
  void CopyCurrentCell() override {}
  void Update() override { Refresh(); }
  void MoveSelectedToBottom() override {}
  void MoveSelectedDown(int32_t) override {}
  void MoveSelectedToTop() override {}
  void MoveSelectedUp(int32_t) override {}
  void UpdateRowCount() override { ++RowCountUpdates; }
  void SelectAll() override {}
  TRenInfo* GetFocusedItem() override { return Focused; }
  void SortByColumn(const TColumn&) override {}
};

// A list, a fake view over it and a count of the change reports. The view is declared after the
// list and so is destroyed before it.
class ItemsViewHelperTest : public testing::Test {
protected:
  void SetUp() override {
    view_.SetItems(&list_);
    // Each report must come from this very view; changes_ then tells how often a command
    // refreshed.
    view_.OnChange = [this](TItemsViewHelper& sender) {
      EXPECT_EQ(&sender, &view_);
      ++changes_;
    };
  }
  void TearDown() override {
    // The hooks are static, and the tests fill them with lambdas that refer to their own locals,
    // so none may be left for the next test.
    TItemsViewHelper::SetThumbnailDropHook(nullptr);
    TItemsViewHelper::SetScriptFilesClearHook(nullptr);
    TItemsViewHelper::SetFileOpener(nullptr);
  }

  // Items named as given, in a folder that need not exist.
  void Add(std::initializer_list<const char*> names) {
    for (const char* name : names) list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
  }
  TRenInfo& At(int32_t index) { return *list_.GetItem(index); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Ext carries its dot, so "a" and ".txt" join to the file's full name.
    for (const auto& item : list_.Items) names.push_back(item->Name + item->Ext);
    return names;
  }
  std::vector<bool> Marks() const {
    std::vector<bool> marks;
    for (const auto& item : list_.Items) marks.push_back(item->Checked);
    return marks;
  }

  test::TempDir dir_;
  TBatchList list_;
  TFakeView view_;
  int changes_ = 0;
};

TEST_F(ItemsViewHelperTest, RemovingEveryMarkedItemEmptiesTheListAndRefreshesOnce) {
  // New items come marked, which is why removing the marked ones takes all three. Three removals
  // must still end in one refresh.
  Add({"a.txt", "b.txt", "c.txt"});
  view_.RemoveMarked();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(view_.RowCountUpdates, 1);
}

TEST_F(ItemsViewHelperTest, RemovalCommandsKeepExactlyTheItemsTheyDoNotMatch) {
  struct Case {
    const char* name;
    // Changes the items after the common set-up, or null when the case needs nothing more.
    std::function<void(TBatchList&)> prepare;
    std::function<void(TItemsViewHelper&)> run;
    std::vector<std::string> kept;
  };
  // Items a..e: b and d unmarked; c and e selected; statuses a 0, b 100, c 105, d 129, e 116;
  // a is the only item whose new path differs from its old one.
  const Case cases[] = {
      {"marked", nullptr, [](TItemsViewHelper& v) { v.RemoveMarked(); }, {"b.txt", "d.txt"}},
      {"unmarked", nullptr, [](TItemsViewHelper& v) { v.RemoveUnmarked(); }, {"a.txt", "c.txt", "e.txt"}},
      {"selected", nullptr, [](TItemsViewHelper& v) { v.RemoveSelected(); }, {"a.txt", "b.txt", "d.txt"}},
      {"status: only real errors, never untested items", nullptr, [](TItemsViewHelper& v) { v.RemoveByStatus(); },
       {"a.txt", "b.txt", "d.txt"}},
      {"unchanged", nullptr, [](TItemsViewHelper& v) { v.RemoveUnchanged(); }, {"a.txt"}},
      {"changed date counts as a change",
       [](TBatchList& l) { l.GetItem(1)->NewModifiedDate = 45000.5; },
       [](TItemsViewHelper& v) { v.RemoveUnchanged(); }, {"a.txt", "b.txt"}},
  };
  // The list is built afresh for each case, since the command before took items out of it.
  for (const Case& c : cases) {
    list_.Clear();
    Add({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    At(1).Checked = At(3).Checked = false;
    view_.Selected = {2, 4};
    const int32_t codes[] = {0, 100, 105, 129, 116};
    for (int32_t i = 0; i < 5; ++i) {
      // With the new path and name equal to the old ones an item counts as unchanged. Only the
      // first gets another folder below, so it is the only one RemoveUnchanged keeps unless a case
      // prepares more.
      At(i).ErrorCode = codes[i];
      At(i).NewPath = At(i).Path;
      At(i).NewName = At(i).Name + At(i).Ext;
    }
    At(0).NewPath = dir_ / "elsewhere/";
    if (c.prepare) c.prepare(list_);
    // Reset after the set-up, so that the counts below belong to the command alone. No lookups by
    // item are allowed, not even for the selected ones.
    view_.ItemLookups = 0;
    changes_ = 0;
    c.run(view_);
    EXPECT_EQ(Names(), c.kept) << c.name;
    EXPECT_EQ(changes_, 1) << c.name;
    EXPECT_EQ(view_.ItemLookups, 0) << c.name;
  }
}

TEST_F(ItemsViewHelperTest, RemoveByPatternMatchesNamesWithTheListsPatternRules) {
  struct Case {
    const char* pattern;
    bool regex;
    std::vector<std::string> kept;
  };
  // A plain pattern without a wildcard is looked for anywhere in the name. With one, the whole
  // name must fit: "*." takes README, read as "README.", but leaves a.TXT, where more follows the
  // dot.
  const Case cases[] = {
      {"abc", false, {"a.TXT", "README", "notes.md"}},  // "contains", any letter case
      {"*.txt", false, {"xAbCy.jpg", "README", "notes.md", "abc"}},
      {"*.", false, {"xAbCy.jpg", "a.TXT", "notes.md"}},  // names without extension get a "."
      {"^[a-z]+\\.md$", true, {"xAbCy.jpg", "a.TXT", "README", "abc"}},
      {"abc", true, {"xAbCy.jpg", "a.TXT", "README", "notes.md"}},  // expressions respect case
  };
  for (const Case& c : cases) {
    list_.Clear();
    Add({"xAbCy.jpg", "a.TXT", "README", "notes.md", "abc"});
    // One item starts unmarked so that a command which forgot to give the borrowed marks back
    // would show: each kept item must have its own mark again.
    At(0).Checked = false;
    view_.RemoveByPattern(c.pattern, c.regex);
    EXPECT_EQ(Names(), c.kept) << c.pattern;
    // Matching borrows the marks internally; the kept items keep their own.
    for (const auto& item : list_.Items)
      EXPECT_EQ(item->Checked, item->Name != "xAbCy") << c.pattern << " " << item->Name;
  }
}

TEST_F(ItemsViewHelperTest, AnInvalidExpressionRemovesNothingAndChangesNoMark) {
  Add({"a.txt", "b.txt"});
  At(1).Checked = false;
  // The expression has to be compiled before any mark is borrowed or item removed; the exception
  // then leaves names, marks and refresh count as they were.
  EXPECT_THROW(view_.RemoveByPattern("([a-", true), ERegExpr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false}));
  EXPECT_EQ(changes_, 0);
}

TEST_F(ItemsViewHelperTest, MarkByPatternUnmarksOrOnlyAddsMarks) {
  struct Case {
    // Marking adds marks and takes none away, so y.jpg keeps its mark in the second case.
    // Unmarking takes away and adds none, so x.txt stays unmarked in the first. With invert the
    // names that do not match are the ones acted on: x.txt and y.jpg.
    bool unmark, invert;
    std::vector<bool> before, after;
  };
  // Names: abc.txt (match), x.txt, abcd.jpg (match), y.jpg.
  const Case cases[] = {
      {true, false, {true, false, false, true}, {false, true, false, true}},   // unmark by pattern
      {false, false, {false, false, false, true}, {true, false, true, true}},  // mark by pattern
      {false, true, {false, false, false, false}, {false, true, false, true}}, // mark not matching
  };
  for (const Case& c : cases) {
    list_.Clear();
    Add({"abc.txt", "x.txt", "abcd.jpg", "y.jpg"});
    for (int32_t i = 0; i < 4; ++i) At(i).Checked = c.before[static_cast<size_t>(i)];
    changes_ = 0;
    view_.MarkByPattern(c.unmark, c.invert, "abc", false);
    EXPECT_EQ(Marks(), c.after) << c.unmark << c.invert;
    EXPECT_EQ(changes_, 1);
  }
}

TEST_F(ItemsViewHelperTest, MarkByStatusTouchesOnlyItemsWithErrors) {
  // Several codes above 100 are no errors either, so the command cannot go by a simple limit.
  const std::vector<int32_t> kept = {0, 100, 115, 122, 125, 127, 128, 129, 130};
  const std::vector<int32_t> errors = {101, 105, 107, 116, 132};
  for (const bool value : {false, true}) {
    list_.Clear();
    std::vector<int32_t> codes = kept;
    codes.insert(codes.end(), errors.begin(), errors.end());
    for (size_t i = 0; i < codes.size(); ++i) {
      list_.Add(std::make_unique<TRenInfo>(dir_ / ("f" + std::to_string(i) + ".txt"), true));
      list_.Items.back()->ErrorCode = codes[i];
      // Each item starts with the opposite of the value to be set. An item the command leaves
      // alone is then told apart from one it has set.
      list_.Items.back()->Checked = !value;
    }
    view_.MarkByStatus(value);
    for (const auto& item : list_.Items) {
      const bool isError = std::find(errors.begin(), errors.end(), item->ErrorCode) != errors.end();
      EXPECT_EQ(item->Checked, isError ? value : !value) << "status " << item->ErrorCode << " value " << value;
    }
  }
}

TEST_F(ItemsViewHelperTest, MarksOfAllOrOfTheSelectedItems) {
  Add({"a.txt", "b.txt", "c.txt", "d.txt"});
  view_.Selected = {1, 3};
  // The second argument limits the command to the selected items, here 1 and 3. Further down it is
  // false, and all four are marked whatever the selection.
  view_.SetMarks(false, true);
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false, true, false}));
  view_.InvertMarks();
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false, true}));
  view_.SetMarks(true, false);
  EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(view_.ItemLookups, 0);
  // One refresh for each of the three commands, however many items they touched.
  EXPECT_EQ(changes_, 3);
}

TEST_F(ItemsViewHelperTest, ConditionsMarkAndRemoveTheItemsTheyAccept) {
  Add({"keep1.txt", "drop.txt", "keep2.txt"});
  TBatchMethodCondition condition;
  condition.SetActive(true);
  condition.Field = cfName;
  condition.SetMatch(cmStartsWith);
  condition.SetPattern("keep");
  // The first argument is the mark to set, so false takes it off the two accepted names and leaves
  // drop.txt marked.
  view_.MarkByCondition(false, condition);
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
  // Removal goes by the condition and not by the marks: both items it takes were unmarked just
  // above.
  view_.RemoveByCondition(condition);
  EXPECT_EQ(Names(), (std::vector<std::string>{"drop.txt"}));
}

// Every command over many names searches them on one allowance: the first name an expression is
// given up on ends the command at once with one message, and nothing changes. Tried name by name
// (about 50 ms each before the match limit), 1,000 such names would hold the window for a minute.
TEST_F(ItemsViewHelperTest, ACommandGivenUpOnItsFirstNameEndsAtOnceAndChangesNothing) {
  // The nested repeats can split a run of letters a in a huge number of ways. A name that starts
  // with 180 of them and goes on with a digit can never match, and a backtracking search would try
  // those splits before it gave up.
  const std::string runaway = "^(a+)+$";
  TBatchMethodCondition condition;
  condition.SetActive(true);
  condition.Field = cfName;
  condition.SetMatch(cmRegex);
  condition.SetPattern(runaway);
  std::vector<std::string> all;
  for (int i = 0; i < 1000; ++i) {
    // The number and the letter make each name its own: i = 0 gives 100c, 899 gives 999c and 900
    // starts again with 100d. Equal names would collide as files in one folder.
    all.push_back(std::string(180, 'a') + std::to_string(100 + i % 900) + std::string(1, static_cast<char>('c' + i / 900)) +
                  "b.txt");  // 190 characters
    // The folder filter and the watch read the folder itself, so the files must exist; the list
    // commands need just the names.
    test::WriteFile(dir_ / all.back(), "");
  }
  // Holds an entry beforehand, so a search that is given up can be seen to leave the caller's
  // result alone.
  std::vector<std::string> found = {"kept"};
  TDirectoryWatch watch;
  struct Case {
    const char* what;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"mark by pattern", [&] { view_.MarkByPattern(false, false, runaway, true); }},
      {"unmark by pattern", [&] { view_.MarkByPattern(true, false, runaway, true); }},
      {"remove by pattern", [&] { view_.RemoveByPattern(runaway, true); }},
      {"mark by condition", [&] { view_.MarkByCondition(true, condition); }},
      {"remove by condition", [&] { view_.RemoveByCondition(condition); }},
      {"add-folder filter", [&] { FindFiles(dir_.Path(), true, found, {"*.*"}, runaway, false); }},
      {"add-folder filter, not matching", [&] { FindFiles(dir_.Path(), true, found, {"*.*"}, runaway, true); }},
      {"watch folder", [&] {
         // The folder and the expression must be in place before the watch starts and scans.
         watch.Path = dir_.Path();
         watch.RegexText = runaway;
         watch.Start();
         watch.ScanFiles();
       }},
  };
  for (const Case& c : cases) {
    list_.Clear();
    for (const std::string& name : all) list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
    // Every other item is marked, so a command that set or cleared marks before giving up would be
    // noticed in either direction.
    for (int32_t i = 0; i < list_.Count(); ++i) At(i).Checked = i % 2 == 0;
    const std::vector<bool> marks = Marks();
    changes_ = 0;
    int messages = 0;
    // Atomic, so that a search made on another thread would be counted correctly as well.
    std::atomic<int> searches{0};
    SetRegexSearchHookForTesting([&] { ++searches; });
    try {
      c.command();
    } catch (const ERegExprGivenUp& e) {
      // Another kind of exception is not caught here and fails the test; no exception at all
      // leaves the count at 0 and fails the check below.
      ++messages;
      EXPECT_NE(std::string(e.what()).find("too costly for these names"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("nothing was changed"), std::string::npos) << e.what();
    }
    // The hook refers to this round's counter and must be gone before the counter is.
    SetRegexSearchHookForTesting(nullptr);
    // The first name's search was given up, and no other name was searched after it.
    EXPECT_EQ(searches.load(), 1) << c.what << ": names searched";
    EXPECT_EQ(messages, 1) << c.what;
    EXPECT_EQ(Names(), all) << c.what;
    EXPECT_EQ(Marks(), marks) << c.what;
    EXPECT_EQ(changes_, 0) << c.what;
    EXPECT_EQ(found, std::vector<std::string>{"kept"}) << c.what;
  }
}

// The same names with a cheap expression: every one is searched, and the command does its work.
TEST_F(ItemsViewHelperTest, ACheapExpressionOverManyNamesFitsTheCommandsAllowance) {
  std::vector<std::string> all;
  for (int i = 0; i < 1000; ++i) all.push_back(std::string(180, 'a') + std::to_string(1000 + i) + "b.txt");
  for (const std::string& name : all) list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
  // Takes off the marks the items come with, so that those counted below were set by the command.
  for (const auto& item : list_.Items) item->Checked = false;
  // Matches the numbers from 1000 to 1999 that end in an even digit: in 1000 the 1 is fixed, \d*
  // takes two zeros and the set takes the last. That is half of the 1,000 names.
  view_.MarkByPattern(false, false, "^a+1\\d*[02468]b\\.txt$", true);
  int32_t marked = 0;
  for (const bool mark : Marks()) marked += mark ? 1 : 0;
  EXPECT_EQ(marked, 500);
}

// Counts the batch starts, which make named counters continue from their stored values.
class TCountingProject : public TDefaultTagProject {
public:
  int Starts = 0;
  void BeginBatch() override {
    ++Starts;
    // The default work still runs, so the templates behave as they would with the ordinary
    // project.
    TDefaultTagProject::BeginBatch();
  }
};

// Puts a counting project into the parser for the length of a test. The project is a member here,
// so TearDown must restore the old pointer before the fixture goes, or the parser would be left
// with a dangling one.
class NewNamesFromPatternTest : public ItemsViewHelperTest {
protected:
  void SetUp() override {
    ItemsViewHelperTest::SetUp();
    saved_ = TagParser().Project;
    TagParser().Project = &project_;
  }
  void TearDown() override {
    TagParser().Project = saved_;
    ItemsViewHelperTest::TearDown();
  }
  TCountingProject project_;
  TTagProject* saved_ = nullptr;
};

TEST_F(NewNamesFromPatternTest, SelectedItemsGetTheTrimmedTemplateValue) {
  Add({"a.txt", "b.txt", "c.txt"});
  At(2).NameOverride = std::string("old");
  view_.Selected = {0, 2};
  // The blanks around the template are trimmed and <Name> gives the name without its extension, so
  // a.txt gets "a-x". The override that c.txt had is replaced, and b.txt, not selected, stays
  // without one.
  view_.SetNewNamesFromPattern(" \t<Name>-x\n ");
  EXPECT_EQ(static_cast<const std::string&>(At(0).NameOverride), "a-x");
  EXPECT_TRUE(At(1).NameOverride.empty());
  EXPECT_EQ(static_cast<const std::string&>(At(2).NameOverride), "c-x");
  // One batch start for both items. A start for each would set the named counters back to their
  // stored values between them.
  EXPECT_EQ(project_.Starts, 1);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(view_.ItemLookups, 0);
}

TEST_F(NewNamesFromPatternTest, AnEmptyResultClearsTheOverride) {
  Add({"a.txt"});
  At(0).NameOverride = std::string("old");
  view_.Selected = {0};
  // Trimmed, this template has nothing left. The item then loses its override instead of getting
  // an empty or blank name.
  view_.SetNewNamesFromPattern("   ");
  EXPECT_TRUE(At(0).NameOverride.empty());
}

TEST_F(NewNamesFromPatternTest, ATemplateThatDoesNotCompileChangesNothing) {
  Add({"a.txt"});
  At(0).NameOverride = std::string("old");
  view_.Selected = {0};
  try {
    // The tag is never closed, so the template fails to compile. That has to happen before the
    // first item is touched, as the old override must survive and no refresh may follow.
    view_.SetNewNamesFromPattern("<Name");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid tag");
  }
  EXPECT_EQ(static_cast<const std::string&>(At(0).NameOverride), "old");
  EXPECT_EQ(changes_, 0);
}

TEST_F(NewNamesFromPatternTest, NothingSelectedChangesNothingButStillRefreshes) {
  Add({"a.txt"});
  // The refresh comes even though no item was given a name.
  view_.SetNewNamesFromPattern("<Name>x");
  EXPECT_TRUE(At(0).NameOverride.empty());
  EXPECT_EQ(changes_, 1);
}

TEST_F(ItemsViewHelperTest, ClearDropsThumbnailsAndScriptFilesAndRefreshes) {
  Add({"a.txt", "b.txt"});
  view_.Selected = {1};
  std::vector<std::string> dropped;
  int scriptClears = 0;
  // The hook reads the item's name, so Clear must call it for each item while that item still
  // exists.
  TItemsViewHelper::SetThumbnailDropHook([&](TRenInfo& item) { dropped.push_back(item.Name); });
  TItemsViewHelper::SetScriptFilesClearHook([&] { ++scriptClears; });
  view_.Clear();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(dropped, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(scriptClears, 1);
  EXPECT_EQ(view_.SelectionClears, 1);
  EXPECT_EQ(changes_, 1);
}

TEST_F(ItemsViewHelperTest, RemovedItemsDropTheirThumbnailsBeforeTheyAreFreed) {
  Add({"a.txt", "b.txt", "c.txt"});
  At(1).Checked = false;
  std::vector<std::string> dropped;
  TItemsViewHelper::SetThumbnailDropHook([&](TRenInfo& item) { dropped.push_back(item.Name); });
  view_.RemoveUnmarked();
  // The hook is for items that leave the list; the two that stay must not pass through it.
  EXPECT_EQ(dropped, (std::vector<std::string>{"b"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST_F(ItemsViewHelperTest, OpenFocusedItemOpensItsPathOnlyWhenThereIsOne) {
  Add({"a.txt", "b.txt"});
  std::vector<std::string> opened;
  TItemsViewHelper::SetFileOpener([&](const std::string& path) { opened.push_back(path); });
  // No item has the focus yet, so this call must open nothing. The single path expected below
  // comes from the second call.
  view_.OpenFocusedItem();
  view_.Focused = &At(1);
  view_.OpenFocusedItem();
  EXPECT_EQ(opened, (std::vector<std::string>{dir_ / "b.txt"}));
}

TEST_F(ItemsViewHelperTest, WithoutAListEveryItemOperationDoesNothing) {
  // A view of its own that is never given a list, unlike the fixture's.
  TFakeView view;
  int changes = 0;
  view.OnChange = [&](TItemsViewHelper&) { ++changes; };
  TBatchMethodCondition condition;
  view.Clear();
  view.RemoveMarked();
  view.RemoveSelected();
  view.RemoveByCondition(condition);
  view.RemoveByPattern("*", false);
  view.RemoveByStatus();
  view.RemoveUnchanged();
  view.RemoveUnmarked();
  view.InvertMarks();
  view.MarkByCondition(true, condition);
  view.MarkByPattern(false, false, "*", false);
  view.SetMarks(true, false);
  view.MarkByStatus(true);
  view.OpenFocusedItem();
  // This template would throw if it were compiled, so the call also shows that the missing list is
  // noticed first.
  view.SetNewNamesFromPattern("<Name");
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(view.SelectedItemFlags().empty());
}

// The desktop's opener is whatever xdg-open (or gio) the PATH holds; the test puts stand-ins
// there. A path that cannot be opened is reported with the path and the opener's reason.
TEST(DesktopOpenerTest, APathThatCannotBeOpenedIsReportedWithItsReason) {
  test::TempDir dir;
  const std::string file = dir / "photo.jpg";
  test::WriteFile(file, "x");
  // PATH will name this folder alone, which hides whatever openers the machine has installed.
  const std::string bin = dir / "bin";
  mkdir(bin.c_str(), 0755);
  const auto tool = [&](const std::string& name, const std::string& body) {
    const std::string path = bin + "/" + name;
    test::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  };
  std::vector<std::string> messages;
  // Collects the texts in place of showing boxes, which would wait for somebody to answer them.
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    messages.push_back(text);
    return TMsgAnswer::OK;
  });
  // Copied into a string, since the pointer from getenv need not survive the setenv calls below.
  // An unset PATH becomes an empty one.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const struct {
    const char* what;
    const char* xdgOpen;  // the stand-in's script, or nullptr for none on PATH
    bool missingFile;
    const char* reason;   // "" when nothing is reported
  } cases[] = {
      {"no opener installed", nullptr, false, "No program that opens files for the desktop was found"},
      {"no program for the type", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false,
       "xdg-open: no method available for opening '" },
      {"silent failure", "exit 4", false, "found no program for it"},
      {"missing file", "exit 0", true, "does not exist"},
      {"opened", "exit 0", false, ""},
  };
  for (const auto& c : cases) {
    messages.clear();
    unlink((bin + "/xdg-open").c_str());
    if (c.xdgOpen) tool("xdg-open", c.xdgOpen);
    setenv("PATH", bin.c_str(), 1);
    const std::string path = c.missingFile ? dir / "gone.jpg" : file;
    TItemsViewHelper::OpenWithDesktop(path);
    // The path is looked up off the window's thread; the opener starts with its answer.
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
    // PATH goes back only now: the opener is looked for and started while the events above are
    // handled, once the look-up's answer has come in.
    setenv("PATH", oldPath.c_str(), 1);
    // The opener ends on its own; its failure arrives through the event loop.
    QElapsedTimer timer;
    timer.start();
    // A failure ends the wait with its first message, so 10 seconds is just the limit. Success
    // sends nothing to wait for; half a second of silence has to stand for it.
    while (messages.empty() && timer.elapsed() < (*c.reason ? 10000 : 500))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!*c.reason) {
      EXPECT_TRUE(messages.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_NE(messages[0].find("\"" + path + "\""), std::string::npos) << c.what << ": " << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << c.what << ": " << messages[0];
  }
  // The handler writes to a local of this test and must not outlive it.
  SetMessageBoxHandler(nullptr);
}

// The path is looked up off the window's thread: a disk that holds that look-up for seconds
// leaves the window turning with its gate open, and the answer is acted on once it comes.
TEST(DesktopOpenerTest, APathOnAHeldDiskLeavesTheWindowTurning) {
  test::TempDir dir;
  const std::string path = dir / "gone.jpg";
  std::vector<std::string> messages;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    messages.push_back(text);
    return TMsgAnswer::OK;
  });
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& looked) {
    // Holds the look-up of the tested path alone; look-ups of other paths go through at once.
    if (looked == path) turns.Hold();
  });
  TItemsViewHelper::OpenWithDesktop(path);
  // qWaitFor keeps handling events while it waits, and these are the turns the window is expected
  // to go on making.
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool reported = QTest::qWaitFor([&] { return !messages.empty(); }, 10000);
  // Hook and handler are taken out before the first ASSERT. A failed one returns from the test at
  // once and would leave them pointing at destroyed locals.
  platform::SetPathLookupHookForTesting(nullptr);
  SetMessageBoxHandler(nullptr);
  ASSERT_TRUE(done) << "the path was never looked up where the hook holds it";
  // The look-up must have run on another thread. Held on the window's own, it would have stopped
  // the very turns that are counted.
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  ASSERT_TRUE(reported);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("does not exist"), std::string::npos) << messages[0];
}

TEST(ItemStatusTest, OnlyCodesThatAreNeitherUntestedNorOKAreErrors) {
  // Errors do not start at one limit: 105 and 116 are errors, while 129 above them is not.
  EXPECT_FALSE(TItemsViewHelper::IsErrorStatus(0));
  EXPECT_FALSE(TItemsViewHelper::IsErrorStatus(100));
  EXPECT_FALSE(TItemsViewHelper::IsErrorStatus(129));
  EXPECT_TRUE(TItemsViewHelper::IsErrorStatus(105));
  EXPECT_TRUE(TItemsViewHelper::IsErrorStatus(116));
}

}  // namespace
}  // namespace zelv
