#include "core/regex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text_utils.h"
#include "test_support.h"

namespace zelv {
namespace {

TEST(Regex, ReplaceExAllOrOneOccurrence) {
  TRegex regex("a");
  EXPECT_EQ(regex.ReplaceEx("banana", "o", false, 0), "bonono");
  EXPECT_EQ(regex.ReplaceEx("banana", "o", false, 2), "banona");
  EXPECT_EQ(regex.ReplaceEx("banana", "o", false, 4), "banana");
  EXPECT_EQ(regex.ReplaceEx("xyz", "o", false, 0), "xyz");
}

TEST(Regex, ReplaceNthCountsFromZero) {
  TRegex regex("a");
  EXPECT_EQ(regex.ReplaceNth("banana", "o", 0, false), "bonana");
  EXPECT_EQ(regex.ReplaceNth("banana", "o", 1, false), "banona");
  EXPECT_EQ(regex.ReplaceNth("banana", "o", 3, false), "banana");
  EXPECT_EQ(regex.ReplaceNth("banana", "o", -1, false), "banana");
}

TEST(Regex, SubstituteTemplates) {
  const struct {
    const char* expression;
    const char* input;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {R"((\d+))", "a12b", "<$1>", "a<12>b"},
      {R"((\d+))", "a12b", "<$0>", "a<12>b"},
      {R"((\d)(\d))", "a12b", "$2$1", "a21b"},
      {R"((\d)(\d))", "a12b", "$12", "a12b"},      // group 1 followed by "2"
      {R"((\d)(\d))", "a12b", "${1}0", "a10b"},
      {R"((\d)(\d))", "a12b", "${2}", "a2b"},
      {R"((\d)(\d))", "a12b", "[$7]", "a[]b"},     // a group that does not exist
      {R"((\d))", "a1b", "$x${y}$", "a$x${y}$b"},  // not a reference: kept
      {R"((\d))", "a1b", R"(\n\t\\\$)", "a\n\t\\$b"},
      {R"((\d))", "a1b", R"(\q)", "aqb"},
      {R"((\w+) (\w+))", "john smith", R"(\U$1\E $2)", "JOHN smith"},
      {R"((\w+) (\w+))", "john smith", R"(\u$1 \u$2)", "John Smith"},
      {R"((\w+))", "JOHN", R"(\L$1)", "john"},
      {R"((\w+))", "jOHN", R"(\u\L$1)", "John"},
      {R"((\w+))", "John", R"(\l$1)", "john"},
      {R"((\w+))", "\xC3\xA9t\xC3\xA9", R"(\U$1)", "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {R"((\w+))", "stra\xC3\x9F" "e", R"(\U$1)", "STRASSE"},
      {R"(x)", "axb", R"(\Uyz)", "aYZb"},  // literal text follows the case too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + " / " + c.replacement);
    TRegex regex(c.expression);
    EXPECT_EQ(regex.ReplaceEx(c.input, c.replacement, true, 0), c.expected);
  }
}

TEST(Regex, TemplateThatExpandsToALoneDollarInsertsNothingInReplaceEx) {
  TRegex regex(R"((\d+))");
  EXPECT_EQ(regex.ReplaceEx("a1b", R"(\$)", true, 0), "ab");
  EXPECT_EQ(regex.ReplaceEx("a1b", "$", true, 0), "a$b");  // the template itself is "$"
  EXPECT_EQ(regex.ReplaceEx("a1b", R"(\$)", false, 0), R"(a\$b)");
  EXPECT_EQ(regex.ReplaceNth("a1b", R"(\$)", 0, true), "a$b");  // ReplaceNth has no such rule
}

TEST(Regex, EmptyMatchesMoveOnByOneCodePoint) {
  TRegex regex("x*");
  EXPECT_EQ(regex.ReplaceEx("abc", "-", false, 0), "-a-b-c-");
  EXPECT_EQ(regex.ReplaceEx("\xC3\xA9\xE2\x82\xAC", "-", false, 0), "-\xC3\xA9-\xE2\x82\xAC-");
  TRegex greedy("a*");
  EXPECT_EQ(greedy.ReplaceEx("baaa", "x", false, 0), "xbxx");
}

TEST(Regex, PositionsAreBytesFromOne) {
  TRegex regex("\xC3\xA9(b)(z)?");
  ASSERT_TRUE(regex.Exec("a\xC3\xA9" "b"));
  EXPECT_EQ(regex.MatchPos(0), 2);
  EXPECT_EQ(regex.MatchLen(0), 3);
  EXPECT_EQ(regex.MatchPos(1), 4);
  EXPECT_EQ(regex.Match(1), "b");
  EXPECT_EQ(regex.MatchPos(2), -1);  // did not take part
  EXPECT_EQ(regex.MatchLen(2), -1);
  EXPECT_EQ(regex.Match(2), "");
  EXPECT_EQ(regex.MatchPos(9), -1);
  EXPECT_EQ(regex.SubExprMatchCount(), 2);
}

TEST(Regex, ExecFromOffsetAndExecNext) {
  TRegex regex(R"(\d+)");
  std::vector<std::pair<int32_t, std::string>> found;
  for (bool ok = regex.Exec("a1bb22ccc333", 3); ok; ok = regex.ExecNext())
    found.emplace_back(regex.MatchPos(), regex.Match());
  EXPECT_EQ(found, (std::vector<std::pair<int32_t, std::string>>{{5, "22"}, {10, "333"}}));
  EXPECT_FALSE(regex.Exec("a1", 4));
  EXPECT_FALSE(regex.ExecNext());
  TRegex letter("a");
  ASSERT_TRUE(letter.Exec("\xC3\xA9" "a", 2));  // an offset inside "é" is harmless
  EXPECT_EQ(letter.MatchPos(), 3);
}

TEST(Regex, RunawayBacktrackingRaisesInsteadOfHanging) {
  TRegex regex("(a+)+$");
  EXPECT_THROW(regex.Exec(std::string(40, 'a') + "b"), ERegExpr);
}

// Expressions whose backtracking grows exponentially with the subject.
struct TRunaway {
  const char* expression;
  std::string subject;
  const char* abcReplaced;  // "abc" with every match replaced by "-"
};

// Gives each search all the time it needs, so that the engine's limits alone decide the outcome.
class TUnhurriedSearches {
public:
  TUnhurriedSearches() { SetRegexSearchTimeForTest(std::chrono::seconds(60)); }
  ~TUnhurriedSearches() { SetRegexSearchTimeForTest({}); }
};

// The guarded search reads the clock once every 8 callouts: a search that stays within its
// budget of steps reads it far fewer times than this.
constexpr long long kMostReadings = kRegexSearchBudget / 8;

TEST(Regex, ARunawaySearchIsGivenUpOnItsSubjectQuickly) {
  const TUnhurriedSearches unhurried;
  const TRunaway cases[] = {
      {"(?<=(?:a|a){22}c)(?!>)", std::string(250, 'a'), "abc"},
      {"^(a+)+$|c", std::string(44, 'a') + "b", "ab-"},
      {"(x+x+)+y", std::string(250, 'x') + "zy", "abc"},
      {"(?:a|a)*(?<!a)$", std::string(4000, 'a'), "abc-"},
  };
  for (const TRunaway& c : cases) {
    TRegex regex(c.expression);
    // The engine's steps, counted by the clock readings of the guarded search (one every few of
    // its callouts): a search's limits end it within its budget of steps; without them the first
    // one takes minutes.
    long long readings = 0;
    SetRegexClockReadingHookForTesting([&] { ++readings; });
    try {
      regex.ReplaceEx(c.subject, "-", true, 0);
      ADD_FAILURE() << c.expression << ": no error";
    } catch (const ERegExprMatch& e) {
      EXPECT_NE(std::string(e.what()).find("limit exceeded"), std::string::npos) << e.what();
    }
    SetRegexClockReadingHookForTesting(nullptr);
    EXPECT_LE(readings, kMostReadings) << c.expression;
    // The failure belongs to that subject: the same object goes on with the next one.
    EXPECT_EQ(regex.ReplaceEx("abc", "-", true, 0), c.abcReplaced) << c.expression;
  }
}

TEST(Regex, RealExpressionsOnLongSubjectsStayWithinTheLimits) {
  const TUnhurriedSearches unhurried;
  const std::string path = "/home/user/" + std::string(2000, 'x') + "/2024-05-17 holiday 123/" +
                           std::string(2000, 'y') + "/IMG_0042.JPG";
  const std::pair<const char*, int32_t> cases[] = {
      {"^(.*?)(\\d+)(.*)$", 1},
      {"^(.*)/(.*)$", 1},
      {"(\\d{4})-(\\d{2})-(\\d{2})", 2013},
      {"[^/]+$", 4037},
      {"(?:[a-z]+_)*\\d+\\.jpg$", 4037},
      {"\\d+(?=\\.)", 4041},
  };
  for (const auto& [expression, position] : cases) {
    TRegex regex(expression, true);
    ASSERT_TRUE(regex.Exec(path)) << expression;
    EXPECT_EQ(regex.MatchPos(), position) << expression;
  }
  // Every match of a short expression over the whole path.
  TRegex letter("x");
  EXPECT_EQ(letter.ReplaceEx(path, "", false, 0).size(), path.size() - 2000);
}

TEST(Regex, AnItemAllowanceLastsTheWholeRun) {
  TRegex regex("b");
  TRegexAllowance first, second;
  {
    const TRegexRun run(std::chrono::milliseconds(0));
    const TRegexItemScope scope(first);
    try {
      regex.Exec("abc");
      FAIL() << "no error";
    } catch (const ERegExprMatch& e) {
      EXPECT_STREQ(e.what(), "time budget exceeded");
    }
    // Another scope for the same item in the same run finds it spent; another item is not.
    const TRegexItemScope again(first);
    EXPECT_THROW(regex.Exec("abc"), ERegExprMatch);
    TRegexItemScope other;
    other.Switch(second);
    EXPECT_THROW(regex.Exec("abc"), ERegExprMatch);  // a run of 0 ms gives nothing to anyone
  }
  {
    // A new run starts every item afresh.
    const TRegexRun run;
    const TRegexItemScope scope(first);
    EXPECT_TRUE(regex.Exec("abc"));
    EXPECT_GT(first.LeftUs, 0);
  }
  {
    // Outside a run the allowance belongs to the scope; an inner one gives no more than is left.
    const TRegexItemScope scope(first);
    EXPECT_TRUE(regex.Exec("abc"));
  }
  EXPECT_TRUE(regex.Exec("abc"));
}

// An operation outside a run: its subjects share one allowance, the first search given up spends
// the rest at once, and the operation tells it once; an inner operation and a run's item draw on
// what is open around them.
TEST(Regex, AnOperationSharesOneAllowanceAndStopsAtItsFirstSearchGivenUp) {
  TRegex plain("b");
  TRegex runaway("^(a+)+$");
  const std::string hostile = std::string(44, 'a') + "b";
  {
    const TRegexOperation operation(std::chrono::milliseconds(1000));
    EXPECT_TRUE(plain.Exec("abc"));
    EXPECT_FALSE(operation.GivenUp());
    {
      // The match limit, not one search's time on a busy machine, gives the runaway up.
      const TUnhurriedSearches unhurried;
      EXPECT_THROW(runaway.Exec(hostile), ERegExprMatch);
    }
    ASSERT_TRUE(operation.GivenUp());
    EXPECT_EQ(operation.Reason(), "match limit exceeded");
    // Spent: even a cheap search on another subject is given up, at once.
    EXPECT_THROW(plain.Exec("abc"), ERegExprMatch);
    EXPECT_EQ(operation.Reason(), "match limit exceeded");
    try {
      operation.RaiseIfGivenUp();
      ADD_FAILURE() << "no error";
    } catch (const ERegExprGivenUp& e) {
      EXPECT_NE(std::string(e.what()).find("too costly for these names (match limit exceeded)"), std::string::npos);
    }
  }
  // Closed: each subject has its own allowance again.
  EXPECT_TRUE(plain.Exec("abc"));
  {
    const TRegexOperation outer(std::chrono::milliseconds(0));
    {
      const TRegexOperation inner(std::chrono::milliseconds(1000));  // no more than the outer has
      EXPECT_THROW(plain.Exec("abc"), ERegExprMatch);
      EXPECT_EQ(inner.Reason(), "time budget exceeded");
    }
    EXPECT_EQ(outer.Reason(), "time budget exceeded");
  }
  {
    // In a run the item's allowance holds, and the operation still hears of a search given up.
    const TRegexRun run;
    TRegexAllowance item;
    const TRegexItemScope scope(item);
    const TRegexOperation operation(std::chrono::milliseconds(0));
    EXPECT_TRUE(plain.Exec("abc"));
    EXPECT_THROW(runaway.Exec(hostile), ERegExprMatch);
    EXPECT_TRUE(operation.GivenUp());
  }
}

// Searches whose single steps grow with the subject (back references, repeats scanned over and
// over): the match limit alone lets each run for seconds on 64 KB. Each reading of the clock
// waits a millisecond, so the item's 10 ms are spent after some ten readings however fast the
// machine; a search that missed its time would read on for thousands.
TEST(Regex, ASearchEndsSoonAfterTheItemsTimeIsSpent) {
  const std::string as(65536, 'a');
  const std::string digits(65536, '7');
  const std::pair<const char*, std::string> cases[] = {
      {"(.*?)\\1x", as + "y x"},
      {"\\d+\\d+y", digits + "xy"},
  };
  for (const auto& [expression, subject] : cases) {
    const TRegexRun run(std::chrono::milliseconds(10));
    TRegexAllowance allowance;
    const TRegexItemScope scope(allowance);
    TRegex regex(expression, true);
    regex.Compile();
    int readings = 0;
    SetRegexClockReadingHookForTesting([&] {
      // Past the bound the search is failing already: it need not take minutes to say so.
      if (++readings <= 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_THROW(regex.Exec(subject), ERegExprMatch) << expression;
    SetRegexClockReadingHookForTesting(nullptr);
    EXPECT_GE(readings, 1) << expression << ": the clock did not end the search";
    // Ten, and the coarse clock's step.
    EXPECT_LE(readings, 40) << expression;
    EXPECT_LE(allowance.LeftUs, 0) << expression;
  }
}

TEST(Regex, UnicodeClassesAndCaseInsensitivity) {
  TRegex word(R"(^\w+$)");
  EXPECT_TRUE(word.Exec("\xC3\xA9t\xC3\xA9"));
  TRegex caseless("\xC3\x89T\xC3\x89");  // ÉTÉ
  EXPECT_FALSE(caseless.Exec("\xC3\xA9t\xC3\xA9"));
  caseless.SetModifierI(true);
  EXPECT_TRUE(caseless.Exec("\xC3\xA9t\xC3\xA9"));
}

TEST(Regex, InvalidUtf8InputIsSearchedNotRefused) {
  TRegex regex("b");
  ASSERT_TRUE(regex.Exec("a\xFF" "b"));
  EXPECT_EQ(regex.MatchPos(), 3);
  TRegex any(".");
  EXPECT_EQ(any.ReplaceEx("a\xFF" "b", "-", false, 0), "-\xFF-");
}

TEST(Regex, InvalidExpressionRaisesWithTheDialectsPrefix) {
  TRegex regex("(abc");
  try {
    regex.Exec("abc");
    FAIL() << "no exception";
  } catch (const ERegExpr& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("TRegExpr compile: ", 0), 0u) << message;
    EXPECT_EQ(StripRegexErrorPrefix(message).find("TRegExpr"), std::string::npos);
  }
}

TEST(Regex, CacheStaysBounded) {
  ClearRegexCache();
  for (int i = 0; i < 600; ++i) {
    TRegex regex("x" + std::to_string(i));
    regex.Compile();
  }
  EXPECT_GT(RegexCacheSize(), 0u);
  EXPECT_LE(RegexCacheSize(), 256u);
  // Same text with other options is another entry; the same pair is shared.
  ClearRegexCache();
  TRegex a("k"), b("k"), c("k", true);
  a.Compile();
  b.Compile();
  c.Compile();
  EXPECT_EQ(RegexCacheSize(), 2u);
}

// Long expressions fill the cache by what they hold, not by their number: with a small bound it
// keeps only the most recent ones, and an evicted expression is compiled again and matches alike.
TEST(Regex, CacheStaysWithinItsByteBound) {
  constexpr int64_t kBound = 64 * 1024;
  ClearRegexCache();
  SetRegexCacheLimitsForTest(0, kBound);
  const std::string body(1000, 'q');
  auto expression = [&](int i) { return "n" + std::to_string(i) + "_" + body + "(\\d+)"; };
  auto subject = [&](int i) { return "xn" + std::to_string(i) + "_" + body + std::to_string(40 + i); };
  for (int i = 0; i < 200; ++i) {
    TRegex regex(expression(i));
    ASSERT_TRUE(regex.Exec(subject(i)));
    EXPECT_EQ(regex.Match(1), std::to_string(40 + i));
    EXPECT_LE(RegexCacheBytes(), kBound);
  }
  EXPECT_GT(RegexCacheSize(), 0u);
  EXPECT_LT(RegexCacheSize(), 64u);  // each entry holds its text twice over at least
  // The first ones went long ago: compiled again, still right; a later one is still kept.
  TRegex first(expression(0));
  ASSERT_TRUE(first.Exec(subject(0)));
  EXPECT_EQ(first.Match(1), "40");
  EXPECT_FALSE(first.Exec(subject(1)));
  EXPECT_LE(RegexCacheBytes(), kBound);

  // One expression past the bound alone is used and not kept.
  ClearRegexCache();
  const std::string huge(kBound / 3, 'h');  // code and text together pass the bound
  TRegex big(huge + "(\\d)");
  ASSERT_TRUE(big.Exec(huge + "7"));
  EXPECT_EQ(big.Match(1), "7");
  EXPECT_EQ(RegexCacheSize(), 0u);
  EXPECT_EQ(RegexCacheBytes(), 0);
  SetRegexCacheLimitsForTest(0, 0);
  ClearRegexCache();
}

TEST(Regex, ChangingTheExpressionForgetsTheMatch) {
  TRegex regex("a");
  ASSERT_TRUE(regex.Exec("xa"));
  regex.SetExpression("b");
  EXPECT_EQ(regex.MatchPos(), -1);
  EXPECT_FALSE(regex.ExecNext());
  EXPECT_TRUE(regex.Exec("xb"));
}

}  // namespace
}  // namespace zelv
