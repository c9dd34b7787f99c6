#include "core/json_file.h"
#include "core/json_keeping.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "test_support.h"
#include "write_failure.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(JsonFileTest, SaveThenLoadGivesTheSameObjectInTheSameOrder) {
  TempDir dir;
  TJSONObject object = {{"zeta", 1}, {"alpha", "ä"}, {"list", {1, 2}}, {"nested", {{"b", true}, {"a", nullptr}}}};
  SaveJSONFile(dir / "a.json", object);
  const TJSONObject loaded = LoadJSONFile(dir / "a.json");
  EXPECT_EQ(loaded, object);
  EXPECT_EQ(loaded.begin().key(), "zeta");
}

TEST(JsonFileTest, FormatsWithTheGivenIndentationAndWritesUtf8) {
  TempDir dir;
  const TJSONObject object = {{"a", 1}, {"b", {{"c", "é"}}}};
  SaveJSONFile(dir / "a.json", object);
  EXPECT_EQ(ReadFile(dir / "a.json"), "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": \"é\"\n  }\n}");
  SaveJSONFileFormatted(dir / "b.json", object, TJSONFormatOptions{true}, 4);
  EXPECT_EQ(ReadFile(dir / "b.json"), "{\n    \"a\": 1,\n    \"b\": {\n        \"c\": \"\\u00e9\"\n    }\n}");
}

TEST(JsonFileTest, LoadRejectsWhatIsNotAnObject) {
  TempDir dir;
  struct Case { const char* name; const char* text; } cases[] = {
      {"array", "[1,2]"}, {"number", "5"}, {"broken", "{\"a\": "}, {"empty", ""}, {"bad utf8", "{\"a\": \"\xff\"}"}};
  for (const auto& c : cases) {
    WriteFile(dir / "x.json", c.text);
    EXPECT_THROW(LoadJSONFile(dir / "x.json"), EJSONError) << c.name;
  }
}

TEST(JsonFileTest, LoadSkipsAByteOrderMark) {
  TempDir dir;
  WriteFile(dir / "x.json", "\xEF\xBB\xBF{\"a\": 1}");
  EXPECT_EQ(LoadJSONFile(dir / "x.json")["a"], 1);
}

TEST(JsonFileTest, LoadOfAMissingFileRaisesTheFileError) {
  TempDir dir;
  EXPECT_THROW(LoadJSONFile(dir / "absent.json"), EInOutError);
}

TEST(JsonFileTest, WriteTextFileWithAnEmptyTextLeavesAnEmptyFile) {
  TempDir dir;
  WriteFile(dir / "t.txt", "old content");
  WriteTextFile(dir / "t.txt", "");
  EXPECT_EQ(ReadFile(dir / "t.txt"), "");
  WriteTextFile(dir / "t.txt", "line\n");
  EXPECT_EQ(ReadFile(dir / "t.txt"), "line\n");
}

TEST(JsonFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir / "a.json";
  WriteFile(path, "{\"old\": 1}");
  TJSONObject big = {{"data", std::string(10000, 'x')}};
  {
    test::WriteFailure failure;
    EXPECT_THROW(SaveJSONFile(path, big), EInOutError);
    EXPECT_THROW(WriteTextFile(path, std::string(10000, 'y')), EInOutError);
  }
  EXPECT_EQ(ReadFile(path), "{\"old\": 1}");
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"a.json"});
}

TEST(JsonFileTest, TextThatIsNotUtf8IsRefusedBeforeTheFileIsTouched) {
  TempDir dir;
  WriteFile(dir / "a.json", "{}");
  EXPECT_THROW(SaveJSONFile(dir / "a.json", TJSONObject{{"a", "\xff"}}), EJSONError);
  EXPECT_EQ(ReadFile(dir / "a.json"), "{}");
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

TEST(JsonFileTest, AppendedStringsReadBackAsTheyWere) {
  // Plain runs of eight bytes and more are passed over whole: what needs escaping right after
  // one, or in the tail after it, must still be found.
  const std::string cases[] = {"", "/a/b c.txt", "quote \" and \\ back", "tab\tline\nfeed\rbell\x07\x1f",
                               "Grüße/日本.jpg", std::string("nul\0inside", 10), "12345678\"", "12345678\\9",
                               "1234567\x1f", "12345678\x7f~ 9", "/a/long/clean/path/x\ty", "/a/long/clean/path/\xC3\xA9"};
  for (const std::string& text : cases) {
    std::string out = "[";
    AppendJSONString(out, text);
    out += "]";
    const TJSONObject value = ParseJSONValue(out);
    ASSERT_TRUE(value.is_array()) << out;
    EXPECT_EQ(value[0].get<std::string>(), text) << out;
    EXPECT_EQ(out, FormatJSON(value, {}, -1));  // byte for byte as the JSON writer escapes
    EXPECT_EQ(out.find('\n'), std::string::npos) << out;  // one record, one line
  }
  for (const char* bad : {"bad \xC3(", "12345678\xC3(", "\xff" "2345678"}) {
    std::string out = "kept";
    EXPECT_THROW(AppendJSONString(out, bad), EJSONError) << bad;
  }
}

TEST(JsonFileTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_THROW(ParseJSONObject(deep), EJSONError);
  const std::string fine = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_NO_THROW(ParseJSONObject(fine));
}

// Of the one listed array only the first elements become values; the rest are read past and
// counted, whatever they hold, and everything else is built as ParseJSONObject builds it.
TEST(JsonFileTest, AKeepingParseBuildsOnlyTheFirstElementsOfTheList) {
  struct TCase {
    const char* text;
    uint64_t keep;
    const char* expected;  // the object built, as compact JSON
    uint64_t length;
  };
  const TCase cases[] = {
      {R"({"a":1,"methods":[{"m":0},{"m":1},{"m":2}],"z":2})", 2, R"({"a":1,"methods":[{"m":0},{"m":1}],"z":2})", 3},
      {R"({"methods":[{"m":0},{"m":[1,{"x":[2,[3]]}]},4,"s",null,true,[5,[6]],{"m":3}]})", 1,
       R"({"methods":[{"m":0}]})", 8},
      {R"({"methods":[{"m":0}]})", 5, R"({"methods":[{"m":0}]})", 1},
      {R"({"methods":[{"m":0}]})", 0, R"({"methods":[]})", 1},
      {R"({"methods":[]})", 0, R"({"methods":[]})", 0},
      {R"({"other":[1,2,3],"inner":{"methods":[1,2,3]}})", 1, R"({"other":[1,2,3],"inner":{"methods":[1,2,3]}})", 0},
      // A key given twice keeps its last value and its count.
      {R"({"methods":[1,2,3],"methods":[4,5]})", 1, R"({"methods":[4]})", 2},
      {R"({"methods":7})", 0, R"({"methods":7})", 0},
  };
  for (const TCase& c : cases) {
    uint64_t length = 99;
    const TJSONObject object = ParseJSONObjectKeeping(c.text, "methods", c.keep, &length);
    EXPECT_EQ(object.dump(), TJSONObject::parse(c.expected).dump()) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

// What is read past is still read: a fault in it, a nesting past the limit or a root that is no
// object refuses the text as a whole.
TEST(JsonFileTest, AKeepingParseRefusesWhatItReadsPastAsAWholeParseWould) {
  const std::string deep = "{\"methods\":[1," + std::string(kMaxJSONDepth + 1, '[') + std::string(kMaxJSONDepth + 1, ']') + "]}";
  for (const std::string& text : {std::string(R"({"methods":[1,{"m":}]})"), std::string(R"({"methods":[1,2)"),
                                  deep, std::string("[1,2]")}) {
    uint64_t length = 0;
    EXPECT_THROW(ParseJSONObjectKeeping(text, "methods", 1, &length), EJSONError) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace zelv
