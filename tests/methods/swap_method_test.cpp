/*
 * Checks the method that cuts a name at one occurrence of a separator and exchanges the two sides,
 * leaving the separator between them. A table covers the text handling, two tests cover when Apply
 * leaves an item alone, and the rest cover saving and loading the settings. Apply reads and writes
 * NewName and can also correct the method's own Occurrence, so the order of calls matters where a
 * test reuses an object.
 */
#include "methods/swap_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"
#include "platform/exception.h"
#include "method_test_items.h"

namespace zelv {
namespace {

using test::MakeItem;

// With "a_b_c" and "_", occurrence 2 cuts into "a_b" and "c" and gives "c_a_b"; occurrence 1 cuts
// into "a" and "b_c" and gives "b_c_a". An empty side is allowed: "_abc" becomes "abc_".
TEST(SwapTest, SwapsAroundTheChosenOccurrence) {
  const struct {
    const char* name;
    bool isFile;
    const char* separator;
    // Counted from 1, left to right. A number beyond the last occurrence leaves the name as it is,
    // as 3 does for "a_b_c".
    int32_t occurrence;
    // Picks the part that is searched and swapped. A folder has no extension to set apart:
    // "Fotos-2024.06" is swapped as a whole even with atExtension. A file without an extension
    // gives atExtension nothing to work on.
    uint8_t applyTo;
    const char* expected;
  } cases[] = {
      {"Artist - Title.mp3", true, " - ", 1, atName, "Title - Artist.mp3"},
      {"Doe, John", false, ", ", 1, atName, "John, Doe"},
      {"a_b_c.txt", true, "_", 2, atName, "c_a_b.txt"},
      {"a_b_c.txt", true, "_", 1, atName, "b_c_a.txt"},
      {"a_b_c.txt", true, "_", 3, atName, "a_b_c.txt"},
      {"_abc.txt", true, "_", 1, atName, "abc_.txt"},
      {"abc_.txt", true, "_", 1, atName, "_abc.txt"},
      {"a__b.txt", true, "__", 1, atName, "b__a.txt"},
      {"a___b.txt", true, "__", 2, atName, "a___b.txt"},  // occurrences do not overlap
      {"a-b.txt", true, "-", 0, atName, "b-a.txt"},       // below 1 counts as 1
      {"a-B.txt", true, "b", 1, atName, "a-B.txt"},       // exact comparison
      // letters outside ASCII, combining marks, CJK
      {"Müller, Jürgen.jpg", true, ", ", 1, atName, "Jürgen, Müller.jpg"},
      {"日本・東京・大阪.jpg", true, "・", 2, atName, "大阪・日本・東京.jpg"},
      {"cafe\u0301 ~ the\u0301.jpg", true, " ~ ", 1, atName, "the\u0301 ~ cafe\u0301.jpg"},
      {"Ärger–Ölé.ü–ß", true, "–", 1, atName, "Ölé–Ärger.ü–ß"},
      // extension, whole name, folders
      {"photo.x-y", true, "-", 1, atExtension, "photo.y-x"},
      {"photo.x-y", true, "-", 1, atName, "photo.x-y"},
      {"name.ext", true, ".", 1, atNameAndExtension, "ext.name"},
      {"a-b.c-d", true, "-", 2, atNameAndExtension, "d-a-b.c"},
      {"Fotos-2024.06", false, "-", 1, atExtension, "2024.06-Fotos"},
      {"README", true, "-", 1, atExtension, "README"},
  };
  for (const auto& c : cases) {
    // A new item and method for each row, since Apply changes both NewName and Occurrence.
    auto item = MakeItem(c.name, c.isFile);
    TBatchMethodSwap method;
    method.Separator = c.separator;
    method.Occurrence = c.occurrence;
    method.ApplyTo = c.applyTo;
    method.Apply({item.get()}, false);
    EXPECT_EQ(item->NewName, c.expected) << c.name << " / " << c.separator << " #" << c.occurrence;
    // Finding no separator is no error, so rows that change nothing expect stOK too.
    EXPECT_EQ(item->ErrorCode, stOK) << c.name;
  }
}

TEST(SwapTest, NothingToDoWithoutAValidSeparator) {
  auto item = MakeItem("a é-b.jpg");
  TBatchMethodSwap method;
  method.Occurrence = -3;
  method.Apply({item.get()}, false);
  EXPECT_EQ(item->NewName, "a é-b.jpg");
  EXPECT_EQ(method.Occurrence, -3);  // an empty separator ends Apply before anything else

  method.Separator = "-";
  // Same item and method as above, now with a separator: Apply gets as far as the range check and
  // writes 1 over the -3 in the method itself.
  method.Apply({item.get()}, false);
  EXPECT_EQ(item->NewName, "b-a é.jpg");
  EXPECT_EQ(method.Occurrence, 1);

  // A lone continuation byte would otherwise be found inside é and cut it in two.
  method.Separator = "\xA9";
  // In UTF-8 é is the two bytes C3 A9, so a plain byte search would match its second half. The
  // name stays as the previous swap left it.
  method.Apply({item.get()}, false);
  EXPECT_EQ(item->NewName, "b-a é.jpg");
}

// Two filters in one list: the four middle items fail on their status, the last one on the
// condition, so the first alone is swapped. The statuses come out as they went in.
TEST(SwapTest, OnlyItemsWithStatus100AndPassingTheConditionChange) {
  std::vector<std::unique_ptr<TRenInfo>> owned;
  for (const int32_t status : std::initializer_list<int32_t>{stOK, 0, stExtensionChanged, stFileExists, stInvalidRegex, stOK})
    owned.push_back(MakeItem("a-b.jpg", true, status));
  // Differs from the item's original name, so the condition can reject this item only if it reads
  // the new name.
  owned.back()->NewName = "skip-b.jpg";
  TRenInfoList list;
  for (const auto& item : owned) list.push_back(item.get());
  TBatchMethodSwap method;
  method.Separator = "-";
  method.Condition->Field = cfNewName;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("skip");
  // Turns the match round: items whose new name starts with "skip" are the ones left out.
  method.Condition->NotMatching = true;
  method.Condition->SetActive(true);
  method.Apply(list, false);
  std::string names, statuses;
  for (const auto& item : owned) {
    names += item->NewName + "|";
    statuses += std::to_string(item->ErrorCode) + "|";
  }
  EXPECT_EQ(names, "b-a.jpg|a-b.jpg|a-b.jpg|a-b.jpg|a-b.jpg|skip-b.jpg|");
  EXPECT_EQ(statuses, "100|0|115|105|117|100|");
}

TEST(SwapSettingsTest, JSONRoundTripAndOccurrenceRange) {
  TBatchMethodSwap method;
  method.Separator = " – ";
  method.ApplyTo = atNameAndExtension;
  method.Occurrence = 10;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"swap","active":true,"separator":" – ","applyto":"nameandextension","occurrence":10})");
  TBatchMethodSwap loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The accepted range is 1 to 10. A value outside it becomes 1 and is not moved to the nearest
  // limit, so 11 gives 1 and not 10. A number written as a string counts as unreadable and gives 1
  // as well.
  const struct {
    const char* json;
    int32_t occurrence;
  } cases[] = {
      {R"({"occurrence":11})", 1}, {R"({"occurrence":0})", 1},  {R"({"occurrence":-2})", 1},
      {R"({"occurrence":"3"})", 1}, {R"({})", 1},              {R"({"occurrence":7})", 7},
  };
  for (const auto& c : cases) {
    // Neither the default nor an expected value, so a load that left the field alone would show up
    // as 5.
    loaded.Occurrence = 5;
    loaded.LoadFromJSON(TJSONObject::parse(c.json));
    EXPECT_EQ(loaded.Occurrence, c.occurrence) << c.json;
    EXPECT_EQ(loaded.Separator, "") << c.json;
    EXPECT_EQ(loaded.ApplyTo, atName) << c.json;
  }
}

TEST(SwapSettingsTest, OlderNameValueForm) {
  TBatchMethodSwap method;
  // In a parameter line a semicolon ends a setting, so one inside a value is written as its
  // character code, 59, between markers. The name=value strings saved below need no such form and
  // hold it plainly.
  method.LoadFromParamLine("separator:\"$?$59$:$ \";applyto:\"Extension\";occurrence:\"4\";");
  EXPECT_EQ(method.Separator, "; ");
  EXPECT_EQ(method.ApplyTo, atExtension);
  EXPECT_EQ(method.Occurrence, 4);

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"separator=; ", "applyto=extension", "occurrence=4"}));

  // The number has to fill the whole value: even the leading space in " 2" makes it unreadable and
  // gives 1.
  for (const char* occurrence : {"occurrence=11", "occurrence=0", "occurrence=x", "occurrence=", "occurrence= 2"}) {
    method.Occurrence = 5;
    method.LoadFromStrings({occurrence});
    EXPECT_EQ(method.Occurrence, 1) << occurrence;
  }
}

}  // namespace
}  // namespace zelv
