#include "methods/batch_method.h"

#include <gtest/gtest.h>

#include "items/ren_info.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// The smallest complete method: it records what the base hands it.
class TRecordingMethod : public TBatchMethod {
public:
  int ApplyCalls = 0;
  TStringList Loaded;
  std::string Extra;

  std::string GetCaption() const override { return "Recording"; }
  void Apply(const TRenInfoList&, bool) override { ++ApplyCalls; }
  void LoadFromStrings(const TStringList& values) override { Loaded = values; }
  void SaveToStrings(TStringList&) const override {}
  std::string GetId() const override { return "recording"; }
  void LoadFromJSON(const TJSONObject& object) override {
    TBatchMethod::LoadFromJSON(object);
    Extra = JSONString(object, "extra");
  }
  TJSONObject SaveToJSON() const override {
    TJSONObject object = TBatchMethod::SaveToJSON();
    object["extra"] = Extra;
    return object;
  }
};

std::vector<std::string> Keys(const TJSONObject& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(BatchMethodTest, ApplyToTextsBothWays) {
  const struct {
    uint8_t value;
    const char* text;
  } cases[] = {{atName, "name"}, {atExtension, "extension"}, {atNameAndExtension, "nameandextension"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TBatchMethod::ApplyToToStr(c.value), c.text);
    EXPECT_EQ(TBatchMethod::StrToApplyTo(c.text), c.value);
  }
  EXPECT_EQ(TBatchMethod::StrToApplyTo(""), atName);
  EXPECT_EQ(TBatchMethod::StrToApplyTo("Extension"), atExtension);
  EXPECT_EQ(TBatchMethod::StrToApplyTo("NAMEANDEXTENSION"), atNameAndExtension);
}

TEST(BatchMethodTest, ApplyToOutsideTheTableThrowsNamingTheValue) {
  try {
    TBatchMethod::ApplyToToStr(3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown ApplyTo (3)");
  }
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"ext", "ApplyTo not recognized (ext)"},
      {"name ", "ApplyTo not recognized (name )"},
      {"Name.Ext", "ApplyTo not recognized (name.ext)"},  // named as compared: lowered
  };
  for (const auto& c : cases) {
    try {
      TBatchMethod::StrToApplyTo(c.text);
      FAIL() << c.text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(BatchMethodTest, LineBreakEscapesRoundTrip) {
  const struct {
    const char* plain;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"one\r\ntwo", "one$?$13$:$$?$10$:$two"},
      {"a\nb\rc", "a$?$10$:$b$?$13$:$c"},
      {"Grüße\n", "Grüße$?$10$:$"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TBatchMethod::EscapeLineBreaks(c.plain), c.escaped);
    EXPECT_EQ(TBatchMethod::UnescapeLineBreaks(c.escaped), c.plain);
  }
}

TEST(BatchMethodTest, DecodeParamLine) {
  const struct {
    const char* line;
    TStringList expected;
  } cases[] = {
      {"mask:\"<Name>\";applyto:\"name\";", {"mask=<Name>", "applyto=name"}},
      {"  mask:\"a\";   Tag:\"b\";", {"mask=a", "Tag=b"}},
      {"text:\"say $?$34$:$hi$?$34$:$$?$59$:$ ok\";", {"text=say \"hi\"; ok"}},
      {"a:\"\";b:\"x\";", {"b=x"}},             // an empty value is not stored
      {"a:\"x\";b:\"unterminated", {"a=x"}},     // the open pair is dropped
      {"a:\"x\" ;b:\"y\";", {"a=x\" ;b:\"y"}},  // the value runs to the first quote-semicolon
      {"name without pairs", {}},
      {"a:\"", {}},
      {":\"x\"", {}},
      {":\"x\";", {"=x"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TStringList values = {"stale=1"};
    DecodeParamLine(values, c.line);
    EXPECT_EQ(values, c.expected) << c.line;
    EXPECT_EQ(ParamLineToStrings(c.line), c.expected) << c.line;
  }
}

TEST(BatchMethodTest, NameValueLists) {
  TStringList values = {"mask=a=b", "Mask=other", "empty="};
  EXPECT_EQ(StringsValue(values, "mask"), "a=b");
  EXPECT_EQ(StringsValue(values, "Mask"), "other");
  EXPECT_EQ(StringsValue(values, "MASK"), "");
  EXPECT_TRUE(StringsHasName(values, "empty"));
  EXPECT_FALSE(StringsHasName(values, "missing"));
  StringsSetValue(values, "mask", "new");
  StringsSetValue(values, "added", "1");
  EXPECT_EQ(values, (TStringList{"mask=new", "Mask=other", "empty=", "added=1"}));
}

TEST(BatchMethodTest, ParamLineLoadsDescriptionActiveAndOwnValues) {
  const struct {
    const char* line;
    bool active;
  } cases[] = {
      {"methoddescription:\"My note\";active:\"1\";x:\"y\";", true},
      {"methoddescription:\"My note\";x:\"y\";", true},
      {"methoddescription:\"My note\";active:\"0\";x:\"y\";", false},
      {"methoddescription:\"My note\";active:\"true\";x:\"y\";", false},
  };
  for (const auto& c : cases) {
    TRecordingMethod method;
    method.Active = !c.active;
    method.LoadFromParamLine(c.line);
    EXPECT_EQ(method.Description, "My note");
    EXPECT_EQ(method.Active, c.active) << c.line;
    EXPECT_EQ(StringsValue(method.Loaded, "x"), "y");
  }
}

TEST(BatchMethodTest, ExecuteSkipsInactiveMethodsAndEmptyLists) {
  TRenInfo item("/tmp/x/a.txt", true);
  TRecordingMethod method;
  method.Execute({}, false);
  EXPECT_EQ(method.ApplyCalls, 0);
  method.Active = false;
  method.Execute({&item}, false);
  EXPECT_EQ(method.ApplyCalls, 0);
  method.Active = true;
  method.Execute({&item}, true);
  EXPECT_EQ(method.ApplyCalls, 1);
}

TEST(BatchMethodTest, JSONKeysInOrderAndOnlyWhenNeeded) {
  TRecordingMethod method;
  method.Extra = "e";
  EXPECT_EQ(Keys(method.SaveToJSON()), (std::vector<std::string>{"methodname", "active", "extra"}));

  method.Description = "Notiz: Änderung";
  method.Active = false;
  method.Condition->SetPattern("jpg");
  method.Condition->SetActive(true);
  const TJSONObject saved = method.SaveToJSON();
  EXPECT_EQ(Keys(saved), (std::vector<std::string>{"methodname", "description", "active", "condition", "extra"}));
  EXPECT_EQ(saved["methodname"], "recording");

  TRecordingMethod loaded;
  loaded.LoadFromJSON(saved);
  EXPECT_EQ(loaded.Description, "Notiz: Änderung");
  EXPECT_FALSE(loaded.Active);
  EXPECT_TRUE(loaded.Condition->Active);
  EXPECT_EQ(loaded.Condition->Pattern, "jpg");
  EXPECT_EQ(loaded.Extra, "e");
  EXPECT_EQ(loaded.SaveToJSON(), saved);
}

TEST(BatchMethodTest, AnInactiveConditionIsNotSavedAndSoLost) {
  TRecordingMethod method;
  method.Condition->SetPattern("jpg");
  EXPECT_FALSE(method.SaveToJSON().contains("condition"));
}

TEST(BatchMethodTest, JSONReadsTakeDefaultsForAbsentAndMistypedKeys) {
  TRecordingMethod method;
  method.Description = "old";
  method.Active = false;
  method.LoadFromJSON(TJSONObject::parse(R"({"description": 5, "active": "no", "condition": "x"})"));
  EXPECT_EQ(method.Description, "");
  EXPECT_TRUE(method.Active);
  EXPECT_FALSE(method.Condition->Active);

  const TJSONObject object = TJSONObject::parse(
      R"({"s": "text", "b": true, "i": -7, "big": 5000000000, "u": 18446744073709551615, "f": 1.5, "n": null})");
  EXPECT_EQ(JSONString(object, "s"), "text");
  EXPECT_EQ(JSONString(object, "b", "def"), "def");
  EXPECT_EQ(JSONString(object, "missing", "def"), "def");
  EXPECT_TRUE(JSONBool(object, "b", false));
  EXPECT_FALSE(JSONBool(object, "i", false));
  EXPECT_EQ(JSONInt32(object, "i", 0), -7);
  EXPECT_EQ(JSONInt32(object, "big", 3), 3);
  EXPECT_EQ(JSONInt64(object, "big", 3), 5000000000);
  EXPECT_EQ(JSONInt64(object, "u", 3), 3);
  EXPECT_EQ(JSONInt32(object, "f", 3), 3);
  EXPECT_EQ(JSONInt32(object, "n", 3), 3);
  EXPECT_EQ(JSONInt32(object, "s", 3), 3);
  EXPECT_EQ(JSONString(TJSONObject::array(), "s", "def"), "def");
}

TEST(BatchMethodTest, JSONArraysAndStringLists) {
  const TStringList lines = {"first", "", "dritte Zeile"};
  const TJSONObject array = TBatchMethod::StringsToJSONArray(lines);
  EXPECT_EQ(array.dump(), R"(["first","","dritte Zeile"])");
  TStringList back = {"stale"};
  TBatchMethod::JSONArrayToStrings(array, back);
  EXPECT_EQ(back, lines);
  TBatchMethod::JSONArrayToStrings(TJSONObject::parse(R"(["a", 1, true])"), back);
  EXPECT_EQ(back, (TStringList{"a", "1", "true"}));
  TBatchMethod::JSONArrayToStrings(TJSONObject("not an array"), back);
  EXPECT_TRUE(back.empty());
}

}  // namespace
}  // namespace zelv
