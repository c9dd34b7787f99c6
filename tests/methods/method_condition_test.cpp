/*
 * Tests the condition that decides whether a method handles an item. Most tests build a list of
 * items in the fixture, set up a condition and compare one digit per item with an expected text
 * such as "101". Together they cover the fields and match types, how a pattern is split into
 * alternatives, length limits, inversion, and the JSON form. Several tests change a condition
 * after it has been evaluated, because whatever it has prepared from its pattern must follow the
 * new settings.
 */
#include "methods/method_condition.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/regex.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// Owns the items of one test. Their order of adding is the order of the digits in Outcomes, so an
// expected text must be read against the AddItem calls.
class ConditionTest : public testing::Test {
protected:
  TRenInfo& AddItem(const std::string& path, const std::string& newName, const std::string& newPath,
                    bool isFile = true) {
    items_.push_back(std::make_unique<TRenInfo>(path, isFile));
    TRenInfo& item = *items_.back();
    item.NewName = newName;
    item.NewPath = newPath;
    return item;
  }

  // One character per item: '1' passes, '0' does not.
  std::string Outcomes(TBatchMethodCondition& condition) {
    std::string out;
    for (const auto& item : items_) out += condition.Evaluate(*item) ? '1' : '0';
    return out;
  }

  // Goes through the setters for match, pattern and active state, while Field and NotMatching are
  // plain assignments. Activation comes last, so the condition is switched on with its settings
  // complete.
  static void Set(TBatchMethodCondition& condition, uint8_t field, uint8_t match, const std::string& pattern,
                  bool notMatching = false) {
    condition.Field = field;
    condition.NotMatching = notMatching;
    condition.SetMatch(match);
    condition.SetPattern(pattern);
    condition.SetActive(true);
  }

  // Held by pointer so that a reference returned by AddItem stays valid when later items make the
  // vector grow.
  std::vector<std::unique_ptr<TRenInfo>> items_;
};

// The digits stand for photo, README and ÄRGER. In the length rows the names without extension
// have 5, 6 and 6 bytes, Ä taking two, so "shorter than 6" gives "100" and "longer than 5" gives
// "011". In the row "zz/ad" the first alternative matches nothing and the second is found in
// README, which is enough to pass.
TEST_F(ConditionTest, EveryFieldAndMatchType) {
  TRenInfo& photo = AddItem("/tmp/x/photo.JPG", "Urlaub.jpeg", "/tmp/y/");
  AddItem("/tmp/x/README", "README", "/tmp/x/");
  AddItem("/tmp/Straße/ÄRGER.txt", "ärger.TXT", "/tmp/Straße/");
  // Just the first item gets metadata; the other two have no reader and must count as not matching
  // instead of failing.
  photo.MetaReader = std::make_unique<TMetaData>();
  photo.MetaReader->AddValue("Artist", "Ödön Horváth");

  const struct {
    uint8_t field;
    uint8_t match;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {cfName, cmContains, "OT", "100"},
      {cfName, cmContains, "ärg", "001"},
      {cfName, cmContains, "zz/ad", "010"},
      {cfName, cmStartsWith, "PH/read", "110"},
      {cfName, cmEndsWith, "ME/er", "011"},
      {cfName, cmEquals, "PHOTO/readme", "110"},
      {cfName, cmEquals, "phot", "000"},
      {cfNewName, cmEquals, "urlaub.JPEG", "100"},
      {cfNewName, cmStartsWith, "Ä", "001"},
      {cfExt, cmEquals, "jpg/jpeg", "100"},
      {cfExt, cmEquals, "txt", "001"},
      {cfNewExt, cmEquals, "jpg/jpeg", "100"},
      {cfNewExt, cmEndsWith, "xt", "001"},
      {cfPath, cmRegex, "^/TMP/X/$", "110"},
      {cfPath, cmEquals, "/tmp/x/", "000"},  // the slashes separate alternatives: "tmp" or "x"
      {cfPath, cmContains, "STRAßE", "001"},
      {cfPathAndName, cmEndsWith, "ME", "010"},
      {cfNewPathAndName, cmContains, "URLAUB", "100"},
      {cfNewPathAndName, cmRegex, "^/tmp/x/readme$", "010"},
      {cfMetadata, cmContains, "ödön", "100"},
      {cfName, cmRegex, "^[a-z]+$", "110"},
      {cfName, cmRegex, "^är", "001"},
      {cfPath, cmRegex, "stra(ß|ss)e/$", "001"},
      {cfName, cmLengthShorter, "6", "100"},
      {cfName, cmLengthLonger, "5", "011"},
  };
  for (const auto& c : cases) {
    TBatchMethodCondition condition;
    // Differs in case from the stored "Artist", so the metadata row also shows that the field name
    // is found ignoring case.
    condition.MetadataField = "artist";
    Set(condition, c.field, c.match, c.pattern);
    EXPECT_EQ(Outcomes(condition), c.expected) << ConditionFieldToStr(c.field) << " " << ConditionMatchToStr(c.match)
                                               << " " << c.pattern;
    // Flipped on a condition that has already been evaluated: inversion must work on the result,
    // without setting the pattern again.
    condition.NotMatching = true;
    std::string inverted = c.expected;
    for (char& ch : inverted) ch = ch == '1' ? '0' : '1';
    EXPECT_EQ(Outcomes(condition), inverted) << c.pattern;
  }
}

// A folder has no extension to split off, so its name is compared with ".2024" included. For the
// file .hidden, neither the leading dot nor any other dot may turn up in the extension field.
TEST_F(ConditionTest, FolderNamesAreWholeAndExtensionsHaveNoDot) {
  AddItem("/tmp/x/Ordner.2024", "Ordner.2024", "/tmp/x/", false);
  AddItem("/tmp/x/.hidden", ".hidden", "/tmp/x/");
  TBatchMethodCondition condition;
  Set(condition, cfName, cmEquals, "ordner.2024");
  EXPECT_EQ(Outcomes(condition), "10");
  Set(condition, cfExt, cmStartsWith, ".");
  EXPECT_EQ(Outcomes(condition), "00");
}

// Both slash directions separate alternatives, and empty pieces are dropped. The third pattern
// reads //b\\/ once the C++ escapes are resolved and leaves the single alternative "b"; an empty
// piece kept as an alternative would be contained in every name.
TEST_F(ConditionTest, PatternsSplitAtBothSlashes) {
  AddItem("/tmp/xa", "xa", "/tmp/");
  AddItem("/tmp/xb", "xb", "/tmp/");
  AddItem("/tmp/c", "c", "/tmp/");
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"a\\b", "110"},
      {"a/b", "110"},
      {"//b\\\\/", "010"},
      {"/\\//", "000"},  // only separators: no alternative, nothing matches
  };
  // One condition serves all rows, so the alternatives of the previous pattern must be gone after
  // each Set.
  TBatchMethodCondition condition;
  for (const auto& c : cases) {
    Set(condition, cfName, cmContains, c.pattern);
    EXPECT_EQ(Outcomes(condition), c.expected) << c.pattern;
  }
  // With no alternative the match is false for each item, and the inversion turns that into a
  // pass.
  Set(condition, cfName, cmContains, "/\\//", true);
  EXPECT_EQ(Outcomes(condition), "111");
}

// The names have 4, 5 and 8 bytes. "Shorter than 9" therefore passes all three, and "longer than
// 5" passes just the last, as 5 itself is not longer. Blanks around the number are ignored, but
// "5x" is no number and matches nothing.
TEST_F(ConditionTest, LengthsCountUtf8Bytes) {
  AddItem("/tmp/abcd", "", "");
  AddItem("/tmp/abcde", "", "");
  AddItem("/tmp/ÄÖÜß", "", "");  // four characters, eight bytes
  const struct {
    uint8_t match;
    const char* pattern;
    bool notMatching;
    const char* expected;
  } cases[] = {
      {cmLengthShorter, " 5 ", false, "100"},
      {cmLengthShorter, "9", false, "111"},
      {cmLengthLonger, "5", false, "001"},
      {cmLengthLonger, "x", false, "000"},
      {cmLengthLonger, "x", true, "111"},
      {cmLengthShorter, "0", false, "000"},
      // A limit must be at least 1 (the project editor refuses 0 too): "longer than 0" matches
      // nothing and its inversion everything.
      {cmLengthLonger, "0", false, "000"},
      {cmLengthLonger, "0", true, "111"},
      {cmLengthShorter, "-3", true, "111"},
      {cmLengthShorter, "5x", false, "000"},
  };
  for (const auto& c : cases) {
    TBatchMethodCondition condition;
    Set(condition, cfName, c.match, c.pattern, c.notMatching);
    EXPECT_EQ(Outcomes(condition), c.expected) << c.pattern;
  }
  TBatchMethodCondition condition;
  Set(condition, cfName, cmLengthShorter, "x");
  // A pattern that is no number leaves the limit at 0, the value that matches nothing.
  EXPECT_EQ(condition.LengthLimit, 0);
  // The match type is already a length here, so SetPattern alone must work out the limit again;
  // the tab and the blank are trimmed.
  condition.SetPattern("\t12 ");
  EXPECT_EQ(condition.LengthLimit, 12);
}

TEST_F(ConditionTest, InactiveOrEmptyConditionsPassEverything) {
  AddItem("/tmp/a.jpg", "a.jpg", "/tmp/");
  AddItem("/tmp/b.png", "b.png", "/tmp/");
  TBatchMethodCondition condition;
  // A new condition is inactive, so a method without settings for it handles every item.
  EXPECT_EQ(Outcomes(condition), "11");
  // An empty pattern passes everything even when inverted. This differs from a pattern made of
  // separators only, which matches nothing until it is inverted.
  Set(condition, cfExt, cmEquals, "", true);
  EXPECT_EQ(Outcomes(condition), "11");
  // The inversion set above is still on, so the item with extension jpg is now the one that fails.
  condition.SetPattern("jpg");
  EXPECT_EQ(Outcomes(condition), "01");
  condition.SetActive(false);
  EXPECT_EQ(Outcomes(condition), "11");
  // A value outside the tables decides nothing: the item passes, inversion or not.
  Set(condition, 8, cmEquals, "jpg", true);
  EXPECT_EQ(Outcomes(condition), "11");
  Set(condition, cfExt, 7, "jpg", true);
  EXPECT_EQ(Outcomes(condition), "11");
}

// Plain assignments bypass the setters, so Evaluate itself has to notice that the pattern is not
// prepared yet. Without that, "PNG" would not be compared with the extension of b.png.
TEST_F(ConditionTest, SettingsAssignedDirectlyAreStillPrepared) {
  AddItem("/tmp/a.jpg", "a.jpg", "/tmp/");
  AddItem("/tmp/b.png", "b.png", "/tmp/");
  TBatchMethodCondition condition;
  condition.Field = cfExt;
  condition.Match = cmEquals;
  condition.Pattern = "PNG";
  condition.Active = true;
  EXPECT_EQ(Outcomes(condition), "01");
}

TEST_F(ConditionTest, ARegexThatDoesNotCompileThrowsWhenEvaluated) {
  TRenInfo& item = AddItem("/tmp/a.jpg", "a.jpg", "/tmp/");
  TBatchMethodCondition condition;
  condition.SetMatch(cmRegex);
  condition.SetPattern("(unclosed");
  EXPECT_TRUE(condition.Evaluate(item));  // inactive: never compiled
  condition.SetActive(true);
  // The second round shows that a failed compile is not remembered as done: the same pattern must
  // throw again, not quietly pass or fail the item.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      condition.Evaluate(item);
      FAIL();
    } catch (const ERegExpr& e) {
      EXPECT_EQ(std::string(e.what()).rfind("TRegExpr compile: ", 0), 0u) << e.what();
    }
  }
  // A valid pattern makes the condition usable again after the failures. It matches the name
  // without extension, "a", ignoring case.
  condition.SetPattern("^A$");
  EXPECT_TRUE(condition.Evaluate(item));
}

// The keywords are read ignoring case, and a value of the wrong JSON type counts as missing. In
// the first row the extensions jpg and png match and gif does not, which gives "110"; in the
// third, only "long name" has more than 2 bytes.
TEST_F(ConditionTest, LoadingFromJSON) {
  AddItem("/tmp/a.jpg", "a.jpg", "/tmp/");
  AddItem("/tmp/b.png", "b.png", "/tmp/");
  AddItem("/tmp/long name.gif", "long name.gif", "/tmp/");
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"pattern":"JPG/png","field":"EXT","match":"Equals","notmatching":false,"active":true})", "110"},
      {R"({"pattern":"^b","field":"newname","match":"regex","notmatching":true,"active":true})", "101"},
      {R"({"pattern":" 2 ","match":"lengthlonger","active":true})", "001"},
      {R"({"pattern":"a","active":true})", "101"},   // field and match default to name and contains
      {R"({"pattern":"a","field":"ext","match":"equals","notmatching":true})", "111"},  // no "active"
      {R"({"pattern":7,"active":true})", "111"},      // a number is no pattern
      {R"({"pattern":"a","active":"yes"})", "111"},
  };
  for (const auto& c : cases) {
    TBatchMethodCondition condition;
    // Starts from an active condition that matches no item, so a setting that loading fails to
    // reset shows up as "000" where "111" is expected.
    Set(condition, cfName, cmContains, "zzz");
    condition.LoadFromJSON(TJSONObject::parse(c.json));
    EXPECT_EQ(Outcomes(condition), c.expected) << c.json;
  }
}

TEST_F(ConditionTest, SavingWritesMetadataFieldOnlyForMetadata) {
  TBatchMethodCondition condition;
  condition.MetadataField = "Artist";
  Set(condition, cfName, cmEndsWith, "x/y", true);
  // Comparing the dumped text also pins the order of the keys, which comparing parsed values would
  // leave less obvious.
  EXPECT_EQ(condition.SaveToJSON().dump(),
            R"({"pattern":"x/y","field":"name","match":"endswith","notmatching":true,"active":true})");
  // The metadata field name was set from the start but is written only now, directly after the
  // field it belongs to.
  condition.Field = cfMetadata;
  const TJSONObject saved = condition.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"pattern":"x/y","field":"metadata","metadatafield":"Artist","match":"endswith","notmatching":true,)"
            R"("active":true})");
  TBatchMethodCondition loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);
}

// Each row wraps a call in a lambda so that conversions in both directions and loading can share
// one loop. The messages quote a keyword in lower case ("Like" becomes "like") and a value as its
// number.
TEST_F(ConditionTest, KeywordsOutsideTheTablesThrow) {
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { StrToConditionField("size"); }, "Unknown ConditionField (size)"},
      {[] { ConditionFieldToStr(8); }, "Unknown ConditionField (8)"},
      {[] { StrToConditionMatch("Like"); }, "Unknown ConditionMatchType (like)"},
      {[] { ConditionMatchToStr(200); }, "Unknown ConditionMatchType (200)"},
      {[] { TBatchMethodCondition().LoadFromJSON(TJSONObject::parse(R"({"field":"size"})")); },
       "Unknown ConditionField (size)"},
      {[] { TBatchMethodCondition().LoadFromJSON(TJSONObject::parse(R"({"match":"glob"})")); },
       "Unknown ConditionMatchType (glob)"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // An empty keyword is not an error but stands for the default, here name and, for the match
  // type, contains.
  EXPECT_EQ(StrToConditionField(""), cfName);
  EXPECT_EQ(StrToConditionField("NewPathAndName"), cfNewPathAndName);
  EXPECT_EQ(StrToConditionMatch(""), cmContains);
  EXPECT_EQ(StrToConditionMatch("LENGTHSHORTER"), cmLengthShorter);
}

}  // namespace
}  // namespace zelv
