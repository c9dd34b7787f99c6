/*
 * Checks how TBatchMethodRemovePattern cuts terms, wildcard spans and regular-expression matches
 * out of new names, and how its settings are saved and loaded. The batch tests fill a TItems, set
 * the method's fields, call Apply on a list of pointers into it, and compare the joined names and
 * status codes with one string each. In those strings 100 is the stOK an item was created with,
 * 116 marks a pattern whose tags do not balance, and 117 an expression that does not compile.
 */
#include "methods/remove_pattern_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "method_test_items.h"

namespace zelv {
namespace {

using test::MakeItem;

struct TItems {
  std::vector<std::unique_ptr<TRenInfo>> Owned;

  void Add(const std::string& name, bool isFile = true, int32_t status = stOK) {
    Owned.push_back(MakeItem(name, isFile, status));
  }
  // The raw pointers stay valid while Owned keeps the items. A later Add may move the unique_ptrs
  // but not the objects, though a list made earlier lacks the new item.
  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : Owned) list.push_back(item.get());
    return list;
  }
  std::string NewNames() const {
    std::string out;
    for (const auto& item : Owned) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  std::string Statuses() const {
    std::string out;
    for (const auto& item : Owned) out += (out.empty() ? "" : "|") + std::to_string(item->ErrorCode);
    return out;
  }
};

TEST(RemovePatternTest, RemovesTermsFromThePartApplyToSelects) {
  const struct {
    const char* name;
    // False makes the item a folder, whose name is taken whole: "Fotos.2024" loses ".2024" even
    // under atExtension.
    bool isFile;
    // In plain mode both slashes split this into terms, so a backslash in the name itself stays,
    // as in "abc\d.txt". With regex set the text is one expression, and "\s+" keeps its backslash.
    const char* pattern;
    bool regex;
    bool caseSensitive;
    // For atExtension the dot is not part of the searched text: removing "gz" from "photo.tar.gz"
    // leaves "photo.tar.".
    uint8_t applyTo;
    // The \C rows follow from widening: in "日本" the pattern "^\C\C" matches two of the three bytes
    // of the first character. Cutting just those would leave a stray byte, so the whole character
    // goes and "本" remains.
    const char* expected;
  } cases[] = {
      // plain terms, separated by "/" or "\"; empty pieces find nothing
      {"My-Song_01.mp3", true, "-/_", false, false, atName, "MySong01.mp3"},
      {"a-b_c\\d.txt", true, "-\\_//", false, false, atName, "abc\\d.txt"},
      {"Ärger-ü_ß.tar.gz", true, "-/_", false, false, atName, "Ärgerüß.tar.gz"},
      {"日本-語_テスト.txt", true, "_テ/語", false, false, atName, "日本-スト.txt"},
      {"Fotos_2024.06", false, "_/.", false, false, atName, "Fotos202406"},
      {"a.b.c", true, ".", false, false, atNameAndExtension, "abc"},
      // case: without case sensitivity every case form goes, letters outside ASCII included
      {"ab-AB-Ab-aB.jpg", true, "ab", false, false, atName, "---.jpg"},
      {"ab-AB-Ab-aB.jpg", true, "ab", false, true, atName, "-AB-Ab-aB.jpg"},
      {"Äpfel-äpfel.jpg", true, "ä", false, false, atName, "pfel-pfel.jpg"},
      {"Äpfel-äpfel.jpg", true, "ä", false, true, atName, "Äpfel-pfel.jpg"},
      // a letter whose lower case is longer must not shift what is removed after it
      {"İstanbul-X.jpg", true, "-x", false, false, atName, "İstanbul.jpg"},
      // combining marks are code points of their own: a precomposed letter is not its base
      {"cafe\u0301-é.jpg", true, "\u0301/é", false, false, atName, "cafe-.jpg"},
      // wildcard: the first span from the text before "*" to the text after it
      {"Song (live) [x] (2).mp3", true, "(*)", false, false, atName, "Song  [x] (2).mp3"},
      {"Lied (Ärger) – ü.mp3", true, " (*) ", false, false, atName, "Lied– ü.mp3"},
      {"x [1] y [2]", false, "[*]", false, false, atName, "x  y [2]"},
      // a term without "*" is still removed when another term is a wildcard
      {"a(b)c-d.txt", true, "(*)/-", false, false, atName, "acd.txt"},
      // extension only; a name without one keeps having none
      {"photo.jpeg", true, "e", false, false, atExtension, "photo.jpg"},
      {"photo.tar.gz", true, "gz", false, false, atExtension, "photo.tar."},
      {"README", true, "x", false, false, atExtension, "README"},
      {"Ärger.gz.ÜÜ", true, "ü", false, false, atExtension, "Ärger.gz."},
      // regular expressions: every match, case-insensitive unless asked
      {"a b\tc  d.txt", true, "\\s+", true, false, atName, "abcd.txt"},
      {"IMG-abc-ABC.jpg", true, "abc", true, false, atName, "IMG--.jpg"},
      {"IMG-abc-ABC.jpg", true, "abc", true, true, atName, "IMG--ABC.jpg"},
      {"Ärger-ü日本.jpg", true, "[^[:ascii:]]", true, false, atName, "rger-.jpg"},
      {"x.jpg", true, "x*", true, false, atName, ".jpg"},
      {"Fotos.2024", false, "\\.\\d+$", true, false, atExtension, "Fotos"},
      {"photo.JPEG", true, "e", true, false, atExtension, "photo.JPG"},
      // byte matches are widened to whole characters, whatever the kind of character
      {"Ärger.jpg", true, "^\\C", true, false, atName, "rger.jpg"},
      {"日本語.jpg", true, "日\\C", true, false, atName, "語.jpg"},
      {"cafe\u0301.jpg", true, "e\\C", true, false, atName, "caf.jpg"},
      {"ab.éx", true, "\\C", true, false, atExtension, "ab."},
      {"日本", false, "^\\C\\C", true, false, atNameAndExtension, "本"},
      // an empty pattern changes nothing
      {"a-b.jpg", true, "", false, false, atName, "a-b.jpg"},
      {"a-b.jpg", true, "", true, false, atName, "a-b.jpg"},
  };
  for (const auto& c : cases) {
    TItems items;
    items.Add(c.name, c.isFile);
    TBatchMethodRemovePattern method;
    method.Pattern = c.pattern;
    method.RegularExpressions = c.regex;
    method.CaseSensitive = c.caseSensitive;
    method.ApplyTo = c.applyTo;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), c.expected) << c.name << " / " << c.pattern << " applyto " << int(c.applyTo);
    EXPECT_TRUE(IsValidUtf8(items.Owned[0]->NewName)) << c.name << " / " << c.pattern;
    EXPECT_EQ(items.Statuses(), "100") << c.name << " / " << c.pattern;
  }
}

// The tag becomes the item's own extension before the search, so "jpg" goes from the first name
// but survives in the second, where "gz" is removed. Case is ignored for the inserted text too:
// "äö" removes "ÄÖ".
TEST(RemovePatternTest, TagsAreEvaluatedForEachItem) {
  for (const bool regex : {false, true}) {
    TItems items;
    items.Add("jpg-photo-jpg.jpg");
    items.Add("gz-jpg.tar.gz");
    items.Add("ÄÖ-x.äö");
    TBatchMethodRemovePattern method;
    method.Pattern = "<Ext>";
    method.RegularExpressions = regex;
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), "-photo-.jpg|-jpg.tar.gz|-x.äö") << regex;
    EXPECT_EQ(items.Statuses(), "100|100|100") << regex;
  }
}

// A pattern with a broken tag changes no name, not even through the sound term "-" in front of
// "<Name". Code 116 replaces stOK but leaves the earlier 105 and 115 in place.
TEST(RemovePatternTest, UnbalancedTagsMarkOnlyItemsWithoutAnError) {
  for (const char* pattern : {"-/<Name", "<Name>/x>"}) {
    TItems items;
    items.Add("a-b.jpg");
    items.Add("c-d.jpg", true, stFileExists);
    items.Add("e-f.jpg", true, stExtensionChanged);
    items.Add("skip-me.jpg");
    TBatchMethodRemovePattern method;
    method.Pattern = pattern;
    method.Condition->Field = cfName;
    method.Condition->SetMatch(cmStartsWith);
    method.Condition->SetPattern("skip");
    // Turns the test around: names starting with "skip" now fail the condition, so the fourth item
    // keeps 100.
    method.Condition->NotMatching = true;
    method.Condition->SetActive(true);
    method.Apply(items.List(), false);
    EXPECT_EQ(items.NewNames(), "a-b.jpg|c-d.jpg|e-f.jpg|skip-me.jpg") << pattern;
    EXPECT_EQ(items.Statuses(), "116|105|115|100") << pattern;
  }
}

// In contrast to an unbalanced tag, an expression that does not compile overwrites an earlier
// error: the second item goes from 105 to 117. The item that fails the condition keeps its status
// and its empty message.
TEST(RemovePatternTest, AnInvalidExpressionMarksEveryPassingItem) {
  TItems items;
  items.Add("a[b.jpg");
  items.Add("c[d.jpg", true, stFileExists);
  items.Add("skip[me.jpg");
  TBatchMethodRemovePattern method;
  method.Pattern = "[";
  method.RegularExpressions = true;
  method.Condition->Field = cfName;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("skip");
  method.Condition->NotMatching = true;
  method.Condition->SetActive(true);
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "a[b.jpg|c[d.jpg|skip[me.jpg");
  EXPECT_EQ(items.Statuses(), "117|117|100");
  for (int i : {0, 1}) {
    EXPECT_FALSE(items.Owned[i]->ErrorMessage.empty());
    EXPECT_EQ(items.Owned[i]->ErrorMessage.find("TRegExpr"), std::string::npos) << items.Owned[i]->ErrorMessage;
  }
  EXPECT_EQ(items.Owned[2]->ErrorMessage, "");
}

// The pattern becomes "a+", "(+" and "c+" in turn. The first cuts "axa" down to "x", the second
// does not compile and marks its own item, and the third removes the whole of "ccc". An earlier
// error such as 105 neither stops the removal nor is cleared by it.
TEST(RemovePatternTest, AnExpressionFromTagsIsCheckedForEachItem) {
  // The extension of the second item makes the expression invalid; the others still work.
  TItems items;
  items.Add("axa.a");
  items.Add("b(b.(");
  items.Add("ccc.c", true, stFileExists);
  TBatchMethodRemovePattern method;
  method.Pattern = "<Ext>+";
  method.RegularExpressions = true;
  method.Apply(items.List(), false);
  EXPECT_EQ(items.NewNames(), "x.a|b(b.(|.c");
  EXPECT_EQ(items.Statuses(), "100|117|105");
}

TEST(RemovePatternSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodRemovePattern method;
  method.Pattern = "(*)/ü";
  method.CaseSensitive = true;
  method.RegularExpressions = true;
  method.ApplyTo = atNameAndExtension;
  method.Description = "Klammern";
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"removepattern","description":"Klammern","active":true,"pattern":"(*)/ü",)"
            R"("casesensitive":true,"regularexpressions":true,"applyto":"nameandextension"})");
  TBatchMethodRemovePattern loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // The object still holds the round-trip values, so the checks on Pattern, both flags and ApplyTo
  // prove that a missing key or a wrong type resets the field. The number 1 is not taken as text,
  // nor "1" or 1 as true.
  loaded.LoadFromJSON(
      TJSONObject::parse(R"({"methodname":"removepattern","pattern":1,"casesensitive":"1","regularexpressions":1})"));
  EXPECT_EQ(loaded.Pattern, "");
  EXPECT_FALSE(loaded.CaseSensitive);
  EXPECT_FALSE(loaded.RegularExpressions);
  EXPECT_EQ(loaded.ApplyTo, atName);
  EXPECT_TRUE(loaded.Active);
  EXPECT_EQ(loaded.Description, "");

  // An unknown word for applyto is refused with an exception, whose message shows it in lower
  // case. FAIL() is reached when nothing was thrown.
  try {
    loaded.LoadFromJSON(TJSONObject::parse(R"({"applyto":"Both"})"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ApplyTo not recognized (both)");
  }
}

TEST(RemovePatternSettingsTest, OlderNameValueForm) {
  TBatchMethodRemovePattern method;
  // Semicolons end the pairs of this line, so one inside a value travels as "$?$59$:$" and has to
  // come back as ";".
  method.LoadFromParamLine(
      "methoddescription:\"alt\";pattern:\"a$?$59$:$b/ä\";casesensitive:\"1\";regularexpressions:\"true\";"
      "applyto:\"EXTENSION\";");
  EXPECT_EQ(method.Description, "alt");
  EXPECT_TRUE(method.Active);
  EXPECT_EQ(method.Pattern, "a;b/ä");
  EXPECT_TRUE(method.CaseSensitive);
  // The flag was given as "true", but this form writes flags as 1 or 0, and the word does not
  // count as set.
  EXPECT_FALSE(method.RegularExpressions);
  EXPECT_EQ(method.ApplyTo, atExtension);

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"pattern=a;b/ä", "casesensitive=1", "regularexpressions=0", "applyto=extension"}));
  TBatchMethodRemovePattern back;
  // Set beforehand so that the false checked below has to come from the stored 0, not from the
  // default.
  back.RegularExpressions = true;
  back.LoadFromStrings(values);
  EXPECT_EQ(back.Pattern, method.Pattern);
  EXPECT_TRUE(back.CaseSensitive);
  EXPECT_FALSE(back.RegularExpressions);
  EXPECT_EQ(back.ApplyTo, atExtension);
}

}  // namespace
}  // namespace zelv
