// An expression that the engine gives up on for one name fails that item alone, whichever method
// or condition runs it; the other items go on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/regex.h"
#include "items/ren_info.h"
#include "methods/add_method.h"
#include "methods/list_replace_method.h"
#include "methods/method_condition.h"
#include "methods/move_method.h"
#include "methods/remove_method.h"
#include "methods/remove_pattern_method.h"
#include "methods/replace_method.h"
#include "method_test_items.h"
#include "test_support.h"

namespace zelv {
namespace {

// Backtracks without end on a long run of "a" that is not followed by the end of the text.
constexpr const char* kRunaway = "^(a+)+$|c";
const std::string kLongName = std::string(44, 'a') + "b";

void AddFiveNames(test::TMethodItems& items) {
  for (const std::string& name : {std::string("abc0"), std::string("abc1"), kLongName, std::string("abc3"),
                                  std::string("abc4")})
    items.Add(name + ".txt").SetError(stOK);
}

struct TMethodCase {
  const char* what;
  std::function<std::unique_ptr<TBatchMethod>()> make;
  const char* expected;
};

TEST(RegexFailureTest, OnlyTheItemTheExpressionFailsOnFails) {
  const std::string longName = kLongName + ".txt";
  const TMethodCase cases[] = {
      {"replace",
       [] {
         auto m = std::make_unique<TBatchMethodReplace>();
         m->SearchText = kRunaway;
         m->ReplaceWith = "C";
         m->RegularExpressions = true;
         return m;
       },
       "abC0.txt|abC1.txt|*|abC3.txt|abC4.txt"},
      {"remove pattern",
       [] {
         auto m = std::make_unique<TBatchMethodRemovePattern>();
         m->Pattern = kRunaway;
         m->RegularExpressions = true;
         return m;
       },
       "ab0.txt|ab1.txt|*|ab3.txt|ab4.txt"},
      {"list replace",
       [] {
         auto m = std::make_unique<TBatchMethodListReplace>();
         m->SearchList = {kRunaway, "0"};
         m->ReplaceList = {"C", "zero"};
         m->RegularExpressions = true;
         return m;
       },
       "abCzero.txt|abC1.txt|*|abC3.txt|abC4.txt"},
      {"condition",
       [] {
         auto m = std::make_unique<TBatchMethodReplace>();
         m->SearchText = "b";
         m->ReplaceWith = "B";
         m->Condition->SetMatch(cmRegex);
         m->Condition->SetPattern(kRunaway);
         m->Condition->SetActive(true);
         return m;
       },
       "aBc0.txt|aBc1.txt|*|aBc3.txt|aBc4.txt"},
      // Positions found by an expression: only the item given up on is checked by name.
      {"insert at pattern",
       [] {
         auto m = std::make_unique<TBatchMethodAdd>();
         m->Position = kRunaway;
         m->AddText = "X";
         m->RegularExpressions = true;
         return m;
       },
       nullptr},
      {"remove from pattern",
       [] {
         auto m = std::make_unique<TBatchMethodRemove>();
         m->Start = kRunaway;
         m->RegularExpressions = true;
         return m;
       },
       nullptr},
      {"move from pattern",
       [] {
         auto m = std::make_unique<TBatchMethodMove>();
         m->MoveFrom = kRunaway;
         m->RegularExpressions = true;
         return m;
       },
       nullptr},
  };
  for (const TMethodCase& c : cases) {
    test::TMethodItems items;
    AddFiveNames(items);
    const auto method = c.make();
    method->Apply(items.List(), false);
    if (c.expected) {
      std::string expected = c.expected;
      expected.replace(expected.find('*'), 1, longName);
      EXPECT_EQ(items.NewNames(), expected) << c.what;
    }
    EXPECT_EQ(items.List()[2]->NewName, longName) << c.what;
    EXPECT_EQ(items.Statuses(), "100|100|133|100|100") << c.what;
    // A search given up says so, and never that the expression is invalid.
    EXPECT_EQ(items.List()[2]->GetErrorText(), std::string(kRegexGaveUp) + " (match limit exceeded)") << c.what;
  }
}

TEST(RegexFailureTest, AnExpressionThatDoesNotCompileFailsEveryPassingItem) {
  test::TMethodItems items;
  AddFiveNames(items);
  TBatchMethodReplace method;
  method.SearchText = "(abc";
  method.RegularExpressions = true;
  method.Apply(items.List(), false);
  EXPECT_EQ(items.Statuses(), "117|117|117|117|117");
  EXPECT_EQ(items.List()[4]->NewName, "abc4.txt");
  EXPECT_EQ(items.List()[4]->ErrorMessage.find("TRegExpr"), std::string::npos);
}

// The guarded search reads the clock once every 8 callouts: a search that stays within its
// budget of steps reads it far fewer times than this.
constexpr long long kMostReadingsPerName = kRegexSearchBudget / 8;

TEST(RegexFailureTest, ARunawayExpressionOverTenLongNamesEndsWithinALooseBound) {
  test::TMethodItems items;
  for (int i = 0; i < 10; ++i) items.Add(std::string(250, 'a')).SetError(stOK);
  TBatchMethodReplace method;
  method.SearchText = "(?<=(?:a|a){22}c)(?!>)";
  method.ReplaceWith = "x";
  method.RegularExpressions = true;
  // The engine's steps, counted by the clock readings of the guarded searches (one every few of
  // their callouts): each name is given up within its budget of steps; without limits each took
  // seconds.
  long long readings = 0;
  SetRegexClockReadingHookForTesting([&] { ++readings; });
  method.Apply(items.List(), false);
  SetRegexClockReadingHookForTesting(nullptr);
  EXPECT_LE(readings, 10 * kMostReadingsPerName);
  EXPECT_EQ(items.Statuses(), "133|133|133|133|133|133|133|133|133|133");
  EXPECT_EQ(items.List()[9]->NewName, std::string(250, 'a'));
}

}  // namespace
}  // namespace zelv
