/*
 * Tests the method that changes the case of a name, from the rules for single texts up to the
 * settings in both stored forms. A type (lower, upper, title, inverse) says how letters change,
 * and a location (everything, first letters, a pattern, a position) says where. Title case and
 * word locations depend on the project bound to the program-wide tag parser, so the fixture binds
 * a project of its own before each test and puts the former one back afterwards. The tests then
 * apply the method to items or call ApplyCase directly.
 */
#include "methods/new_case_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"
#include "platform/exception.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// A project with its own separators and title-case exceptions, bound to the program-wide parser
// for the length of a test, as the batch runner binds the real one.
class TCaseProject : public TDefaultTagProject {
public:
  std::string Separators = " _-";
  // "peace" is listed so that "war and peace" shows the last word being capitalised although it is
  // an exception.
  std::vector<std::string> Exceptions = {"and", "der", "of", "peace", "the"};
  std::string GetWordSeparators() const override { return Separators; }
  std::vector<std::string> GetTitleCaseExceptions() const override { return Exceptions; }
};

// Binds its project to the shared parser for the length of a test; a test may change the
// separators and exceptions before it applies a method.
class NewCaseTest : public test::TMethodItemsTest {
protected:
  void SetUp() override {
    saved_ = TagParser().Project;
    TagParser().Project = &project;
  }
  // The project is a member of the fixture and dies with it, so the shared parser must not keep a
  // pointer to it.
  void TearDown() override { TagParser().Project = saved_; }

  // Items with new names as the runner's reset leaves them: the old name, status 100.
  void MakeItems(const std::vector<std::string>& names, bool isFile = true) {
    // Lets one test call this repeatedly, as the table test does for each row, without results of
    // earlier items entering NewNames.
    items_.clear();
    for (const std::string& name : names) {
      items_.push_back(std::make_unique<TRenInfo>("/tmp/x/" + name, isFile));
      items_.back()->NewName = name;
      items_.back()->SetError(stOK);
    }
  }

  TCaseProject project;

private:
  TTagProject* saved_ = nullptr;
};

// One case of the large table. The fields after Expected have defaults, so a row spells out no
// more than it needs to reach its last unusual value.
struct TCaseRow {
  const char* Name;
  uint8_t Type;
  uint8_t Location;
  const char* Expected;
  // The extension row turns photo.jpg into photo.JPG, the dot belonging to neither part. Just the
  // last dot splits a name: my file.tar.gz has the name "my file.tar".
  uint8_t ApplyTo = atName;
  // Without Regex this is a plain text that may hold tags: <Name:substr:1:2> on photo gives "ph",
  // so upper case makes "PHoto". An empty pattern changes nothing.
  const char* Pattern = "";
  bool Regex = false;
  // Title case changes the first letters of words and leaves the rest, so mcDONALD becomes
  // McDONALD. Lowering the text first gives Mcdonald.
  bool LowerFirst = false;
  // Keeps words written in capitals as they are, also from the lowering step: NASA survives where
  // it would otherwise become Nasa. With lower case on first letters, ABC and DEF stay and just
  // Ghi changes.
  bool IgnoreAllCaps = false;
  // A number counts from 1, so 2 and 3 on abcdef convert "bcd". A text is searched for and the
  // range starts after it: "-" and 2 on ab-cd-ef convert "cd". An empty start or one beyond the
  // end converts nothing, and 99999999999, too large for 32 bits, must not wrap round to a valid
  // position.
  const char* PosStart = "";
  const char* PosCount = "";
};

// In title case "a tale of two cities" keeps "of" low, as an exception inside the name, while the
// first and last words are raised even if listed. The rows with ß and İ show that a result can
// have a different length from its source, so code must not assume that positions in the two
// agree.
TEST_F(NewCaseTest, ConvertsThePartAndPlaceChosen) {
  const TCaseRow rows[] = {
      // Title case: exceptions stay lower inside, the first and the last word are capitalised.
      {"the great escape.txt", ctTitle, clAll, "The Great Escape.txt"},
      {"a tale of two cities.txt", ctTitle, clAll, "A Tale of Two Cities.txt"},
      {"war and peace.txt", ctTitle, clAll, "War and Peace.txt"},
      {"_the end of it_.txt", ctTitle, clAll, "_The End of It_.txt"},  // no empty words at the edges
      {"mcDONALD.txt", ctTitle, clAll, "McDONALD.txt"},
      {"mcDONALD.txt", ctTitle, clAll, "Mcdonald.txt", atName, "", false, true},
      {"the NASA files.txt", ctTitle, clAll, "The Nasa Files.txt", atName, "", false, true},
      {"the NASA files.txt", ctTitle, clAll, "The NASA Files.txt", atName, "", false, true, true},
      {"über der brücke.txt", ctTitle, clAll, "Über der Brücke.txt"},
      {"東京 nights-out.txt", ctTitle, clAll, "東京 Nights-Out.txt"},
      // Full Unicode mapping: ß uppers to SS, İ lowers to i with a combining dot above.
      {"straße.txt", ctUpper, clAll, "STRASSE.txt"},
      {"İSTANBUL ıi.txt", ctLower, clAll, "i\u0307stanbul ıi.txt"},
      {"ıi.txt", ctUpper, clAll, "II.txt"},
      {"ÄbC ß 日本.txt", ctInverse, clAll, "äBc SS 日本.txt"},
      {"ÉLAN.txt", ctUpper, clAll, "ÉLAN.txt", atName, "", false, true},  // lower first, then upper
      // First letter: one code point; a combining mark after it stays with it.
      {"élan.txt", ctUpper, clFirstLetter, "Élan.txt"},
      {"e\u0301cole.txt", ctUpper, clFirstLetter, "E\u0301cole.txt"},
      {"ßig.txt", ctUpper, clFirstLetter, "SSig.txt"},
      {"ABC.txt", ctLower, clFirstLetter, "aBC.txt"},
      // First letter of every word.
      {"über_das ende-gut.txt", ctUpper, clFirstLetterWord, "Über_Das Ende-Gut.txt"},
      {"ABC DEF_Ghi.txt", ctLower, clFirstLetterWord, "aBC dEF_ghi.txt"},
      {"ABC DEF_Ghi.txt", ctLower, clFirstLetterWord, "ABC DEF_ghi.txt", atName, "", false, false, true},
      {"the NASA files.txt", ctTitle, clFirstLetterWord, "The NASA Files.txt", atName, "", false, true, true},
      // Pattern: every match, found ignoring case, keeps its own letters and converts them.
      {"xabcyABC.txt", ctUpper, clPattern, "xABCyABC.txt", atName, "abc"},
      {"FooBARfoo.txt", ctInverse, clPattern, "fOOBARFOO.txt", atName, "foo"},
      {"Über ÜBER.txt", ctLower, clPattern, "über über.txt", atName, "über"},
      {"2024 trip.txt", ctUpper, clPattern, "2024 trip.txt", atName, "2024"},  // a text, not a position
      {"trip.txt", ctUpper, clPattern, "trip.txt", atName, ""},
      {"ab12Cd.txt", ctInverse, clPattern, "ab12Cd.txt", atName, "\\d+", true},
      {"abcxyzcab.txt", ctUpper, clPattern, "ABCxyzCAB.txt", atName, "[a-c]+", true},
      {"ABC xyz.txt", ctTitle, clPattern, "ABC Xyz.txt", atName, "x\\w+", true},
      {"a$b $.txt", ctLower, clPattern, "a$b $.txt", atName, "\\$", true},  // a "$" never vanishes
      {"photo.txt", ctUpper, clPattern, "PHoto.txt", atName, "<Name:substr:1:2>"},
      // Position: plain numbers or texts to find.
      {"abcdef.txt", ctUpper, clPosition, "aBCDef.txt", atName, "", false, false, false, "2", "3"},
      {"ab-cd-ef.txt", ctUpper, clPosition, "ab-CD-ef.txt", atName, "", false, false, false, "-", "2"},
      {"äöü日本語.txt", ctUpper, clPosition, "äÖÜ日本語.txt", atName, "", false, false, false, "2", "99"},
      {"abc.txt", ctUpper, clPosition, "abc.txt", atName, "", false, false, false, "9", "1"},
      {"abc.txt", ctUpper, clPosition, "abc.txt", atName, "", false, false, false, "99999999999", "1"},
      {"abc.txt", ctUpper, clPosition, "abc.txt", atName, "", false, false, false, "", "1"},
      // The part of the name.
      {"photo.jpg", ctUpper, clAll, "photo.JPG", atExtension},
      {"README", ctUpper, clAll, "README", atExtension},  // no extension: no trailing dot either
      {"my file.tar.gz", ctTitle, clAll, "My File.tar.gz", atNameAndExtension},
      {"my file.tar.gz", ctUpper, clAll, "MY FILE.TAR.gz", atName},
      // A leading dot starts no extension: a dotfile's name is all of it.
      {".bashrc", ctUpper, clAll, ".BASHRC", atName},
      {".bashrc", ctUpper, clAll, ".bashrc", atExtension},
      {".hidden file", ctUpper, clAll, ".HIDDEN FILE", atName},
      {".config.json", ctUpper, clAll, ".config.JSON", atExtension},
      {"..x", ctUpper, clAll, "..X", atName},
      {"", ctUpper, clAll, ""},
  };
  for (const TCaseRow& row : rows) {
    MakeItems({row.Name});
    // A new method per row, so no setting of an earlier row remains.
    TBatchMethodNewCase method;
    method.NewCaseType = row.Type;
    method.NewCaseLocation = row.Location;
    method.ApplyTo = row.ApplyTo;
    method.Pattern = row.Pattern;
    method.RegularExpressions = row.Regex;
    method.ApplyLowerCaseFirst = row.LowerFirst;
    method.IgnoreWordsAllCaps = row.IgnoreAllCaps;
    method.PosStart = row.PosStart;
    method.PosCount = row.PosCount;
    method.Apply(List(), false);
    EXPECT_EQ(NewNames(), row.Expected) << row.Name << " type " << int(row.Type) << " at " << int(row.Location);
    // The status stays 100 for rows that change nothing too, such as an empty name or a pattern
    // that is not found.
    EXPECT_EQ(Statuses(), "100") << row.Name;
  }
}

// A folder has no separate extension, so applying to the extension still converts the complete
// name. ÄRGER.alt stays in title case because its first letter is already a capital and the rest
// is not touched.
TEST_F(NewCaseTest, FoldersAreConvertedAsAWholeName) {
  MakeItems({"fotos der reise.2024", "ÄRGER.alt"}, false);
  TBatchMethodNewCase method;
  method.NewCaseType = ctTitle;
  method.ApplyTo = atExtension;
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "Fotos der Reise.2024|ÄRGER.alt");
  // The second run starts from the new names left by the first, as methods applied one after
  // another do.
  method.NewCaseType = ctLower;
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "fotos der reise.2024|ärger.alt");
}

TEST_F(NewCaseTest, TitleCaseFollowsTheBoundProject) {
  // "·" is C2 B7 and "¢" C2 A2: a separator is a whole code point, never one of its bytes.
  MakeItems({"eins·zwei drei of·vier.txt", "a¢b·c.txt"});
  project.Separators = "·";
  // A blank is no separator in this project, so the three words between the dots form a single
  // word that can match an exception as a whole.
  project.Exceptions = {"zwei drei of"};
  TBatchMethodNewCase method;
  method.NewCaseType = ctTitle;
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "Eins·zwei drei of·Vier.txt|A¢b·C.txt");
  // The direct call reads the same bound project. The exception is recognised ignoring case, and
  // the word is left as it stands: "OF" is not lowered.
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("x·zwei drei OF·y", ctTitle), "X·zwei drei OF·Y");
}

// Inversion decides letter by letter: in "Straße" the S is lowered, the rest is raised and ß grows
// to SS, which gives "sTRASSE".
TEST_F(NewCaseTest, ApplyCaseOfEachType) {
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("Straße İi", ctLower), "straße i\u0307i");
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("Straße İi", ctUpper), "STRASSE İI");
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("Straße İi", ctInverse), "sTRASSE i\u0307I");
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("war and peace", ctTitle), "War and Peace");
  // A type outside the four known ones returns the text unchanged, whereas saving such a type to
  // JSON throws.
  EXPECT_EQ(TBatchMethodNewCase::ApplyCase("Straße", 4), "Straße");
}

// The expression is compiled for the method, not per item, so its failure marks the entire list
// with 117, and an item that already had an error is no exception.
TEST_F(NewCaseTest, AnInvalidExpressionMarksEveryItemAndChangesNoName) {
  MakeItems({"abc.txt", "def.txt", "ghi.txt"});
  items_[1]->SetError(stFileExists);
  TBatchMethodNewCase method;
  method.NewCaseType = ctUpper;
  method.NewCaseLocation = clPattern;
  method.RegularExpressions = true;
  method.Pattern = "[b";
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "abc.txt|def.txt|ghi.txt");
  EXPECT_EQ(Statuses(), "117|117|117");  // whatever the earlier status
  EXPECT_FALSE(items_[0]->ErrorMessage.empty());
  // The item gets the plain reason, without the prefix that the exception text carries.
  EXPECT_EQ(items_[0]->ErrorMessage.find("TRegExpr compile: "), std::string::npos);
}

TEST_F(NewCaseTest, APatternThatDoesNotCompileMarksOnlyItemsThatAreOK) {
  MakeItems({"a.txt", "b.txt", "c.txt", "d.txt"});
  items_[1]->SetError(stExtensionChanged);  // OK with a note
  items_[2]->SetError(stFileExists);
  items_[3]->SetError(0);  // not a status the runner gives: not OK either
  TBatchMethodNewCase method;
  method.NewCaseType = ctUpper;
  method.NewCaseLocation = clPattern;
  // RegularExpressions is off, so this fails as a template with an unclosed tag and gives 116, not
  // the 117 of a bad expression.
  method.Pattern = "<Name";
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "a.txt|b.txt|c.txt|d.txt");
  // An item that already has an error keeps it, as that status came first. The 0 is kept too,
  // since it is not one of the OK statuses.
  EXPECT_EQ(Statuses(), "116|116|105|0");
}

TEST_F(NewCaseTest, OnlyItemsPassingTheConditionChange) {
  MakeItems({"one.jpg", "two.png", "three.JPG"});
  TBatchMethodNewCase method;
  method.NewCaseType = ctUpper;
  method.Condition->Field = cfExt;
  method.Condition->SetMatch(cmEquals);
  // Matches the extension JPG as well, ignoring case. The method applies to the name by default,
  // so the extensions keep their own case.
  method.Condition->SetPattern("jpg");
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "ONE.jpg|two.png|THREE.JPG");
}

// ---- Settings ----

TEST(NewCaseSettingsTest, JSONKeysFollowTheLocation) {
  // The first keys are the same for each location; the pattern keys are added for the pattern
  // location and the position keys for the position location.
  const struct {
    uint8_t Location;
    const char* Json;
  } rows[] = {
      {clAll,
       R"({"methodname":"newcase","active":true,"newcasetype":"title","newcaselocation":"all",)"
       R"("applyto":"extension","applylowercasefirst":true,"ignorewordsallcaps":false})"},
      {clPattern,
       R"({"methodname":"newcase","active":true,"newcasetype":"title","newcaselocation":"pattern",)"
       R"("applyto":"extension","applylowercasefirst":true,"ignorewordsallcaps":false,"pattern":"<Name>ä",)"
       R"("regularexpressions":true})"},
      {clPosition,
       R"({"methodname":"newcase","active":true,"newcasetype":"title","newcaselocation":"position",)"
       R"("applyto":"extension","applylowercasefirst":true,"ignorewordsallcaps":false,"posstart":"2",)"
       R"("poscount":"-"})"},
  };
  for (const auto& row : rows) {
    TBatchMethodNewCase method;
    method.NewCaseType = ctTitle;
    method.NewCaseLocation = row.Location;
    method.ApplyTo = atExtension;
    // Pattern and position are filled in for each row, whatever its location, so that a key
    // written without need would show in the dumped text.
    method.Pattern = "<Name>ä";
    method.RegularExpressions = true;
    method.PosStart = "2";
    method.PosCount = "-";
    method.ApplyLowerCaseFirst = true;
    const TJSONObject saved = method.SaveToJSON();
    EXPECT_EQ(saved.dump(), row.Json);
    TBatchMethodNewCase loaded;
    loaded.LoadFromJSON(saved);
    // Settings that were not saved have their defaults in the loaded method, but its location
    // leaves them out again, so both forms are equal.
    EXPECT_EQ(loaded.SaveToJSON(), saved);
  }
}

TEST(NewCaseSettingsTest, ReadingKeywordsAndDefaults) {
  TBatchMethodNewCase method;
  // An object without settings gives the defaults: lower case, everywhere, on the name.
  method.LoadFromJSON(TJSONObject::parse(R"({"methodname":"newcase"})"));
  EXPECT_EQ(method.NewCaseType, ctLower);
  EXPECT_EQ(method.NewCaseLocation, clAll);
  EXPECT_EQ(method.ApplyTo, atName);
  EXPECT_FALSE(method.RegularExpressions);

  // Keywords are read ignoring case, for both the type and the location.
  method.LoadFromJSON(TJSONObject::parse(R"({"newcasetype":"INVERSE","newcaselocation":"FirstLetter_Word"})"));
  EXPECT_EQ(method.NewCaseType, ctInverse);
  EXPECT_EQ(method.NewCaseLocation, clFirstLetterWord);

  // The older keyword overrides both when it is there and not empty.
  method.LoadFromJSON(TJSONObject::parse(R"({"newcasetype":"title","casetype":"UPPERCASE_pattern"})"));
  EXPECT_EQ(method.NewCaseType, ctUpper);
  EXPECT_EQ(method.NewCaseLocation, clPattern);
  // An empty older keyword counts as absent, so newcasetype applies again, and the location, given
  // nowhere, returns to its default instead of keeping the pattern of the previous load.
  method.LoadFromJSON(TJSONObject::parse(R"({"newcasetype":"title","casetype":""})"));
  EXPECT_EQ(method.NewCaseType, ctTitle);
  EXPECT_EQ(method.NewCaseLocation, clAll);

  // The messages quote the keyword in lower case, the form in which it was looked up. The older
  // keyword has its own message, so the source of a bad value can be told.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"newcasetype":"Camel"})", "NewCaseType not recognized (camel)"},
      {R"({"newcaselocation":"middle"})", "NewCaseLocation not recognized (middle)"},
      {R"({"casetype":"titlecase"})", "CaseType not recognized (titlecase)"},
  };
  for (const auto& [json, message] : bad) {
    try {
      method.LoadFromJSON(TJSONObject::parse(json));
      ADD_FAILURE() << json;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // 4 is one of the values without a keyword. Saving must throw, since a file written with it
  // could not be read back.
  method.NewCaseType = 4;
  try {
    method.SaveToJSON();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown NewCaseType (4)");
  }
  // The type is made valid again so that the exception can come from the location alone.
  method.NewCaseType = ctLower;
  method.NewCaseLocation = 5;
  EXPECT_THROW(method.SaveToJSON(), EArgumentException);
}

TEST(NewCaseSettingsTest, OlderNameValueForm) {
  TBatchMethodNewCase method;
  // The older keyword holds type and location in one text, joined by an underscore. The semicolon
  // inside the quotes belongs to the pattern and does not end the value.
  method.LoadFromParamLine("casetype:\"uppercase_firstletter_word\";applyto:\"nameandextension\";pattern:\"a;b\";"
                           "regularexpressions:\"1\";");
  EXPECT_EQ(method.NewCaseType, ctUpper);
  EXPECT_EQ(method.NewCaseLocation, clFirstLetterWord);
  EXPECT_EQ(method.ApplyTo, atNameAndExtension);
  EXPECT_EQ(method.Pattern, "a;b");
  EXPECT_TRUE(method.RegularExpressions);

  // "invert" is the older word for the inverse type; without a location after it the whole text is
  // meant.
  method.LoadFromStrings({"casetype=invert", "regularexpressions=true"});
  EXPECT_EQ(method.NewCaseType, ctInverse);
  EXPECT_EQ(method.NewCaseLocation, clAll);
  EXPECT_FALSE(method.RegularExpressions);  // only "1" is true
  method.LoadFromStrings({});
  EXPECT_EQ(method.NewCaseType, ctLower);  // empty means "lowercase"

  TStringList values;
  method.Pattern = "x";
  method.SaveToStrings(values);
  // Saving in this form writes no case type, so loading these values back would give lower case
  // everywhere, whatever the method had before.
  EXPECT_EQ(values, (TStringList{"applyto=name", "pattern=x", "regularexpressions=0"}));
  // The older form needs the full word "uppercase"; a shortened keyword throws and is not taken as
  // the default.
  EXPECT_THROW(method.LoadFromStrings({"casetype=upper"}), EArgumentException);
}

}  // namespace
}  // namespace zelv
