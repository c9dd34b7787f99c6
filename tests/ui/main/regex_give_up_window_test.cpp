// What the window tells before a batch: an expression given up on costly names is never called
// invalid, on any item nor in the summary, while one that does not compile still is; and the
// summary speaks of the list and the methods as they are, never of an earlier test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_project.h"
#include "core/lang.h"
#include "core/regex.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "platform/paths.h"
#include "screen_shots.h"
#include "methods/replace_method.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using TRows = std::vector<std::pair<std::string, std::string>>;

// Backtracks without end on a long run of "a" followed by a "b".
constexpr const char* kCostly = "^(a+)+$";

class RegexGiveUpWindowTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // Every search meets its match limit within a few steps on these names: the give-up does not
    // wait for the machine.
    SetRegexMatchLimitForTest(1000);
    NewWindow();
  }
  void NewWindow() {
    window.reset();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QTest::qWait(30);
  }
  void TearDown() override {
    TPreRenaming::SetExecHookForTesting(nullptr);
    window.reset();
    SetRegexMatchLimitForTest(0);
    TMainWindowFixture::TearDown();
  }

  // count files of 150 "a" and a "b": each a name of its own ("aa…ab_7.txt"), or all one name with
  // their own extensions ("aa…ab.7"), which pair renaming makes one group led by the first.
  std::vector<std::string> CostlyFiles(int count, bool oneName) {
    std::vector<std::string> paths;
    const std::string stem = std::string(150, 'a') + "b";
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / (oneName ? stem + "." + std::to_string(i) : stem + "_" + std::to_string(i) + ".txt"));
      test::WriteFile(paths.back(), "x");
    }
    return paths;
  }
  void AddReplace(const std::string& search, bool regex) {
    const TJSONObject settings = {
        {"methodname", "replace"}, {"replace", search}, {"replacewith", "X"}, {"regularexpressions", regex}};
    window->AddMethodOfClass("replace", false, &settings);
  }
  void AutoTestOff() {
    auto* autoTest = window->findChild<QAbstractButton*>("AutoRefresh");
    ASSERT_NE(autoTest, nullptr);
    if (window->AutoRefresh()) autoTest->click();
    ASSERT_FALSE(window->AutoRefresh());
  }
  // The summary's rows as Start batch shows them; the summary is cancelled.
  TRows SummaryRows() {
    TRows rows;
    TPreRenaming::SetExecHookForTesting([&](TPreRenaming& summary) {
      rows = summary.Rows();
      return false;
    });
    window->findChild<QAbstractButton*>("btnStartBatch")->click();
    TPreRenaming::SetExecHookForTesting(nullptr);
    return rows;
  }
  // The summary's rows below its blank row: the statuses of the names.
  static TRows StatusRows(const TRows& rows) {
    const auto blank = std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>{"", ""});
    return blank == rows.end() ? TRows{} : TRows(blank + 1, rows.end());
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
};

// 200 costly names under ^(a+)+$: every item, the first or any later one, a pair's leader or its
// follower, reads that the search was given up, and the summary counts them in a row of their own.
TEST_F(RegexGiveUpWindowTest, EveryItemOfACostlyExpressionAndTheSummarySayItWasGivenUp) {
  for (const bool oneName : {false, true}) {
    SCOPED_TRACE(oneName ? "one name, pairs" : "a name each");
    NewWindow();
    window->AddFiles(CostlyFiles(200, oneName), 0);
    AddReplace(kCostly, true);
    for (const bool automatic : {true, false}) {
      SCOPED_TRACE(automatic ? "automatic test" : "Test names");
      if (automatic)
        window->RunBatch(true);
      else
        window->mniTestNamesClick();
      const TBatchList& list = window->FileList();
      ASSERT_EQ(list.Count(), 200);
      for (int32_t i = 0; i < list.Count(); ++i) {
        const TRenInfo& item = *list.GetItem(i);
        EXPECT_EQ(item.ErrorCode, stRegexGaveUp) << i;
        EXPECT_EQ(item.GetErrorText(), std::string(kRegexGaveUp) + " (match limit exceeded)") << i;
      }
    }
    EXPECT_EQ(StatusRows(SummaryRows()),
              (TRows{{GetStatusText(stOK), "0 items"}, {"Regular expression gave up", "200 items"}}));
  }
}

// An expression that does not compile is invalid on every item, alone in its row.
TEST_F(RegexGiveUpWindowTest, AnExpressionThatDoesNotCompileIsInvalidOnEveryItem) {
  window->AddFiles(CostlyFiles(200, false), 0);
  AddReplace("(", true);
  window->RunBatch(true);
  const TBatchList& list = window->FileList();
  ASSERT_EQ(list.Count(), 200);
  for (int32_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.GetItem(i)->ErrorCode, stInvalidRegex) << i;
    EXPECT_TRUE(list.GetItem(i)->GetErrorText().starts_with("Invalid regular expression: ")) << i;
  }
  EXPECT_EQ(StatusRows(SummaryRows()),
            (TRows{{GetStatusText(stOK), "0 items"}, {"Invalid regular expression", "200 items"}}));
}

// With the automatic test off, the summary after a change counts the names as they are now: a new
// list, a method changed, marks changed. The counts of the earlier test never show.
TEST_F(RegexGiveUpWindowTest, TheSummaryAfterAChangeCountsTheListAsItIs) {
  AutoTestOff();
  window->AddFiles(CostlyFiles(200, false), 0);
  AddReplace(kCostly, true);
  window->mniTestNamesClick();
  ASSERT_EQ(StatusRows(SummaryRows()),
            (TRows{{GetStatusText(stOK), "0 items"}, {"Regular expression gave up", "200 items"}}));

  // A new list of one item, not tested.
  window->ClearItems();
  const std::string fresh = dir / "fresh.txt";
  test::WriteFile(fresh, "x");
  window->AddFiles({fresh}, 0);
  TRows rows = SummaryRows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Items:", "1"}));
  EXPECT_EQ(StatusRows(rows), (TRows{{GetStatusText(stOK), "1 item"}}));

  // The method changed as its editor changes it: the names it makes now are counted.
  auto& replace = dynamic_cast<TBatchMethodReplace&>(*window->Project().Methods.front());
  replace.SearchText = "(";
  window->MethodChange();
  EXPECT_EQ(StatusRows(SummaryRows()),
            (TRows{{GetStatusText(stOK), "0 items"}, {"Invalid regular expression", "1 item"}}));

  // Changed without a word to the window: still the names as they are.
  replace.SearchText = "fresh";
  EXPECT_EQ(StatusRows(SummaryRows()), (TRows{{GetStatusText(stOK), "1 item"}}));
}

// Not a test: with ZELV_SHOT_DIR set (see screen_shots.h), the screen with the summary of a list
// whose names were given up on, as a picture in that folder.
TEST_F(RegexGiveUpWindowTest, SummaryPicture) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  NewWindow();
  shots.Place(window.get());
  // The window's own start-up work (its method session) is done before the list is built.
  QTest::qWait(1500);
  window->AddFiles(CostlyFiles(200, false), 0);
  AddReplace(kCostly, true);
  window->RunBatch(true);
  TPreRenaming::SetExecHookForTesting([&](TPreRenaming& summary) {
    summary.show();
    shots.Take(window.get(), "summary");
    return false;
  });
  window->findChild<QAbstractButton*>("btnStartBatch")->click();
}

}  // namespace
}  // namespace zelv
