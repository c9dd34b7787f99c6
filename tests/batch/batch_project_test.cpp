/*
 * These tests drive a batch project through its whole life: building it in memory, turning it into
 * JSON text, saving, loading, and running batches that advance its named counters. The small
 * helpers at the top build methods and counters and reduce JSON objects and folders to plain lists
 * of names, so that a test can compare order and leftovers in one expression. The project copies
 * its starting settings from the global Config, so tests that change Config hold a guard that puts
 * it back. File tests work in a temporary folder and read the result back from disk, either as raw
 * text or through a second project. The counter tests share a fixture with a saved project, where
 * BeginBatch must come before the running value is changed and EndBatch commits it.
 */
#include "batch/batch_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "methods/method_condition.h"
#include "methods/new_name_method.h"
#include "platform/file_system.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Strings = std::vector<std::string>;

// A New Name method for each of masks, in order.
void AddNewNameMethods(TBatchProject& project, std::initializer_list<const char*> masks) {
  for (const char* mask : masks) {
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = mask;
    // The project owns the method from here on; its place in Methods is its place in the written
    // list.
    project.Methods.push_back(std::move(method));
  }
}

// The keys come out in the object's own order, which is the order they were put in and not an
// alphabetical one, so comparing the result also checks where each key stands in the file.
Strings Keys(const TJSONObject& object) {
  Strings keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The names are sorted because a folder is listed in no fixed order. Tests compare the whole list,
// so a temporary file left behind by a save shows up as an extra name.
Strings FolderEntries(const std::string& folder) {
  std::vector<platform::TDirEntry> entries;
  EXPECT_TRUE(platform::ListDirectory(folder, entries));
  Strings names;
  for (const auto& entry : entries) names.push_back(entry.Name);
  std::sort(names.begin(), names.end());
  return names;
}

// The second argument is the file mode to use when the file does not say; session makes the loader
// read the session keys as well.
std::unique_ptr<TBatchProject> Load(const std::string& fileName, bool session = false) {
  return TBatchProject::LoadFromFile(fileName, true, true, session);
}

// The returned pointer is borrowed from the project. It stays valid when more counters are added,
// because the list holds owners and its growth moves those and not the counters.
TBatchProjectNamedCounter* AddCounter(TBatchProject& project, const std::string& name, int64_t value) {
  auto counter = std::make_unique<TBatchProjectNamedCounter>();
  counter->Name = name;
  counter->Value = value;
  project.NamedCounters.push_back(std::move(counter));
  return project.NamedCounters.back().get();
}

// The test changes the configuration the project copies from; it is put back afterwards.
class ConfigGuard {
public:
  // Declare the guard before anything in Config is changed, since the values to restore are read
  // here. The exceptions are kept as their joined text, the form their setter takes back.
  ConfigGuard()
      : replaceChar_(Config.ReplaceChar),
        separators_(Config.WordSeparator),
        exceptions_(Config.TitleCaseExceptionsText()),
        padding_(Config.IncNrZeroPadding) {}
  // Running in a destructor, this also restores Config when a failed ASSERT leaves the test early.
  ~ConfigGuard() {
    Config.ReplaceChar = replaceChar_;
    Config.SetWordSeparators(separators_);
    Config.SetTitleCaseExceptions(exceptions_);
    Config.IncNrZeroPadding = padding_;
  }

private:
  std::string replaceChar_, separators_, exceptions_;
  bool padding_;
};

// ---- A new project ----

TEST(BatchProject, ANewProjectWritesTheKeysInFileOrder) {
  // In rename mode the output folder is written after the methods. The override flags are written
  // even when off, but their values are not, and there is no "columns" key until the project has
  // columns.
  TBatchProject project;
  EXPECT_EQ(Keys(project.ToJSON()),
            (Strings{"type",
                     "program",
                     "version",
                     "batchmode",
                     "pairrename",
                     "namecollision.rule",
                     "methods",
                     "outputfolder",
                     "foldermode",
                     "title",
                     "notes",
                     "autosave",
                     "settings.rename.replacechar.override",
                     "settings.rename.wordseparator.override",
                     "settings.rename.titlecaseexceptions.override",
                     "settings.rename.incnr.zeropadding.override",
                     "settings.rename.incnr.skipunchecked.override",
                     "defaultsourcepath",
                     "filenamevalidation",
                     "customtags",
                     "namedcounters"}));
  const TJSONObject json = project.ToJSON();
  EXPECT_EQ(json["type"], "project");
  EXPECT_EQ(json["batchmode"], "rename");
  EXPECT_EQ(json["namecollision.rule"], "fail");
  EXPECT_EQ(json["foldermode"], false);
}

// The project's text is written a method at a time with the window's turns between them; it is
// the very text the whole object makes, whatever the methods and the keys around them hold.
TEST(BatchProject, TheTextWrittenMethodByMethodIsTheWholeObjectsText) {
  const struct {
    const char* Name;
    std::vector<std::string> Masks;
    bool Nested;  // another key holds an object with a "methods" list of its own
  } cases[] = {
      {"no methods", {}, false},
      {"one", {"<Name>_x"}, false},
      {"texts that escape", {"a \"b\"\n\tc", "\xC3\xA9t\xC3\xA9 \\ {}[]", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchProject project;
    project.Title = "t";
    // The extra keys hold "methods" lists of their own, nested and at the top level. Writing in
    // pieces must still put the project's methods into the right list and leave the nested one as
    // it is.
    if (c.Nested)
      project.ExtraJSON = TJSONObject::parse(R"({"other":{"methods":[],"list":[1,{"x":[]}]},"methods":[]})");
    for (const std::string& mask : c.Masks) {
      auto method = std::make_unique<TBatchMethodNewName>();
      method->Mask = mask;
      // An active condition gives each method a nested object, so the pieces are compared at more
      // than one depth of indentation.
      method->Condition->SetPattern("*.jpg");
      method->Condition->SetActive(true);
      project.Methods.push_back(std::move(method));
    }
    EXPECT_EQ(project.GetJSONText(), FormatJSON(project.ToJSON(), TJSONFormatOptions{}, 2));
  }
}

// Compared with a new project, move mode brings "outputfolder" up to directly after "batchmode",
// the rule adds its separator and start value behind its own key, and each override that is
// switched on is followed by its value.
TEST(BatchProject, OverridesAndRuleKeysTakeTheirPlaces) {
  TBatchProject project;
  project.BatchMode = bmMove;
  project.OutputFolderMethod->OutputFolder = "/out";
  TNameCollisionRuleManager manager;
  manager.Separator = "-";
  manager.StartValue = "5";
  project.SetNameCollisionRule(manager.CreateRule(2));
  project.Overrides.ReplaceCharOverride = true;
  project.Overrides.IncNrSkipUncheckedOverride = true;
  // The flag alone brings the "columns" key in; no column has been added.
  project.HasColumns = true;
  const TJSONObject json = project.ToJSON();
  EXPECT_EQ(Keys(json), (Strings{"type",
                                 "program",
                                 "version",
                                 "batchmode",
                                 "outputfolder",
                                 "pairrename",
                                 "namecollision.rule",
                                 "namecollision.separator",
                                 "namecollision.startvalue",
                                 "methods",
                                 "foldermode",
                                 "title",
                                 "notes",
                                 "autosave",
                                 "settings.rename.replacechar.override",
                                 "settings.rename.replacechar",
                                 "settings.rename.replacechar.disabled",
                                 "settings.rename.wordseparator.override",
                                 "settings.rename.titlecaseexceptions.override",
                                 "settings.rename.incnr.zeropadding.override",
                                 "settings.rename.incnr.skipunchecked.override",
                                 "settings.rename.incnr.skipunchecked",
                                 "defaultsourcepath",
                                 "columns",
                                 "filenamevalidation",
                                 "customtags",
                                 "namedcounters"}));
  EXPECT_EQ(json["outputfolder"], "/out");
  EXPECT_EQ(json["batchmode"], "move");
}

TEST(BatchProject, OverridesStartAsTheConfigurationsValues) {
  // The guard comes first, and the project is created after the changes because it takes its
  // values from Config when it is constructed.
  ConfigGuard guard;
  Config.ReplaceChar = "#";
  Config.SetTitleCaseExceptions("of;The");
  Config.IncNrZeroPadding = false;
  TBatchProject project;
  // The flags start off although the values are already filled in, so switching an override on
  // changes nothing until its value is edited. The exceptions arrive in lower case: "of;The" gives
  // "of;the".
  EXPECT_FALSE(project.Overrides.ReplaceCharOverride);
  EXPECT_EQ(project.Overrides.ReplaceChar, "#");
  EXPECT_EQ(project.Overrides.TitleCaseExceptions, "of;the");
  EXPECT_FALSE(project.Overrides.IncNrZeroPadding);
  EXPECT_EQ(project.NameCollisionRule().Id, "fail");
  EXPECT_TRUE(project.FileMode);
  EXPECT_TRUE(project.PairRename);
  EXPECT_EQ(project.BatchMode, bmRename);
}

// ---- Effective settings ----

TEST(BatchProject, EffectiveSettingsFollowTheOverrideFlags) {
  ConfigGuard guard;
  Config.ReplaceChar = "_";
  Config.SetWordSeparators(" ");
  Config.IncNrZeroPadding = true;
  TBatchProject project;
  // Values are set while their flags are still off, so the getters must go on answering from
  // Config. Below, the flags alone are switched on and the same getters return the project's
  // values.
  project.Overrides.ReplaceChar = "+";
  project.Overrides.WordSeparators = "-";
  project.Overrides.IncNrZeroPadding = false;
  EXPECT_EQ(project.GetReplaceChar(), "_");
  EXPECT_EQ(project.GetWordSeparators(), " ");
  EXPECT_TRUE(project.GetIncNrZeroPadding());
  project.Overrides.ReplaceCharOverride = true;
  project.Overrides.WordSeparatorsOverride = true;
  project.Overrides.IncNrZeroPaddingOverride = true;
  EXPECT_EQ(project.GetReplaceChar(), "+");
  EXPECT_EQ(project.GetWordSeparators(), "-");
  EXPECT_FALSE(project.GetIncNrZeroPadding());
}

TEST(BatchProject, TitleCaseOverrideIsSplitAtSemicolonsOnly) {
  ConfigGuard guard;
  Config.SetTitleCaseExceptions("of");
  TBatchProject project;
  EXPECT_TRUE(project.IsTitleCaseException("OF"));
  EXPECT_EQ(project.GetTitleCaseExceptions(), (Strings{"of"}));

  project.Overrides.TitleCaseExceptionsOverride = true;
  // The text splits into "the", "An", an empty part and "a". The list drops the empty part, lowers
  // the case and sorts, giving a, an, the, while the text getter returns what was typed.
  project.Overrides.TitleCaseExceptions = "the;An;;a";
  EXPECT_EQ(project.GetTitleCaseExceptions(), (Strings{"a", "an", "the"}));
  EXPECT_EQ(project.GetTitleCaseExceptionsText(), "the;An;;a");
  EXPECT_TRUE(project.IsTitleCaseException("The"));
  EXPECT_FALSE(project.IsTitleCaseException("of"));
  // The empty part between the two semicolons must not turn the empty name into an exception.
  EXPECT_FALSE(project.IsTitleCaseException(""));

  // Without a semicolon the text is one single entry, so "a" alone does not match and the whole
  // "A,An,The" does, whatever its case.
  project.Overrides.TitleCaseExceptions = "a,an,the";
  EXPECT_FALSE(project.IsTitleCaseException("a"));
  EXPECT_TRUE(project.IsTitleCaseException("A,An,The"));
}

// ---- Lookups and display ----

TEST(BatchProject, LookupsIgnoreTheCaseOfAToZ) {
  TBatchProject project;
  TBatchProjectNamedCounter* invoice = AddCounter(project, "Invoice", 41);
  auto tag = std::make_unique<TBatchProjectCustomTag>();
  tag->Name = "Client";
  project.CustomTags.push_back(std::move(tag));
  EXPECT_EQ(project.FindNamedCounter("invoice"), invoice);
  // A name that merely starts with the counter's name is no match; the whole name has to agree.
  EXPECT_EQ(project.FindNamedCounter("invoices"), nullptr);
  EXPECT_EQ(project.FindCustomTag("CLIENT"), project.CustomTags[0].get());
  EXPECT_EQ(project.FindCustomTag("Kunde"), nullptr);
}

// The title wins once the blanks around it are gone. A blank title falls back to the file name
// without its folder and its last extension, so "archive.tar.zelv" shows as "archive.tar"; with
// neither, the result is empty.
TEST(BatchProject, DisplayName) {
  const struct {
    std::string title, fileName, expected;
  } cases[] = {
      {"", "/jobs/Holiday.zelv", "Holiday"},
      {"  Trip 2024 \t", "/jobs/Holiday.zelv", "Trip 2024"},
      {"   ", "/jobs/archive.tar.zelv", "archive.tar"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TBatchProject project;
    project.Title = c.title;
    project.FileName = c.fileName;
    EXPECT_EQ(project.GetDisplayName(), c.expected) << "'" << c.title << "' " << c.fileName;
  }
}

// ---- Ownership ----

TEST(BatchProject, SetNameCollisionRule) {
  TBatchProject project;
  // The raw pointer is kept to check identity: setting the rule that the project already owns must
  // leave that very object in place, not destroy or copy it.
  TNameCollisionRule* own = &project.NameCollisionRule();
  project.SetNameCollisionRule(own);
  EXPECT_EQ(&project.NameCollisionRule(), own);
  // Handing back the project's own rule in an owner must not free it twice.
  project.SetNameCollisionRule(std::unique_ptr<TNameCollisionRule>(own));
  EXPECT_EQ(&project.NameCollisionRule(), own);
  // An empty owner and a null pointer are both refused, as a project has a collision rule at all
  // times. The cast picks the overload that takes a plain pointer.
  EXPECT_THROW(project.SetNameCollisionRule(std::unique_ptr<TNameCollisionRule>()), EArgumentException);
  EXPECT_THROW(project.SetNameCollisionRule(static_cast<TNameCollisionRule*>(nullptr)), EArgumentException);
  // EXPECT_THROW checks the type alone, so the call is made once more to compare the message.
  try {
    project.SetNameCollisionRule(static_cast<TNameCollisionRule*>(nullptr));
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "A project must have a name collision rule");
  }
  project.SetNameCollisionRule(std::make_unique<TNameCollisionRuleIgnore>());
  EXPECT_EQ(project.NameCollisionRule().GetRuleNumber(), 2);
}

TEST(BatchProject, MethodListOperations) {
  TBatchProject project;
  AddNewNameMethods(project, {"a", "b", "c"});
  // From a, b, c, extracting index 1 hands b over to the caller and leaves a, c. Deleting index 0
  // then leaves c, and index 1 is one past the end, which must raise and not touch the list.
  auto extracted = project.ExtractMethod(1);
  EXPECT_EQ(static_cast<TBatchMethodNewName&>(*extracted).Mask, "b");
  project.DeleteMethod(0);
  ASSERT_EQ(project.Methods.size(), 1u);
  EXPECT_EQ(static_cast<TBatchMethodNewName&>(*project.Methods[0]).Mask, "c");
  EXPECT_THROW(project.DeleteMethod(1), EArgumentException);
  project.ClearMethods();
  EXPECT_TRUE(project.Methods.empty());
}

// ---- Dirty state and saving ----

TEST(BatchProject, DirtyStateFollowsTheSnapshot) {
  TempDir dir;
  TBatchProject project;
  EXPECT_FALSE(project.IsDirty());
  // The project is compared with the text it had when it was last clean; no setter marks it as
  // changed, which is why a direct change to a public list is noticed.
  project.Methods.push_back(std::make_unique<TBatchMethodNewName>());
  EXPECT_TRUE(project.IsDirty());
  project.SaveAs(dir / "job.zelv");
  EXPECT_FALSE(project.IsDirty());
  project.Title = "Job";
  EXPECT_TRUE(project.IsDirty());
  // Undoing the edit by hand makes the text equal to the saved one again, so the project is clean
  // without a save.
  project.Title.clear();
  EXPECT_FALSE(project.IsDirty());
  // The session flag makes the project dirty even though its text equals the snapshot. MarkClean
  // has to clear that flag as well as renew the snapshot.
  project.SessionDirty = true;
  EXPECT_TRUE(project.IsDirty());
  project.MarkClean();
  EXPECT_FALSE(project.IsDirty());
}

// The project is compared with its snapshot as its text is written, never written out whole: the
// answer is the text's, whatever part of it differs (in the methods, before or after them, a text
// that only starts or only ends the same).
TEST(BatchProject, DirtyStateComparesTheWholeText) {
  TBatchProject project;
  // The line break in the second mask is escaped in the JSON text, so the comparison also crosses
  // a place where the written text differs from the value in memory.
  AddNewNameMethods(project, {"first", "second\nline", "third"});
  project.MarkClean();
  const std::string clean = project.Snapshot;
  ASSERT_EQ(clean, project.GetJSONText());
  const struct {
    const char* Name;
    std::function<void(std::string&)> Change;
    bool Dirty;
  } cases[] = {
      {"the same text", [](std::string&) {}, false},
      {"cut short", [](std::string& text) { text.pop_back(); }, true},
      {"longer", [](std::string& text) { text += ' '; }, true},
      {"cut inside the methods", [](std::string& text) { text.resize(text.find("second")); }, true},
      {"a method's value differs", [](std::string& text) { text[text.find("third")] = 'T'; }, true},
      {"the start differs", [](std::string& text) { text[0] = ' '; }, true},
      {"empty", [](std::string& text) { text.clear(); }, true},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy of the clean snapshot; the project itself stays the same
    // throughout. A difference found here therefore comes from the one change of that case.
    project.Snapshot = clean;
    c.Change(project.Snapshot);
    EXPECT_EQ(project.IsDirty(), c.Dirty) << c.Name;
    // The plain comparison of the two full texts is the reference, so a wrong expectation in the
    // table would show here as well.
    EXPECT_EQ(project.IsDirty(), project.GetJSONText() != project.Snapshot) << c.Name;
  }
}

TEST(BatchProject, SavingNeedsAFileName) {
  TBatchProject project;
  // The plus signs turn the lambdas into function pointers of one type, which the braced list
  // needs. Saving a project that has no name and saving under a name of blanks must fail in the
  // same way.
  for (auto save : {+[](TBatchProject& p) { p.Save(); }, +[](TBatchProject& p) { p.SaveAs(" \t "); }}) {
    try {
      save(project);
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), "No filename");
    }
  }
}

TEST(BatchProject, SaveAsStoresTheFullPath) {
  TempDir dir;
  ASSERT_TRUE(platform::ForceDirectories(dir / "sub"));
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The working folder belongs to the whole process, so it is changed only around SaveAs and
  // restored before the checks. From "sub", "../job.zelv" means the file in the temporary folder,
  // and the stored name must still mean that after the folder changes back.
  ASSERT_EQ(::chdir((dir / "sub").c_str()), 0);
  TBatchProject project;
  project.SaveAs("../job.zelv");
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(project.FileName, dir / "job.zelv");
  EXPECT_TRUE(platform::FileExists(dir / "job.zelv"));
}

TEST(BatchProject, AutoSaveSavesOnlyWhenAskedNamedAndDirty) {
  TempDir dir;
  TBatchProject project;
  project.Title = "x";
  project.SaveAutomatically();  // no file name: nothing happens
  project.SaveAs(dir / "job.zelv");
  project.Title = "changed";
  // The project is named and dirty here but AutoSave is off, so nothing is written. Switching it
  // on makes the same call save.
  project.SaveAutomatically();
  EXPECT_TRUE(project.IsDirty());
  project.AutoSave = true;
  project.SaveAutomatically();
  EXPECT_FALSE(project.IsDirty());
  // The title is read from the file, which shows that the project was written and not merely
  // marked clean.
  EXPECT_EQ(Load(dir / "job.zelv")->Title, "changed");
}

// ---- The file ----

TEST(BatchProject, RoundTripKeepsEverything) {
  TempDir dir;
  TBatchProject project;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<Name>_x";
  method->Description = "first";
  project.Methods.push_back(std::move(method));
  TNameCollisionRuleManager manager;
  manager.Separator = " - ";
  manager.Pattern = "<Name>";
  // This is the rule that reads back below as "append_pattern"; it carries both the separator and
  // the pattern set on the manager.
  project.SetNameCollisionRule(manager.CreateRule(5));
  project.BatchMode = bmMove;
  project.OutputFolderMethod->OutputFolder = "../sorted";
  project.PairRename = false;
  project.FileMode = false;
  project.Title = "Holiday";
  project.Notes = "line 1\nline 2 äö";
  project.AutoSave = true;
  project.Overrides.WordSeparatorsOverride = true;
  project.Overrides.WordSeparators = "-_";
  project.Overrides.IncNrZeroPaddingOverride = true;
  project.Overrides.IncNrZeroPadding = false;
  project.DefaultSourcePath = "/photos/";
  project.ValidationRules.push_back({cmEndsWith, "jpg"});
  auto tag = std::make_unique<TBatchProjectCustomTag>();
  tag->Name = "Client";
  tag->Value = "<Name>";
  tag->Ask = true;
  project.CustomTags.push_back(std::move(tag));
  // Nine billion does not fit into 32 bits, so a counter cut down to an int anywhere between
  // saving and loading would read back as another number.
  AddCounter(project, "Invoice", 9000000000LL)->Ask = true;
  project.HasColumns = true;
  project.Columns.Add(TColumn::CreateTyped(1));
  project.SaveAs(dir / "p.zelv");
  // Two-space indentation, no byte-order mark.
  EXPECT_EQ(ReadFile(dir / "p.zelv").substr(0, 12), "{\n  \"type\": ");

  auto loaded = Load(dir / "p.zelv");
  // Loading changes the order of the keys, so both texts are parsed into the plain json type,
  // which sorts its keys. The comparison is then about the values alone.
  EXPECT_EQ(nlohmann::json::parse(loaded->GetJSONText()), nlohmann::json::parse(project.GetJSONText()));
  EXPECT_FALSE(loaded->IsDirty());
  // A loaded file keeps its other keys in place and the method-list keys follow them; saving
  // again does not move anything further.
  EXPECT_EQ(Keys(loaded->ToJSON()).front(), "foldermode");
  // This writes the file in the order that loading gave it. The next load must produce the same
  // text, or the file would change each time a project is opened and saved.
  loaded->Save();
  EXPECT_EQ(Load(dir / "p.zelv")->GetJSONText(), loaded->GetJSONText());
  EXPECT_EQ(loaded->FileName, dir / "p.zelv");
  ASSERT_EQ(loaded->Methods.size(), 1u);
  EXPECT_EQ(static_cast<TBatchMethodNewName&>(*loaded->Methods[0]).Mask, "<Name>_x");
  EXPECT_EQ(loaded->NameCollisionRule().Id, "append_pattern");
  EXPECT_EQ(loaded->NameCollisionRule().Separator, " - ");
  EXPECT_EQ(loaded->NameCollisionRule().Pattern, "<Name>");
  EXPECT_EQ(loaded->BatchMode, bmMove);
  EXPECT_EQ(loaded->OutputFolderMethod->OutputFolder, "../sorted");
  EXPECT_FALSE(loaded->PairRename);
  EXPECT_FALSE(loaded->FileMode);
  EXPECT_EQ(loaded->Notes, "line 1\nline 2 äö");
  EXPECT_TRUE(loaded->AutoSave);
  EXPECT_EQ(loaded->GetWordSeparators(), "-_");
  EXPECT_FALSE(loaded->GetIncNrZeroPadding());
  EXPECT_EQ(loaded->DefaultSourcePath, "/photos/");
  ASSERT_EQ(loaded->ValidationRules.size(), 1u);
  EXPECT_EQ(loaded->ValidationRules[0].Match, cmEndsWith);
  EXPECT_EQ(loaded->ValidationRules[0].Pattern, "jpg");
  ASSERT_EQ(loaded->CustomTags.size(), 1u);
  EXPECT_TRUE(loaded->CustomTags[0]->Ask);
  ASSERT_EQ(loaded->NamedCounters.size(), 1u);
  EXPECT_EQ(loaded->NamedCounters[0]->Value, 9000000000LL);
  EXPECT_TRUE(loaded->HasColumns);
  EXPECT_EQ(loaded->Columns.Count(), 1);
}

TEST(BatchProject, UnknownKeysSurviveAndProjectAndSessionKeysGo) {
  TempDir dir;
  WriteFile(dir / "p.zelv", R"({"first": [1, 2], "project": {"old": true}, "type": "project",
    "methods": [], "title": "T", "session.dirty": true, "last": "kept", "namedcounters": []})");
  const auto project = Load(dir / "p.zelv");
  // A known key between unknown ones is read into its member as usual; the unknown ones are kept
  // for writing back.
  EXPECT_EQ(project->Title, "T");
  const TJSONObject json = project->ToJSON();
  EXPECT_EQ(json["first"], TJSONObject::parse("[1, 2]"));
  EXPECT_EQ(json["last"], "kept");
  EXPECT_FALSE(json.contains("project"));
  EXPECT_FALSE(json.contains("session.dirty"));
  // Loaded keys keep their places; the method-list keys and the lists move to the end.
  const Strings keys = Keys(json);
  // "type" stood third in the file but now follows "last", because the project writes it anew with
  // the other method-list keys, after the keys that stayed where they were.
  EXPECT_EQ(Strings(keys.begin(), keys.begin() + 4), (Strings{"first", "title", "last", "type"}));
  EXPECT_EQ(keys.back(), "namedcounters");
}

// The unknown keys are kept, and the methods only as methods: a project of many methods or a
// long script is not held a second time as text beside them.
TEST(BatchProject, TheKeptKeysLeaveTheMethodsOut) {
  TempDir dir;
  WriteFile(dir / "p.zelv", R"({"first": 1, "methods": [{"methodname": "newname", "mask": "a"},
    {"methodname": "teleport"}], "last": "kept"})");
  const auto project = Load(dir / "p.zelv");
  // The known "newname" becomes a real method and the unknown "teleport" is kept as JSON. Neither
  // may remain in ExtraJSON, and writing joins the two lists again, which gives the two entries
  // checked at the end.
  ASSERT_EQ(project->Methods.size(), 1u);
  ASSERT_EQ(project->KeptMethods.size(), 1u);
  EXPECT_FALSE(project->ExtraJSON.contains("methods"));
  EXPECT_EQ(project->ExtraJSON["first"], 1);
  EXPECT_EQ(project->ExtraJSON["last"], "kept");
  EXPECT_EQ(project->ToJSON()["methods"].size(), 2u);
}

TEST(BatchProject, UnknownMethodsAreWrittenBackWhereTheyWere) {
  TempDir dir;
  const std::string future = R"({"methodname": "teleport", "where": {"x": 1}, "active": false})";
  WriteFile(dir / "p.zelv", R"({"methods": [{"methodname": "newname", "mask": "a"}, )" + future +
                                R"(, {"methodname": "newname", "mask": "b"}]})");
  const auto project = Load(dir / "p.zelv");
  ASSERT_EQ(project->Methods.size(), 2u);
  ASSERT_EQ(project->KeptMethods.size(), 1u);
  // The kept entry remembers its index in the file's list, counted from 0. Writing puts it back
  // between the two known methods, giving three entries in the old order.
  EXPECT_EQ(project->KeptMethods[0].Position, 1);
  const TJSONObject methods = project->ToJSON()["methods"];
  ASSERT_EQ(methods.size(), 3u);
  EXPECT_EQ(methods[0]["mask"], "a");
  // The whole object is compared, so its nested values and its "active" key must come back
  // untouched although nothing here understands them.
  EXPECT_EQ(methods[1], TJSONObject::parse(future));
  EXPECT_EQ(methods[2]["mask"], "b");
}

TEST(BatchProject, ListKeysOfAnotherTypeStayWhileTheListIsEmpty) {
  TempDir dir;
  WriteFile(dir / "p.zelv", R"({"customtags": "not a list", "namedcounters": {"odd": 1}, "filenamevalidation": 5})");
  const auto project = Load(dir / "p.zelv");
  // With a counter to write, the odd object under "namedcounters" has to give way to a proper
  // list. The other two lists are still empty, so the odd values under their keys stay.
  AddCounter(*project, "n", 3);
  const TJSONObject json = project->ToJSON();
  EXPECT_EQ(json["customtags"], "not a list");
  EXPECT_EQ(json["filenamevalidation"], 5);
  ASSERT_TRUE(json["namedcounters"].is_array());
  EXPECT_EQ(json["namedcounters"][0]["value"], 3);
}

TEST(BatchProject, ProjectKeysAreReadWithTheirDefaults) {
  TempDir dir;
  WriteFile(dir / "p.zelv", R"({
    "batchmode": "MOVE", "title": 5,
    "filenamevalidation": [{"rule": "mustnotmatch", "pattern": "x"}, "skipped", {"match": "StartsWith"}, {}],
    "customtags": [{"name": "a"}, 7],
    "namedcounters": [{"name": "Invoice"}, {"name": "Big", "value": 9007199254740993, "ask": true}],
    "columns": "none"})");
  const auto project = Load(dir / "p.zelv");
  // Batch mode names are read without regard to case. A value of the wrong type, like the number
  // given as title, counts as absent and leaves the default.
  EXPECT_EQ(project->BatchMode, bmMove);
  EXPECT_EQ(project->Title, "");
  // Four entries give three rules, because the bare string is skipped. The "mustnotmatch" entry
  // without a match type reads as a regular expression, and the empty object falls back to
  // "contains".
  ASSERT_EQ(project->ValidationRules.size(), 3u);
  EXPECT_EQ(project->ValidationRules[0].Match, cmRegex);
  EXPECT_EQ(project->ValidationRules[0].Pattern, "x");
  EXPECT_EQ(project->ValidationRules[1].Match, cmStartsWith);
  EXPECT_EQ(project->ValidationRules[2].Match, cmContains);
  ASSERT_EQ(project->CustomTags.size(), 1u);
  EXPECT_EQ(project->CustomTags[0]->Value, "");
  EXPECT_FALSE(project->CustomTags[0]->Ask);
  ASSERT_EQ(project->NamedCounters.size(), 2u);
  // A counter without a value starts at 1. The big value is 2^53 + 1, which a double cannot hold,
  // so it comes back exact only if it is read as an integer.
  EXPECT_EQ(project->NamedCounters[0]->Value, 1);
  EXPECT_EQ(project->NamedCounters[1]->Value, 9007199254740993LL);
  EXPECT_TRUE(project->NamedCounters[1]->Ask);
  // A "columns" value that is not a list of columns leaves the project without any.
  EXPECT_FALSE(project->HasColumns);
}

TEST(BatchProject, LoadingFailuresRaise) {
  TempDir dir;
  const struct {
    std::string text, message;
  } cases[] = {
      {R"({"batchmode": "teleport"})", "Batch mode not recognized (teleport)"},
      {R"({"filenamevalidation": [{"match": "bogus"}]})", "Unknown ConditionMatchType (bogus)"},
      {R"({"methods": {}})", ""},
      {R"({"methods": [1]})", ""},
      {"[1]", ""},
      {"{not json", ""},
      // A name that the system would cut short at the NUL names another file or folder.
      {R"({"batchmode": "Move", "outputfolder": "/home/a\u0000/b"})",
       "The value of \"outputfolder\" holds a NUL byte and cannot name a file or folder"},
      {R"({"defaultsourcepath": "/photos\u0000x"})",
       "The value of \"defaultsourcepath\" holds a NUL byte and cannot name a file or folder"},
      {R"({"session.projectfile": "/p/job.zelv\u0000.bak"})",
       "The value of \"session.projectfile\" holds a NUL byte and cannot name a file or folder"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "p.zelv", c.text);
    try {
      // The session key is read only in a session load, so the case that holds one is loaded as a
      // session and the others as ordinary projects.
      Load(dir / "p.zelv", std::string(c.text).find("session.") != std::string::npos);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const Exception& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(e.Message(), c.message) << c.text;
      }
    }
  }
  EXPECT_THROW(Load(dir / "missing.zelv"), EInOutError);
}

// Copy mode forces file mode, over both an explicit "foldermode" and a folder default. Otherwise a
// boolean "foldermode" decides, and when it is missing or no boolean, as with "yes", the caller's
// default is used.
TEST(BatchProject, FolderModeAndCopyLoadsInFileMode) {
  TempDir dir;
  const struct {
    std::string text;
    bool defaultFileMode, fileMode;
  } cases[] = {
      {R"({"foldermode": true, "batchmode": "copy"})", true, true},
      {R"({"foldermode": true, "batchmode": "move"})", true, false},
      {R"({"batchmode": "Copy"})", false, true},
      {R"({})", false, false},
      {R"({"foldermode": "yes"})", true, true},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "p.zelv", c.text);
    EXPECT_EQ(TBatchProject::LoadFromFile(dir / "p.zelv", c.defaultFileMode, true, false)->FileMode, c.fileMode)
        << c.text;
  }
}

TEST(BatchProject, SessionFileCarriesTheProjectFileAndDirtyState) {
  TempDir dir;
  TBatchProject project;
  project.SaveAs(dir / "job.zelv");
  project.Title = "unsaved";
  // Saving the session is no save of the project: the edit stays unsaved and the project's own
  // file name stays the same. Both facts go into the session file as extra keys at its end.
  project.SaveSession(dir / "methods.zelv");
  EXPECT_TRUE(project.IsDirty());
  const TJSONObject stored = LoadJSONFile(dir / "methods.zelv");
  EXPECT_EQ(stored["session.projectfile"], dir / "job.zelv");
  EXPECT_EQ(stored["session.dirty"], true);
  EXPECT_EQ(Keys(stored).back(), "session.dirty");

  const auto session = Load(dir / "methods.zelv", true);
  // The name comes from the session key and not from the file just read, so a later Save goes to
  // the user's project and not to the session file.
  EXPECT_EQ(session->FileName, dir / "job.zelv");
  EXPECT_EQ(session->Title, "unsaved");
  EXPECT_TRUE(session->SessionDirty);
  EXPECT_TRUE(session->IsDirty());
  // The session keys are used up by loading; if they stayed among the unknown keys, the next
  // ordinary save would write them into the project file.
  EXPECT_FALSE(session->ToJSON().contains("session.projectfile"));
}

// ---- Writing safely ----

TEST(BatchProject, AFailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  TBatchProject project;
  project.SaveAs(dir / "job.zelv");
  const std::string old = ReadFile(dir / "job.zelv");
  // The notes alone are far larger than the 4096 bytes allowed below, so the write must fail part
  // of the way. The limit lives only inside the block, so the checks after it run without it.
  project.Notes = std::string(200000, 'n');
  {
    test::FileSizeLimit limit(4096);  // a full disk half way through the write
    try {
      project.Save();
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Could not replace project file: " + (dir / "job.zelv"));
    }
  }
  EXPECT_EQ(ReadFile(dir / "job.zelv"), old);
  EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"job.zelv"}));
  // A failed save must not renew the snapshot, or the unsaved notes would pass for saved.
  EXPECT_TRUE(project.IsDirty());
}

TEST(BatchProject, AReadOnlyFolderFailsTheSaveCleanly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  TBatchProject project;
  project.SaveAs(dir / "job.zelv");
  const std::string old = ReadFile(dir / "job.zelv");
  project.Title = "new";
  // Without write permission on the folder no new entry can be made in it, though the project file
  // itself is still writable. The save must fail and not fall back to writing over the old file.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  EXPECT_THROW(project.Save(), EInOutError);
  // The permission is given back before the checks, and the EXPECT above does not leave the test
  // early, so this line is reached and the temporary folder can be removed.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_EQ(ReadFile(dir / "job.zelv"), old);
  EXPECT_EQ(FolderEntries(dir.Path()), (Strings{"job.zelv"}));
}

TEST(BatchProject, ASymlinkedProjectIsWrittenThroughAndKeepsItsPermissions) {
  TempDir dir;
  ASSERT_TRUE(platform::ForceDirectories(dir / "real"));
  WriteFile(dir / "real/job.zelv", "{}");
  ASSERT_EQ(::chmod((dir / "real/job.zelv").c_str(), 0640), 0);
  ASSERT_EQ(::symlink((dir / "real/job.zelv").c_str(), (dir / "link.zelv").c_str()), 0);
  auto project = Load(dir / "link.zelv");
  project->Title = "through";
  // Replacing the path as given would put a regular file where the link was and leave the real
  // file old. The save has to reach the link's target, and the new content must keep the target's
  // mode.
  project->Save();
  EXPECT_TRUE(platform::IsSymlink(dir / "link.zelv"));
  EXPECT_EQ(Load(dir / "real/job.zelv")->Title, "through");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "real/job.zelv").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(dir / "real"), (Strings{"job.zelv"}));
}

// ---- Named counters ----

class NamedCounterTest : public testing::Test {
protected:
  // The project is saved with both counters in it, so EndBatch has a file to update and the
  // project starts clean. Invoice is added first, and StoredInvoice relies on that when it reads
  // entry 0.
  void SetUp() override {
    project_ = std::make_unique<TBatchProject>();
    invoice_ = AddCounter(*project_, "Invoice", 41);
    AddCounter(*project_, "Other", 7);
    project_->SaveAs(dir_ / "job.zelv");
  }
  // A batch that gave three numbers from the Invoice counter.
  void RunBatch(bool real) {
    // BeginBatch sets the running value to the stored 41 and the three numbers take it to 44. Only
    // EndBatch commits it, so a test batch is one that leaves that call out.
    project_->BeginBatch();
    invoice_->RunningValue += 3;
    if (real) project_->EndBatch();
  }
  // This reads the file afresh and not the project, so a test can tell what was written from what
  // is only in memory.
  int64_t StoredInvoice() { return LoadJSONFile(dir_ / "job.zelv")["namedcounters"][0]["value"].get<int64_t>(); }

  TempDir dir_;
  std::unique_ptr<TBatchProject> project_;
  // Borrowed from project_, which owns the counter.
  TBatchProjectNamedCounter* invoice_ = nullptr;
};

TEST_F(NamedCounterTest, ATestBatchCommitsNothing) {
  RunBatch(false);
  EXPECT_EQ(invoice_->Value, 41);
  EXPECT_EQ(StoredInvoice(), 41);
  project_->BeginBatch();
  // The 44 left by the batch that was not committed is thrown away: a new batch starts from the
  // committed 41 again.
  EXPECT_EQ(invoice_->RunningValue, 41);
}

TEST_F(NamedCounterTest, ARealBatchWritesTheCounterIntoTheFile) {
  RunBatch(true);
  EXPECT_EQ(invoice_->Value, 44);
  EXPECT_EQ(StoredInvoice(), 44);
  // The committed value changes the project's text, so the snapshot has to take it over too, or
  // each batch would leave a clean project dirty.
  EXPECT_FALSE(project_->IsDirty());
}

TEST_F(NamedCounterTest, OnlyTheCounterValuesOfTheStoredFileChange) {
  TJSONObject stored = LoadJSONFile(dir_ / "job.zelv");
  stored["added.by.hand"] = "x";
  // The file now holds a key and a counter that the project in memory does not know, and the
  // project holds a title that the file does not. Writing the project out whole would lose the
  // first two and save the third.
  stored["namedcounters"].push_back(TJSONObject{{"name", "Stranger"}, {"value", 5}});
  TBatchProject::WriteFileSafely(stored, dir_ / "job.zelv");
  project_->Title = "unsaved edit";
  RunBatch(true);
  TJSONObject expected = stored;
  expected["namedcounters"][0]["value"] = 44;
  // The dumped texts are compared, so the order of the keys must stay as well as the values. The
  // one difference allowed is Invoice going from 41 to 44.
  EXPECT_EQ(LoadJSONFile(dir_ / "job.zelv").dump(), expected.dump());
  // The batch does not hide the edit, nor make a clean project dirty.
  EXPECT_TRUE(project_->IsDirty());
  project_->Title.clear();
  EXPECT_FALSE(project_->IsDirty());
}

TEST_F(NamedCounterTest, AnUnchangedCounterLeavesTheFileAlone) {
  TJSONObject stored = LoadJSONFile(dir_ / "job.zelv");
  // The project does not know this key, so any rewrite from the project's own data would lose it
  // and show in the comparison of the bytes.
  stored["marker"] = 1;
  TBatchProject::WriteFileSafely(stored, dir_ / "job.zelv");
  const std::string before = ReadFile(dir_ / "job.zelv");
  project_->BeginBatch();
  project_->EndBatch();
  EXPECT_EQ(ReadFile(dir_ / "job.zelv"), before);
}

TEST_F(NamedCounterTest, ADeletedProjectFileRaisesFromEndBatch) {
  ASSERT_TRUE(platform::DeleteFile(dir_ / "job.zelv"));
  project_->BeginBatch();
  invoice_->RunningValue += 3;
  EXPECT_THROW(project_->EndBatch(), EInOutError);
  // The new value is committed in memory before the file is written, so the numbers already given
  // out are not given again although the write failed.
  EXPECT_EQ(invoice_->Value, 44);
}

TEST_F(NamedCounterTest, AnUnnamedProjectCommitsInMemoryOnly) {
  TBatchProject project;
  TBatchProjectNamedCounter* counter = AddCounter(project, "n", 1);
  // Without a file name there is nothing to update, and EndBatch must commit the value without
  // raising the "No filename" error that Save gives.
  project.BeginBatch();
  counter->RunningValue = 5;
  project.EndBatch();
  EXPECT_EQ(counter->Value, 5);
}

}  // namespace
}  // namespace zelv
