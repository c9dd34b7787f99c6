/*
 * Checks how TBatchMethodOutputFolder turns a folder template into each item's NewPath, and how
 * that setting is saved and loaded. The fixture sets NewPath to the item's own folder, Apply
 * resolves the template for each item, and the tests compare the resulting paths and error codes.
 */
#include "methods/output_folder_method.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/ren_info.h"

namespace zelv {
namespace {

class OutputFolderTest : public testing::Test {
protected:
  void SetUp() override { MakeItems(); }

  // New folders start as the old ones, as the batch runner's reset leaves them.
  void MakeItems() {
    items_.clear();
    const std::vector<std::pair<const char*, bool>> paths = {
        {"/tmp/Photos/a.jpg", true}, {"/tmp/Photos/Ärger.PNG", true}, {"/tmp/Photos/Sub", false}, {"/b.txt", true}};
    for (const auto& [path, isFile] : paths) {
      items_.push_back(std::make_unique<TRenInfo>(path, isFile));
      items_.back()->NewPath = items_.back()->Path;
    }
  }

  // Plain pointers into items_, which stays the owner. They dangle once MakeItems clears it, so a
  // list is taken afresh for each Apply.
  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
  }

  std::string NewPaths() const {
    std::string out;
    for (const auto& item : items_) out += (out.empty() ? "" : "|") + item->NewPath;
    return out;
  }

  std::vector<std::unique_ptr<TRenInfo>> items_;
};

// Relative folders start at the item's own. Empty and "." parts drop out and ".." removes one
// part, so "/abs//x/./y/../z" gives "/abs/x/z/". Four ".." from "/tmp/Photos/" use up both parts
// and then stay at "/". An empty <Ext> adds no part, and "..foo" or "..." are ordinary names.
TEST_F(OutputFolderTest, FoldersAbsoluteOrRelativeToEachItem) {
  const struct {
    const char* folder;
    const char* expected;
  } cases[] = {
      {"Done", "/tmp/Photos/Done/|/tmp/Photos/Done/|/tmp/Photos/Done/|/Done/"},
      {"../Archive", "/tmp/Archive/|/tmp/Archive/|/tmp/Archive/|/Archive/"},  // never above the root
      {"", "/tmp/Photos/|/tmp/Photos/|/tmp/Photos/|/"},
      {"./a/./b/", "/tmp/Photos/a/b/|/tmp/Photos/a/b/|/tmp/Photos/a/b/|/a/b/"},
      {"../../../..", "/|/|/|/"},
      {"/sorted/<Ext>", "/sorted/jpg/|/sorted/PNG/|/sorted/|/sorted/txt/"},
      {"Ü/<Name>", "/tmp/Photos/Ü/a/|/tmp/Photos/Ü/Ärger/|/tmp/Photos/Ü/Sub/|/Ü/b/"},
      {"/abs//x/./y/../z", "/abs/x/z/|/abs/x/z/|/abs/x/z/|/abs/x/z/"},
      {"/../../up/", "/up/|/up/|/up/|/up/"},
      {"/", "/|/|/|/"},
      {"..foo/...", "/tmp/Photos/..foo/.../|/tmp/Photos/..foo/.../|/tmp/Photos/..foo/.../|/..foo/.../"},
  };
  for (const auto& c : cases) {
    MakeItems();
    TBatchMethodOutputFolder method;
    method.OutputFolder = c.folder;
    method.Apply(List(), false);
    EXPECT_EQ(NewPaths(), c.expected) << c.folder;
    for (const auto& item : items_) EXPECT_EQ(item->ErrorCode, 0) << c.folder;
  }
}

TEST_F(OutputFolderTest, TheConditionIsNotConsulted) {
  TBatchMethodOutputFolder method;
  method.OutputFolder = "Done";
  // No item contains this text, so a method that asked the condition would leave all four paths as
  // they were.
  method.Condition->SetPattern("nothing matches this");
  method.Condition->SetActive(true);
  method.Apply(List(), false);
  EXPECT_EQ(NewPaths(), "/tmp/Photos/Done/|/tmp/Photos/Done/|/tmp/Photos/Done/|/Done/");
}

// Items with status 0 or stOK get 116 and the 105 stays. Paths keep their starting value; the
// readable part "/sorted/" is not applied on its own.
TEST_F(OutputFolderTest, AFolderTemplateThatDoesNotCompileMarksItemsWithoutAnError) {
  items_[1]->SetError(stOK);
  items_[2]->SetError(stFileExists);
  TBatchMethodOutputFolder method;
  method.OutputFolder = "/sorted/<Ext";
  method.Apply(List(), false);
  EXPECT_EQ(NewPaths(), "/tmp/Photos/|/tmp/Photos/|/tmp/Photos/|/");
  std::vector<int32_t> statuses;
  for (const auto& item : items_) statuses.push_back(item->ErrorCode);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(statuses, (std::vector<int32_t>{116, 116, 105, 116}));
}

TEST(OutputFolderSettingsTest, SavedAndLoaded) {
  TBatchMethodOutputFolder method;
  EXPECT_EQ(method.GetId(), "outputfolder");
  EXPECT_EQ(method.GetTypeBit(), 0);
  EXPECT_EQ(method.GetCaption(), "");
  method.OutputFolder = "/srv/Ablage/<Ext>";
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved.dump(), R"({"methodname":"outputfolder","active":true,"outputfolder":"/srv/Ablage/<Ext>"})");
  TBatchMethodOutputFolder loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.OutputFolder, method.OutputFolder);
  // A value that is not text clears the folder loaded before instead of keeping it.
  loaded.LoadFromJSON(TJSONObject::parse(R"({"outputfolder":false})"));
  EXPECT_EQ(loaded.OutputFolder, "");

  TStringList values;
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"outputfolder=/srv/Ablage/<Ext>"}));
  loaded.LoadFromParamLine("outputfolder:\"Fertig\";");
  EXPECT_EQ(loaded.OutputFolder, "Fertig");
}

}  // namespace
}  // namespace zelv
