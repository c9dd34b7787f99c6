/*
 * Exercises the script method from two sides: its settings, saved and loaded as JSON and as older
 * name=value strings, and its runs over a list of items. The settings tests work on bare method
 * objects and compare fields after a round trip. The run tests fill items_ of the shared fixture,
 * pass List() to Execute and then compare the joined names and statuses.
 */
#include "methods/script_method.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "method_test_items.h"
#include "methods/method_catalogue.h"
#include "script/script_engine.h"

namespace zelv {
namespace {

// Mixes CRLF and LF on purpose: a save or load that unified line ends would no longer compare
// equal.
const std::string kMultiLine = "var a = 1;\r\nvar b = 2;\nreturn item.newBasename + a + b;";

TEST(ScriptMethodTest, DefaultsAndIdentity) {
  TBatchMethodScript method;
  EXPECT_EQ(method.Script, "return item.newBasename;");
  EXPECT_EQ(method.PreScript, "");
  EXPECT_EQ(method.ApplyTo, atName);
  EXPECT_EQ(method.GetId(), "script");
  EXPECT_EQ(method.GetTypeBit(), 8192);
  EXPECT_EQ(method.GetCaption(), "Script");
}

TEST(ScriptMethodTest, JsonRoundTripOfMultiLineScripts) {
  TBatchMethodScript method;
  method.Script = kMultiLine;
  method.PreScript = "var x = 1;\r\n// two";
  method.ApplyTo = atNameAndExtension;
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(saved["script"], kMultiLine);
  EXPECT_EQ(saved["prescript"], "var x = 1;\r\n// two");
  EXPECT_EQ(saved["applyto"], "nameandextension");
  // Goes through the catalogue, so the id "script" has to create this very class; with another
  // type the dynamic_cast below throws std::bad_cast.
  auto again = CreateMethodById("script");
  again->LoadFromJSON(saved);
  auto& loaded = dynamic_cast<TBatchMethodScript&>(*again);
  EXPECT_EQ(loaded.Script, kMultiLine);
  EXPECT_EQ(loaded.PreScript, "var x = 1;\r\n// two");
  EXPECT_EQ(loaded.ApplyTo, atNameAndExtension);
  // Keys in their order after the base keys.
  std::vector<std::string> keys;
  // Copies the keys in iteration order, because the checks below are about neighbours and not just
  // about presence.
  for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
  const auto script = std::find(keys.begin(), keys.end(), "script");
  ASSERT_NE(script, keys.end());
  ASSERT_LE(script + 3, keys.end());
  EXPECT_EQ(*(script + 1), "prescript");
  EXPECT_EQ(*(script + 2), "applyto");
}

TEST(ScriptMethodTest, OlderFormRoundTripOfMultiLineScripts) {
  TBatchMethodScript method;
  method.Script = kMultiLine;
  method.PreScript = "a\r\nb";
  method.ApplyTo = atExtension;
  TStringList values;
  method.SaveToStrings(values);
  // This form holds one setting per string, so a raw line feed must not appear in the value. The
  // load below still returns the exact CRLF and LF, so the line ends are encoded and not dropped.
  EXPECT_EQ(StringsValue(values, "script").find('\n'), std::string::npos);
  EXPECT_EQ(StringsValue(values, "applyto"), "extension");
  TBatchMethodScript loaded;
  loaded.LoadFromStrings(values);
  EXPECT_EQ(loaded.Script, kMultiLine);
  EXPECT_EQ(loaded.PreScript, "a\r\nb");
  EXPECT_EQ(loaded.ApplyTo, atExtension);
}

TEST(ScriptMethodTest, EmptyScriptBecomesTheDefaultAndApplyToKeywords) {
  TBatchMethodScript method;
  method.LoadFromJSON(TJSONObject{{"script", ""}, {"applyto", "EXTENSION"}});
  EXPECT_EQ(method.Script, "return item.newBasename;");
  EXPECT_EQ(method.ApplyTo, atExtension);
  // ApplyTo is atExtension from the load before, so atName here shows that a missing key resets
  // the field and does not leave it alone.
  method.LoadFromJSON(TJSONObject::object());
  EXPECT_EQ(method.Script, "return item.newBasename;");
  EXPECT_EQ(method.ApplyTo, atName);
  EXPECT_THROW(method.LoadFromJSON(TJSONObject{{"applyto", "everything"}}), std::exception);
  method.LoadFromStrings({"script=", "applyto=nameandextension"});
  EXPECT_EQ(method.Script, "return item.newBasename;");
  EXPECT_EQ(method.ApplyTo, atNameAndExtension);
}

class ScriptMethodApplyTest : public test::TMethodItemsTest {};

TEST_F(ScriptMethodApplyTest, ConditionIsNotConsulted) {
  items_.push_back(test::MakeItem("a.jpg"));
  // Carries an error status before the run, yet is renamed and takes index 1: an earlier status
  // does not exclude an item.
  items_.push_back(test::MakeItem("b.jpg", true, stInvalidTag));
  TBatchMethodScript method;
  method.Script = "return 'x' + index;";
  method.Condition->SetPattern("matches-no-item");
  method.Condition->SetActive(true);
  // Shows that the condition really rejects the item; otherwise the renaming below would prove
  // nothing.
  ASSERT_FALSE(method.Condition->Evaluate(*items_[0]));
  method.Execute(List(), true);
  EXPECT_EQ(NewNames(), "x0.jpg|x1.jpg");
}

// The script throws at index 4. Items 0 to 3 already have their new names and keep them (n3.txt),
// later ones stay as they were (f5.txt), but the status 124 goes to all ten, also over the
// stInvalidTag of item 7.
TEST_F(ScriptMethodApplyTest, FailureMarksEveryItemReplacingEarlierStatuses) {
  for (int i = 0; i < 10; ++i) items_.push_back(test::MakeItem("f" + std::to_string(i) + ".txt"));
  items_[7]->SetError(stInvalidTag);
  TBatchMethodScript method;
  method.Script = "if (index == 4) throw new Error('fifth'); return 'n' + index;";
  method.Execute(List(), false);
  EXPECT_EQ(Statuses(), "124|124|124|124|124|124|124|124|124|124");
  for (const auto& item : items_) EXPECT_EQ(item->ErrorMessage.str(), "Error: fifth (line 1)");
  EXPECT_EQ(items_[3]->NewName, "n3.txt");
  EXPECT_EQ(items_[5]->NewName, "f5.txt");
  EXPECT_EQ(items_[0]->GetErrorText(), "Invalid script: Error: fifth (line 1)");
}

TEST_F(ScriptMethodApplyTest, NewMethodKeepsNames) {
  items_.push_back(test::MakeItem("a.jpg"));
  items_.push_back(test::MakeItem("b.tar.gz"));
  TBatchMethodScript method;
  method.Execute(List(), true);
  EXPECT_EQ(NewNames(), "a.jpg|b.tar.gz");
  EXPECT_EQ(Statuses(), "100|100");
}

}  // namespace
}  // namespace zelv
