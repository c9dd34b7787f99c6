/*
 * Checks what TBatchMethod gives to the methods built on it: text forms of the settings, the older
 * one-line parameters, JSON reading with defaults, and Execute as the gate in front of Apply.
 * TRecordingMethod stands in for a real method and records the calls and values it gets. The last
 * part runs real methods one after another on a single item and checks that a new name growing
 * past kMaxNewNameBytes stops that item at the method responsible.
 */
#include "methods/batch_method.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/name_bounds.h"
#include "items/ren_info.h"
#include "methods/add_method.h"
#include "methods/new_name_method.h"
#include "methods/replace_method.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelv {
namespace {

// The smallest complete method: it records what the base hands it.
class TRecordingMethod : public TBatchMethod {
public:
  // Counts the calls that get through Execute, which skips inactive methods and empty lists.
  int ApplyCalls = 0;
  TStringList Loaded;
  std::string Extra;

  std::string GetCaption() const override { return "Recording"; }
  void Apply(const TRenInfoList&, bool) override { ++ApplyCalls; }
  // Keeps the decoded list whole, so a test can see what LoadFromParamLine passes on to a derived
  // method.
  void LoadFromStrings(const TStringList& values) override { Loaded = values; }
  void SaveToStrings(TStringList&) const override {}
  std::string GetId() const override { return "recording"; }
  void LoadFromJSON(const TJSONObject& object) override {
    TBatchMethod::LoadFromJSON(object);
    Extra = JSONString(object, "extra");
  }
  // The base writes its keys first and the derived class adds its own to the same object, so
  // "extra" comes last. The key order is checked below.
  TJSONObject SaveToJSON() const override {
    TJSONObject object = TBatchMethod::SaveToJSON();
    object["extra"] = Extra;
    return object;
  }
};

// unique_ptr cannot be copied out of an initializer list, so the methods are taken by value and
// moved in one after another, in argument order.
template <typename... T>
std::vector<std::unique_ptr<TBatchMethod>> Vec(T... methods) {
  std::vector<std::unique_ptr<TBatchMethod>> list;
  (list.push_back(std::move(methods)), ...);
  return list;
}

// Gives the keys in the order the object stores them. The tests expect the order of writing:
// sorted by name, "active" would come before "methodname".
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
  // An empty text means the name alone, and letter case is ignored on reading. Writing gives lower
  // case.
  EXPECT_EQ(TBatchMethod::StrToApplyTo(""), atName);
  EXPECT_EQ(TBatchMethod::StrToApplyTo("Extension"), atExtension);
  EXPECT_EQ(TBatchMethod::StrToApplyTo("NAMEANDEXTENSION"), atNameAndExtension);
}

TEST(BatchMethodTest, ApplyToOutsideTheTableThrowsNamingTheValue) {
  try {
    TBatchMethod::ApplyToToStr(3);
    // FAIL records the failure and returns from the test, so it does not end up in the catch
    // block.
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

// A break becomes $?$, its character code and $:$, so "\r\n" turns into two escapes, 13 and then
// 10. The bytes of other characters pass through unchanged in both directions.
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

// The line is split into pairs before the escapes are decoded. The third case needs that order:
// its decoded value contains a quote followed by a semicolon, which would otherwise end the pair
// early. Spaces before a name are dropped, and its letter case is kept.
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
    // The old entry must be gone afterwards, also when the line gives no pairs at all.
    TStringList values = {"stale=1"};
    DecodeParamLine(values, c.line);
    EXPECT_EQ(values, c.expected) << c.line;
    EXPECT_EQ(ParamLineToStrings(c.line), c.expected) << c.line;
  }
}

// A line is split at its first equals sign, so "mask=a=b" holds "a=b", and names are compared with
// their letter case. A missing name and an empty value both read as "", which is why
// StringsHasName exists beside StringsValue. Setting a value replaces its line in place or appends
// a new one.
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
    // Starts from the opposite state, so the check passes just when loading sets the flag itself.
    // An absent key means active; of the given values "1" switches it on, while "0" and "true"
    // switch it off.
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
  // The method is still active here, so it is the empty list alone that holds Apply back.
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
  // The active flag is written in any case, while an empty description and an inactive condition
  // leave no key behind.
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
  // Saving the loaded copy again has to give the same object, which also covers fields not checked
  // one by one above.
  EXPECT_EQ(loaded.SaveToJSON(), saved);
}

// The pattern is set but the condition stays switched off, so saving drops it: a load from this
// object cannot bring the pattern back.
TEST(BatchMethodTest, AnInactiveConditionIsNotSavedAndSoLost) {
  TRecordingMethod method;
  method.Condition->SetPattern("jpg");
  EXPECT_FALSE(method.SaveToJSON().contains("condition"));
}

TEST(BatchMethodTest, JSONReadsTakeDefaultsForAbsentAndMistypedKeys) {
  TRecordingMethod method;
  method.Description = "old";
  method.Active = false;
  // Values of the wrong type count as absent. The description and the flag leave their old state
  // for the defaults, and a condition that is no object stays inactive.
  method.LoadFromJSON(TJSONObject::parse(R"({"description": 5, "active": "no", "condition": "x"})"));
  EXPECT_EQ(method.Description, "");
  EXPECT_TRUE(method.Active);
  EXPECT_FALSE(method.Condition->Active);

  // Numbers are neither clipped nor rounded: 5000000000 does not fit 32 bits, 18446744073709551615
  // does not fit a signed 64-bit value and 1.5 is no integer, so each gives the default. The same
  // 5000000000 reads correctly as a 64-bit value.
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
  // Looking up a key in something that is no object gives the default as well.
  EXPECT_EQ(JSONString(TJSONObject::array(), "s", "def"), "def");
}

TEST(BatchMethodTest, JSONArraysAndStringLists) {
  const TStringList lines = {"first", "", "dritte Zeile"};
  const TJSONObject array = TBatchMethod::StringsToJSONArray(lines);
  EXPECT_EQ(array.dump(), R"(["first","","dritte Zeile"])");
  TStringList back = {"stale"};
  TBatchMethod::JSONArrayToStrings(array, back);
  EXPECT_EQ(back, lines);
  // Entries that are no strings are kept as their JSON text. The list is replaced on each call,
  // and a value that is no array leaves it empty.
  TBatchMethod::JSONArrayToStrings(TJSONObject::parse(R"(["a", 1, true])"), back);
  EXPECT_EQ(back, (TStringList{"a", "1", "true"}));
  TBatchMethod::JSONArrayToStrings(TJSONObject("not an array"), back);
  EXPECT_TRUE(back.empty());
}

// ---- The bound of a new name ----

std::unique_ptr<TBatchMethod> NewName(std::string mask, uint8_t applyTo) {
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = std::move(mask);
  method->ApplyTo = applyTo;
  return method;
}

// Backwards from position 1 the text goes in before the last character, so "photo" becomes "phot",
// the text and "o". The name grows by exactly the length of the text.
std::unique_ptr<TBatchMethod> Insert(std::string text, uint8_t applyTo = atName) {
  auto method = std::make_unique<TBatchMethodAdd>();
  method->AddText = std::move(text);
  method->Position = "1";
  method->Backwards = true;
  method->ApplyTo = applyTo;
  return method;
}

std::unique_ptr<TBatchMethod> Replace(std::string search, std::string replacement) {
  auto method = std::make_unique<TBatchMethodReplace>();
  method->SearchText = std::move(search);
  method->ReplaceWith = std::move(replacement);
  return method;
}

// Every method that can lengthen a name is held to one bound, checked where each method runs:
// the item whose name grows past it fails at that method, with its own name back, and no later
// method works on it. A name exactly at the bound goes on.
TEST(BatchMethodTest, ANameGrownPastItsBoundFailsTheItemAtThatMethod) {
  const size_t bound = kMaxNewNameBytes;
  ASSERT_EQ(bound, 65536u);
  const std::string lengthen = "(" + std::to_string(bound) + " bytes in the method ";
  // The sizes are worked out for "photo.jpg", 9 bytes: a name template keeps ".jpg", so bound - 4
  // lands exactly on the bound, and an insert of bound - 8 goes one byte past it. In the chain the
  // first name is "photo." plus bound - 8 plus ".e", exactly the bound. The second template
  // replaces just the last "e", giving 2 * bound - 7, or 131065 bytes, and fails.
  const struct {
    const char* what;
    std::function<std::vector<std::unique_ptr<TBatchMethod>>()> methods;
    size_t failsAt;        // the method the item fails at (1-based; 0: it never fails)
    const char* caption;   // of that method
    size_t nameBytes;      // of the new name when the item does not fail
  } cases[] = {
      {"a template reaching the bound exactly",
       [&] { return Vec(NewName(std::string(bound - 4, 'n'), atName)); }, 0, "", bound},
      {"a template one byte past it",
       [&] { return Vec(NewName(std::string(bound - 3, 'n'), atName)); }, 1, "New Name", 0},
      {"a template for the extension beside the name",
       [&] { return Vec(NewName(std::string(bound, 'e'), atExtension)); }, 1, "New Name", 0},
      // Each template stays within the tag language's own cap, yet every one of them leaves the
      // part before its dot behind: sixteen of them would make a name of 1 MiB.
      {"a chain of templates towards 1 MiB",
       [&] {
         // Built when the case runs, since a list of unique_ptr cannot be copied out of the table.
         std::vector<std::unique_ptr<TBatchMethod>> chain;
         for (int i = 0; i < 16; ++i) chain.push_back(NewName(std::string(bound - 8, 'x') + ".e", atExtension));
         return chain;
       },
       2, "New Name", 0},
      {"an insert", [&] { return Vec(Insert(std::string(bound - 8, 'i'))); }, 1, "Add", 0},
      {"an insert reaching the bound exactly", [&] { return Vec(Insert(std::string(bound - 9, 'i'))); }, 0, "",
       bound},
      {"a long replacement", [&] { return Vec(Replace("photo", std::string(bound - 3, 'r'))); }, 1, "Replace", 0},
      {"an insert after a name at the bound",
       [&] { return Vec(NewName(std::string(bound - 4, 'o'), atName), Insert("x")); }, 2, "Add", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRenInfo item("/tmp/x/photo.jpg", true);
    // The methods work on NewName, so it has to start as the file's own name, and stOK marks the
    // item as free of errors.
    item.NewName = platform::ExtractFileName(item.FileName);
    item.SetError(stOK);
    std::vector<std::unique_ptr<TBatchMethod>> methods = c.methods();
    // A last method that changes every name it works on, and lengthens none.
    methods.push_back(NewName("png", atExtension));
    size_t at = 0;
    for (const auto& method : methods) {
      ++at;
      // The loop goes on after the expected failure, so the later methods do get their chance to
      // touch the failed item.
      method->Execute({&item}, true);
      if (c.failsAt != 0 && at == c.failsAt) {
        EXPECT_EQ(item.ErrorCode, stNameTooLong) << "method " << at;
        // Compared inside EXPECT_TRUE, so a failure prints the size and not a name of 65536 bytes
        // or more.
        EXPECT_TRUE(item.NewName == "photo.jpg") << "method " << at << ": " << item.NewName.size() << " bytes";
      }
    }
    if (c.failsAt == 0) {
      EXPECT_EQ(item.ErrorCode, stOK) << item.GetErrorText();
      EXPECT_EQ(item.NewName.size(), c.nameBytes);
      EXPECT_EQ(item.NewName.substr(item.NewName.size() - 4), ".png");
      continue;
    }
    EXPECT_EQ(item.ErrorCode, stNameTooLong);
    // The caption names the method at which the name grew too long, so it also shows that no other
    // method raised the error.
    EXPECT_EQ(item.GetErrorText(),
              "Filename too long: The new name grew longer than " + std::to_string(bound) + " bytes in the method " +
                  c.caption);
    // Not worked on again: the last method left it as it was.
    EXPECT_TRUE(item.NewName == "photo.jpg") << item.NewName.size() << " bytes";
  }
}

}  // namespace
}  // namespace zelv
