/*
 * Tests the settings table through which a method is loaded and saved. TTableMethod describes its
 * fields in kTableSettings, and the load and save functions it inherits from TBatchMethod work
 * from the rows that Settings returns. The tests cover both stored forms, JSON and the older list
 * of name=value strings, including defaults, value limits and rows left out of the older form.
 */
#include "methods/method_settings.h"

#include <gtest/gtest.h>

#include "methods/batch_method.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// Given to the number row as its limit; it is applied to values read, so 12 is stored as 10.
int32_t AtMostTen(int32_t value) { return value > 10 ? 10 : value; }

// A method made of one setting of every kind.
class TTableMethod : public TBatchMethod {
public:
  std::string Text = "t";
  bool Flag = false;
  // Differs from the row's default of 7, so a test can tell a field left alone from one set to its
  // default.
  int32_t Number = 4;
  uint8_t ApplyTo = atName;
  std::string Hidden;

  std::string GetCaption() const override { return "Table"; }
  void Apply(const TRenInfoList&, bool) override {}
  std::string GetId() const override { return "table"; }
  // Defined after the table, which needs pointers to the members of this class and so cannot come
  // before it.
  TMethodSettings Settings() const override;
};

// The order of the rows is the order of the saved keys. The "empty" of the text row and the 7 of
// the number row replace a value that is missing or cannot be used.
const TMethodSetting kTableSettings[] = {
    TextSetting("text", &TTableMethod::Text, "empty"),
    BoolSetting("flag", &TTableMethod::Flag),
    Int32Setting("number", &TTableMethod::Number, 7, AtMostTen),
    ApplyToSetting(&TTableMethod::ApplyTo),
    JSONOnly(TextSetting("hidden", &TTableMethod::Hidden)),
};

TMethodSettings TTableMethod::Settings() const { return kTableSettings; }

std::vector<std::string> Keys(const TJSONObject& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(MethodSettingsTest, JSONFollowsTheTableInKeyOrder) {
  TTableMethod method;
  method.Text = "abc";
  method.Flag = true;
  method.Number = -2;
  method.ApplyTo = atExtension;
  method.Hidden = "h";
  const TJSONObject saved = method.SaveToJSON();
  // The base class writes methodname and active first; the table's keys follow, with the JSON-only
  // row included.
  EXPECT_EQ(Keys(saved),
            (std::vector<std::string>{"methodname", "active", "text", "flag", "number", "applyto", "hidden"}));
  EXPECT_EQ(saved["applyto"], "extension");
  EXPECT_EQ(saved["number"], -2);

  TTableMethod loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.Text, "abc");
  EXPECT_TRUE(loaded.Flag);
  EXPECT_EQ(loaded.Number, -2);
  EXPECT_EQ(loaded.ApplyTo, atExtension);
  EXPECT_EQ(loaded.Hidden, "h");
}

TEST(MethodSettingsTest, JSONReadRules) {
  TTableMethod method;
  // An empty text and values of the wrong type all lead to the defaults: the number 1 is no
  // boolean, and "3" in quotes is no number.
  method.LoadFromJSON(TJSONObject::parse(R"({"text":"","flag":1,"number":"3","hidden":5})"));
  EXPECT_EQ(method.Text, "empty");
  EXPECT_FALSE(method.Flag);
  EXPECT_EQ(method.Number, 7);
  EXPECT_EQ(method.ApplyTo, atName);
  EXPECT_EQ(method.Hidden, "");
  method.LoadFromJSON(TJSONObject::parse(R"({"number":12})"));
  EXPECT_EQ(method.Number, 10);
  // Unlike the other settings, an unknown applyto keyword throws and does not fall back to a
  // default.
  EXPECT_THROW(method.LoadFromJSON(TJSONObject::parse(R"({"applyto":"both"})")), EArgumentException);
}

TEST(MethodSettingsTest, OlderFormLeavesOutJSONOnlyRows) {
  TTableMethod method;
  method.Flag = true;
  method.Hidden = "h";
  // Saving replaces the value of a name already in the list at its place and appends the others in
  // table order, so flag stays second and "other" survives.
  TStringList values{"other=1", "flag=x"};
  method.SaveToStrings(values);
  EXPECT_EQ(values, (TStringList{"other=1", "flag=1", "text=t", "number=4", "applyto=name"}));

  TTableMethod loaded;
  loaded.Hidden = "kept";
  // In this form "1" is the text for true, so "true" reads as false. The hidden line is ignored,
  // because its row belongs to JSON alone, and the field keeps its value.
  loaded.LoadFromStrings({"text=", "flag=true", "number=x", "applyto=NameAndExtension", "hidden=h"});
  EXPECT_EQ(loaded.Text, "empty");
  EXPECT_FALSE(loaded.Flag);
  EXPECT_EQ(loaded.Number, 7);
  EXPECT_EQ(loaded.ApplyTo, atNameAndExtension);
  EXPECT_EQ(loaded.Hidden, "kept");
  loaded.LoadFromStrings({"flag=1", "number=25"});
  EXPECT_TRUE(loaded.Flag);
  EXPECT_EQ(loaded.Number, 10);
  EXPECT_THROW(loaded.LoadFromStrings({"applyto=both"}), EArgumentException);
}

}  // namespace
}  // namespace zelv
