/*
 * Checks sorting a list of items by the text a tag template gives for each, and resolving a
 * position text to a number within a string. Sorting reorders the list in place and leaves its
 * direction in the shared ListSortState().
 */
#include "tags/tag_sort.h"

#include <gtest/gtest.h>

#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/exception.h"

namespace zelv {
namespace {

std::vector<std::unique_ptr<TRenInfo>> Items(std::initializer_list<const char*> paths) {
  std::vector<std::unique_ptr<TRenInfo>> out;
  for (const char* p : paths) out.push_back(std::make_unique<TRenInfo>(p, true));
  return out;
}

// Ext carries its own dot, so joining it to Name gives the whole file name.
std::vector<std::string> Names(const std::vector<std::unique_ptr<TRenInfo>>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i->Name + i->Ext);
  return out;
}

TEST(SortItemsByTag, NaturalOrderOfTheTemplateTextBothWays) {
  auto items = Items({"/a/x10.jpg", "/b/x2.png", "/c/x1.gif"});
  // Digits compare as numbers: x2 comes before x10, which a character-by-character order would
  // reverse.
  SortItemsByTag(items, "<name>", false);
  EXPECT_EQ(Names(items), (std::vector<std::string>{"x1.gif", "x2.png", "x10.jpg"}));
  SortItemsByTag(items, "<ext>", true);
  EXPECT_EQ(Names(items), (std::vector<std::string>{"x2.png", "x10.jpg", "x1.gif"}));
  EXPECT_TRUE(ListSortState().SortDescending);
  ASSERT_NE(SortTemplate(), nullptr);
}

TEST(SortItemsByTag, AnInvalidTemplateRaisesAndKeepsTheOrder) {
  // The names start in descending order, so a sort that ran in spite of the error would show.
  auto items = Items({"/a/b.txt", "/a/a.txt"});
  try {
    SortItemsByTag(items, "<name", false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid tag");
  }
  EXPECT_EQ(Names(items), (std::vector<std::string>{"b.txt", "a.txt"}));
}

// Positions count from 1. In "abcdef", "cd" fills 3 and 4, so the result is 5 after it and 2
// before it; a text not found gives 0.
TEST(ResolvePosition, NumbersTextsExpressionsAndTagValues) {
  TRenInfo item("/a/cd.txt", true);
  struct Case {
    const char* templateText;
    int32_t start;
    bool before, fromEnd, isRegex;
    int32_t result;
  } cases[] = {
      {"3", 1, false, false, false, 3},      {"cd", 1, false, false, false, 5},
      {"cd", 1, true, false, false, 2},      {"<name>", 1, false, false, false, 5},  // "cd" found as text
      {"2", 1, false, true, false, 5},       {"zz", 1, false, false, false, 0},
      {"c.", 1, false, false, true, 5},      {"2", INT32_MIN, false, true, false, 2147483646},  // clamped, never overflowing
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolvePosition("abcdef", c.templateText, 0, c.start, item, c.before, c.fromEnd, c.isRegex), c.result)
        << c.templateText;
}

}  // namespace
}  // namespace zelv
