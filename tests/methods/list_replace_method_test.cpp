#include "methods/list_replace_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/json_file.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"

namespace zelv {
namespace {

struct ReplaceCase {
  TStringList search;
  TStringList replace;
  const char* names;
  const char* expected;
  uint8_t applyTo = atNameAndExtension;
  bool caseSensitive = false;
};

// Items from "name|name|folder/": new names start as the old ones and every status is OK, as the
// batch runner leaves them before the methods run.
class ListReplaceTest : public testing::Test {
protected:
  void Make(const std::string& names) {
    items_.clear();
    size_t start = 0;
    for (;;) {
      const size_t bar = names.find('|', start);
      std::string name = names.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      const bool isFile = name.empty() || name.back() != '/';
      if (!isFile) name.pop_back();
      items_.push_back(std::make_unique<TRenInfo>("/tmp/x/" + name, isFile));
      TRenInfo& item = *items_.back();
      item.NewName = name;
      item.NewPath = item.Path;
      item.SetError(stOK);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }

  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
  }

  std::string NewNames() const {
    std::string out;
    for (const auto& item : items_) out += (&item == &items_.front() ? "" : "|") + item->NewName;
    return out;
  }

  std::string Statuses() const {
    std::string out;
    for (const auto& item : items_) out += (&item == &items_.front() ? "" : "|") + std::to_string(item->ErrorCode);
    return out;
  }

  void Run(const std::vector<ReplaceCase>& cases, bool regularExpressions) {
    for (const auto& c : cases) {
      Make(c.names);
      TBatchMethodListReplace method;
      method.SearchList = c.search;
      method.ReplaceList = c.replace;
      method.ApplyTo = c.applyTo;
      method.CaseSensitive = c.caseSensitive;
      method.RegularExpressions = regularExpressions;
      method.Apply(List(), false);
      EXPECT_EQ(NewNames(), c.expected) << c.names << ", first line " << (c.search.empty() ? "" : c.search[0]);
      for (const auto& item : items_) EXPECT_EQ(item->ErrorCode, stOK) << item->FileName;
    }
  }

  std::vector<std::unique_ptr<TRenInfo>> items_;
};


TEST_F(ListReplaceTest, PlainPairsApplyInOrder) {
  Run({
          {{"a", "b"}, {"1", "2"}, "abc", "12c"},
          // A later line sees what earlier lines made.
          {{"a", "b"}, {"b", "c"}, "ab", "cc"},
          // A search line without its replacement line removes the text.
          {{"a", "b"}, {"1"}, "abc|bab", "1c|1"},
          {{"ABC"}, {"x"}, "abcABC", "xx"},
          {{"ABC"}, {"x"}, "abcABC", "abcx", atNameAndExtension, true},
          {{"ärger"}, {"Freude"}, "ÄRGER.tar.gz", "Freude.tar.gz", atName},
          {{"写真"}, {"Foto"}, "写真 写真.png", "Foto Foto.png", atName},
          {{"e\xCC\x81"}, {"é"}, "Cafe\xCC\x81.txt", "Café.txt"},
          // Folders are worked on as a whole name, whatever ApplyTo says.
          {{"."}, {"_"}, "a.b.c|Fotos.2024/", "a_b.c|Fotos_2024", atName},
          {{"jpg", "."}, {"jpeg", "_"}, "x.jpg|x.JPG|y.tar.jpg", "x.jpeg|x.jpeg|y.tar.jpeg", atExtension},
          // A name without extension gets none (no trailing dot) while nothing was found.
          {{"x"}, {"y"}, "README|a.x", "README|a.y", atExtension},
          {{".tar.gz"}, {".tgz"}, "a.TAR.GZ|b.tar.gz/", "a.tgz|b.tgz"},
          // Empty search lines are skipped; a repeated line finds nothing left to replace.
          {{"", "a", "a"}, {"X", "b", "c"}, "a", "b"},
          {{}, {"x"}, "abc", "abc"},
      },
      false);
}

TEST_F(ListReplaceTest, WildcardLinesAndTheirAlternatives) {
  Run({
          {{"IMG*\\DSC*"}, {"X"}, "IMG_1.jpg|DSC_2.jpg|foo.jpg", "X.jpg|X.jpg|foo.jpg", atName},
          // Two lines in a row, both split.
          {{"a*\\b*", "c*\\d*"}, {"1", "2"}, "a-x|b-x|c-x|d-x|e-x", "1|1|2|2|e-x"},
          // A blank belongs to its alternative: "IMG *" does not turn into a bare "*".
          {{"IMG *\\DSC *"}, {"X"}, "IMG 12|IMGfoo|DSC 3|DSCbar", "X|IMGfoo|X|DSCbar"},
          // A quoted alternative keeps its "\" and blanks; two quotes stand for one.
          {{"\"a\\b *\"\\c*", "\"q\"\"*\""}, {"X", "Y"}, "a\\b 1|c1|b 1|q\"1", "X|X|b 1|Y"},
          // Each line decides for itself: a plain line beside wildcard lines still replaces.
          {{"a", "b*", "c"}, {"1", "2", "3"}, "abc|cab", "12|312"},
          {{"img*"}, {"x"}, "IMG_1", "x"},
          {{"img*"}, {"x"}, "IMG_1", "IMG_1", atNameAndExtension, true},
          {{"*_1"}, {"X"}, "IMG_1x|IMG_2", "Xx|IMG_2"},
          {{"(*)"}, {""}, "a (1) b (2)", "a  b (2)"},
          {{"ü*ß"}, {"ss"}, "Füße|FÜSSE", "Fsse|FÜSSE"},
          {{"*"}, {"写真"}, "abc.jpg", "写真.jpg", atName},
      },
      false);
}

TEST_F(ListReplaceTest, RegularExpressionLines) {
  Run({
          {{"(\\d+)x(\\d+)"}, {"\\2x\\1"}, "写真 1920x1080.png", "写真 1080x1920.png", atName},
          {{"(\\d+)x(\\d+)", "^(\\w)"}, {"$2-$1", "\\U$1"}, "ärger 3x4", "Ärger 4-3"},
          // An escaped backslash before a digit is a backslash, not a group.
          {{"(b)"}, {"\\\\1\\1"}, "abc", "a\\1bc"},
          {{"abc"}, {"x"}, "ABC|abc", "x|x"},
          {{"abc"}, {"x"}, "ABC|abc", "ABC|x", atNameAndExtension, true},
          // Regular-expression mode has no alternatives and no wildcard.
          {{"a*\\d"}, {"-"}, "aa1|b2", "-|b-"},
          {{"\\.", ""}, {"_", "z"}, "a.b.c|d.e/", "a_b.c|d_e", atName},
          // A line with tags is made into an expression for each item.
          {{"<Ext>$"}, {"X"}, "a.jpg|b.png|jpg.gz", "a.X|b.X|jpg.X"},
      },
      true);
}

TEST_F(ListReplaceTest, AnInvalidExpressionMarksTheItemAndTheOtherLinesStillApply) {
  Make("ab|cab|b");
  items_[1]->SetError(stFileExists);
  TBatchMethodListReplace method;
  method.RegularExpressions = true;
  method.SearchList = {"a", "(", "b"};
  method.ReplaceList = {"1", "x", "2"};
  method.Condition->Field = cfName;
  method.Condition->SetMatch(cmContains);
  method.Condition->SetPattern("a");
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "12|c12|b");
  EXPECT_EQ(Statuses(), "117|117|100");
  EXPECT_EQ(items_[0]->ErrorMessage, "missing closing parenthesis at offset 1");
  EXPECT_EQ(items_[2]->ErrorMessage, "");
}

TEST_F(ListReplaceTest, UnbalancedTagsStopTheMethodForPassingItems) {
  const struct {
    TStringList search;
    TStringList replace;
    bool regularExpressions;
    const char* statuses;
    const char* names;
  } cases[] = {
      // Replacement lines are always checked; their text as a whole must balance.
      {{"a", "b"}, {"<Name", ""}, false, "116|105|100", "a.jpg|b.jpg|c.png"},
      // Balanced across lines: the line that does not compile gives empty text, ">" is text.
      {{"a", "b"}, {"X<Name", ">"}, false, "100|105|100", ".jpg|>.jpg|c.png"},
      // Search lines only in regular-expression mode; in plain mode such a line finds nothing.
      {{"a", "<b"}, {"X", "Y"}, true, "116|105|100", "a.jpg|b.jpg|c.png"},
      {{"a", "<b"}, {"X", "Y"}, false, "100|105|100", "X.jpg|b.jpg|c.png"},
  };
  for (const auto& c : cases) {
    Make("a.jpg|b.jpg|c.png");
    items_[1]->SetError(stFileExists);
    TBatchMethodListReplace method;
    method.SearchList = c.search;
    method.ReplaceList = c.replace;
    method.RegularExpressions = c.regularExpressions;
    method.Condition->Field = cfExt;
    method.Condition->SetMatch(cmEquals);
    method.Condition->SetPattern("jpg");
    method.Condition->SetActive(true);
    method.Apply(List(), false);
    EXPECT_EQ(Statuses(), c.statuses) << c.search[1] << " / " << c.replace[0];
    EXPECT_EQ(NewNames(), c.names) << c.search[1] << " / " << c.replace[0];
  }
}

TEST_F(ListReplaceTest, TagsAreEvaluatedPerItem) {
  Make("photo.jpg|Ärger.gz|写真.png|Fotos.2024/");
  TBatchMethodListReplace method;
  method.SearchList = {"<Ext>", "o", "<Name>"};
  method.ReplaceList = {"<Name>", "0", "[<Ext>]"};
  method.ApplyTo = atNameAndExtension;
  method.Apply(List(), false);
  // The first line puts the old name where the extension was; the third replaces every copy of
  // it, except where the second line has changed it.
  EXPECT_EQ(NewNames(), "ph0t0.ph0t0|[gz].[gz]|[png].[png]|F0t0s.F0t0s.2024");
  EXPECT_EQ(Statuses(), "100|100|100|100");
}

// The index that picks the lines worth trying must give exactly what trying every line gives,
// also where case folding changes lengths (İ, ß, final sigma) or marks combine.
TEST_F(ListReplaceTest, PickedLinesGiveWhatTryingEveryLineGives) {
  const TStringList terms = {"a",   "A",   "ab",          "b",  "ß",  "SS", "İ",  "i",  "\xCC\x87", "σ",
                             "Σ",   "é",   "e\xCC\x81",   "\xCC\x81",   "写", "真", "写真", "x",  "xx", "ä",
                             "Ä",   "abc", "ca",          "Ω",  "ω",  "\xE2\x84\xAA", "k", "ǅ", "ǆ", ""};
  const std::string names =
      "Straße|İstanbul|ΣΊΣΥΦΟΣ|Ωmega ω|Café|Cafe\xCC\x81|写真abc|ABCabc|kelvin \xE2\x84\xAA|aaaa|xXxX|ǅemal|"
      "bcaab|STRASSE|i\xCC\x87|ÄäÄ|ΟΣ";
  for (const bool wildcard : {false, true}) {
    TStringList search = terms, replace;
    for (size_t k = 0; k < terms.size(); ++k) {
      if (wildcard && k % 3 == 0) search[k] = terms[k] + "*" + terms[(k + 5) % terms.size()];
      if (wildcard && k % 3 == 1) search[k] = "*" + terms[k];
      replace.push_back(terms[(k * 7 + 3) % terms.size()] + (k % 2 ? "-" : ""));
    }
    for (const bool caseSensitive : {false, true}) {
      Make(names);
      TBatchMethodListReplace method;
      method.SearchList = search;
      method.ReplaceList = replace;
      method.CaseSensitive = caseSensitive;
      method.ApplyTo = atNameAndExtension;
      method.Apply(List(), false);
      for (const auto& item : items_) {
        std::string expected = item->FileName.substr(item->Path.size());
        for (size_t k = 0; k < search.size(); ++k) {
          if (search[k].empty()) continue;
          expected = search[k].find('*') != std::string::npos
                         ? ReplaceWildcard(expected, search[k], replace[k], caseSensitive)
                         : ReplaceOccurrence(expected, search[k], replace[k], caseSensitive, 0);
        }
        EXPECT_EQ(item->NewName, expected)
            << item->FileName << (wildcard ? " wildcard" : "") << (caseSensitive ? " case-sensitive" : "");
      }
    }
  }
}

TEST_F(ListReplaceTest, BytesThatAreNotUTF8NeverReachAName) {
  Make("é|bb");
  TBatchMethodListReplace method;
  method.RegularExpressions = true;
  // A single byte is half of "é": that replacement is dropped.
  method.SearchList = {"^\\C"};
  method.ReplaceList = {"x"};
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "é|xb");
  // A replacement line with a byte that is no character leaves U+FFFD in its place.
  method.RegularExpressions = false;
  method.SearchList = {"x"};
  method.ReplaceList = {"\xFF"};
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "é|\xEF\xBF\xBD" "b");
  EXPECT_EQ(Statuses(), "100|100");
}

TEST(ListReplaceSettingsTest, JSONRoundTripInKeyOrder) {
  TBatchMethodListReplace method;
  method.SearchList = {"Ärger", "写*\\真*", ""};
  method.ReplaceList = {"<Name>"};
  method.CaseSensitive = true;
  method.ApplyTo = atExtension;
  method.Condition->Field = cfExt;
  method.Condition->SetPattern("jpg");
  method.Condition->SetActive(true);
  const TJSONObject saved = method.SaveToJSON();
  const std::string dump = saved.dump();
  EXPECT_EQ(dump.substr(0, dump.find(",\"condition\"")), R"({"methodname":"listreplace","active":true)");
  EXPECT_EQ(dump.substr(dump.find("},\"replace\"") + 2),
            R"("replace":["Ärger","写*\\真*",""],"replacewith":["<Name>"],"casesensitive":true,)"
            R"("regularexpressions":false,"applyto":"extension"})");
  TBatchMethodListReplace loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SearchList, method.SearchList);
  EXPECT_EQ(loaded.ReplaceList, method.ReplaceList);
  EXPECT_TRUE(loaded.CaseSensitive);
  EXPECT_FALSE(loaded.RegularExpressions);
  EXPECT_EQ(loaded.ApplyTo, atExtension);
  EXPECT_TRUE(loaded.Condition->Active);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // Absent keys give empty lists and false; elements that are not texts are read as text.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"methodname":"listreplace","replacewith":[1,true,"x"]})"));
  EXPECT_TRUE(loaded.SearchList.empty());
  EXPECT_EQ(loaded.ReplaceList, (TStringList{"1", "true", "x"}));
  EXPECT_FALSE(loaded.CaseSensitive);
  EXPECT_EQ(loaded.ApplyTo, atName);

  // A table that is not an array is refused, not loaded empty.
  for (const char* text : {R"({"replace":"a"})", R"({"replacewith":{"a":1}})"})
    EXPECT_THROW(loaded.LoadFromJSON(TJSONObject::parse(text)), EJSONError) << text;
  EXPECT_THROW(loaded.LoadFromJSON(TJSONObject::parse(R"({"applyto":"both"})")), Exception);
}

TEST(ListReplaceSettingsTest, OlderFormEscapesLineBreaks) {
  TBatchMethodListReplace method;
  method.LoadFromParamLine(
      "replace:\"a$?$13$:$$?$10$:$b$?$34$:$$?$10$:$ü\";replacewith:\"1$?$13$:$$?$10$:$$?$13$:$$?$10$:$3\";"
      "casesensitive:\"1\";regularexpressions:\"true\";applyto:\"Extension\";");
  EXPECT_EQ(method.SearchList, (TStringList{"a", "b\"", "ü"}));
  EXPECT_EQ(method.ReplaceList, (TStringList{"1", "", "3"}));
  EXPECT_TRUE(method.CaseSensitive);
  EXPECT_FALSE(method.RegularExpressions);  // only "1" is true
  EXPECT_EQ(method.ApplyTo, atExtension);

  method.RegularExpressions = true;
  method.CaseSensitive = false;
  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"replace=a$?$13$:$$?$10$:$b\"$?$13$:$$?$10$:$ü$?$13$:$$?$10$:$",
                                 "replacewith=1$?$13$:$$?$10$:$$?$13$:$$?$10$:$3$?$13$:$$?$10$:$",
                                 "casesensitive=0", "regularexpressions=1", "applyto=extension"}));
  TBatchMethodListReplace back;
  back.LoadFromStrings(values);
  EXPECT_EQ(back.SearchList, method.SearchList);
  EXPECT_EQ(back.ReplaceList, method.ReplaceList);
  EXPECT_FALSE(back.CaseSensitive);
  EXPECT_TRUE(back.RegularExpressions);
  EXPECT_EQ(back.ApplyTo, atExtension);
}

}  // namespace
}  // namespace zelv
