/*
 * Checks the case functions on whole strings, mostly where Unicode mapping is not one to one or
 * where separators and exception words decide the result.
 */
#include "tags/text_case.h"

#include <gtest/gtest.h>

namespace zelv {
namespace {

// Digits neither count nor spoil a word, but at least one capital is needed: NASA2 passes, 2024
// does not.
TEST(TextCaseTest, AllCapsWords) {
  const std::pair<const char*, bool> cases[] = {
      {"NASA", true},  {"NASA2", true}, {"ÄRGER", true}, {"STRASSE", true}, {"Nasa", false},
      {"2024", false}, {"", false},     {"ß", false},    {"日本", false},    {"İ", true},
  };
  for (const auto& [word, allCaps] : cases) EXPECT_EQ(IsAllCapsWord(word), allCaps) << word;
}

// The result can be longer than the input, as when ß becomes SS.
TEST(TextCaseTest, InverseSwapsEachCodePoint) {
  const std::pair<std::string, std::string> cases[] = {
      {"aBc", "AbC"},
      {"Ärger ß", "äRGER SS"},
      {"İı", "i\u0307I"},
      {"ǅ", "ǆ"},  // a title-case letter lowers
      {"日本 2024", "日本 2024"},
      {std::string("a\xFF" "B", 3), std::string("A\xFF" "b", 3)},  // a byte that is no UTF-8 stays
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(InverseCase(in), out) << in;
}

TEST(TextCaseTest, ApplyCaseWithGivenRules) {
  TTextCaseRules rules;
  rules.Separators = TCodePointSet(" -");
  rules.TitleCaseExceptions = {"of", "the"};
  EXPECT_EQ(ApplyCase("lord of the rings", ctTitle, rules), "Lord of the Rings");
  EXPECT_EQ(ApplyCase("-of the-", ctTitle, rules), "-Of The-");  // first and last word
  EXPECT_EQ(TitleCase("the NASA files", rules, true), "The NASA Files");
  EXPECT_EQ(ApplyCase("Straße", ctUpper, rules), "STRASSE");
  // A case number of 9 leaves the text as it was.
  EXPECT_EQ(ApplyCase("Straße", 9, rules), "Straße");
}

}  // namespace
}  // namespace zelv
