/*
 * Checks how a list of rename methods is loaded from a file and saved to one, in its JSON form and
 * its older INI form. Most tests write a text into a temporary folder, load it through
 * TBatchMethodPersist and compare the methods, the collision rule, the settings and the top-level
 * keys that come back; others go through ReadMethodListFile and LoadMethodListRead, which split
 * reading from building. The bound on text length and the read hook outlive a single call, so
 * tests that change them put them back through a local object's destructor.
 */
#include "batch/method_list_file.h"
#include "batch/method_list_read.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/version.h"
#include "methods/new_name_method.h"
#include "heap_peak.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;
using Strings = std::vector<std::string>;

// Lists the keys in the object's own iteration order, so comparing the result with a list checks
// their order as well as their presence.
Strings Keys(const TJSONObject& object) {
  Strings keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// What one load gives.
struct TLoaded {
  TMethodObjectList Methods;
  // Null until a load makes a rule, which lets a test tell that a refused file did not hand one
  // over.
  std::unique_ptr<TNameCollisionRule> Rule;
  TMethodListSettings Settings;
  TJSONObject AllKeys = TJSONObject::object();
};

// Fills in a folder and a pairing flag before the load, so a test can tell values the file set
// from caller's values that survived. The file is overwritten on each call, so one folder serves
// several texts, and exceptions from the load reach the caller.
TLoaded LoadText(const TempDir& dir, const std::string& text) {
  WriteFile(dir / "list.zelv", text);
  TLoaded loaded;
  loaded.Settings.OutputFolder = "kept";
  loaded.Settings.PairRename = false;
  TBatchMethodPersist::LoadFromFile(dir / "list.zelv", loaded.Methods, loaded.Rule, loaded.Settings,
                                    &loaded.AllKeys);
  return loaded;
}

// The checked index and the reference cast both throw on a mismatch, so a missing method or one of
// another kind fails the test instead of being misread. The reference points into the loaded list
// and must not outlive it.
const TBatchMethodNewName& NewName(const TLoaded& loaded, size_t i) {
  return dynamic_cast<const TBatchMethodNewName&>(*loaded.Methods.at(i));
}

// Sets the manager's values before creating the rule, since the rule takes them from there. The
// separator "-" differs from the "_" that loads fall back to, so a rule read back with "-" must
// have got it from the file.
std::unique_ptr<TNameCollisionRule> MakeRule(const std::string& id) {
  TNameCollisionRuleManager manager;
  manager.Separator = "-";
  manager.Pattern = "<Name>";
  manager.StartValue = "5";
  const TNameCollisionRuleInfo& info = manager.FindRuleInfoById(id);
  // The rule is created by index, found here as the distance from the start of Rules. That holds
  // only because the info is a reference to an element of that same container.
  return manager.CreateRule(static_cast<int32_t>(&info - manager.Rules.data()));
}

// ---- Reading aside ----

// A file of many methods: the read parses the first ones it is asked to keep and only counts the
// rest, never making values of them; the project's other keys, after the list too, are all read.
TEST(MethodListFile, AReadKeepsTheFirstMethodsAndCountsTheRestWithoutBuildingThem) {
  constexpr int kMethods = 20000;
  std::string text = "{\"type\":\"project\",\"title\":\"t\",\"methods\":[";
  for (int i = 0; i < kMethods; ++i)
    text += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"m" + std::to_string(i) + "\"}";
  // This key stands after the long list, so finding it later shows that reading went on past the
  // methods that were only counted.
  text += "],\"notes\":\"after\"}";
  TempDir dir;
  WriteFile(dir / "many.zelv", text);
  // Created after the text is built and written, so that the measurement is about the read.
  test::HeapPeak heap;
  TMethodListRead read = ReadMethodListFile(dir / "many.zelv", 500);
  // The file's bytes and little more: values for every method would take several times the file.
  EXPECT_LT(heap.Peak(), static_cast<int64_t>(text.size()) + (256 << 10));
  EXPECT_FALSE(read.Ini);
  // The count covers the whole file, 20,000 methods, while the array beside it holds just the 500
  // asked for.
  EXPECT_EQ(read.MethodCount, static_cast<uint64_t>(kMethods));
  ASSERT_EQ(read.Object["methods"].size(), 500u);
  EXPECT_EQ(read.Object["notes"], "after");

  TLoaded loaded;
  // The second half of a load: it makes methods from what the read kept, so 500 come out, m0 to
  // m499, and not the number in MethodCount.
  LoadMethodListRead(read, loaded.Methods, loaded.Rule, loaded.Settings, &loaded.AllKeys);
  ASSERT_EQ(loaded.Methods.size(), 500u);
  EXPECT_EQ(NewName(loaded, 0).Mask, "m0");
  EXPECT_EQ(NewName(loaded, 499).Mask, "m499");
  EXPECT_EQ(Keys(loaded.AllKeys), (Strings{"type", "title", "notes"}));
  // Without a limit, every method is made.
  TLoaded all = LoadText(dir, text);
  EXPECT_EQ(all.Methods.size(), static_cast<size_t>(kMethods));
}

// The read runs the test's hook once the bytes are in; a text past the bound in a method read past
// still refuses the file.
TEST(MethodListFile, AReadRefusesALongTextAlsoInAMethodItReadsPast) {
  // A small bound lets a text of 2,000 bytes stand for one that is too long.
  SetMethodTextBoundForTesting(1000);
  int hooked = 0;
  SetMethodListReadHookForTesting([&] { ++hooked; });
  // The destructor runs on any way out of the test, an exception included. It is declared after
  // the counter that the hook captures by reference, so the hook is removed while the counter
  // still exists.
  struct Reset {
    ~Reset() {
      SetMethodTextBoundForTesting(0);
      SetMethodListReadHookForTesting(nullptr);
    }
  } reset;
  TempDir dir;
  WriteFile(dir / "long.zelv", "{\"methods\":[{\"methodname\":\"newname\"},{\"methodname\":\"script\",\"script\":\"" +
                                   std::string(2000, 's') + "\"}]}");
  // With a limit of 1, the method with the long text is the one read past. The read itself returns
  // normally and counts both methods; the refusal comes from LoadMethodListRead below.
  TMethodListRead read = ReadMethodListFile(dir / "long.zelv", 1);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(read.MethodCount, 2u);
  TLoaded loaded;
  EXPECT_THROW(LoadMethodListRead(read, loaded.Methods, loaded.Rule, loaded.Settings, nullptr),
               EJSONError);
  EXPECT_TRUE(loaded.Methods.empty());
}

// ---- Sniffing the form ----

TEST(MethodListFile, EmptyAndTinyFilesGiveTheCallersDefaults) {
  TempDir dir;
  // None of these is longer than three bytes. Even "{", which is not complete JSON, and a lone
  // byte order mark load as an empty list instead of throwing.
  for (const std::string text : {"", "x", "{", "\xEF\xBB\xBF", "  \n"}) {
    const TLoaded loaded = LoadText(dir, text);
    EXPECT_TRUE(loaded.Methods.empty()) << text;
    // The load still makes a rule when the file names none: "fail", with the separator "_".
    EXPECT_EQ(loaded.Rule->Id, "fail") << text;
    EXPECT_EQ(loaded.Rule->Separator, "_") << text;
    EXPECT_EQ(loaded.Settings.BatchMode, 0) << text;
    EXPECT_EQ(loaded.Settings.OutputFolder, "kept") << text;
    EXPECT_FALSE(loaded.Settings.PairRename) << text;
  }
}

// An opening bracket can start an INI section or a JSON array, so the first characters after an
// optional byte order mark must tell the two apart. "[header]" is read as INI, but "[1]" and "[{"
// as JSON.
TEST(MethodListFile, ASectionHeaderAtTheStartMeansTheOlderForm) {
  TempDir dir;
  const struct {
    std::string text;
    bool ini;
  } cases[] = {
      {"[methods]\n", true},
      {"[header]\r\nbatchmode=move\r\n", true},
      {"\xEF\xBB\xBF[header]\nbatchmode=move\n", true},
      {"[Header]\nbatchmode=move\n", true},
      {"[{\"methodname\": \"newname\"}]", false},
      {"[ 1 ]", false},
      {"[1]", false},
  };
  for (const auto& c : cases) {
    if (c.ini) {
      const TLoaded loaded = LoadText(dir, c.text);
      // The INI form hands over no top-level keys, which serves here as the sign of which reader
      // ran.
      EXPECT_TRUE(loaded.AllKeys.empty()) << c.text;
    } else {
      // Read as JSON, whose root must be an object.
      EXPECT_THROW(LoadText(dir, c.text), EJSONError) << c.text;
    }
  }
  // The value's case does not matter: MOVE gives mode 1, as "Move" does in the JSON form.
  EXPECT_EQ(LoadText(dir, "[header]\nbatchmode=MOVE\n").Settings.BatchMode, 1);
}

// ---- The older INI form ----

TEST(MethodListFile, ReadsTheOlderIniForm) {
  TempDir dir;
  // Each line under [methods] is one method, written as name:"value" fields ended by semicolons.
  // The text mixes in an unknown kind, a blank line, an older class name and an escaped character
  // to show how each is treated.
  const TLoaded loaded = LoadText(dir,
                                  "[header]\n"
                                  "batchmode=Copy\n"
                                  "outputfolder=../out\n"
                                  "pairrename=1\n"
                                  "[methods]\n"
                                  "methodname:\"newname\";methoddescription:\"first\";mask:\"<Name>=x\";\n"
                                  "methodname:\"teleport\";where:\"far\";\n"
                                  "\n"
                                  "methodname:\"TRenMethod_NewName\";active:\"0\";mask:\"a$?$59$:$b\";"
                                  "applyto:\"nameandextension\";\n"
                                  "[namecollision]\n"
                                  "rule=APPEND_NUMBER\n"
                                  "startvalue=07\n");
  // Three method lines give two methods: the unknown "teleport" is dropped. The INI form does not
  // keep it aside either, as the empty KeptMethods below shows, whereas the JSON form does.
  ASSERT_EQ(loaded.Methods.size(), 2u);
  EXPECT_EQ(NewName(loaded, 0).Description, "first");
  EXPECT_EQ(NewName(loaded, 0).Mask, "<Name>=x");
  EXPECT_TRUE(NewName(loaded, 0).Active);
  // The escape $?$59$:$ stands for the character with code 59, the semicolon, which would
  // otherwise look like the end of a field.
  EXPECT_EQ(NewName(loaded, 1).Mask, "a;b");
  EXPECT_FALSE(NewName(loaded, 1).Active);
  EXPECT_EQ(NewName(loaded, 1).ApplyTo, atNameAndExtension);
  EXPECT_EQ(loaded.Settings.BatchMode, 2);
  EXPECT_EQ(loaded.Settings.OutputFolder, "../out");
  EXPECT_TRUE(loaded.Settings.PairRename);
  EXPECT_TRUE(loaded.Settings.KeptMethods.empty());
  EXPECT_EQ(loaded.Rule->Id, "append_number");
  EXPECT_EQ(loaded.Rule->Separator, "_");
  // The start value stays a text, so its leading zero survives; as a number, 07 would come back as
  // 7.
  EXPECT_EQ(loaded.Rule->StartValue, "07");
}

// With no [header] section the caller's settings stay untouched, and an unknown rule name falls
// back to "fail" instead of refusing the file.
TEST(MethodListFile, AnIniFileWithoutHeaderKeepsTheCallersValues) {
  TempDir dir;
  const TLoaded loaded = LoadText(dir, "[methods]\n[namecollision]\nrule=nonsense\n");
  EXPECT_EQ(loaded.Settings.OutputFolder, "kept");
  EXPECT_FALSE(loaded.Settings.PairRename);
  EXPECT_EQ(loaded.Rule->Id, "fail");
}

// ---- JSON ----

// Every top-level key but the methods, which are read into the list.
TEST(MethodListFile, ReadsJSONAndHandsOverEveryTopLevelKey) {
  TempDir dir;
  // The keys are deliberately uneven: a separator that is a number, a null value under an unknown
  // key, and methods named by id, by caption and by neither.
  const TLoaded loaded = LoadText(dir, R"({"type": "preset", "batchmode": "Move", "outputfolder": "/o",
      "pairrename": true, "namecollision.rule": "Newname", "namecollision.separator": 5,
      "namecollision.pattern": "<Name>_copy", "methods": [{"methodname": "newname", "mask": "m"},
      {"methodname": "New Name", "description": "by caption"}, {"methodname": "NewName"}], "extra": null})");
  EXPECT_EQ(Keys(loaded.AllKeys), (Strings{"type", "batchmode", "outputfolder", "pairrename", "namecollision.rule",
                                           "namecollision.separator", "namecollision.pattern", "extra"}));
  ASSERT_EQ(loaded.Methods.size(), 2u);
  EXPECT_EQ(NewName(loaded, 0).Mask, "m");
  EXPECT_EQ(NewName(loaded, 1).Description, "by caption");
  ASSERT_EQ(loaded.Settings.KeptMethods.size(), 1u);  // "NewName" is no id
  // The position is a zero-based index in the file's list and counts the methods that were made:
  // two come before this one, so it is 2. Saving uses it to put the entry back.
  EXPECT_EQ(loaded.Settings.KeptMethods[0].Position, 2);
  EXPECT_EQ(loaded.Settings.BatchMode, 1);
  EXPECT_EQ(loaded.Settings.OutputFolder, "/o");
  EXPECT_TRUE(loaded.Settings.PairRename);
  EXPECT_EQ(loaded.Rule->Id, "newname");
  EXPECT_EQ(loaded.Rule->Separator, "_");  // not a text: the default
  EXPECT_EQ(loaded.Rule->Pattern, "<Name>_copy");
}

TEST(MethodListFile, AFailedLoadLeavesTheCallersListAndSettings) {
  // The faults come at different depths. In the second text a good method precedes the bad entry,
  // and in the last the whole method list is good and only the batch mode fails, so nothing may be
  // handed over until everything has been read.
  const char* bad[] = {
      R"({"methods": "x"})",
      R"({"methods": [{"methodname": "newname"}, 3]})",
      R"({"methods": [{"methodname": "newname", "applyto": "everything"}]})",
      R"({"methods": [{"methodname": "newname"}], "batchmode": "teleport"})",
  };
  for (const char* text : bad) {
    TMethodObjectList methods;
    methods.push_back(std::make_unique<TBatchMethodNewName>());
    std::unique_ptr<TNameCollisionRule> rule = MakeRule("ignore");
    // Comparing the address shows that the caller's own rule object is still there, not merely an
    // equal one.
    TNameCollisionRule* before = rule.get();
    TMethodListSettings settings;
    settings.BatchMode = 2;
    TJSONObject all = {{"old", 1}};
    EXPECT_ANY_THROW(TBatchMethodPersist::LoadFromJSON(TJSONObject::parse(text), methods, rule, settings, &all))
        << text;
    EXPECT_EQ(methods.size(), 1u) << text;
    EXPECT_EQ(rule.get(), before) << text;
    EXPECT_EQ(settings.BatchMode, 2) << text;
    EXPECT_EQ(all, (TJSONObject{{"old", 1}})) << text;
  }
}

// The message shows the mode in lower case although the file has "Teleport", because it carries
// the text as it was compared.
TEST(MethodListFile, UnknownBatchModeNamesTheText) {
  TMethodObjectList methods;
  std::unique_ptr<TNameCollisionRule> rule;
  TMethodListSettings settings;
  try {
    TBatchMethodPersist::LoadFromJSON(TJSONObject{{"batchmode", "Teleport"}}, methods, rule, settings, nullptr);
    // Without this line the test would pass if the load threw nothing, as the check sits in the
    // handler.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Batch mode not recognized (teleport)");
  }
}

// ---- Writing ----

TEST(MethodListFile, SaveToJSONWritesTheKeysInTableOrder) {
  // The keys depend on the mode and the rule. Modes 1 and 2 write an output folder and mode 0 does
  // not; a separator, start value or pattern is written just for the rules listed with it here, so
  // "fail" and "ignore" write none of them.
  const struct {
    std::string rule;
    uint8_t batchMode;
    Strings keys;
  } cases[] = {
      {"fail", 0, {"type", "program", "version", "batchmode", "pairrename", "namecollision.rule", "methods"}},
      {"ignore", 1,
       {"type", "program", "version", "batchmode", "outputfolder", "pairrename", "namecollision.rule", "methods"}},
      {"append_number", 0,
       {"type", "program", "version", "batchmode", "pairrename", "namecollision.rule", "namecollision.separator",
        "namecollision.startvalue", "methods"}},
      {"append_character", 0,
       {"type", "program", "version", "batchmode", "pairrename", "namecollision.rule", "namecollision.separator",
        "namecollision.startvalue", "methods"}},
      {"append_imgsubsec", 0,
       {"type", "program", "version", "batchmode", "pairrename", "namecollision.rule", "namecollision.separator",
        "methods"}},
      {"append_pattern", 2,
       {"type", "program", "version", "batchmode", "outputfolder", "pairrename", "namecollision.rule",
        "namecollision.separator", "namecollision.pattern", "methods"}},
      {"newname", 0,
       {"type", "program", "version", "batchmode", "pairrename", "namecollision.rule", "namecollision.separator",
        "namecollision.pattern", "methods"}},
  };
  for (const auto& c : cases) {
    TMethodListSettings settings;
    settings.BatchMode = c.batchMode;
    // Set in every case, so the missing key in mode 0 is due to the mode and not to an empty
    // folder.
    settings.OutputFolder = "/out";
    // The method list is empty, yet "methods" is still among the expected keys.
    const TJSONObject json = TBatchMethodPersist::SaveToJSON({}, *MakeRule(c.rule), settings);
    EXPECT_EQ(Keys(json), c.keys) << c.rule;
    EXPECT_EQ(json["namecollision.rule"], c.rule);
    EXPECT_EQ(json["type"], "preset");
    EXPECT_EQ(json["program"], kProgramNameAndVersion);
    EXPECT_EQ(json["version"], 4260000);
  }
}

TEST(MethodListFile, KeptMethodsGoBackToTheirPositions) {
  TMethodObjectList methods;
  for (const char* mask : {"a", "b"}) {
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = mask;
    methods.push_back(std::move(method));
  }
  TMethodListSettings settings;
  // Given out of order, so saving has to go by position. "first" takes 0, "a" follows at 1,
  // "third" takes 2 and "b" moves to 3; position 9 lies past the end, so "late" goes last.
  settings.KeptMethods = {{9, TJSONObject{{"methodname", "late"}}},
                          {0, TJSONObject{{"methodname", "first"}}},
                          {2, TJSONObject{{"methodname", "third"}}}};
  const TJSONObject json = TBatchMethodPersist::SaveToJSON(methods, TNameCollisionRuleFail(), settings);
  Strings order;
  // Made methods are told apart by their mask; the kept ones have none here and are told apart by
  // their stored name.
  for (const TJSONObject& method : json["methods"])
    order.push_back(method.contains("mask") ? method["mask"].get<std::string>()
                                            : method["methodname"].get<std::string>());
  EXPECT_EQ(order, (Strings{"first", "a", "third", "b", "late"}));
}

TEST(MethodListFile, SaveToFileReadsBack) {
  TempDir dir;
  TMethodObjectList methods;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<Name> x";
  methods.push_back(std::move(method));
  TMethodListSettings settings;
  settings.BatchMode = 1;
  settings.OutputFolder = "sorted";
  settings.PairRename = false;
  TBatchMethodPersist::SaveToFile(dir / "list.zelv", methods, *MakeRule("append_character"), settings);

  // A fresh TLoaded, without the values LoadText fills in, so the values checked below are not
  // left over from the test's own settings. Passing null for the keys is allowed when the caller
  // does not want them.
  TLoaded loaded;
  TBatchMethodPersist::LoadFromFile(dir / "list.zelv", loaded.Methods, loaded.Rule, loaded.Settings, nullptr);
  ASSERT_EQ(loaded.Methods.size(), 1u);
  EXPECT_EQ(NewName(loaded, 0).Mask, "<Name> x");
  EXPECT_EQ(loaded.Settings.BatchMode, 1);
  EXPECT_EQ(loaded.Settings.OutputFolder, "sorted");
  EXPECT_FALSE(loaded.Settings.PairRename);
  EXPECT_EQ(loaded.Rule->Id, "append_character");
  EXPECT_EQ(loaded.Rule->Separator, "-");
  EXPECT_EQ(loaded.Rule->StartValue, "5");
}

// Names that fit nothing give null instead of an exception. "NewName" is refused although it
// resembles both the id "newname" and the caption "New Name", so the match is exact in case and
// spacing.
TEST(MethodListFile, CreateMethodAcceptsIdsOlderNamesAndCaptionsOnly) {
  EXPECT_NE(TBatchMethodPersist::CreateMethod("newname"), nullptr);
  EXPECT_NE(TBatchMethodPersist::CreateMethod("TRenMethod_NewName"), nullptr);
  EXPECT_NE(TBatchMethodPersist::CreateMethod("New Name"), nullptr);
  EXPECT_EQ(TBatchMethodPersist::CreateMethod("NewName"), nullptr);
  EXPECT_EQ(TBatchMethodPersist::CreateMethod("outputfolder"), nullptr);
  EXPECT_EQ(TBatchMethodPersist::CreateMethod(""), nullptr);
}

// A text past the bound is cut out of the file before the parse: the parser never builds it, and
// the refusal still names where it stands and the size it has, escapes counted as the characters
// they stand for.
TEST(MethodListFileBounds, ATextPastTheBoundIsRefusedWithoutBeingParsed) {
  SetMethodTextBoundForTesting(1000);
  struct Reset {
    ~Reset() { SetMethodTextBoundForTesting(0); }
  } reset;
  // A plain method always comes first, so the one under test is number 2 in the messages, which
  // count from 1.
  const auto json = [](const std::string& method, const std::string& extra = "") {
    return "{\"type\":\"project\",\"methods\":[{\"methodname\":\"newname\",\"mask\":\"x\"}," + method + "]" + extra + "}";
  };
  // 400 escapes of 6 bytes that stand for one byte each, 200 for three, 200 pairs for four:
  // 400 + 600 + 800 bytes, though the file holds 6,000 for them.
  std::string escaped;
  for (int i = 0; i < 400; ++i) escaped += "\\u0041";
  for (int i = 0; i < 200; ++i) escaped += "\\u20ac";
  for (int i = 0; i < 200; ++i) escaped += "\\ud83d\\ude00";
  std::string within;  // 1000 bytes: 500 escapes of one byte and 500 plain ones
  // Each round adds three bytes to the file but two to the decoded text. The file thus holds 1,500
  // bytes for a text of exactly 1,000, which must load: the bound applies to the decoded size and
  // includes its limit.
  for (int i = 0; i < 500; ++i) within += "\\nx";
  // Sizes are given in units of 1,024 bytes with one decimal: the 1,800 decoded bytes read as 1.8
  // KB and the 3,000-byte key as 2.9 KB. A key that is itself too long is quoted by its first 40
  // characters.
  const struct {
    std::string Text;
    std::string Message;  // empty: it loads
  } cases[] = {
      {json("{\"methodname\":\"script\",\"script\":\"" + escaped + "\"}"),
       "Method 2 (\"Script\") holds a text of 1.8 KB; a text may hold at most 1000 bytes."},
      {json("{\"methodname\":\"script\",\"script\":\"" + within + "\"}"), ""},
      {json("{\"methodname\":\"newname\",\"mask\":\"x\"}", ",\"" + std::string(3000, 'k') + "\":1"),
       "The key \"" + std::string(40, 'k') + "...\" holds a text of 2.9 KB; a text may hold at most 1000 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TempDir dir;
    WriteFile(dir / "list.zelv", c.Text);
    TLoaded loaded;
    try {
      TBatchMethodPersist::LoadFromFile(dir / "list.zelv", loaded.Methods, loaded.Rule, loaded.Settings,
                                        &loaded.AllKeys);
      // Reached only if the load succeeded, which is right just for the case with no message. A
      // refusal of that case fails in the handler, where its text differs from the empty one.
      EXPECT_TRUE(c.Message.empty()) << "loaded";
      EXPECT_EQ(loaded.Methods.size(), 2u);
    } catch (const EJSONError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
      EXPECT_TRUE(loaded.Methods.empty());
    }
  }

  // A script of 24 MB: the load holds the file and little more, never the text built again.
  TempDir dir;
  // The bound of 1,000 bytes is still in force here, as the object that resets it lives until the
  // end of the test.
  const std::string file = json("{\"methodname\":\"script\",\"script\":\"" + std::string(24 << 20, 's') + "\"}");
  WriteFile(dir / "big.zelv", file);
  TLoaded loaded;
  test::HeapPeak heap;
  EXPECT_THROW(TBatchMethodPersist::LoadFromFile(dir / "big.zelv", loaded.Methods, loaded.Rule, loaded.Settings,
                                                 &loaded.AllKeys),
               EJSONError);
  // The 4 MB of slack is far less than the 24 MB a second copy of the script would take, so
  // building the text even once breaks this limit.
  EXPECT_LT(heap.Peak(), static_cast<int64_t>(file.size()) + (4 << 20));
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// ---- Texts within bounds ----

// A text past the bound refuses the file, naming the method (its place and kind) or the key that
// holds it, and leaves the caller's lists as they were; one at the bound loads.
TEST(MethodListFileBounds, ATextPastTheBoundRefusesTheFileNamingWhereItIs) {
  SetMethodTextBoundForTesting(1000);
  struct Reset {
    ~Reset() { SetMethodTextBoundForTesting(0); }
  } reset;
  const std::string atBound(1000, 's');
  const std::string past(2000, 's');
  // The comma is added only when there are further methods, because JSON allows none before the
  // closing bracket. The extra keys follow the list.
  const auto json = [](const std::string& methods, const std::string& extra = "") {
    return "{\"type\":\"project\",\"methods\":[{\"methodname\":\"newname\",\"mask\":\"x\"}" +
           (methods.empty() ? "" : "," + methods) + "]" + extra + "}";
  };
  // A method is named by its caption if its kind is known, else by its stored name, and in the INI
  // form by its number alone. A text nested deeper, as in "where" or "customtags", is reported
  // under the method or top-level key that contains it. The 2,000 bytes appear as 2.0 KB because
  // 2,000 / 1,024 is 1.95.
  const struct {
    std::string Text;
    std::string Message;  // empty: it loads
  } cases[] = {
      {json("{\"methodname\":\"script\",\"script\":\"" + atBound + "\"}"), ""},
      {json("{\"methodname\":\"script\",\"script\":\"" + past + "\"}"),
       "Method 2 (\"Script\") holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
      {json("{\"methodname\":\"newname\",\"mask\":\"" + past + "\"}"),
       "Method 2 (\"New Name\") holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
      // A kind this program does not know is named by its stored name, cut short.
      {json("{\"methodname\":\"teleport\",\"where\":[{\"far\":\"" + past + "\"}]}"),
       "Method 2 (\"teleport\") holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
      {json("{\"methodname\":\"" + past + "\"}"),
       "Method 2 (\"ssssssssssssssssssssssssssssssssssssssss...\") holds a text of 2.0 KB; a text may hold at most "
       "1000 bytes."},
      {json("", ",\"customtags\":[{\"name\":\"t\",\"value\":\"" + past + "\"}]"),
       "The value of \"customtags\" holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
      {json("", ",\"notes\":\"" + past + "\""),
       "The value of \"notes\" holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
      {"[header]\n[methods]\nmethodname:\"newname\";mask:\"x\";\nmethodname:\"newname\";mask:\"" + past + "\";\n",
       "Method 2 holds a text of 2.0 KB; a text may hold at most 1000 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TempDir dir;
    if (c.Message.empty()) {
      EXPECT_EQ(LoadText(dir, c.Text).Methods.size(), 2u);
      continue;
    }
    WriteFile(dir / "list.zelv", c.Text);
    TLoaded loaded;
    // One method is put in beforehand, so a count of 1 afterwards shows that the refused load
    // neither cleared the list nor added to it.
    loaded.Methods.push_back(std::make_unique<TBatchMethodNewName>());
    try {
      TBatchMethodPersist::LoadFromFile(dir / "list.zelv", loaded.Methods, loaded.Rule, loaded.Settings,
                                        &loaded.AllKeys);
      ADD_FAILURE() << "loaded";
    } catch (const EJSONError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    EXPECT_EQ(loaded.Methods.size(), 1u);
    // The rule was null before the load and must still be: not even the default "fail" rule is
    // handed over when the file is refused.
    EXPECT_EQ(loaded.Rule, nullptr);
  }
}

}  // namespace
}  // namespace zelv
