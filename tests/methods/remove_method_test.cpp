/*
 * Checks what TBatchMethodRemove cuts from a name for its different kinds of removal: by position,
 * by plain or regular expression pattern, by character class and by single characters. The table
 * tests send one name at a time through RunOn, which applies the method to a fresh item and
 * returns the new name. The later tests build their own lists to see how failing expressions,
 * templates and conditions affect statuses, and the last two cover the settings in JSON and in the
 * older name and value form.
 */
#include "methods/remove_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/regex.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// Items whose new names start as the given names.
class TItems : public test::TMethodItems {
public:
  TItems() : TMethodItems("/tmp/remove/") {}
};

// Applies the method to a single new item, so table rows cannot influence each other. The item
// starts with status 0 and a successful removal leaves it there. The UTF-8 check catches a cut
// inside a multi-byte character. EXPECT macros are used because the ASSERT ones return without a
// value, which a function returning a string cannot do.
std::string RunOn(TBatchMethodRemove& method, const std::string& name, bool isFile = true) {
  TItems items;
  items.Add(name, isFile);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.Statuses(), "0") << name;
  EXPECT_TRUE(IsValidUtf8(items.NewNames())) << name;
  return items.NewNames();
}

// Positions start at 1 and, with Backwards, count from the end: start 1 and count 2 take "ef" from
// "abcdef". The dot belongs to neither part, so position 1 of the extension in "a.ñxt" is "ñ",
// while in the whole name of "a.txt" position 2 is the dot.
TEST(RemoveMethodTest, PositionKind) {
  const struct {
    const char* start;
    // Either a number or a text to stop before: from position 1 in "abxcd", "x" removes "ab" and
    // keeps the "x". A number past the end is cut down to what is there, and a text that is not
    // found removes nothing.
    const char* count;
    bool backwards;
    bool regex;
    uint8_t applyTo;
    const char* name;
    const char* expected;
  } cases[] = {
      {"2", "3", false, false, atName, "abcdef.txt", "aef.txt"},
      {"1", "2", true, false, atName, "abcdef.txt", "abcd.txt"},
      {"1", "99", true, false, atName, "abcdef.txt", ".txt"},
      {"2", "99", false, false, atName, "abcdef.txt", "a.txt"},
      {"7", "1", false, false, atName, "abcdef.txt", "abcdef.txt"},  // just past the end: nothing
      {"8", "1", false, false, atName, "abcdef.txt", "abcdef.txt"},
      {"1", "x", false, false, atName, "abxcd.txt", "xcd.txt"},
      {"c", "1", false, false, atName, "abcdef.txt", "abcef.txt"},  // a text start is just after it
      {"1", "zz", false, false, atName, "abcdef.txt", "abcdef.txt"},
      // Characters, not bytes, outside expression mode.
      {"2", "2", false, false, atName, "日本語テスト.txt", "日テスト.txt"},
      {"1", "1", true, false, atName, "crème brûlée", "crème brûlé"},
      {"1", "1", false, false, atExtension, "a.ñxt", "a.xt"},
      {"2", "1", false, false, atNameAndExtension, "a.txt", "atxt"},
      // Expression mode counts bytes; a byte inside a character takes the whole character.
      {"2", "1", false, true, atName, "éa.txt", "a.txt"},
      {"1", "1", false, true, atName, "éa.txt", "a.txt"},
      {"3", "1", false, true, atName, "éa.txt", "é.txt"},
      {"本", "語", false, true, atName, "日本X語.txt", "日本語.txt"},
      // Folders are always the whole name.
      {"1", "99", true, false, atName, "Fotos.2024", ""},
  };
  for (const auto& c : cases) {
    TBatchMethodRemove method;
    method.Start = c.start;
    method.Count = c.count;
    method.Backwards = c.backwards;
    method.RegularExpressions = c.regex;
    method.ApplyTo = c.applyTo;
    // The table has no column for folders, so the one folder is known by its name. Taken as a
    // file, it would keep ".2024", as "abcdef.txt" keeps ".txt".
    const bool folder = std::string(c.name) == "Fotos.2024";
    EXPECT_EQ(RunOn(method, c.name, !folder), c.expected) << c.start << "/" << c.count << " in " << c.name;
  }
}

// Terms are separated by a slash or backslash and work one after another on what the previous one
// left. At the end of "abab", "a/b" finds no "a" and then removes "b", giving "aba"; "b/a" removes
// both and gives "ab". Empty terms remove nothing. The wildcard term takes the shortest match,
// "(1)", and leaves "(2)".
TEST(RemoveMethodTest, PlainPatternKind) {
  const struct {
    const char* pattern;
    uint8_t location;
    bool caseSensitive;
    const char* name;
    const char* expected;
  } cases[] = {
      {"a/b", rlAnywhere, false, "abcAB.txt", "c.txt"},
      {"a\\b", rlAnywhere, true, "abcAB.txt", "cAB.txt"},
      {"a/b", rlStart, false, "abba.txt", "ba.txt"},  // once per term
      {"a/b", rlEnd, false, "abab.txt", "aba.txt"},
      {"b/a", rlEnd, false, "abab.txt", "ab.txt"},
      {"ÉCO", rlStart, false, "école.txt", "le.txt"},
      {"ÉCO", rlStart, true, "école.txt", "école.txt"},
      // Ignoring case, the matched text is removed by its own length: "İ" (2 bytes) lowers to
      // "i̇" (3 bytes).
      {"i\xCC\x87", rlEnd, false, "xİ.txt", "x.txt"},
      {"i\xCC\x87", rlStart, false, "İx.txt", "x.txt"},
      {"İ", rlEnd, false, "xi\xCC\x87.txt", "x.txt"},
      {"日本", rlEnd, false, "日本語日本.txt", "日本語.txt"},
      // Wildcards are decided per term.
      {"x/(*)", rlAnywhere, false, "ax(1)b(2).txt", "ab(2).txt"},
      {"//", rlAnywhere, false, "abc.txt", "abc.txt"},
  };
  for (const auto& c : cases) {
    TBatchMethodRemove method;
    method.RemoveType = rtPattern;
    method.Pattern = c.pattern;
    method.Location = c.location;
    method.CaseSensitive = c.caseSensitive;
    EXPECT_EQ(RunOn(method, c.name), c.expected) << c.pattern << " in " << c.name;
  }
}

// At the start or end, the expression has to be treated as one group. With "a|b" at the start,
// "cab" stays whole; an anchor tied to "a" alone would let "b" be removed from inside. At the end
// of "bacab" the repeated group takes "ab" and leaves "bac". An anchor already in the pattern
// still works, and an escaped "\$" stays a literal character.
TEST(RemoveMethodTest, ExpressionAndCharacterClassKinds) {
  const struct {
    uint8_t type;
    const char* pattern;  // the pattern or the exceptions
    uint8_t location;
    bool caseSensitive;
    const char* name;
    const char* expected;
  } cases[] = {
      {rtPattern, "\\d", rlAnywhere, false, "a1b22", "ab"},
      {rtPattern, "É", rlAnywhere, false, "ÉtÉé", "t"},
      {rtPattern, "É", rlAnywhere, true, "ÉtÉé", "té"},
      // The location repeats and anchors the whole expression.
      {rtPattern, "ab", rlEnd, false, "xabab", "x"},
      {rtPattern, "ab", rlStart, false, "ababx", "x"},
      {rtPattern, "a|b", rlStart, false, "cab", "cab"},
      {rtPattern, "a|b", rlEnd, false, "bacab", "bac"},
      {rtPattern, "\\d+", rlEnd, false, "x12y34", "x12y"},
      {rtPattern, "^x", rlStart, false, "xxy", "y"},
      {rtPattern, "y$", rlEnd, false, "xyy", "x"},
      {rtPattern, "\\+", rlEnd, false, "a++", "a"},
      {rtPattern, "\\$", rlEnd, false, "a$$", "a"},
      {rtPattern, "^", rlStart, false, "ab", "ab"},
      // Character classes with exceptions.
      {rtNumbers, "0", rlAnywhere, false, "file2010", "file00"},
      {rtNumbers, "", rlEnd, false, "2010file2010", "2010file"},
      {rtNotNumbers, "", rlAnywhere, false, "a1é2", "12"},
      {rtNotNumbers, "-", rlAnywhere, false, "a1-é2", "1-2"},
      {rtWordChars, "", rlStart, false, "abc_def-ghi", "-ghi"},
      {rtWordChars, "é", rlAnywhere, true, "caféÉ-x", "é-"},
      {rtNonWordChars, "", rlAnywhere, false, "a b-c.d", "abcd"},
      // Exceptions that are special inside a character class are taken literally.
      {rtNonWordChars, "]\\-^", rlAnywhere, false, "a]b\\c-d^e f", "a]b\\c-d^ef"},
      {rtNonWordChars, "[", rlEnd, false, "a[ ]", "a["},
  };
  for (const auto& c : cases) {
    TBatchMethodRemove method;
    method.RemoveType = c.type;
    // The pattern rows need this. The character class kinds do not: rtNumbers also removes digits
    // without it in ItemsFailingTheConditionAreLeftAlone.
    method.RegularExpressions = true;
    (c.type == rtPattern ? method.Pattern : method.CharExceptions) = c.pattern;
    method.Location = c.location;
    method.CaseSensitive = c.caseSensitive;
    // The whole name is processed, so the dot counts as a non-word character too: "a b-c.d"
    // becomes "abcd".
    method.ApplyTo = atNameAndExtension;
    EXPECT_EQ(RunOn(method, c.name), c.expected) << int(c.type) << " " << c.pattern << " in " << c.name;
  }
}

// Accents are removed both from composed letters and as separate combining marks. Some literals
// are written in two pieces because a hex escape goes on as long as hex digits follow: the "e" or
// "a" after \x81 would otherwise be read as part of the escape.
TEST(RemoveMethodTest, CharacterKinds) {
  const struct {
    uint8_t type;
    const char* charList;
    bool caseSensitive;
    const char* name;
    const char* expected;
  } cases[] = {
      {rtDiacritics, "", false, "Cr\xC3\xA8me e\xCC\x81t\xC3\xA9", "Creme ete"},
      {rtDiacritics, "", false, "ÅNGSTRÖM 日本", "ANGSTROM 日本"},
      {rtUpperCase, "", false, "AbC Éé", "b é"},
      {rtLowerCase, "", false, "AbC Éé", "AC É"},
      {rtUpperCase, "", false, "E\xCC\x81" "e\xCC\x81", "e\xCC\x81"},  // the mark goes with its letter
      {rtLowerCase, "", false, "\xCC\x81" "a1", "\xCC\x81" "1"},     // a leading mark is kept
      {rtCharList, "-_", false, "a-b_c", "abc"},
      {rtCharList, "X", false, "axbX", "ab"},
      {rtCharList, "X", true, "axbX", "axb"},
      {rtCharList, "É", false, "étÉ", "t"},
      {rtCharList, "e", false, "e\xCC\x81\xCC\x82x", "x"},  // marks after a dropped letter go too
      {rtCharList, "日", false, "日本日", "本"},
  };
  for (const auto& c : cases) {
    TBatchMethodRemove method;
    method.RemoveType = c.type;
    method.CharList = c.charList;
    method.CaseSensitive = c.caseSensitive;
    method.ApplyTo = atNameAndExtension;
    EXPECT_EQ(RunOn(method, c.name), c.expected) << int(c.type) << " " << c.charList << " in " << c.name;
  }
}

// A pattern expression is compiled before the items are touched, so a bad or empty one leaves
// Apply as an exception, with names and statuses as they were. Callers have to be ready to catch
// ERegExpr.
TEST(RemoveMethodTest, ExpressionsThatDoNotCompileLeaveApplyBeforeAnyChange) {
  for (const auto& [type, text] : {std::pair{rtPattern, ""}, std::pair{rtPattern, "(a"}}) {
    TItems items;
    items.Add("abc");
    TBatchMethodRemove method;
    method.RemoveType = type;
    method.RegularExpressions = true;
    method.Pattern = text;
    EXPECT_THROW(method.Apply(items.List(), false), ERegExpr) << text;
    EXPECT_EQ(items.NewNames(), "abc");
    EXPECT_EQ(items.Statuses(), "0");
  }
}

// Unlike a bad pattern, a bad start expression does not throw: each item is marked 117 and keeps
// its name. It also replaces the earlier 105, which a template that does not compile would leave
// in place.
TEST(RemoveMethodTest, AnExpressionPositionThatFailsMarksTheItemAndGoesOn) {
  TItems items;
  items.Add("abc.txt").SetError(stFileExists);
  items.Add("abc.txt");
  TBatchMethodRemove method;
  method.Start = "(";
  method.RegularExpressions = true;
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "abc.txt|abc.txt");
  EXPECT_EQ(items.Statuses(), "117|117");
  // The engine's words without its prefix, after the status text of an invalid expression.
  EXPECT_EQ(items.List()[0]->GetErrorText(), "Invalid regular expression: missing closing parenthesis at offset 1");
}

TEST(RemoveMethodTest, TemplatesThatDoNotCompileMarkOnlyItemsWithoutAnError) {
  // In "a/<b" the first term is fine and only the second is broken, yet no "a" is removed: one bad
  // term stops the whole pattern. The last item fails the condition and keeps status 0.
  for (const auto& [type, start, pattern] : {std::tuple{rtPosition, "<Name", ""}, std::tuple{rtPattern, "1", "a/<b"}}) {
    TItems items;
    items.Add("ab.txt");
    items.Add("ab.txt").SetError(stFileExists);
    items.Add("ab.txt").SetError(stOK);
    items.Add("skip.txt");
    TBatchMethodRemove method;
    method.RemoveType = type;
    method.Start = start;
    method.Pattern = pattern;
    method.Condition->SetMatch(cmStartsWith);
    method.Condition->SetPattern("ab");
    method.Condition->SetActive(true);
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), "ab.txt|ab.txt|ab.txt|skip.txt");
    EXPECT_EQ(items.Statuses(), "116|105|116|0");
  }
}

TEST(RemoveMethodTest, ItemsFailingTheConditionAreLeftAlone) {
  TItems items;
  items.Add("a1.txt");
  items.Add("b1.txt");
  TBatchMethodRemove method;
  method.RemoveType = rtNumbers;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("b");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a1.txt|b.txt");
}

TEST(RemoveMethodSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodRemove method;
  method.RemoveType = rtNonWordChars;
  method.Start = "2";
  method.Count = "x";
  method.Pattern = "a/b";
  method.Backwards = true;
  method.ApplyTo = atExtension;
  method.RegularExpressions = true;
  method.CaseSensitive = true;
  method.CharList = "äö";
  method.CharExceptions = "-";
  method.Location = rlEnd;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"remove","active":true,"removetype":"nonwordchars","start":"2","count":"x",)"
            R"("pattern":"a/b","backwards":true,"applyto":"extension","regularexpressions":true,)"
            R"("casesensitive":true,"charlist":"äö","charexceptions":"-","location":"end"})");
  TBatchMethodRemove loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // Unknown names fall back to rtPosition and rlAnywhere without an exception. Start and Count
  // become "1" when empty or not text, so the number 3 is not taken over. Backwards was true from
  // the previous load and is missing here, which shows that loading JSON resets absent fields.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"removetype":"everything","start":"","count":3,"location":"middle"})"));
  EXPECT_EQ(loaded.RemoveType, rtPosition);
  EXPECT_EQ(loaded.Start, "1");
  EXPECT_EQ(loaded.Count, "1");
  EXPECT_EQ(loaded.Location, rlAnywhere);
  EXPECT_FALSE(loaded.Backwards);

  // Walks the consecutive values up to rtNotNumbers; a type numbered above it would not be checked
  // here. The values 42 and 7 below show that numbers without a name are written as the defaults.
  for (uint8_t type = rtPosition; type <= rtNotNumbers; ++type)
    EXPECT_EQ(StrToRemoveType(RemoveTypeToStr(type)), type);
  EXPECT_EQ(RemoveTypeToStr(42), "position");
  EXPECT_EQ(RemoveLocationToStr(7), "anywhere");
  EXPECT_EQ(StrToRemoveLocation("start"), rlStart);
}

TEST(RemoveMethodSettingsTest, OlderNameValueFormKeepsTheOtherFields) {
  TBatchMethodRemove method;
  method.RemoveType = rtCharList;
  method.CharList = "x";
  // This form carries just five fields. The missing count ends as "1", but RemoveType and CharList
  // are not part of it and keep their values, so loading it into a used method does not give a
  // clean default state.
  method.LoadFromParamLine("start:\"3\";backwards:\"1\";applyto:\"extension\";regularexpressions:\"1\";");
  EXPECT_EQ(method.Start, "3");
  EXPECT_EQ(method.Count, "1");
  EXPECT_TRUE(method.Backwards);
  EXPECT_EQ(method.ApplyTo, atExtension);
  EXPECT_TRUE(method.RegularExpressions);
  EXPECT_EQ(method.RemoveType, rtCharList);
  EXPECT_EQ(method.CharList, "x");

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"start=3", "count=1", "backwards=1", "applyto=extension", "regularexpressions=1"}));
}

}  // namespace
}  // namespace zelv
