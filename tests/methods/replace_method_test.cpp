/*
 * Checks how TBatchMethodReplace rewrites new names with plain terms, wildcards or a regular
 * expression, which failures it records, and how its settings are stored. A test adds items, sets
 * the method's fields, runs Apply and compares the joined names and statuses. Items start at
 * status 0 here, so a 0 afterwards means that no error was recorded. Search and replacement are
 * templates evaluated per item: a broken template gives 116, an expression that does not compile
 * 117.
 */
#include "methods/replace_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "tags/tag_parser.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// Gives each item a different value, its index as text, which shows whether tags are evaluated
// once or per item.
void ItemIndexTag(TTagParser&, std::string& value, const TTagParams&, int32_t index, TRenInfo&) {
  value = std::to_string(index);
}

// Items whose new names start as the given names.
class TItems : public test::TMethodItems {
public:
  TItems() : TMethodItems("/tmp/replace/") {}
};

struct TReplaceCase {
  const char* search;
  const char* replaceWith;
  bool regex;
  // With 0 each match is replaced, with n just the nth: 2 turns "banana" into "banona", and 4
  // changes nothing as there are three. A wildcard term does not follow it: "(*)" with 2 still
  // removes "(1)", the first span.
  int32_t occurrence;
  bool caseSensitive;
  uint8_t applyTo;
  const char* name;
  bool isFile;
  // A row with several terms is the result of steps: "foo" turns "foo barbaz" into "X barbaz",
  // then "bar*" takes the rest from "bar" to the end, which gives "X X".
  const char* expected;
};

TEST(ReplaceMethodTest, ReplacesInThePartApplyToSelects) {
  const TReplaceCase cases[] = {
      // Plain terms, one after the other; "/" and "\" both separate them, empty terms find nothing.
      {"a/b", "x", false, 0, false, atName, "abcab.ab", true, "xxcxx.ab"},
      {"a\\b", "x", false, 0, false, atName, "abcab.ab", true, "xxcxx.ab"},
      {"a//b/", "-", false, 0, false, atName, "abc", true, "--c"},
      {"ab/ax", "x", false, 0, false, atName, "aab", true, "x"},  // later terms see earlier results
      {"", "x", false, 0, false, atName, "abc", true, "abc"},
      {"a", "o", false, 2, false, atName, "banana", true, "banona"},
      {"a", "o", false, 4, false, atName, "banana", true, "banana"},
      {"ABC", "-", false, 0, false, atName, "xabcx", true, "x-x"},
      {"ABC", "-", false, 0, true, atName, "xabcx", true, "xabcx"},
      {"É", "e", false, 0, false, atName, "éclair été", true, "eclair ete"},
      {"日本", "中国", false, 0, false, atName, "日本語.日本", true, "中国語.日本"},
      {"日本", "中国", false, 0, false, atExtension, "日本語.日本", true, "日本語.中国"},
      {"日本", "中国", false, 0, false, atNameAndExtension, "日本語.日本", true, "中国語.中国"},
      // Wildcards are decided per term, so a plain term next to one still works.
      {"foo/bar*", "X", false, 0, false, atName, "foo barbaz", true, "X X"},
      {"(*)", "", false, 2, false, atName, "x (1) y (2)", true, "x  y (2)"},
      {"[*]", "·", false, 0, false, atName, "x [ü] y", true, "x · y"},
      // Regular expressions: "\2" is a group as "$2" is; "\\2" stays a backslash and a digit.
      {"(\\d+)-(\\d+)", "\\2-\\1", true, 0, false, atName, "a12-345", true, "a345-12"},
      {"(\\d+)", "\\\\1", true, 0, false, atName, "a12", true, "a\\1"},
      {"a", "o", true, 2, false, atName, "banana", true, "banona"},
      {"ABC", "-", true, 0, false, atName, "xabcx", true, "x-x"},
      {"ABC", "-", true, 0, true, atName, "xabcx", true, "xabcx"},
      {"é+", "\\U$0", true, 0, false, atName, "caféé", true, "cafÉÉ"},
      {"(.)$", "[$1]", true, 0, false, atName, "日本語.txt", true, "日本[語].txt"},
      {"^t", "T", true, 0, false, atExtension, "a.txt", true, "a.Txt"},
      // Folders are always the whole name.
      {"2024", "25", false, 0, false, atName, "Fotos.2024", false, "Fotos.25"},
      {"Fotos.", "", false, 0, false, atExtension, "Fotos.2024", false, "2024"},
      // Nothing to find in the extension of a name without one: the name keeps its form.
      {"x", "y", false, 0, false, atExtension, "README", true, "README"},
  };
  for (const TReplaceCase& c : cases) {
    TItems items;
    items.Add(c.name, c.isFile);
    TBatchMethodReplace method;
    method.SearchText = c.search;
    method.ReplaceWith = c.replaceWith;
    method.RegularExpressions = c.regex;
    method.Occurrence = c.occurrence;
    method.CaseSensitive = c.caseSensitive;
    method.ApplyTo = c.applyTo;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), c.expected) << c.search << " in " << c.name;
    EXPECT_EQ(items.Statuses(), "0") << c.search << " in " << c.name;
  }
}

// Item 0 searches for "0" and item 1 for "1", so the same name ends as "a[0]b1" and "a0b[1]". The
// replacement is evaluated along with the search text.
TEST(ReplaceMethodTest, TemplatesAreEvaluatedPerItem) {
  // The parser is shared beyond this test, so the tag may be there already, for instance when
  // tests are repeated in one process.
  if (!TagParser().FindDefinition("item index")) TagParser().RegisterTag("item index", ItemIndexTag, false, false, {});
  TItems items;
  items.Add("a0b1.txt");
  items.Add("a0b1.txt");
  TBatchMethodReplace method;
  method.SearchText = "<item index>";
  method.ReplaceWith = "[<item index>]";
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a[0]b1.txt|a0b[1].txt");
}

// \C matches one byte and "é" has two, so replacing the first would leave "x" followed by a stray
// byte. The name is kept as it was, and the status stays unmarked.
TEST(ReplaceMethodTest, BytesThatCutACharacterAreNeverWritten) {
  TItems items;
  items.Add("é.txt");
  TBatchMethodReplace method;
  method.SearchText = "\\C";
  method.ReplaceWith = "x";
  method.RegularExpressions = true;
  method.Occurrence = 1;
  method.Apply(items.List(), false);
  EXPECT_TRUE(IsValidUtf8(items.List()[0]->NewName)) << items.NewNames();
  EXPECT_EQ(items.NewNames(), "é.txt");
  EXPECT_EQ(items.Statuses(), "0");
}

// Here 117 replaces the second item's earlier 105, while the template error in the next test
// leaves 105 standing. "skip.txt" fails the condition and keeps 0.
TEST(ReplaceMethodTest, AnInvalidExpressionMarksEveryPassingItem) {
  TItems items;
  items.Add("skip.txt");
  items.Add("a.txt").SetError(stFileExists);
  items.Add("a.txt");
  TBatchMethodReplace method;
  method.SearchText = "(a";
  method.ReplaceWith = "b";
  method.RegularExpressions = true;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("a");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "skip.txt|a.txt|a.txt");
  EXPECT_EQ(items.Statuses(), "0|117|117");
  const std::string message = items.List()[2]->ErrorMessage;
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("TRegExpr compile: "), std::string::npos) << message;
}

// The first pair breaks the replacement, the second the search text behind a sound term "a", which
// must not be applied on its own. Status 0 and stOK both count as no error and become 116; "b.txt"
// fails the condition.
TEST(ReplaceMethodTest, ATemplateThatDoesNotCompileMarksOnlyItemsWithoutAnError) {
  // std::pair deduces const char* for both members, which gives the two elements the one type that
  // the braced list needs.
  for (const auto& [search, replaceWith] : {std::pair{"a", "<Name"}, std::pair{"a/<b", "x"}}) {
    TItems items;
    items.Add("a.txt");
    items.Add("a.txt").SetError(stFileExists);
    items.Add("a.txt").SetError(stOK);
    items.Add("b.txt");
    TBatchMethodReplace method;
    method.SearchText = search;
    method.ReplaceWith = replaceWith;
    method.Condition->SetPattern("a");
    method.Condition->SetActive(true);
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), "a.txt|a.txt|a.txt|b.txt") << search;
    EXPECT_EQ(items.Statuses(), "116|105|116|0") << search;
  }
}

TEST(ReplaceMethodTest, ExecuteRespectsTheActiveFlag) {
  TItems items;
  items.Add("a.txt");
  TBatchMethodReplace method;
  method.SearchText = "a";
  method.ReplaceWith = "b";
  method.Active = false;
  // Runs through Execute instead of Apply: with Active off, a name that would become "b.txt"
  // stays.
  method.Execute(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a.txt");
}

TEST(ReplaceMethodSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodReplace method;
  method.SearchText = "a/b";
  method.ReplaceWith = "<Name>";
  method.CaseSensitive = true;
  method.RegularExpressions = true;
  method.ApplyTo = atExtension;
  method.Occurrence = 3;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"replace","active":true,"replace":"a/b","replacewith":"<Name>","casesensitive":true,)"
            R"("regularexpressions":true,"applyto":"extension","occurrence":3})");
  TBatchMethodReplace loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The object holds non-default values from the round trip, so each check below proves a reset.
  // Values of the wrong JSON type are not converted: the text "2" does not set Occurrence to 2.
  loaded.LoadFromJSON(TJSONObject::parse(
      R"({"replace":1,"replacewith":null,"casesensitive":"1","regularexpressions":1,"occurrence":"2"})"));
  EXPECT_EQ(loaded.SearchText, "");
  EXPECT_EQ(loaded.ReplaceWith, "");
  EXPECT_FALSE(loaded.CaseSensitive);
  EXPECT_FALSE(loaded.RegularExpressions);
  EXPECT_EQ(loaded.ApplyTo, atName);
  EXPECT_EQ(loaded.Occurrence, 0);
}

TEST(ReplaceMethodSettingsTest, OlderNameValueForm) {
  TBatchMethodReplace method;
  // Occurrence gets "x", which is not a number, and falls back to 0; the word "true" does not set
  // a flag, while "1" does.
  method.LoadFromParamLine(
      "replace:\"a$?$59$:$b\";replacewith:\"c\";casesensitive:\"1\";regularexpressions:\"true\";"
      "applyto:\"NameAndExtension\";occurrence:\"x\";");
  EXPECT_EQ(method.SearchText, "a;b");
  EXPECT_EQ(method.ReplaceWith, "c");
  EXPECT_TRUE(method.CaseSensitive);
  EXPECT_FALSE(method.RegularExpressions);
  EXPECT_EQ(method.ApplyTo, atNameAndExtension);
  EXPECT_EQ(method.Occurrence, 0);

  method.Occurrence = 2;
  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"replace=a;b", "replacewith=c", "casesensitive=1", "regularexpressions=0",
                                 "applyto=nameandextension", "occurrence=2"}));
  TBatchMethodReplace back;
  back.LoadFromStrings(values);
  // Comparing the JSON covers the settings in one step, so a value dropped by the list form would
  // show up here.
  EXPECT_EQ(back.SaveToJSON(), method.SaveToJSON());
}

}  // namespace
}  // namespace zelv
