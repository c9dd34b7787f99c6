#include "tags/tag_modifiers.h"

#include <gtest/gtest.h>

#include <set>

#include "core/config.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "tags/text_functions.h"

namespace zelv {
namespace {

// Binds a project of the test's own (settings from the configuration) to the program-wide
// parser, and puts the parser and the configuration back afterwards.
class ModifiersTest : public testing::Test {
protected:
  void SetUp() override {
    saved_ = TagParser().Project;
    savedSeparators_ = Config.WordSeparator;
    TagParser().Project = &project;
    TPreparedTagsCache::FreeAndClear();
  }
  void TearDown() override {
    Config.SetWordSeparators(savedSeparators_);
    TagParser().Project = saved_;
  }

  // One modifier, given by name, applied to value as the parser does it.
  std::string Apply(const std::string& name, const std::string& value, const TTagParams& params) {
    TTagModifierSegment modifier;
    modifier.Kind = GetModifierKind(name);
    modifier.Text = name;
    modifier.Params = params;
    std::string out = value;
    ApplyModifier(TagParser(), out, modifier, 0, item);
    return out;
  }

  // A template evaluated for an item whose old name (without extension) is name.
  std::string Eval(const std::string& text, const std::string& name, int32_t* status = nullptr) {
    TRenInfo subject("/a/" + name + ".txt", true);
    subject.NewName = name + ".txt";
    std::string out;
    ApplyTags(out, text, subject, 0);
    if (status) *status = subject.ErrorCode;
    return out;
  }

  TDefaultTagProject project;
  TRenInfo item{"/a/Some Name.txt", true};

private:
  TTagProject* saved_ = nullptr;
  std::string savedSeparators_;
};

// ---- The table and the lookup of names ----

TEST(ModifierTableTest, HoldsTwentyTwoKindsOnceEach) {
  const auto& table = ModifierTable();
  ASSERT_EQ(table.size(), 22u);
  std::set<int> kinds;
  for (const auto& [name, def] : table) kinds.insert(def.Kind);
  EXPECT_EQ(kinds.size(), 22u);
  EXPECT_EQ(*kinds.begin(), 1);
  EXPECT_EQ(*kinds.rbegin(), 22);
  EXPECT_EQ(table.at("insert").ParamNames, (std::vector<std::string>{"text", "pos"}));
  EXPECT_TRUE(table.at("trim").ParamNames.empty());
}

TEST(ModifierTableTest, NamesMatchExactlyApartFromLetterCase) {
  const std::pair<const char*, int> cases[] = {
      {"substr", 1},     {"rsubstr", 2}, {"remove", 3},    {"replace", 4},  {"lower", 5},     {"upper", 6},
      {"word", 7},       {"append", 8},  {"prepend", 9},   {"pad", 10},     {"add", 11},      {"subtract", 12},
      {"trim", 13},      {"prefix", 14}, {"suffix", 15},   {"insert", 16},  {"default", 17},  {"alt", 18},
      {"titlecase", 19}, {"divide", 20}, {"multiply", 21}, {"rword", 22},   {"UPPER", 6},     {"TitleCase", 19},
      // Near misses: blanks, quotes, digits, unknown names.
      {" upper", 0},     {"upper ", 0},  {"\"upper\"", 0}, {"", 0},         {"1upper", 0},    {"0", 0},
      {"uppercase", 0},  {"name", 0},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(GetModifierKind(name), kind) << "'" << name << "'";
}

// ---- Every modifier on a value ----

struct TModifierCase {
  const char* Name;
  const char* Value;
  TTagParams Params;
  const char* Expected;
};

TEST_F(ModifiersTest, EachModifierChangesAValue) {
  const TModifierCase cases[] = {
      // substr / rsubstr
      {"substr", "Holiday", {"1", "3"}, "Hol"},
      {"substr", "Holiday", {"3"}, ""},  // a count is required
      {"substr", "2024-05 trip", {"1", "-"}, "2024"},
      {"substr", "Holiday", {"5", "99"}, "day"},
      {"substr", "Holiday", {"x", "2"}, ""},  // position text not found
      {"substr", "ÄÖÜäöü", {"2", "3"}, "ÖÜä"},
      {"rsubstr", "abcdef", {"1", "3"}, "def"},
      {"rsubstr", "abcdef", {"2", "3"}, "cde"},
      {"rsubstr", "abcdef", {"2", "9"}, "abcde"},
      {"rsubstr", "abcdef", {"9", "1"}, ""},
      // remove
      {"remove", "2024 Trip", {"1", "4"}, " Trip"},
      {"remove", "日本語の旅行", {"1", "3"}, "の旅行"},
      {"remove", "abcdef", {"3"}, "ab"},
      {"remove", "abcdef", {}, ""},
      {"remove", "abcdef", {"9", "1"}, "abcdef"},
      {"remove", "abc-def", {"-", "9"}, "abc-"},
      // replace
      {"replace", "Banana", {"a", "b"}, "Bbnbnb"},
      {"replace", "Banana", {"AN"}, "Ba"},
      {"replace", "Banana", {"", "x"}, "Banana"},
      // lower / upper / titlecase, whole and ranges
      {"upper", "holiday", {}, "HOLIDAY"},
      {"upper", "holiday", {"2", "3"}, "hOLIday"},
      {"upper", "holiday", {"3"}, "hoLIDAY"},
      {"upper", "straße", {}, "STRASSE"},
      {"upper", "élan vital", {"1", "1"}, "Élan vital"},
      {"lower", "HOLIDAY", {"5"}, "HOLIday"},
      {"lower", "ÉLAN", {}, "élan"},
      {"titlecase", "the lord of the rings", {}, "The Lord of the Rings"},
      {"titlecase", "my_big_day", {}, "My_Big_Day"},
      {"titlecase", "x the end of it", {"3"}, "x The End of It"},
      // word / rword with the default separators
      {"word", "my_big_day", {"2"}, "big"},
      {"word", "my_big_day", {"5"}, ""},
      {"word", "my_big_day", {"1", "2"}, "my_big"},
      {"word", "my_big_day", {"x", "x"}, "my"},  // not numbers: the defaults
      {"word", "my_big_day", {"0", "0"}, "my"},  // below 1: 1
      {"word", "a-b", {"2", "1", "_"}, ""},      // own separators replace the project's
      {"rword", "my_big_day", {"1"}, "day"},
      {"rword", "my_big_day", {"2", "2"}, "big_day"},
      {"rword", "my_big_day", {"2", "9"}, "big_day"},
      {"rword", "my_big_day", {"4"}, ""},
      // append / prepend / prefix / suffix
      {"append", "a", {"_x"}, "a_x"},
      {"prepend", "a", {"x_"}, "x_a"},
      {"append", "a", {}, "a"},
      {"prefix", "img_0001", {"IMG_"}, "img_0001"},
      {"prefix", "0001", {"IMG_"}, "IMG_0001"},
      {"suffix", "a_X", {"_x"}, "a_X"},
      {"suffix", "a", {"_x"}, "a_x"},
      {"suffix", "a", {""}, "a"},
      // pad
      {"pad", "12", {"5", "x"}, "xxx12"},
      {"pad", "7", {"000"}, "007"},
      {"pad", "7", {}, "7"},
      {"pad", "7", {"3x"}, "7"},  // begins with a digit but is no number: width 1
      {"pad", "123456", {"3"}, "123456"},
      {"pad", "7", {"4", "é"}, "ééé7"},
      {"pad", "日本", {"4", "·"}, "··日本"},  // lengths in code points
      // arithmetic
      {"add", "0007", {"5"}, "12"},
      {"add", "abc", {"5"}, "abc"},
      {"add", "7", {"x"}, "7"},  // not a number: adds 0, written without padding
      {"add", "-3", {"-4"}, "-7"},
      {"subtract", "10", {"15"}, "-5"},
      {"multiply", "-6", {"7"}, "-42"},
      {"divide", "-7", {"2"}, "-3"},
      {"divide", "0042", {"0"}, "0042"},  // divide by 0 leaves the value
      {"divide", "42", {}, "42"},
      {"multiply", "9223372036854775807", {"1"}, "9223372036854775807"},
      {"add", "-9223372036854775808", {"0"}, "-9223372036854775808"},
      {"add", "99999999999999999999", {"1"}, "99999999999999999999"},  // not a 64-bit integer
      // trim
      {"trim", " \t a b \r\n", {}, "a b"},
      {"trim", "   ", {}, ""},
      // insert
      {"insert", "abcd", {"-", "3"}, "ab-cd"},
      {"insert", "abcd", {"-", "9"}, "abcd-"},
      {"insert", "abcd", {"-"}, "-abcd"},
      {"insert", "abcd", {"-", "b"}, "ab-cd"},     // just after the text found
      {"insert", "abcd", {"-", "zz"}, "-abcd"},    // not found: in front
      {"insert", "äöü", {"-", "2"}, "ä-öü"},
      // default and alt leave a value alone
      {"default", "abc", {"none"}, "abc"},
      {"alt", "abc", {"ext"}, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Apply(c.Name, c.Value, c.Params), c.Expected) << c.Name << " on '" << c.Value << "'";
}

TEST_F(ModifiersTest, AnEmptyValueStaysEmptyButForDefaultAndAlt) {
  for (const auto& [name, def] : ModifierTable()) {
    if (name == "default" || name == "alt") continue;
    EXPECT_EQ(Apply(name, "", {"1", "1"}), "") << name;
  }
  EXPECT_EQ(Apply("default", "", {"none"}), "none");
  EXPECT_EQ(Apply("default", "", {}), "");
  EXPECT_EQ(Apply("alt", "", {"ext"}), "txt");
  EXPECT_EQ(Apply("alt", "", {"name", "upper"}), "SOME NAME");  // the rest are the tag's parameters
  EXPECT_EQ(Apply("alt", "", {}), "");
}

TEST_F(ModifiersTest, UnknownKindLeavesTheValue) {
  TTagModifierSegment modifier;
  modifier.Kind = 99;
  std::string value = "abc";
  ApplyModifier(TagParser(), value, modifier, 0, item);
  EXPECT_EQ(value, "abc");
}

// ---- Parameters that would size work or overflow ----

TEST_F(ModifiersTest, ParametersPastTheirLimitsThrow) {
  const TModifierCase cases[] = {
      {"pad", "7", {"1025"}, ""},
      {"pad", "7", {"99999999999"}, ""},
      {"pad", "7", {std::string(1025, '0')}, ""},  // a run of zeros counts by its length
      {"substr", "abc", {"-1", "2"}, ""},
      {"substr", "abc", {"1", "-2"}, ""},
      {"substr", "abc", {"1", "2000000"}, ""},
      {"rsubstr", "abc", {"1", "-2"}, ""},
      {"remove", "abc", {"-1"}, ""},
      {"upper", "abc", {"1", "-1"}, ""},
      {"insert", "abc", {"x", "-1"}, ""},
      {"insert", "abc", {"x", "99999999999"}, ""},
      {"word", "a b", {"-1"}, ""},
      {"rword", "a b", {"1", "5000000"}, ""},
      {"add", "9223372036854775807", {"1"}, ""},
      {"subtract", "-9223372036854775808", {"1"}, ""},
      {"multiply", "4611686018427387904", {"2"}, ""},
      {"multiply", "-9223372036854775808", {"-1"}, ""},
      {"divide", "-9223372036854775808", {"-1"}, ""},
      {"add", "1", {"9223372036854775808"}, ""},  // an operand past 64 bits
  };
  for (const auto& c : cases)
    EXPECT_THROW(Apply(c.Name, c.Value, c.Params), Exception) << c.Name << " " << c.Params.back();
  // The limits themselves still work.
  EXPECT_EQ(Utf8Length(Apply("pad", "7", {"1024", "é"})), 1024);
  EXPECT_EQ(Apply("substr", "abc", {"1", std::to_string(kMaxTextPosition)}), "abc");
  EXPECT_EQ(Apply("add", "9223372036854775806", {"1"}), "9223372036854775807");
  EXPECT_EQ(Apply("divide", "-9223372036854775808", {"1"}), "-9223372036854775808");
}

// ---- Through templates ----

TEST_F(ModifiersTest, TemplatesApplyModifiersInOrder) {
  struct {
    const char* Template;
    const char* Name;
    const char* Expected;
  } const cases[] = {
      {"<name:upper:substr:1:3>", "Holiday", "HOL"},
      {"<name:substr:1:3:upper>", "Holiday", "HOL"},
      {"<name:UPPER>", "Holiday", "HOLIDAY"},
      {"<name: upper>", "Holiday", "Holiday"},        // a blank makes it a plain parameter
      {"<name:\"upper\">", "Holiday", "Holiday"},     // so does quoting
      {"<name:append:\"upper\">", "a", "aupper"},    // a quoted name is text for a modifier
      {"<name:word:2:upper>", "my_big_day", "BIG"},
      {"<name:rword:2:2>", "my_big_day", "big_day"},
      {"<name:pad:5:x>", "12", "xxx12"},
      {"<name:add:5>", "0007", "12"},
      {"<name:divide:2>", "-7", "-3"},
      {"<name:insert:-:3>", "abcd", "ab-cd"},
      {"<name:default:none>", "abc", "abc"},
      {"<nosuchfield:default:none>", "abc", "none"},
      {"<nosuchfield:alt:ext>", "abc", "txt"},
      {"<nosuchfield:alt:name:\"substr\":1:2>", "abc", "ab"},  // the alternative's own modifier
      {"<nosuchfield:alt:nosuchother>", "abc", ""},
      {"<name:substr:1:3><substr:4:4:\"x\":upper>", "Holiday", "HolIDAY"},
  };
  for (const auto& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(Eval(c.Template, c.Name, &status), c.Expected) << c.Template << " on " << c.Name;
    EXPECT_NE(status, stInvalidTag) << c.Template;
  }
}

TEST_F(ModifiersTest, AModifierThatThrowsMarksTheItemAndKeepsTheRest) {
  for (const char* text : {"a<name:pad:5000>b", "a<name:add:1>b", "a<name:substr:-2:1>b", "a<name:word:-1>b"}) {
    int32_t status = 0;
    EXPECT_EQ(Eval(text, "9223372036854775807", &status), "ab") << text;
    EXPECT_EQ(status, stInvalidTag) << text;
  }
}

// Chained modifiers that each lengthen a value multiply it: six replaces of "a" by sixteen of
// them would make a name of gigabytes. The item fails as soon as a value passes the limit, and the
// rest of the template still counts.
TEST_F(ModifiersTest, AValuePastTheLimitFailsTheItemAtOnce) {
  const std::string sixteen(16, 'a');
  std::string replaces;
  for (int i = 0; i < 6; ++i) replaces += ":replace:a:" + sixteen;
  const std::string kilobyte(1024, 'x');
  std::string appends, prepends, inserts;
  for (int i = 0; i < 70; ++i) {
    appends += ":append:" + kilobyte;
    prepends += ":prepend:" + kilobyte;
    inserts += ":insert:" + kilobyte + ":2";
  }
  const std::string name(250, 'a');
  const std::string longName(kMaxTagValueBytes / 2 + 1, 'n');
  const struct {
    std::string Template;
    std::string Name;
  } cases[] = {
      {"x<name" + replaces + ">y", name},
      {"x<name" + appends + ">y", name},
      {"x<name" + prepends + ">y", name},
      {"x<name" + inserts + ">y", name},
      {"x<name:suffix:" + std::string(kMaxTagValueBytes, 's') + ">y", name},
      {"x<nosuchfield:default:" + std::string(kMaxTagValueBytes + 1, 'd') + ">y", name},
      {"x<name>y", std::string(kMaxTagValueBytes + 1, 'n')},  // a tag's own value
  };
  for (const auto& c : cases) {
    int32_t status = 0;
    TRenInfo subject("/a/" + c.Name.substr(0, 10) + ".txt", true);
    subject.NewName = c.Name + ".txt";
    subject.Name = c.Name;
    std::string out;
    ApplyTags(out, c.Template, subject, 0);
    status = subject.ErrorCode;
    EXPECT_EQ(out, "xy") << c.Template.substr(0, 60);
    EXPECT_EQ(status, stInvalidTag) << c.Template.substr(0, 60);
    EXPECT_NE(subject.ErrorMessage.str().find(std::to_string(kMaxTagValueBytes)), std::string::npos);
  }
  // Each value within the limit, but all of them together past it.
  {
    TRenInfo subject("/a/n.txt", true);
    subject.Name = longName;
    std::string out = "old";
    ApplyTags(out, "<name><name>", subject, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(subject.ErrorCode, stInvalidTag);
  }
  // Right at the limit is still a value.
  int32_t status = 0;
  EXPECT_EQ(Eval("<name:pad:1024:append:" + std::string(kMaxTagValueBytes - 1024, 'z') + ">", "7", &status).size(),
            kMaxTagValueBytes);
  EXPECT_NE(status, stInvalidTag);
}

TEST_F(ModifiersTest, AltReachingItsOwnProjectTagMarksTheItem) {
  project.CustomTags.push_back({"Loop", "<nosuchfield:alt:project Loop>"});
  int32_t status = 0;
  EXPECT_EQ(Eval("x<project Loop>", "abc", &status), "x");
  EXPECT_EQ(status, stInvalidTag);
}

TEST_F(ModifiersTest, WordModifiersFollowTheProjectSeparators) {
  Config.SetWordSeparators("·");
  EXPECT_EQ(Apply("word", "eins·zwei drei", {"2"}), "zwei drei");
  EXPECT_EQ(Apply("rword", "eins·zwei drei", {"2"}), "eins");
  EXPECT_EQ(Apply("titlecase", "eins·zwei drei", {}), "Eins·Zwei drei");
}

// ---- The shared text functions ----

TEST(TextFunctionsTest, SubstrSearchesFromItsStart) {
  EXPECT_EQ(SubstrValue("a-b-c-d", {"1", "-", "-"}), "b");        // after the first '-', up to the next
  EXPECT_EQ(SubstrValue("a-b-c-d", {"2", "3", "c"}), "d");        // counted from just after c
  EXPECT_EQ(SubstrValue("a-b-c-d", {"1", "2", "zz"}), "a-");      // start not found: from 1
  EXPECT_EQ(SubstrValue("abc", {}), "");
  EXPECT_EQ(SubstrValue("", {"1", "3"}), "");
  EXPECT_EQ(SubstrValue("IMG_ÄÖÜ_x", {"_", "_"}), "ÄÖÜ");
}

TEST(TextFunctionsTest, RSubstrCountsFromTheEnd) {
  EXPECT_EQ(RSubstrValue("abcdef", {"1", "2", "2"}), "de");  // the end moved back by one
  EXPECT_EQ(RSubstrValue("abcdef", {"1"}), "");
  EXPECT_EQ(RSubstrValue("ÄÖÜäöü", {"2", "2"}), "äö");
}

TEST(TextFunctionsTest, WordsAreRunsOfCodePoints) {
  const std::string separators = " ._-";
  EXPECT_EQ(WordValue("__a__b__", {"1"}, separators), "a");
  EXPECT_EQ(WordValue("__a__b__", {"1", "2"}, separators), "a__b");
  EXPECT_EQ(WordValue("__a__b__", {"2", "5"}, separators), "b__");  // fewer words: to the end
  EXPECT_EQ(WordValue("", {"1"}, separators), "");
  EXPECT_EQ(WordValue("ab·cd", {"2", "1", "·"}, separators), "cd");
  // "·" is C2 B7 and "¢" C2 A2: a separator is a whole code point, never one of its bytes.
  EXPECT_EQ(WordValue("a¢b·c", {"1", "1", "·"}, separators), "a¢b");
  EXPECT_EQ(WordValue("x日y本z", {"2", "1", "本日"}, separators), "y");
  EXPECT_EQ(RWordValue("a b c", {"3", "9"}, separators), "a b c");
  EXPECT_EQ(RWordValue("a b c", {"1", "1", "b"}, separators), " c");
}

TEST(TextFunctionsTest, TitleCaseKeepsExceptionsLowerInsideOnly) {
  const std::vector<std::string> exceptions = {"a", "and", "of", "peace", "the"};
  const std::string separators = " ._-";
  const std::pair<const char*, const char*> cases[] = {
      {"the great escape", "The Great Escape"},
      {"a tale of two cities", "A Tale of Two Cities"},
      {"war and peace", "War and Peace"},
      {"war and peace.", "War and Peace."},
      {"mcDONALD", "McDONALD"},
      {"élan", "Élan"},
      {"  ", "  "},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TitleCaseText(in, separators, exceptions), out) << in;
}

TEST(TextFunctionsTest, PositionParametersAreChecked) {
  EXPECT_NO_THROW(CheckTextPositionParam("-"));
  EXPECT_NO_THROW(CheckTextPositionParam("-x"));
  EXPECT_NO_THROW(CheckTextPositionParam(""));
  EXPECT_NO_THROW(CheckTextPositionParam("1000000"));
  EXPECT_THROW(CheckTextPositionParam("1000001"), EArgumentException);
  EXPECT_THROW(CheckTextPositionParam("-12"), EArgumentException);
}

}  // namespace
}  // namespace zelv
