/*
 * Tests the method that cuts a block of characters out of a name and inserts it elsewhere. Start,
 * length and target are texts: a number is a position or count, while the start and the length can
 * also be a text to search for. The tests apply the method to items made in memory and compare new
 * names and statuses, then check what happens to items when an expression or a template does not
 * compile. The settings tests cover the JSON form and the older name=value form.
 */
#include "methods/move_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// Items whose new names start as the given names.
class TItems : public test::TMethodItems {
public:
  TItems() : TMethodItems("/tmp/move/") {}
};

TEST(MoveMethodTest, MovesTheBlock) {
  // In the first row the block "ab" leaves "cdef", and position 2 in the rest puts it after the
  // "c": "cabdef". A target beyond the end, such as 99, appends the block. A start beyond the end,
  // a start text that is not found, a count of 0 or a target of 0 leaves the name as it is.
  const struct {
    // A number counts from 1. A text is searched for, and the block starts just after it: "c" with
    // a count of 1 takes the "d".
    const char* from;
    // A text here ends the block just before its place in the name, so start 1 with "d" takes
    // "abc".
    const char* count;
    const char* to;
    bool relative;
    // Counts positions from the end of the name but keeps the order inside the block: with 1, 2
    // and 6, "ef" is moved to the front of "abcdef" as "ef".
    bool backwards;
    // Also changes the unit from characters to bytes. Each of the Japanese characters in the rows
    // has three bytes, so position 4 is the second character.
    bool regex;
    uint8_t applyTo;
    const char* name;
    // For a folder the whole name is the part moved, so "ab.cd" turns into ".cdab" although the
    // method applies to the name.
    bool isFile;
    const char* expected;
  } cases[] = {
      {"1", "2", "2", false, false, false, atName, "abcdef.txt", true, "cabdef.txt"},
      {"1", "2", "3", false, false, false, atName, "abcdef.txt", true, "cdabef.txt"},
      {"1", "2", "4", false, false, false, atName, "abcdef.txt", true, "cdabef.txt"},
      {"1", "2", "5", false, false, false, atName, "abcdef.txt", true, "cdefab.txt"},
      {"1", "2", "99", false, false, false, atName, "abcdef.txt", true, "cdefab.txt"},
      {"5", "2", "1", false, false, false, atName, "abcdef.txt", true, "efabcd.txt"},
      {"1", "0", "3", false, false, false, atName, "abcdef.txt", true, "abcdef.txt"},
      {"1", "2", "0", false, false, false, atName, "abcdef.txt", true, "abcdef.txt"},
      {"9", "2", "1", false, false, false, atName, "abcdef.txt", true, "abcdef.txt"},
      {"zz", "2", "1", false, false, false, atName, "abcdef.txt", true, "abcdef.txt"},
      {"c", "1", "1", false, false, false, atName, "abcdef.txt", true, "dabcef.txt"},  // just after c
      {"1", "d", "99", false, false, false, atName, "abcdef.txt", true, "defabc.txt"},  // up to d
      {"2", "1", "2", true, false, false, atName, "abcdef.txt", true, "acbdef.txt"},
      // Backwards: the last characters, towards the end.
      {"1", "2", "1", false, true, false, atName, "abcdef.txt", true, "abcdef.txt"},
      {"1", "2", "3", false, true, false, atName, "abcdef.txt", true, "abefcd.txt"},
      {"1", "2", "6", false, true, false, atName, "abcdef.txt", true, "efabcd.txt"},
      // A block reaching before the start is cut there, never doubled.
      {"1", "10", "3", false, true, false, atName, "abc.txt", true, "abc.txt"},
      {"2", "4", "4", false, true, false, atName, "abcd.txt", true, "abcd.txt"},
      {"2", "3", "1", false, true, false, atName, "abcd.txt", true, "dabc.txt"},
      // Characters, not bytes, outside expression mode.
      {"1", "1", "2", false, false, false, atName, "日本語テ.txt", true, "本日語テ.txt"},
      {"1", "1", "99", false, false, false, atName, "e\xCC\x81x", true, "\xCC\x81xe"},
      // Expression mode counts bytes; a cut inside a character takes or skips the whole one.
      {"1", "3", "99", false, false, true, atName, "日本語.txt", true, "本語日.txt"},
      {"1", "1", "99", false, false, true, atName, "日本語.txt", true, "本語日.txt"},
      {"4", "1", "2", false, false, true, atName, "日本語.txt", true, "本日語.txt"},
      {"日", "3", "1", false, false, true, atName, "日本語.txt", true, "本日語.txt"},
      // Extension, whole name, folders.
      {"1", "1", "9", false, false, false, atExtension, "a.txt", true, "a.xtt"},
      {"1", "2", "9", false, false, false, atNameAndExtension, "ab.c", true, ".cab"},
      {"1", "2", "9", false, false, false, atName, "ab.cd", false, ".cdab"},
  };
  for (const auto& c : cases) {
    TItems items;
    items.Add(c.name, c.isFile);
    TBatchMethodMove method;
    method.MoveFrom = c.from;
    method.MoveCount = c.count;
    method.MoveTo = c.to;
    method.Relative = c.relative;
    method.Backwards = c.backwards;
    method.RegularExpressions = c.regex;
    method.ApplyTo = c.applyTo;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), c.expected) << c.from << "/" << c.count << "/" << c.to << " in " << c.name;
    // The items are created without a status being set, so 0 shows that a successful move leaves
    // the status alone, also where the name does not change.
    EXPECT_EQ(items.Statuses(), "0") << c.name;
    // Guards the byte-counting rows, where a cut in the middle of a character would leave broken
    // UTF-8.
    EXPECT_TRUE(IsValidUtf8(items.NewNames())) << c.name;
  }
}

// An expression that does not compile is an error of the method as a whole, so it replaces even an
// earlier status such as 105. The condition still counts: skip.txt does not pass it and keeps its
// 0.
TEST(MoveMethodTest, AnInvalidExpressionMarksEveryPassingItem) {
  TItems items;
  items.Add("abc.txt").SetError(stFileExists);
  items.Add("abc.txt");
  items.Add("skip.txt");
  TBatchMethodMove method;
  method.MoveFrom = "(";
  method.RegularExpressions = true;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("abc");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "abc.txt|abc.txt|skip.txt");
  EXPECT_EQ(items.Statuses(), "117|117|0");
  EXPECT_FALSE(items.List()[0]->ErrorMessage.empty());
  // The exception text starts with this prefix; the message stored in the item must not contain
  // it.
  EXPECT_EQ(items.List()[0]->ErrorMessage.find("TRegExpr compile: "), std::string::npos);
}

// A tag bracket without its partner cannot be compiled as a template. The loop puts it into start,
// count and target in turn, since each of them is compiled as one.
TEST(MoveMethodTest, ATemplateThatDoesNotCompileMarksOnlyItemsWithoutAnError) {
  for (const char* broken : {"<Name", "Name>"}) {
    for (int field = 0; field < 3; ++field) {
      TItems items;
      items.Add("abc.txt");
      items.Add("abc.txt").SetError(stFileExists);
      TBatchMethodMove method;
      (field == 0 ? method.MoveFrom : field == 1 ? method.MoveCount : method.MoveTo) = broken;
      method.Apply(items.List(), false);
      EXPECT_EQ(items.NewNames(), "abc.txt|abc.txt") << broken << field;
      // The status 0 of the first item counts as no error here and becomes 116, while the second
      // keeps its 105.
      EXPECT_EQ(items.Statuses(), "116|105") << broken << field;
    }
  }
}

TEST(MoveMethodSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodMove method;
  method.MoveFrom = "2";
  method.MoveCount = "x";
  method.MoveTo = "<Name>";
  method.Relative = true;
  method.Backwards = true;
  method.ApplyTo = atNameAndExtension;
  method.RegularExpressions = true;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"move","active":true,"movefrom":"2","movecount":"x","moveto":"<Name>",)"
            R"("relative":true,"backwards":true,"applyto":"nameandextension","regularexpressions":true})");
  // A fresh object holds defaults, so an equal second form means that each saved key was also
  // read.
  TBatchMethodMove loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The object still holds the values loaded above, so these results show that loading resets what
  // is empty, missing or of the wrong type. The count 2 is a JSON number where a text is expected
  // and so becomes "1".
  loaded.LoadFromJSON(TJSONObject::parse(R"({"movefrom":"","movecount":2,"relative":1})"));
  EXPECT_EQ(loaded.MoveFrom, "1");
  EXPECT_EQ(loaded.MoveCount, "1");
  EXPECT_EQ(loaded.MoveTo, "1");
  EXPECT_FALSE(loaded.Relative);
  EXPECT_FALSE(loaded.Backwards);
  EXPECT_EQ(loaded.ApplyTo, atName);
}

TEST(MoveMethodSettingsTest, OlderNameValueForm) {
  TBatchMethodMove method;
  // This form writes each setting as name:"value"; in a single line. The count is left out and
  // gets its default, and "yes" does not mean true; "1" does.
  method.LoadFromParamLine("movefrom:\"3\";moveto:\"x\";relative:\"1\";backwards:\"yes\";applyto:\"extension\";");
  EXPECT_EQ(method.MoveFrom, "3");
  EXPECT_EQ(method.MoveCount, "1");
  EXPECT_EQ(method.MoveTo, "x");
  EXPECT_TRUE(method.Relative);
  EXPECT_FALSE(method.Backwards);
  EXPECT_EQ(method.ApplyTo, atExtension);

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"movefrom=3", "movecount=1", "moveto=x", "relative=1", "backwards=0",
                                 "applyto=extension", "regularexpressions=0"}));
  TBatchMethodMove back;
  back.LoadFromStrings(values);
  // Compares through the JSON form, which covers all the settings in one step.
  EXPECT_EQ(back.SaveToJSON(), method.SaveToJSON());
}

}  // namespace
}  // namespace zelv
