/*
 * Exercises the text helpers: natural ordering, merge sorting, number and letter conversion,
 * positions inside names, searching, replacing, file name cleaning and code-to-text tables. Many
 * tests walk a table of cases and use SCOPED_TRACE to name the failing row. The sorting tests take
 * the one-thread MergeSortStable as the reference and hold the parallel sort, NaturalOrder and
 * NaturalSortStrings to its result. The position tests share one case type and count from 1, in
 * characters for plain text and in bytes for regular expressions.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/merge_sort.h"
#include "core/regex.h"
#include "core/utf8.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its size.
// Subtracting two truth values also handles INT32_MIN, which could not be negated.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

// ---- Comparison and numbering ----

TEST(NaturalCompare, Cases) {
  // An int64 holds at most 19 digits. By value this number would come after 2, but as plain text
  // '1' is below '2', so the expected -1 below tells the two ways apart.
  const std::string digits25 = "1000000000000000000000000";
  const struct {
    std::string a, b;
    int sign;
  } cases[] = {
      {"x9", "x10", -1},
      {"x10", "x100", -1},
      {"file2", "file10", -1},
      {"x09", "x9", 0},
      {"a01", "a1", 0},
      {"a", "B", -1},                 // a..z folded
      {"abc", "abc1", -1},            // a shorter prefix first
      {"IMG_9", "img_10", 1},         // prefixes differ in case: plain comparison
      {"x2y10", "x2y9", 1},           // equal numbers: the rests decide
      {"a" + digits25, "a2", -1},     // 25 digits give no number: plain comparison
      {"a99999999999999999999", "a2", 1},  // 20 digits: plain, '9' > '2'
      {"a9223372036854775808", "a95", -1},  // past int64: plain comparison
      {"10", "9", 1},
      {"", "a", -1},
      {"\xC3\xA4", "z", 1},           // bytes above 127 compare as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Sign(NaturalCompare(c.a, c.b)), c.sign);
    // Swapping the arguments must flip the sign, and a tie must stay a tie. A sort relies on this
    // symmetry.
    EXPECT_EQ(Sign(NaturalCompare(c.b, c.a)), -c.sign);
  }
}

TEST(NaturalCompare, SortIsStableAndNatural) {
  std::vector<std::string> list = {"a10.txt", "a2.txt", "a01.txt", "a1.txt", "B.txt", "a.txt"};
  // The arguments are indexes into the list, not texts: entry 1 (a2.txt) comes before entry 0
  // (a10.txt).
  EXPECT_EQ(Sign(NaturalCompareStrings(list, 1, 0)), -1);
  NaturalSortStrings(list);
  // a01 and a1 compare equal and keep their order.
  EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "a01.txt", "a1.txt", "a2.txt", "a10.txt", "B.txt"}));
}

TEST(MergeSortStable, SurvivesAComparisonThatContradictsItself) {
  std::vector<int> items(1000);
  for (int i = 0; i < 1000; ++i) items[i] = i;
  std::mt19937 random(7);
  // The answer is a random -1, 0 or 1 whatever the items are, so no order can be expected. What
  // can be checked is that the sort ends and keeps its items.
  MergeSortStable(items, [&](int, int) { return static_cast<int>(random() % 3) - 1; });
  // Sorting a copy properly must give back 0 to 999. A lost or doubled item would show up as a
  // wrong value at some index.
  std::vector<int> sorted = items;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sorted[i], i);  // still a permutation
}

// Sorted in parts side by side, the order is the one-thread sort's, ties kept in their order,
// even where the comparison contradicts itself.
TEST(MergeSortStable, InPartsSideBySideTheOrderIsTheOneThreadSorts) {
  std::mt19937 random(11);
  // The sizes cover fewer items than parts (5 items in 8 parts) and counts that do not divide
  // evenly, such as 17 = 2 * 8 + 1 and 40001 = 8 * 5000 + 1.
  for (const size_t n : {size_t{5}, size_t{17}, size_t{1000}, size_t{40001}}) {
    std::vector<std::pair<int, int>> items(n);
    // Only 50 keys make ties frequent: among 40001 items a key recurs about 800 times. The second
    // member is the first position, which byKey ignores but the comparison of whole pairs sees, so
    // a swapped tie fails the test.
    for (size_t i = 0; i < n; ++i) items[i] = {static_cast<int>(random() % 50), static_cast<int>(i)};
    const auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first - b.first; };
    std::vector<std::pair<int, int>> expected = items;
    MergeSortStable(expected, byKey);
    for (const size_t parts : {size_t{1}, size_t{2}, size_t{4}, size_t{8}}) {
      std::vector<std::pair<int, int>> sorted = items;
      MergeSortStableParallel(sorted, byKey, parts);
      EXPECT_EQ(sorted, expected) << n << " in " << parts;
    }
  }
  std::vector<int> items(10001);
  for (int i = 0; i < 10001; ++i) items[i] = i;
  // Both factors leave 2 when divided by 3, so swapping a and b changes nothing: (0, 1) and (1, 0)
  // both give 1, each claiming to be the greater. Unlike a random answer it depends on the pair
  // alone, so two sorts can be compared. The largest sum, for 10000 and 10000, is 1126480000 and
  // fits an int.
  const auto contradicting = [](int a, int b) { return static_cast<int>((a * 7919 + b * 104729) % 3) - 1; };
  std::vector<int> expected = items;
  MergeSortStable(expected, contradicting);
  // Three parts cover a split that is not a power of two, and 10001 items divide evenly by none of
  // these counts.
  for (const size_t parts : {size_t{2}, size_t{3}, size_t{4}}) {
    std::vector<int> sorted = items;
    MergeSortStableParallel(sorted, contradicting, parts);
    EXPECT_EQ(sorted, expected) << parts;
  }
}

// A folder's worth of names, sorted on several threads, comes out as one thread sorts them:
// numbers by value, equal numbers of other widths and case twins in their first order.
TEST(NaturalCompare, ALargeListSortsAsASmallOneWould) {
  std::mt19937 random(5);
  std::vector<std::string> names;
  const char* stems[] = {"IMG_", "img_", "DSC", "photo ", "a"};
  for (int i = 0; i < 40000; ++i) {
    // With 5000 numbers and five stems for 40000 names, many names differ only in a leading zero
    // or in case, which gives the ties their weight.
    const unsigned number = random() % 5000;
    std::string digits = std::to_string(number);
    if (random() % 3 == 0) digits = "0" + digits;  // x09 and x9 tie
    names.push_back(stems[random() % 5] + digits + (random() % 4 == 0 ? ".JPG" : ".jpg"));
  }
  std::vector<std::string> expected = names;
  MergeSortStable(expected, [](const std::string& a, const std::string& b) { return NaturalCompare(a, b); });
  // The result holds indexes: order[i] is the place in names of the text that belongs at position
  // i. It must be checked before NaturalSortStrings below moves the names, or the indexes would
  // point at other texts.
  const std::vector<uint32_t> order = NaturalOrder(names);
  ASSERT_EQ(order.size(), names.size());
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(names[order[i]], expected[i]) << i;
  NaturalSortStrings(names);
  EXPECT_EQ(names, expected);
}

// The letters count like spreadsheet columns, with digits from 1 to 26 and no zero. ZZ is 26 * 26
// + 26 = 702, and AAA is 676 + 26 + 1 = 703.
TEST(Letters, NumberToLettersAndBack) {
  const struct {
    int64_t n;
    const char* upper;
  } cases[] = {{0, ""}, {-5, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(NumberToLetters(c.n, false), c.upper);
    EXPECT_EQ(NumberToLetters(c.n, true), LowerCaseAscii(c.upper));
    // Zero and negative numbers all give an empty text, which reads back as 0. -5 could not
    // survive the round trip, so only positive numbers make it.
    if (c.n > 0) {
      EXPECT_EQ(LettersToNumber(c.upper, false), c.n);
      EXPECT_EQ(LettersToNumber(LowerCaseAscii(c.upper), true), c.n);
    }
  }
}

TEST(Letters, LettersToNumberFollowsTheFlagAndSkipsOthers) {
  // The flag, not the letter, picks where counting starts. With false it starts at 'A' (65), so
  // 'a' (97) counts as 97 - 65 + 1 = 33.
  EXPECT_EQ(LettersToNumber("a", false), 33);
  // The dash, the blank and the digit are passed over, which leaves AA: 26 + 1 = 27.
  EXPECT_EQ(LettersToNumber("A-A 1", false), 27);
  EXPECT_EQ(LettersToNumber("", false), 0);
  EXPECT_THROW(LettersToNumber("ZZZZZZZZ", false), EConvertError);  // past int32
}

TEST(Numbers, DigitCount) {
  const struct {
    uint32_t value;
    int32_t base, digits;
  } cases[] = {{0, 10, 1}, {9, 10, 1}, {10, 10, 2}, {100, 10, 3}, {4294967295u, 10, 10},
               {255, 16, 2}, {256, 16, 3}, {1, 2, 1}, {8, 2, 4}};
  // Zero still takes one digit. The other rows sit at the steps of their base: 255 is FF and 256
  // is 100 in base 16, and 8 is 1000 in base 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DigitCount(c.value, c.base), c.digits);
  }
  EXPECT_EQ(DigitCount(static_cast<uint32_t>(-1), 10), 10);  // negative counts as unsigned
  EXPECT_THROW(DigitCount(5, 1), EArgumentException);      // would never end
  EXPECT_THROW(DigitCount(5, 0), EArgumentException);
}

TEST(Numbers, DigitsAndSubsequences) {
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("-1"));
  // The letters must occur in the given order, with gaps allowed: r, n and f do in "rename files",
  // while no r follows the f. Case counts, and an empty search text is contained in everything,
  // even in an empty text.
  EXPECT_TRUE(IsSubsequence("rename files", "rnf"));
  EXPECT_FALSE(IsSubsequence("rename files", "fr"));
  EXPECT_FALSE(IsSubsequence("rename", "R"));
  EXPECT_TRUE(IsSubsequence("", ""));
  EXPECT_TRUE(IsSubsequence("abc", ""));
  EXPECT_FALSE(IsSubsequence("", "a"));
}

TEST(Numbers, StrToInt32) {
  EXPECT_EQ(StrToInt32("42"), 42);
  EXPECT_EQ(StrToInt32("-7"), -7);
  EXPECT_EQ(StrToInt32("+7"), 7);
  EXPECT_EQ(StrToInt32("2147483647"), 2147483647);
  // The lowest value is written as a subtraction because 2147483648 alone does not fit an int, and
  // the minus sign would be applied only afterwards.
  EXPECT_EQ(StrToInt32("-2147483648"), -2147483647 - 1);
  for (const char* bad : {"", "-", "+", "2147483648", "-2147483649", "1 ", " 1", "1a", "+-1", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt32(bad), EConvertError);
  }
  try {
    StrToInt32("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// Counter values: the whole signed 64-bit range and nothing else (no hexadecimal, exponents,
// group separators or blanks); a refused text leaves the value alone.
TEST(Numbers, TryStrToInt64) {
  const std::pair<const char*, int64_t> good[] = {
      {"0", 0}, {"-0", 0}, {"+15", 15}, {"-42", -42}, {"0009", 9},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, expected] : good) {
    SCOPED_TRACE(text);
    // None of the expected values is 7, so a parse that reports Ok without storing its result
    // fails the next check.
    int64_t value = 7;
    EXPECT_EQ(TryStrToInt64(text, value), TIntParse::Ok);
    EXPECT_EQ(value, expected);
  }
  for (const char* bad : {"", "-", "+", "9223372036854775808", "-9223372036854775809", "99999999999999999999",
                          " 1", "1 ", "1.5", "1e3", "1,000", "$FF", "0x10", "+-1", "--1"}) {
    SCOPED_TRACE(bad);
    int64_t value = 7;
    // Any result other than Ok is accepted here. The test does not fix which one a given text must
    // return.
    EXPECT_NE(TryStrToInt64(bad, value), TIntParse::Ok);
    EXPECT_EQ(value, 7);
  }
}

// ---- Positions ----

struct PositionCase {
  std::string name, value;
  // Position from 1 where the search begins. For ResolvePositionFromEnd it is the last position at
  // which a match may begin.
  int32_t start;
  // For a text found going forward, false asks for the position just after the match and true for
  // the number of characters between start and match. For a number, true gives the number itself.
  bool before;
  // 0 where nothing is found. With before set it can also mean a match right at the start, as in
  // the regex row that starts at 5.
  int32_t expected;
};

// "cd" stands at 3 and 4 in "abcdef", so the result is 5 after it and 3 - 1 = 2 before it. An
// unquoted number is counted from the start without a search: 3 from position 2 gives 2 + 3 - 1 =
// 4.
TEST(ResolveTextPosition, Cases) {
  const PositionCase cases[] = {
      {"abcdef", "cd", 1, false, 5},
      {"abcdef", "cd", 1, true, 2},
      {"abcdef", "3", 2, false, 4},
      {"abcdef", "3", 2, true, 3},
      {"abcdef", "\"cd\"", 1, false, 5},
      {"ab3def", "3", 1, false, 3},
      {"ab3def", "'3'", 1, false, 4},  // quoted digits are text to find
      {"abcdef", "CD", 1, false, 5},
      {"abcdef", "cd", 4, false, 0},   // the search starts at 4
      {"abcdef", "cd", 0, true, 2},    // a start below 1 counts as 1
      {"abcdef", "xy", 1, false, 0},
      {"abcdef", "xy", 1, true, 0},
      {"abcdef", "\"\"", 1, false, 0},
      {"\xC3\x89t\xC3\xA9 2024", "\xC3\xA9T\xC3\x89", 1, false, 4},  // Été / éTÉ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    EXPECT_EQ(ResolveTextPosition(c.name, c.value, c.start, c.before), c.expected);
  }
}

TEST(ResolveTextPosition, LongerLowerCaseDoesNotShiftPositions) {
  // "İ" lowers to two code points; the positions still count the name's own characters.
  const std::string name = "\xC4\xB0xABc\xC4\xB0y";  // İxABcİy
  EXPECT_EQ(ResolveTextPosition(name, "abc", 1, false), 6);
  EXPECT_EQ(ResolveTextPosition(name, "abc", 1, true), 2);
  // The match begins at 3 and the search at 2, so one character lies between them. The result is a
  // distance from the start, not a position in the name.
  EXPECT_EQ(ResolveTextPosition(name, "abc", 2, true), 1);
  EXPECT_EQ(ResolveTextPosition(name, "y", 1, false), 8);
  EXPECT_EQ(ResolveTextPosition(name, "\xC4\xB0y", 1, true), 5);      // İy from 1
  EXPECT_EQ(ResolveTextPosition(name, "i\xCC\x87y", 1, false), 8);    // its lower case matches it
  EXPECT_EQ(ResolveTextPosition(name, "\xC4\xB0", 2, false), 7);      // the second one
}

TEST(ResolveTextPosition, NumbersThatDoNotFitRaise) {
  EXPECT_THROW(ResolveTextPosition("abc", "99999999999", 1, false), EConvertError);
  // Counting from 5 would give 5 + 2147483647 - 1, which passes int32. The before form on the next
  // line adds nothing and returns the number as it is.
  EXPECT_THROW(ResolveTextPosition("abc", "2147483647", 5, false), EConvertError);
  EXPECT_EQ(ResolveTextPosition("abc", "2147483647", 5, true), 2147483647);
}

// Unlike the text form, a match is measured in the part of the name that begins at the start. From
// 5 that part is "23def", where "23" ends at 2, so the position after it is 3. A plain number
// still gives a position in the whole name.
TEST(ResolveRegexPosition, Cases) {
  const PositionCase cases[] = {
      {"abc123def", "\\d+", 1, false, 7},
      {"abc123def", "\\d+", 1, true, 3},
      {"abc123def", "\\d+", 5, false, 3},  // relative to the start: "23" at 1
      {"abc123def", "\\d+", 5, true, 0},
      {"abc123def", "'C1'", 1, false, 5},  // quotes removed, case ignored
      {"abc123def", "x", 1, false, 0},
      {"abc123def", "''", 1, false, 0},
      {"abc123def", "4", 2, false, 5},     // a number as in the text form
      {"\xC3\xA9" "1", "\\d", 1, false, 4},  // bytes: é is two
      {"abc", "c", 10, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    EXPECT_EQ(ResolveRegexPosition(c.name, c.value, c.start, c.before), c.expected);
  }
  // A pattern that does not compile raises instead of counting as not found.
  EXPECT_THROW(ResolveRegexPosition("abc", "(b", 1, false), ERegExpr);
}

// Numbers count back from the given length: 2 from 6 gives 6 - 2 + 1 = 5. A text gives the first
// position of its last match, so "bc" is found at 5. With a length of 4 that match begins too
// late, and the one at 2 is taken.
TEST(ResolvePositionFromEnd, Cases) {
  const PositionCase cases[] = {
      {"abcdef", "2", 6, false, 5},
      {"abcdef", "2", 6, true, 2},
      {"abcdef", "zz", 6, false, 0},
      {"abcdef", "zz", 6, true, 0},
      {"abcabc", "bc", 6, false, 5},
      {"abcabc", "bc", 6, true, 1},
      {"abcabc", "bc", 4, false, 2},      // must start at or before the length
      {"abcabc", "BC", 6, false, 0},      // case-sensitive
      {"abcabc", "\"bc\"", 6, false, 5},
      {"abcabc", "c", 99, false, 6},
      {"\xC3\xA9" "a\xC3\xA9" "a", "\xC3\xA9" "a", 4, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    EXPECT_EQ(ResolvePositionFromEnd(c.name, c.value, c.start, c.before), c.expected);
  }
}

TEST(Search, UnquotePosAndCount) {
  EXPECT_EQ(UnquoteText("\"ab\""), "ab");
  EXPECT_EQ(UnquoteText("'ab'"), "ab");
  // Quotes go only as a matching pair, so a text that opens with one kind and closes with the
  // other stays whole.
  EXPECT_EQ(UnquoteText("\"ab'"), "\"ab'");
  EXPECT_EQ(UnquoteText("ab"), "ab");
  EXPECT_EQ(UnquoteText("''"), "");

  EXPECT_EQ(PosFrom("abcabc", 'b', 1), 2);
  EXPECT_EQ(PosFrom("abcabc", 'b', 3), 5);
  // A start below 1 finds nothing here, while ResolveTextPosition treats it as 1.
  EXPECT_EQ(PosFrom("abcabc", 'b', 0), 0);
  EXPECT_EQ(PosFrom("abcabc", 'b', 7), 0);
  EXPECT_EQ(PosFrom("abcabc", 'z', 1), 0);

  EXPECT_EQ(PosCase("B", "abcABC", false, 1), 2);
  EXPECT_EQ(PosCase("B", "abcABC", true, 1), 5);
  // The result counts from the beginning of the text, not from the start of the search: beginning
  // at 3, the B at 5 gives 5.
  EXPECT_EQ(PosCase("b", "abcABC", false, 3), 5);
  EXPECT_EQ(PosCase("", "abc", false, 1), 0);
  EXPECT_EQ(PosCase("c", "abc", false, 4), 0);

  // Capitals in the text count as small letters, so aAaA is searched like aaaa. Each match is
  // stepped over whole, which gives two matches here and only one in aaa.
  EXPECT_EQ(CountOccurrences("aAaA", "aa"), 2);
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 1);
  EXPECT_EQ(CountOccurrences("ABC", "A"), 0);  // the search text is used as passed
  EXPECT_EQ(CountOccurrences("abc", ""), 0);   // would never end
}

TEST(Search, ScanUntilCharsAndIndexOfContaining) {
  bool atEnd = false;
  // The result runs from the start up to the first stop character, without it. The flag tells a
  // stop at such a character from running out of text.
  EXPECT_EQ(ScanUntilChars("name.ext", 1, StrToCharSet("._"), atEnd), "name");
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(ScanUntilChars("ab_cd", 2, StrToCharSet("._"), atEnd), "b");
  EXPECT_EQ(ScanUntilChars("abc", 2, StrToCharSet("."), atEnd), "bc");
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(ScanUntilChars("abc", 9, StrToCharSet("."), atEnd), "");
  EXPECT_TRUE(atEnd);

  const std::vector<std::string> list = {"Alpha", "Beta", "\xC3\x89T\xC3\x89"};
  // These are vector indexes, so they count from 0 and a miss is -1, unlike the text positions
  // above with their 0 for a miss.
  EXPECT_EQ(IndexOfContaining(list, "et", false), 1);
  EXPECT_EQ(IndexOfContaining(list, "BET", true), -1);
  EXPECT_EQ(IndexOfContaining(list, "Bet", true), 1);
  EXPECT_EQ(IndexOfContaining(list, "\xC3\xA9t\xC3\xA9", false), 2);
  EXPECT_EQ(IndexOfContaining(list, "zz", false), -1);
}

// ---- Replacing ----

TEST(ReplaceOccurrence, Cases) {
  const struct {
    std::string text, find, replacement;
    bool caseSensitive;
    // 0 replaces every match and a positive number only that one. A negative number, or one beyond
    // the last match, leaves the text as it was.
    int32_t occurrence;
    std::string expected;
  } cases[] = {
      {"a-b-c", "-", "+", true, 2, "a-b+c"},
      {"a-b-c", "-", "+", true, 3, "a-b-c"},
      {"a-b-c", "-", "+", true, 0, "a+b+c"},
      {"a-b-c", "-", "+", true, -1, "a-b-c"},
      {"abAB", "B", "+", false, 2, "abA+"},
      {"abAB", "B", "+", true, 1, "abA+"},
      {"aaaa", "aa", "b", true, 2, "aab"},  // steps over each match
      {"xAx", "a", "-", false, 0, "x-x"},
      {"\xC3\x84pfel und \xC3\xA4PFEL", "\xC3\xA4pfel", "Birne", false, 0, "Birne und Birne"},
      {"\xC4\xB0x-\xC4\xB0x", "X", "y", false, 0, "\xC4\xB0y-\xC4\xB0y"},  // İx-İx: nothing shifts
      {"\xC4\xB0\xC4\xB0" "ab", "AB", "", false, 0, "\xC4\xB0\xC4\xB0"},
      {"abc", "", "x", true, 0, "abc"},  // an empty search text never matches
      {"abc", "", "x", false, 0, "abc"},
      {"abc", "", "x", true, 1, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.find + " / " + std::to_string(c.occurrence));
    EXPECT_EQ(ReplaceOccurrence(c.text, c.find, c.replacement, c.caseSensitive, c.occurrence), c.expected);
  }
}

TEST(ReplaceOccurrence, WithinALimitStopsAsSoonAsTheResultPassesIt) {
  std::string result;
  // The limit is inclusive: "a++b++c" has exactly 7 bytes and passes with 7, while 6 on the next
  // call refuses it.
  EXPECT_TRUE(ReplaceOccurrenceWithin("a-b-c", "-", "++", true, 0, 7, result));
  EXPECT_EQ(result, "a++b++c");
  EXPECT_FALSE(ReplaceOccurrenceWithin("a-b-c", "-", "++", true, 0, 6, result));
  EXPECT_FALSE(ReplaceOccurrenceWithin("abc", "x", "", true, 0, 2, result));  // nothing found, still too long
  // Every a of a long text becoming a long run is given up after the first few, not built whole.
  const std::string text(4096, 'a');
  const std::string run(100000, 'a');
  for (const bool caseSensitive : {true, false}) {
    // Ignoring case, all 4096 letters match, and the whole result would take about 410 million
    // bytes. With case respected nothing matches "A", and the 4096 bytes of the text itself
    // already pass the limit of 1000.
    EXPECT_FALSE(ReplaceOccurrenceWithin(text, "A", run, caseSensitive, caseSensitive ? 1 : 0, 1000, result));
    // The work may overshoot the limit by one replacement and the text, here 1000 + 100000 + 4096
    // = 105096 bytes, but not by a replacement for every match.
    EXPECT_LE(result.size(), 1000 + run.size() + text.size());
  }
}

TEST(ReplaceWildcard, Cases) {
  const struct {
    // The pattern is a start and an end around "*". The first start and the first end after it are
    // replaced together with what lies between. In "x [1] y [2]" that is "[1]", so both blanks
    // around it stay and "[2]" is not touched.
    std::string text, pattern, replacement;
    bool caseSensitive;
    std::string expected;
  } cases[] = {
      {"x [1] y [2]", "[*]", "", true, "x  y [2]"},
      {"a(b)c(d)", "(*)", "", true, "ac(d)"},
      {"a(b)c(d)", "(*)", "<>", true, "a<>c(d)"},
      {"a(b)c", "()", "", true, "a(b)c"},     // no "*"
      {"a(b)c", "[*]", "", true, "a(b)c"},    // start not found
      {"a(b c", "(*)", "", true, "a(b c"},    // end not found
      {"abc]def", "*]", "", true, "def"},     // empty start: from the beginning
      {"abxcd", "x*", "!", true, "ab!"},      // empty end: to the end
      {"xaBcy", "A*C", "Z", false, "xZy"},
      {"xaBcy", "A*C", "Z", true, "xaBcy"},
      {"a[]b", "[*]", "-", true, "a-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.pattern);
    EXPECT_EQ(ReplaceWildcard(c.text, c.pattern, c.replacement, c.caseSensitive), c.expected);
  }
}

TEST(FileNames, ExtensionsAndCleaning) {
  EXPECT_EQ(ReplaceExtension("photo.jpg", "png"), "photo.png");
  EXPECT_EQ(ReplaceExtension("photo", ".png"), "photo.png");
  // An empty extension removes the old one but keeps its dot.
  EXPECT_EQ(ReplaceExtension("photo.jpg", ""), "photo.");
  EXPECT_EQ(ReplaceExtension("a.tar.gz", "zip"), "a.tar.zip");
  // Only a dot in the last path component begins an extension. The one in dir.d belongs to a
  // folder, so the new extension is appended.
  EXPECT_EQ(ReplaceExtension("/x/dir.d/file", "txt"), "/x/dir.d/file.txt");

  EXPECT_EQ(ExtractExtNoDot("photo.JPG"), "JPG");
  EXPECT_EQ(ExtractExtNoDot("photo"), "");
  EXPECT_EQ(ExtractExtNoDot("file."), "");
  EXPECT_EQ(ExtractExtNoDot("/x/dir.d/file"), "");

  EXPECT_EQ(CleanFileName("name..."), "name");
  EXPECT_EQ(CleanFileName("..."), "");
  // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would be
  // the single character 1B.
  EXPECT_EQ(CleanFileName("a\x01" "b\x1F."), "ab");
  EXPECT_EQ(CleanFileName("a.\x01"), "a.");  // dots first, then control characters
  EXPECT_EQ(CleanFileName("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");

  EXPECT_EQ(StripRegexErrorPrefix("TRegExpr compile: missing )"), "missing )");
  EXPECT_EQ(StripRegexErrorPrefix("tregexpr COMPILE: x"), "x");
  EXPECT_EQ(StripRegexErrorPrefix("other"), "other");
}

// ---- Characters ----

TEST(Characters, CombiningMarksAndCharSets) {
  // The marks run from U+0300 (768) to U+036F (879), and the test checks both ends and their outer
  // neighbours.
  EXPECT_FALSE(IsCombiningMark(767));
  EXPECT_TRUE(IsCombiningMark(768));
  EXPECT_TRUE(IsCombiningMark(879));
  EXPECT_FALSE(IsCombiningMark(880));
  const TCharSet set = StrToCharSet("a\xFF" "a");
  // The set holds bytes, so the repeated a counts once. Byte FF must land at index 255 even where
  // char is signed and would hold it as -1.
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.test('a'));
  EXPECT_TRUE(set.test(0xFF));
}

TEST(Characters, AccentTableFoldsBothCases) {
  BuildAccentTable();
  // Keys and values are UTF-8 texts, not code points, which lets an entry span more than one code
  // point, as i with a dot above does.
  const TAccentTable& table = AccentTable();
  const std::pair<const char*, const char*> cases[] = {
      {"\xC3\x81", "A"},               // Á
      {"\xC3\xA1", "a"},               // á
      {"\xE1\xBA\xAE", "A"},           // Ắ
      {"\xE1\xBA\xAF", "a"},           // ắ
      {"\xC4\xB0", "I"},               // İ
      {"i\xCC\x87", "i"},              // its lower case, two code points
      {"\xC6\x9D", "N"},               // Ɲ
      {"\xC9\xB2", "n"},               // ɲ
      {"\xC3\x98", "O"},               // Ø
      {"\xC3\xB8", "o"},               // ø
      {"\xD0\x81", "\xD0\x95"},        // Ё -> Е
      {"\xD1\x91", "\xD0\xB5"},        // ё -> е
      {"\xD2\x8C", "\xD0\xAF"},        // Ҍ -> Я
  };
  for (const auto& [letter, base] : cases) {
    SCOPED_TRACE(letter);
    const auto it = table.find(letter);
    // This has to be an ASSERT: it leaves the test on a missing letter, before the next line would
    // read through the end iterator.
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->second, base);
  }
  EXPECT_EQ(table.count("A"), 0u);
  EXPECT_EQ(table.count("\xC3\x9F"), 0u);  // ß is not an accented letter
}

// ---- Conversions ----

TEST(Conversions, BatchModes) {
  EXPECT_EQ(BatchModeToStr(0), "Rename");
  EXPECT_EQ(BatchModeToStr(1), "Move");
  EXPECT_EQ(BatchModeToStr(2), "Copy");
  // Names are read whatever their case, although BatchModeToStr writes them with a capital.
  EXPECT_EQ(StrToBatchMode("RENAME"), 0);
  EXPECT_EQ(StrToBatchMode("Move"), 1);
  EXPECT_EQ(StrToBatchMode("copy"), 2);
  try {
    BatchModeToStr(3);
    // Reached only if nothing was thrown. Without it a call that accepts mode 3 would pass
    // unnoticed.
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Unknown batch mode (3)");
  }
  try {
    StrToBatchMode("Delete");
    FAIL();
  } catch (const EArgumentException& e) {
    // The message shows the name in lower case, not as it was passed in.
    EXPECT_STREQ(e.what(), "Batch mode not recognized (delete)");
  }
}

TEST(Conversions, StatusCodes) {
  const std::set<int32_t> ok = {100, 115, 122, 125, 127, 128, 129, 130};
  const std::set<int32_t> withNote = {128, 129, 130};
  // The range goes ten codes past the lowest and highest accepted ones, so the gaps and both outer
  // sides are checked as refusals too. The codes with a note are also among the accepted ones.
  for (int32_t code = 90; code <= 140; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(IsStatusOK(code), ok.count(code) == 1);
    EXPECT_EQ(IsStatusOKWithNote(code), withNote.count(code) == 1);
  }
}

TEST(Conversions, AudioChannels) {
  const std::pair<int32_t, const char*> cases[] = {
      {-1, ""}, {0, ""}, {1, "Mono"}, {2, "Stereo"}, {3, "2.1"}, {4, "Quad"}, {5, "4.1"},
      {6, "5.1 Surround"}, {7, "6.1 Surround"}, {8, "7.1 Surround"}, {9, "9 Channels"}, {12, "12 Channels"}};
  // Counts below 1 give an empty text, and from 9 on the number itself is written out, as in "9
  // Channels".
  for (const auto& [n, text] : cases) EXPECT_EQ(AudioChannelsText(n), text) << n;
  EXPECT_EQ(StringsToArray({"b", "a"}), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace zelv
