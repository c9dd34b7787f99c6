/*
 * Checks how a list of lines becomes new names: each item takes the line at its own position, as
 * name, extension or both. The fixture builds the same six items for each test, and most tests
 * call Apply on them and compare all names and status codes joined by "|". Apply works on the
 * items in place, so a test that applies more than once carries names and statuses over unless it
 * resets them. The remaining tests need no items and cover splitting text into lines and the two
 * settings forms, JSON and escaped strings.
 */
#include "methods/list_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// The order of the items is part of the expectations, since lines are matched by position and the
// joined results are compared as one string. A new item changes nearly every expected string here.
class ListMethodTest : public test::TMethodItemsTest {
protected:
  void SetUp() override {
    // Accents, a combining mark, CJK, a folder with a dot, a name without extension.
    for (const auto& [name, isFile] : std::vector<std::pair<const char*, bool>>{{"photo.jpg", true},
                                                                              {"Ärger.tar.gz", true},
                                                                              {"写真.png", true},
                                                                              {"Cafe\xCC\x81.txt", true},
                                                                              {"Fotos.2024", false},
                                                                              {"README", true}}) {
      items_.push_back(std::make_unique<TRenInfo>(std::string("/tmp/x/") + name, isFile));
      TRenInfo& item = *items_.back();
      item.NewName = name;
      item.NewPath = item.Path;
      item.SetError(stOK);  // as the batch runner leaves every item before the methods run
    }
  }
};

// The extension case shows the edges: "jpeg" and ".TGZ" both end up with one dot, an empty line
// leaves "写真." with its dot, and README gains ".md". The folder Fotos.2024 has no extension to
// split off, so its whole name is replaced.
TEST_F(ListMethodTest, LinesGoToItemsByPosition) {
  const struct {
    TStringList lines;
    uint8_t applyTo;
    const char* expected;
  } cases[] = {
      {{"Holiday", "Freude", "日本語", "Cre\xCC\x80me", "Ordner.x", "Liesmich"},
       atName,
       "Holiday.jpg|Freude.gz|日本語.png|Cre\xCC\x80me.txt|Ordner.x|Liesmich"},
      // An empty line empties the name part; the runner reports the empty name later.
      {{"", "", "", "", "", ""}, atName, ".jpg|.gz|.png|.txt||"},
      {{"jpeg", ".TGZ", "", "ü", "ext", "md"},
       atExtension,
       "photo.jpeg|Ärger.tar.TGZ|写真.|Cafe\xCC\x81.ü|ext|README.md"},
      {{"a.b", "ö", "写真", "x", "y", "z"}, atNameAndExtension, "a.b|ö|写真|x|y|z"},
      // Three lines for six items: the rest keep their names.
      {{"Eins", "Zwei", "Drei"}, atNameAndExtension, "Eins|Zwei|Drei|Cafe\xCC\x81.txt|Fotos.2024|README"},
      {{}, atName, "photo.jpg|Ärger.tar.gz|写真.png|Cafe\xCC\x81.txt|Fotos.2024|README"},
  };
  for (const auto& c : cases) {
    // Puts back the old name, the part of FileName after the directory; without it the cases with
    // too few lines would show names left by the case before.
    for (auto& item : items_) item->NewName = item->FileName.substr(item->Path.size());
    TBatchMethodList method;
    method.NewNames = c.lines;
    method.ApplyTo = c.applyTo;
    method.Apply(List(), false);
    // The cast prints ApplyTo as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(NewNames(), c.expected) << "applyto " << int(c.applyTo);
    EXPECT_EQ(Statuses(), "100|100|100|100|100|100");
  }
}

// A "<" in one line changes how the whole list is read: "x>y" has none itself, yet fails here with
// 116 because other lines do.
TEST_F(ListMethodTest, OneTagTurnsEveryLineIntoATemplate) {
  TBatchMethodList method;
  method.NewNames = {"<Name>-copy", "plain", "a<b", "<Ext>", "x>y", "z"};
  method.ApplyTo = atNameAndExtension;
  method.Apply(List(), false);
  // Lines without tags compile to their own text; the unbalanced ones mark only their item.
  EXPECT_EQ(NewNames(), "photo-copy|plain|写真.png|txt|Fotos.2024|z");
  EXPECT_EQ(Statuses(), "100|100|116|100|116|100");

  // Without any "<" a ">" is plain text.
  for (auto& item : items_) item->SetError(stOK);
  // The statuses had to go back to stOK first, as an item still at 116 would be skipped.
  method.NewNames = {"x>y"};
  method.Apply(List(), false);
  EXPECT_EQ(items_[0]->NewName, "x>y");
  EXPECT_EQ(items_[0]->ErrorCode, stOK);
}

TEST_F(ListMethodTest, OnlyItemsWithStatusOKAreRenamed) {
  // Skipped items still use up their line: the last item gets "f", not "b".
  items_[1]->SetError(stExtensionChanged);
  items_[2]->SetError(stFileExists);
  items_[3]->SetError(0);
  items_[4]->SetError(stInvalidRegex);
  TBatchMethodList method;
  method.NewNames = {"a", "b", "c", "d", "e", "f"};
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "a.jpg|Ärger.tar.gz|写真.png|Cafe\xCC\x81.txt|Fotos.2024|f");
  EXPECT_EQ(Statuses(), "100|115|105|0|117|100");

  // A line that does not compile keeps the first error an item met.
  method.NewNames = {"<x", "<x", "<x", "<x", "<x", "<x"};
  method.Apply(List(), false);
  // Status 0 counts as no error yet, so the fourth item takes 116 although it is not renamed,
  // while 115, 105 and 117 stay.
  EXPECT_EQ(Statuses(), "116|115|105|116|117|116");
}

TEST_F(ListMethodTest, TheConditionHasNoEffect) {
  TBatchMethodList method;
  method.NewNames = {"a", "b", "c"};
  method.Condition->Field = cfExt;
  method.Condition->SetMatch(cmEquals);
  method.Condition->SetPattern("nothing");
  method.Condition->SetActive(true);
  // No item has the extension "nothing", yet the first three are renamed.
  method.Execute(List(), false);
  EXPECT_EQ(NewNames(), "a.jpg|b.gz|c.png|Cafe\xCC\x81.txt|Fotos.2024|README");
}

TEST_F(ListMethodTest, BytesThatAreNotUTF8NeverReachAName) {
  TBatchMethodList method;
  method.NewNames = {"M\xFCller", "ok\xE2\x82"};
  method.Apply(List(), false);
  // The lone byte FC becomes U+FFFD, written here as its three UTF-8 bytes.
  EXPECT_EQ(items_[0]->NewName, "M\xEF\xBF\xBDller.jpg");
  EXPECT_TRUE(IsValidUtf8(items_[1]->NewName)) << items_[1]->NewName;
}

// A break ends a line rather than separating two, so "a\r\n" is one line and "\r\n" is one empty
// line.
TEST(ListTextTest, LinesBreakAtCRLFCROrLF) {
  const struct {
    const char* text;
    TStringList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
      {"\n\r", {"", ""}},  // LF CR is two breaks
  };
  for (const auto& c : cases) EXPECT_EQ(ListTextToLines(c.text), c.lines) << c.text;
  EXPECT_EQ(LinesToListText({"a", "", "ü"}), "a\r\n\r\nü\r\n");
  // Works because every line is written with its own break: the text is "\r\nx\r\n\r\n", which
  // keeps the empty last line.
  EXPECT_EQ(ListTextToLines(LinesToListText({"", "x", ""})), (TStringList{"", "x", ""}));
}

TEST(ListSettingsTest, JSONRoundTripInKeyOrder) {
  TBatchMethodList method;
  method.NewNames = {"Über <Name>", "", "写真"};
  method.ApplyTo = atExtension;
  method.Description = "Liste";
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(), "{\"methodname\":\"list\",\"description\":\"Liste\",\"active\":true,"
                          "\"applyto\":\"extension\",\"newnames\":\"Über <Name>\\r\\n\\r\\n写真\\r\\n\"}");
  TBatchMethodList loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.NewNames, method.NewNames);
  EXPECT_EQ(loaded.ApplyTo, atExtension);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  loaded.LoadFromJSON(TJSONObject::parse(R"({"methodname":"list","newnames":"a\nb\rc","applyto":""})"));
  EXPECT_EQ(loaded.NewNames, (TStringList{"a", "b", "c"}));
  EXPECT_EQ(loaded.ApplyTo, atName);
  // An array is not accepted as text: the list ends up empty, and the lines loaded before are
  // gone.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"methodname":"list","newnames":["a"]})"));
  EXPECT_TRUE(loaded.NewNames.empty());
  try {
    loaded.LoadFromJSON(TJSONObject::parse(R"({"applyto":"Ext"})"));
    FAIL();
  } catch (const Exception& e) {
    // The value is lower-cased before it is compared, hence "ext" in the message.
    EXPECT_STREQ(e.what(), "ApplyTo not recognized (ext)");
  }
}

TEST(ListSettingsTest, OlderFormEscapesLineBreaks) {
  TBatchMethodList method;
  method.LoadFromParamLine(
      "methoddescription:\"alt\";newnames:\"Eins$?$13$:$$?$10$:$Zw$?$59$:$ei$?$10$:$$?$13$:$$?$10$:$Drei\";"
      "applyto:\"NameAndExtension\";");
  EXPECT_EQ(method.Description, "alt");
  EXPECT_TRUE(method.Active);
  EXPECT_EQ(method.NewNames, (TStringList{"Eins", "Zw;ei", "", "Drei"}));
  EXPECT_EQ(method.ApplyTo, atNameAndExtension);

  TStringList values;
  method.SaveToStrings(values);
  // Each value has its own string here, so ";" stays plain and only the line breaks are escaped.
  // The last line also gets a break, which the loaded text did not have.
  EXPECT_EQ(values, (TStringList{"applyto=nameandextension",
                                 "newnames=Eins$?$13$:$$?$10$:$Zw;ei$?$13$:$$?$10$:$$?$13$:$$?$10$:$Drei$?$13$:$$?$10$:$"}));
  TBatchMethodList back;
  back.LoadFromStrings(values);
  EXPECT_EQ(back.NewNames, method.NewNames);
  EXPECT_EQ(back.ApplyTo, atNameAndExtension);

  // Missing keys reset the fields to their defaults instead of keeping the values loaded before.
  back.LoadFromStrings({});
  EXPECT_TRUE(back.NewNames.empty());
  EXPECT_EQ(back.ApplyTo, atName);
}

}  // namespace
}  // namespace zelv
