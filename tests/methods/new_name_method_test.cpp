/*
 * Checks how TBatchMethodNewName fills a name template for files and folders, and how its settings
 * are saved and loaded. The fixture builds five items whose new names equal the old ones. A test
 * sets Mask, ApplyTo and sometimes Condition, then Apply writes names and statuses into those
 * shared items, which are compared as strings joined in list order. Results stay in the items, so
 * a second Apply starts from what the first one left unless MakeItems runs in between.
 */
#include "methods/new_name_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"
#include "platform/exception.h"
#include "tags/tag_parser.h"
#include "method_test_items.h"

namespace zelv {
namespace {

// Writes the index it is handed as text, so a test can read back which position an item was given.
void IndexTag(TTagParser&, std::string& value, const TTagParams&, int32_t index, TRenInfo&) {
  value = std::to_string(index);
}

class NewNameTest : public test::TMethodItemsTest {
protected:
  void SetUp() override { MakeItems(); }

  // New names start as the old ones, as the batch runner's reset leaves them.
  void MakeItems() {
    items_.clear();
    // The paths split differently: a plain extension, a leading dot that starts no extension, two
    // dots of which the last one splits, a folder with a dot, and no extension.
    for (const auto& [path, isFile] : std::vector<std::pair<const char*, bool>>{{"/tmp/x/photo.jpg", true},
                                                                              {"/tmp/x/.hidden", true},
                                                                              {"/tmp/x/Ärger.tar.gz", true},
                                                                              {"/tmp/x/Fotos.2024", false},
                                                                              {"/tmp/x/README", true}}) {
      items_.push_back(std::make_unique<TRenInfo>(path, isFile));
      TRenInfo& item = *items_.back();
      // A folder's Name already holds the whole "Fotos.2024", so nothing is added to it.
      item.NewName = item.Name + (isFile ? item.Ext : "");
      item.NewPath = item.Path;
    }
  }
};

// For files, an extension template gets a dot unless it brings one: "md" and ".md" both give
// "photo.md", and an empty <Ext> leaves "README.". A folder has no separate extension, so "md"
// replaces its whole name. An empty mask changes nothing.
TEST_F(NewNameTest, TemplateReplacesThePartApplyToSelects) {
  const struct {
    const char* mask;
    uint8_t applyTo;
    const char* expected;
  } cases[] = {
      {"A", atName, "A.jpg|A|A.gz|A|A"},
      {"<Name>_ü", atName, "photo_ü.jpg|.hidden_ü|Ärger.tar_ü.gz|Fotos.2024_ü|README_ü"},
      {"md", atExtension, "photo.md|.hidden.md|Ärger.tar.md|md|README.md"},
      {".md", atExtension, "photo.md|.hidden.md|Ärger.tar.md|.md|README.md"},
      {"<Ext>", atExtension, "photo.jpg|.hidden.|Ärger.tar.gz|2024|README."},
      {"ñ-<Ext>", atNameAndExtension, "ñ-jpg|ñ-|ñ-gz|ñ-2024|ñ-"},
      {"", atName, "photo.jpg|.hidden|Ärger.tar.gz|Fotos.2024|README"},
      {"", atNameAndExtension, "photo.jpg|.hidden|Ärger.tar.gz|Fotos.2024|README"},
  };
  for (const auto& c : cases) {
    MakeItems();
    TBatchMethodNewName method;
    method.Mask = c.mask;
    method.ApplyTo = c.applyTo;
    method.Apply(List(), false);
    EXPECT_EQ(NewNames(), c.expected) << c.mask << " applyto " << int(c.applyTo);
    EXPECT_EQ(Statuses(), "0|0|0|0|0") << c.mask;
  }
}

TEST_F(NewNameTest, EachItemGetsItsListPosition) {
  // Registered once: registering again would free the definition that cached templates use.
  if (!TagParser().FindDefinition("test index")) TagParser().RegisterTag("test index", IndexTag, false, false, {});
  TBatchMethodNewName method;
  method.Mask = "n<test index>";
  method.ApplyTo = atNameAndExtension;
  method.Condition->Field = cfExt;
  method.Condition->SetMatch(cmEquals);
  method.Condition->SetPattern("gz/JPG");
  // The terms match .jpg and .gz whatever the case and NotMatching turns that round, so items 1, 3
  // and 4 are renamed. They become n1, n3 and n4 because the index counts skipped items too.
  method.Condition->NotMatching = true;
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "photo.jpg|n1|Ärger.tar.gz|n3|n4");
}

// Status 0 and stOK both become 116, while 105 and 117 stay, so an earlier error is not
// overwritten.
TEST_F(NewNameTest, ATemplateThatDoesNotCompileMarksOnlyItemsWithoutAnError) {
  items_[1]->SetError(stOK);
  items_[2]->SetError(stFileExists);
  items_[4]->SetError(stInvalidRegex);
  TBatchMethodNewName method;
  method.Mask = "<Name";
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "photo.jpg|.hidden|Ärger.tar.gz|Fotos.2024|README");
  EXPECT_EQ(Statuses(), "116|116|105|116|117");
}

TEST_F(NewNameTest, ItemsFailingTheConditionAreLeftAlone) {
  TBatchMethodNewName method;
  method.Mask = "x>";
  method.Condition->Field = cfName;
  method.Condition->SetMatch(cmStartsWith);
  method.Condition->SetPattern("ärg/read");
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(Statuses(), "0|0|116|0|116");

  items_[0]->SetError(stFileExists);  // the name is written whatever the status
  method.Mask = "Ü";
  method.Condition->SetPattern("photo/readme");
  // README still carries 116 from the first Apply and is renamed all the same; success does not
  // clear the status.
  method.Apply(List(), false);
  EXPECT_EQ(NewNames(), "Ü.jpg|.hidden|Ärger.tar.gz|Fotos.2024|Ü");
  EXPECT_EQ(Statuses(), "105|0|116|0|116");
}

TEST_F(NewNameTest, ExecuteRespectsTheActiveFlag) {
  TBatchMethodNewName method;
  method.Mask = "B";
  method.Active = false;
  method.Execute(List(), false);
  EXPECT_EQ(NewNames(), "photo.jpg|.hidden|Ärger.tar.gz|Fotos.2024|README");
}

TEST(NewNameSettingsTest, JSONRoundTripAndDefaults) {
  TBatchMethodNewName method;
  method.Mask = "<Name>_<Inc Nr:1>";
  method.ApplyTo = atNameAndExtension;
  method.TagPage = 3;
  method.Description = "Fotos";
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(),
            R"({"methodname":"newname","description":"Fotos","active":true,"mask":"<Name>_<Inc Nr:1>","tagpage":3,)"
            R"("applyto":"nameandextension"})");
  TBatchMethodNewName loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.SaveToJSON(), saved);

  // A value of the wrong type falls back: the text "2" is not read as a number and gives 0. An
  // unknown applyto text, as below, throws instead.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"methodname":"newname","mask":["x"],"tagpage":"2","applyto":5})"));
  EXPECT_EQ(loaded.Mask, "");
  EXPECT_EQ(loaded.TagPage, 0);
  EXPECT_EQ(loaded.ApplyTo, atName);
  EXPECT_TRUE(loaded.Active);

  try {
    loaded.LoadFromJSON(TJSONObject::parse(R"({"applyto":"Ext"})"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ApplyTo not recognized (ext)");
  }
}

TEST(NewNameSettingsTest, OlderNameValueForm) {
  TBatchMethodNewName method;
  // Quotes and semicolons delimit values here, so inside the mask they are written as character
  // codes: $?$59$:$ gives a semicolon.
  method.LoadFromParamLine(
      "methoddescription:\"alt\";active:\"0\";mask:\"<Name>$?$59$:$x$?$34$:$\";tagpage:\"abc\";applyto:\"Extension\";");
  EXPECT_EQ(method.Description, "alt");
  EXPECT_FALSE(method.Active);
  EXPECT_EQ(method.Mask, "<Name>;x\"");
  EXPECT_EQ(method.TagPage, 0);
  EXPECT_EQ(method.ApplyTo, atExtension);

  method.TagPage = 2;
  // The existing mask entry is replaced, not joined by a second one. Description and active flag
  // are not written.
  TStringList values = {"mask=old"};
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"mask=<Name>;x\"", "tagpage=2", "applyto=extension"}));
  TBatchMethodNewName back;
  back.LoadFromStrings(values);
  EXPECT_EQ(back.Mask, method.Mask);
  EXPECT_EQ(back.TagPage, 2);
  EXPECT_EQ(back.ApplyTo, atExtension);
}

}  // namespace
}  // namespace zelv
