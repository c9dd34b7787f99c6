/*
 * Checks TBatchMethodAdd, which inserts a text into the new names of a list of items. The tests
 * fill a TItems list, set the public fields of the method, call Apply and compare the names and
 * status numbers, each joined with "|". Position may be a character count, a text to search for,
 * an expression or a template with tags, and a condition decides which items are worked on. The
 * last tests save and load the settings as JSON and as name=value lines.
 */
#include "methods/add_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_read.h"
#include "methods/method_condition.h"
#include "tags/tag_parser.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// The index counts from 0, so the first item gets "0".
void ItemIndexTag(TTagParser&, std::string& value, const TTagParams&, int32_t index, TRenInfo&) {
  value = std::to_string(index);
}

// Items whose new names start as the given names.
class TItems : public test::TMethodItems {
public:
  TItems() : TMethodItems("/tmp/add/") {}
};

TEST(AddMethodTest, InsertsAtTheResolvedPosition) {
  // A number counts from 1 and inserts before that character: 3 in "abc" gives "abXc", and a count
  // past the end appends. Backwards it counts characters from the end, so 1 gives "abXc" and 0
  // appends, while a forward 0 inserts nothing. A search text is matched without regard to case
  // and the insert goes behind it, or in front of the last match when backwards. In expression
  // mode a number counts bytes: 5 in "日本語" points into the second character, bytes 4 to 6, so the
  // insert goes before it.
  const struct {
    const char* position;
    const char* text;
    bool backwards;
    bool regex;
    uint8_t applyTo;
    const char* name;
    bool isFile;
    const char* expected;
  } cases[] = {
      {"1", "X", false, false, atName, "abc.txt", true, "Xabc.txt"},
      {"3", "X", false, false, atName, "abc.txt", true, "abXc.txt"},
      {"4", "X", false, false, atName, "abc.txt", true, "abcX.txt"},
      {"99", "X", false, false, atName, "abc.txt", true, "abcX.txt"},
      {"0", "X", false, false, atName, "abc.txt", true, "abc.txt"},
      {"0", "X", true, false, atName, "abc.txt", true, "abcX.txt"},
      {"1", "X", true, false, atName, "abc.txt", true, "abXc.txt"},
      {"3", "X", true, false, atName, "abc.txt", true, "Xabc.txt"},
      {"9", "X", true, false, atName, "abc.txt", true, "Xabc.txt"},  // negative position: prepended
      {"abc", "-", false, false, atName, "xABCy.txt", true, "xABC-y.txt"},
      {"zz", "-", false, false, atName, "abc.txt", true, "abc.txt"},
      {"'b'", "-", true, false, atName, "abcb.txt", true, "abc-b.txt"},  // before the last b
      // Characters, not bytes, outside expression mode.
      {"3", "X", false, false, atName, "日本語.txt", true, "日本X語.txt"},
      {"É", "X", false, false, atName, "café au lait", true, "caféX au lait"},
      {"2", "Ü", true, false, atNameAndExtension, "é.ü", true, "éÜ.ü"},
      // Expressions: bytes, after the first match; no match inserts at the start.
      {"b+", "X", false, true, atName, "abbc.txt", true, "abbXc.txt"},
      {"zz", "X", false, true, atName, "abc.txt", true, "Xabc.txt"},
      {"本", "X", false, true, atName, "日本語.txt", true, "日本X語.txt"},
      // A match ending before the character count: still inserted right after it.
      {"日", "X", false, true, atName, "日本語.txt", true, "日X本語.txt"},
      // Byte counts inside a character go before that character.
      {"2", "X", false, true, atName, "日本語.txt", true, "X日本語.txt"},
      {"5", "X", false, true, atName, "日本語.txt", true, "日X本語.txt"},
      {"10", "X", false, true, atName, "日本語.txt", true, "日本語X.txt"},
      // Extension and whole name.
      {"4", "2", false, false, atExtension, "a.txt", true, "a.txt2"},
      {"1", ".", false, false, atExtension, "a.txt", true, "a..txt"},
      {"1", "md", false, false, atExtension, "README", true, "README.md"},
      {"6", "X", false, false, atNameAndExtension, "abc.txt", true, "abc.tXxt"},
      // Folders are always the whole name.
      {"99", "X", false, false, atName, "Fotos.2024", false, "Fotos.2024X"},
      {"99", "X", false, false, atExtension, "Fotos.2024", false, "Fotos.2024X"},
  };
  for (const auto& c : cases) {
    // Fresh items and a fresh method for each case, so no setting or name carries over to the next
    // one.
    TItems items;
    items.Add(c.name, c.isFile);
    TBatchMethodAdd method;
    method.Position = c.position;
    method.AddText = c.text;
    method.Backwards = c.backwards;
    method.RegularExpressions = c.regex;
    method.ApplyTo = c.applyTo;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), c.expected) << c.position << " in " << c.name;
    // Status 0 shows that the method reports nothing for these items, also where the position was
    // not found and the name stayed as it was.
    EXPECT_EQ(items.Statuses(), "0") << c.position << " in " << c.name;
  }
}

// The tag gives "0" for the first item and "1" for the second. Taken as counts, 0 would insert
// nothing and 1 would insert at the start; searched as text, they put the insert behind the digit
// itself, as in "x0[0]y1z".
TEST(AddMethodTest, APositionMadeByTagsIsAlwaysSearchedAsText) {
  // Registered just when the name is still unknown, so a definition that is already there stays in
  // use.
  if (!TagParser().FindDefinition("item index")) TagParser().RegisterTag("item index", ItemIndexTag, false, false, {});
  TItems items;
  items.Add("x0y1z");
  items.Add("x0y1z");
  TBatchMethodAdd method;
  method.Position = "<item index>";
  method.AddText = "[<item index>]";
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "x0[0]y1z|x0y1[1]z");
}

// A condition on a metadata value that may lie in the part of the file not read (the reading was
// cut for the file's budget) cannot be told: the item fails with the reason, rather than being
// passed over as if the value were not there. What the cut reading found is checked as ever.
TEST(AddMethodTest, AConditionOnAValueThatMayLieInTheUnreadPartFailsTheItem) {
  TItems items;
  // A null model leaves the value out altogether, which is different from storing an empty one.
  const auto reader = [](TRenInfo& item, bool cut, const char* model) {
    item.MetaReader = std::make_unique<TMetaData>();
    item.MetaReader->ReadCut = cut;
    if (model) item.MetaReader->AddValue("Model", model);
  };
  reader(items.Add("cut"), true, nullptr);
  reader(items.Add("found"), true, "X100");
  reader(items.Add("whole"), false, nullptr);
  // stOK shows up as 100 in the statuses, so an item that the method failed stands out from those
  // that kept their state.
  for (TRenInfo* item : items.List()) item->SetError(stOK);
  TBatchMethodAdd method;
  method.AddText = "+";
  method.Condition->Field = cfMetadata;
  method.Condition->MetadataField = "Model";
  // The reversed condition lets an item without the value pass, as "whole" does. If a cut reading
  // counted as "no value", the first item would turn into "+cut"; it has to fail with status 101
  // instead. "X100" was found before the cut and does not start with "Z", so that item passes.
  method.Condition->NotMatching = true;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("Z");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "cut|+found|+whole");
  EXPECT_EQ(items.Statuses(), "101|100|100");
  EXPECT_EQ(items.List()[0]->GetErrorText(),
            "The condition of the method Add cannot be checked: No value \"Model\" in the part of the file's metadata that "
            "was read: the metadata is too large to read whole");
}

// A condition on a value cut at the bound of what a value keeps is not checked on the part kept:
// the item fails with the reason. A long value below the bound is checked as ever.
TEST(AddMethodTest, AConditionOnAValueCutAtItsBoundFailsTheItem) {
  TItems items;
  const auto reader = [](TRenInfo& item, const std::string& comment) {
    item.MetaReader = std::make_unique<TMetaData>();
    item.MetaReader->AddValue("Comment", comment);
  };
  // The end of the first lies past the bound: what is kept does not end with "END".
  reader(items.Add("cut"), std::string(kMaxMetaValueBytes, 'a') + "END");
  // This value is 5 bytes below the bound (8 fewer, plus the 3 of "END"), so it is kept whole and
  // its ending can be trusted for the check.
  reader(items.Add("long"), std::string(kMaxMetaValueBytes - 8, 'a') + "END");
  for (TRenInfo* item : items.List()) item->SetError(stOK);
  TBatchMethodAdd method;
  method.AddText = "+";
  method.Condition->Field = cfMetadata;
  method.Condition->MetadataField = "Comment";
  // Neither name changes, but for different reasons. "long" does end with "END", so the reversed
  // condition leaves it out and its status stays 100. The kept part of "cut" ends in "a" and would
  // pass the condition wrongly, so that item fails with 101.
  method.Condition->NotMatching = true;
  method.Condition->SetMatch(cmEndsWith);
  method.Condition->SetPattern("END");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "cut|long");
  EXPECT_EQ(items.Statuses(), "101|100");
  EXPECT_EQ(items.List()[0]->GetErrorText(),
            "The condition of the method Add cannot be checked: The value \"Comment\" reaches the " +
                std::to_string(kMaxMetaValueBytes) + " bytes a value may keep: the rest of it was not read");
}

// The condition is checked before the items are marked: "a/b" lists two beginnings, so "skip.txt"
// does not pass and stays at 0. Unlike a template that does not compile, a bad expression replaces
// an error already set, as the second item shows by going from stFileExists to 117.
TEST(AddMethodTest, AnInvalidExpressionMarksEveryPassingItem) {
  TItems items;
  items.Add("a.txt");
  items.Add("b.txt").SetError(stFileExists);
  items.Add("skip.txt");
  TBatchMethodAdd method;
  method.Position = "(";
  method.AddText = "X";
  method.RegularExpressions = true;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("a/b");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a.txt|b.txt|skip.txt");
  EXPECT_EQ(items.Statuses(), "117|117|0");
  EXPECT_FALSE(items.List()[1]->ErrorMessage.empty());
  // The prefix of the expression library must not show up in the message for the user.
  EXPECT_EQ(items.List()[1]->ErrorMessage.find("TRegExpr compile: "), std::string::npos);
}

// The first pair breaks the position with a tag that is never closed, the second breaks the text
// with a stray closing bracket. Status 116 goes to the item without an error, while the earlier
// 105 and 117 remain.
TEST(AddMethodTest, ATemplateThatDoesNotCompileMarksOnlyItemsWithoutAnError) {
  for (const auto& [position, text] : {std::pair{"<Name", "x"}, std::pair{"1", "x>"}}) {
    TItems items;
    items.Add("a.txt");
    items.Add("a.txt").SetError(stFileExists);
    items.Add("a.txt").SetError(stInvalidRegex);
    TBatchMethodAdd method;
    method.Position = position;
    method.AddText = text;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), "a.txt|a.txt|a.txt") << position;
    EXPECT_EQ(items.Statuses(), "116|105|117") << position;
  }
}

TEST(AddMethodTest, ItemsFailingTheConditionAreLeftAlone) {
  TItems items;
  items.Add("a.txt");
  items.Add("b.jpg");
  TBatchMethodAdd method;
  // Position keeps its default of "1", which puts the text at the start of the name.
  method.AddText = "X";
  method.Condition->Field = cfExt;
  method.Condition->SetMatch(cmEquals);
  method.Condition->SetPattern("jpg");
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a.txt|Xb.jpg");
}

TEST(AddMethodSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodAdd method;
  method.Position = "abc";
  method.AddText = "<Name>";
  method.Backwards = true;
  method.ApplyTo = atNameAndExtension;
  method.RegularExpressions = true;
  method.Description = "vorn";
  const TJSONObject saved = method.SaveToJSON();
  // Comparing the dumped text pins the order of the keys as well as the values. No condition key
  // appears, because the condition is not active.
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"add","description":"vorn","active":true,"position":"abc","add":"<Name>",)"
            R"("backwards":true,"applyto":"nameandextension","regularexpressions":true})");
  TBatchMethodAdd loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // Loaded over an object that already holds other settings, so each field has to be reset and not
  // just left alone. An empty position falls back to "1", the number 5 is no text, the string
  // "true" is no boolean, and the absent keys take their defaults.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"position":"","add":5,"backwards":"true"})"));
  EXPECT_EQ(loaded.Position, "1");
  EXPECT_EQ(loaded.AddText, "");
  EXPECT_FALSE(loaded.Backwards);
  EXPECT_EQ(loaded.ApplyTo, atName);
  EXPECT_FALSE(loaded.RegularExpressions);
}

TEST(AddMethodSettingsTest, OlderNameValueForm) {
  TBatchMethodAdd method;
  // The escape $?$34$:$ stands for the character with code 34, the double quote, which cannot
  // appear plainly before a semicolon because that pair ends a value. The line has no position, so
  // the default applies.
  method.LoadFromParamLine("add:\"x$?$34$:$\";backwards:\"1\";applyto:\"extension\";regularexpressions:\"0\";");
  EXPECT_EQ(method.Position, "1");
  EXPECT_EQ(method.AddText, "x\"");
  EXPECT_TRUE(method.Backwards);
  EXPECT_EQ(method.ApplyTo, atExtension);
  EXPECT_FALSE(method.RegularExpressions);

  TStringList values;
  // The list holds the plain quote: escaping belongs to the one-line form, where values are
  // enclosed in quotes. Booleans are written as 1 and 0.
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"position=1", "add=x\"", "backwards=1", "applyto=extension",
                                 "regularexpressions=0"}));
  TBatchMethodAdd back;
  back.LoadFromStrings(values);
  EXPECT_EQ(back.SaveToJSON(), method.SaveToJSON());
}

}  // namespace
}  // namespace zelv
