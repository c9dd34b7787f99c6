/*
 * Checks the program's settings object from its defaults through reading, saving and recovery.
 * Loading turns the members of config.json into fields, lowering, clamping or replacing values by
 * rules that differ from key to key. Saving reads the file again and merges into it, so members
 * the program does not know survive. When the file cannot be read, it is moved aside, left in
 * place, or protected from saving, depending on whether the cause can pass. The fixture points the
 * program folder at a temporary one, so path overrides must be set before a TConfig loads or
 * saves.
 */
#include "core/config.h"

#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "descriptors_used_up.h"
#include "test_support.h"
#include "write_failure.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A program folder of its own with a portable data folder in it, so every test reads and writes
// its own config.json.
class ConfigTest : public testing::Test {
protected:
  // The value location=1 in globalsettings makes the program portable, which puts the data folder
  // under program_. The paths are reset last, so that nothing worked out for an earlier test is
  // used after the folder and the file have changed.
  void SetUp() override {
    platform::SetProgramFolderOverride(program_.Path());
    WriteFile(program_ / "globalsettings", "[globalsettings]\nlocation=1\n");
    ResetAppPathsForTesting();
  }
  // Takes back the process-wide override while program_ still exists; without this, tests that run
  // later would work with the folder of this one.
  void TearDown() override {
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
  }
  // Ends in a slash, which ConfigFile relies on when it appends the bare file name.
  std::string DataFolder() const { return program_ / "ZelData/"; }
  std::string ConfigFile() const { return DataFolder() + "config.json"; }
  void WriteConfig(const std::string& text) { WriteFile(ConfigFile(), text); }
  TJSONObject SavedFile() { return TJSONObject::parse(ReadFile(ConfigFile())); }
  // Gives the top-level keys in file order, for tests that care about where a member stands and
  // not just that it is there.
  std::vector<std::string> SavedKeys() {
    std::vector<std::string> keys;
    const TJSONObject saved = SavedFile();
    for (const auto& [key, value] : saved.items()) keys.push_back(key);
    return keys;
  }

  TempDir program_;
};

// ---- Defaults ----

TEST_F(ConfigTest, AFirstSaveWritesEveryDefaultInTableOrder) {
  TConfig config;
  // Saved without a load and with no file there, so what is written comes from the defaults alone.
  config.Save();
  // The member keyboard.shortcuts is not in the list: no shortcuts are set by default, and an
  // unset value is not written.
  const TJSONObject expected = TJSONObject::parse(R"({
    "program": "Zelvan Studio 4.26", "version": 4260000,
    "language": "", "rename.replacechar": "-", "rename.replacechar.disabled": false,
    "rename.incnr.zeropadding": true, "rename.incnr.skipunchecked": false,
    "rename.wordseparator": " .,_-()[]{}!", "rename.pairrename": true, "rename.preservetimestamps": false,
    "rename.titlecaseexceptions": "a;an;and;as;at;but;by;de;etc;for;in;nor;of;on;or;per;the;to;v;via;von;vs",
    "main.list.grid": false, "main.list.stripes": false, "main.list.limit": 30000,
    "main.helpgettingstarted": true, "main.checkforupdates": true, "program.analytics": "unknown",
    "main.methodquickadd": true, "main.methodquickadd.height": 140, "main.startbuttonleft": false,
    "main.skipprerenaming": false, "main.addfilesafterbatch": 0, "main.dragdrop.sort": true,
    "main.menu.position": "list", "main.menu.sizing": "compact", "main.menu.sizing2": "compact",
    "main.leftpanel.width": 326, "main.leftpanel.collapsed": false, "main.rightpanel.width": 326,
    "main.rightpanel.collapsed": false, "main.foldermode": false, "main.methods.folder": "",
    "main.folderpanel.path": "", "main.folderpanel.showfiles": false, "main.folderpanel.fav.show": false,
    "main.folderpanel.fav.height": 125, "main.extensionchangewarning": true, "colormode": "",
    "main.methoddescription": "auto", "main.methoddefaultconfig": "lastused", "main.projectsettingspage": 0,
    "main.panellocation.methods": "left", "main.panellocation.fileinfo": "left",
    "main.panellocation.preview": "left", "main.panellocation.folder": "left", "main.panellocation.watch": "left",
    "script.editor.tabsize": 2, "script.editor.fontsize": 10, "script.editor.scrollpasteol": true,
    "script.editor.suggestions": true, "script.read_file_extensions": ".csv;.json;.txt",
    "script.load.state": "inactive", "script.load.ask": true, "script.strict": false,
    "image.datefield": "datetaken", "image.dontanalyze": false, "video.dontanalyze": false,
    "music.dontanalyze": false, "document.dontanalyze": false, "image.gps.population.min": 1000,
    "metadata.listcachemb": 256,
    "adddir.subfolders": true, "adddir.path": "", "adddir.mask": "*.*", "adddir.regex": "",
    "adddir.notmatching": false, "inserttag.pageindex": 1, "undo.listview.columns.width": "",
    "targetfileactions.listview.columns.width": "", "targetfileactions.move.folder": "",
    "targetfileactions.rename.option": "surfix", "targetfileactions.rename.pattern": "_old",
    "addfolderchoice.files": "files", "addfolderchoice.subfolders": true, "addfolderchoice.mask": "*.*",
    "addfolderchoice.regex": "", "addfolderchoice.notmatching": false, "addfolderchoice.addrootfolders": true,
    "addfolderchoice.addsubfolders": false, "csvimport.basefolder": "", "csvimport.separator": ";",
    "csvimport.header": false, "csvimport.column.original": 1, "csvimport.column.new": 2,
    "csvimport.encoding": 0, "csvsettings.encoding": 0, "csvsettings.separator": ";",
    "csvsettings.header": true, "csvsettings.quote": "\"", "csvsettings.quoteall": false,
    "export.format": "csv", "export.fields": "active", "export.fields.names": "",
    "export.txt.encoding": "UTF-8", "export.txt.field": "", "export.csv.encoding": "UTF-8",
    "export.csv.separator": ";", "export.csv.header": true, "export.csv.quote": "\"",
    "export.csv.quoteall": false, "export.json.indentation": 2, "export.json.compact": false,
    "export.html.datalayout": "table", "export.html.includeimages": false,
    "jsconsole.filter.index": 0, "jsconsole.filter.match": "", "jsconsole.filter.matchindex": 1,
    "watchfolder.path": "", "watchfolder.subfolders": false, "watchfolder.mask": "", "watchfolder.regex": "",
    "columns.files": [{"type": 5, "width": 150}, {"type": 6, "width": 150}, {"type": 7, "width": 150}, {"type": 4, "width": 150}],
    "columns.folders": [{"type": 5, "width": 150}, {"type": 6, "width": 150}, {"type": 7, "width": 150}, {"type": 4, "width": 150}],
    "windowsizes": {}, "methods.defaults": {}, "methods.recent": [], "patterns": [], "fav_tags": [],
    "fav_folders": [], "commandpalette.recent": []
  })");
  const TJSONObject saved = SavedFile();
  EXPECT_EQ(saved, expected);
  // Same members in the same order; the first difference is easier to read key by key.
  auto s = saved.begin();
  // Stops at the shorter of the two; a difference in length has already failed the comparison
  // above. The assertion ends the test at the first key out of place.
  for (auto e = expected.begin(); e != expected.end() && s != saved.end(); ++e, ++s) ASSERT_EQ(s.key(), e.key());
  // Looks at the raw text, since parsing would hide the line breaks and the two-space indentation.
  EXPECT_NE(ReadFile(ConfigFile()).find("{\n  \"program\": \"Zelvan Studio 4.26\",\n  \"version\": 4260000,\n"),
            std::string::npos);
}

TEST_F(ConfigTest, DefaultsInMemory) {
  TConfig config;
  EXPECT_EQ(config.Language, "");
  EXPECT_EQ(config.ColorMode, "");  // the appearance follows the desktop until a file is read
  EXPECT_EQ(config.TitleCaseExceptions.front(), "a");
  EXPECT_EQ(config.TitleCaseExceptions.size(), 22u);
  EXPECT_EQ(config.ReadFileExtensions, (std::vector<std::string>{".csv", ".json", ".txt"}));
  // The set is a look-up table made from the characters of WordSeparator, tested by character.
  EXPECT_TRUE(config.WordSeparatorSet.test('!'));
  EXPECT_FALSE(config.WordSeparatorSet.test('a'));
  EXPECT_FALSE(config.KeyboardShortcuts.has_value());
  // The default choice is "unknown", which does not count as on.
  EXPECT_FALSE(config.IsProgramAnalyticsOn());
}

// Resetting goes by key and not by whole groups: favourite tags and the list limit return to their
// defaults, while language, colour mode, the watch folder and the patterns stay as the user left
// them.
TEST_F(ConfigTest, SetDefaultsLeavesTheUnmanagedKeys) {
  TConfig config;
  config.Language = "de";
  config.ColorMode = "dark";
  config.WatchFolderSubfolders = true;
  config.Patterns = {"<Name>"};
  config.FavTags = {"x"};
  config.ListLimit = 9000;
  config.SetDefaults();
  EXPECT_EQ(config.Language, "de");
  EXPECT_EQ(config.ColorMode, "dark");
  EXPECT_TRUE(config.WatchFolderSubfolders);
  EXPECT_EQ(config.Patterns, std::vector<std::string>{"<Name>"});
  EXPECT_TRUE(config.FavTags.empty());
  EXPECT_EQ(config.ListLimit, 30000);
}

// ---- Read rules ----

struct ReadCase {
  // The whole content of config.json for the case, so members not named in it count as missing.
  const char* json;
  // Gets a new TConfig after loading, so a refused value shows up as the default.
  std::function<void(const TConfig&)> check;
};

TEST_F(ConfigTest, ReadRules) {
  // Out-of-range numbers are treated in two ways. The list limit drops back to its default, so
  // 4999 gives 30000, while the population and cache sizes are clamped: 5 becomes 1000, 2000000
  // becomes 1000000, and a cache size of 1 becomes 16. A number written with a fraction or
  // exponent is no integer, so 1.5e4 is refused although it equals 15000.
  const ReadCase cases[] = {
      {R"({"rename.replacechar": ":"})", [](const TConfig& c) { EXPECT_EQ(c.ReplaceChar, "_"); }},
      {R"({"rename.replacechar": "<>"})", [](const TConfig& c) { EXPECT_EQ(c.ReplaceChar, "_"); }},
      {R"({"rename.replacechar": "ab"})", [](const TConfig& c) { EXPECT_EQ(c.ReplaceChar, "ab"); }},
      {R"({"rename.replacechar": ""})", [](const TConfig& c) { EXPECT_EQ(c.ReplaceChar, ""); }},
      {R"({"rename.replacechar": 5})", [](const TConfig& c) { EXPECT_EQ(c.ReplaceChar, "-"); }},
      {R"({"main.list.limit": 4999})", [](const TConfig& c) { EXPECT_EQ(c.ListLimit, 30000); }},
      {R"({"main.list.limit": 5000})", [](const TConfig& c) { EXPECT_EQ(c.ListLimit, 5000); }},
      {R"({"main.list.limit": 1.5e4})", [](const TConfig& c) { EXPECT_EQ(c.ListLimit, 30000); }},
      {R"({"main.list.limit": 99999999999})", [](const TConfig& c) { EXPECT_EQ(c.ListLimit, 30000); }},
      {R"({"image.gps.population.min": 5})", [](const TConfig& c) { EXPECT_EQ(c.GpsPopulationMin, 1000); }},
      {R"({"image.gps.population.min": 2000000})", [](const TConfig& c) { EXPECT_EQ(c.GpsPopulationMin, 1000000); }},
      {R"({"image.gps.population.min": 5000})", [](const TConfig& c) { EXPECT_EQ(c.GpsPopulationMin, 5000); }},
      {R"({"metadata.listcachemb": 1})", [](const TConfig& c) { EXPECT_EQ(c.MetadataListCacheMB, 16); }},
      {R"({"metadata.listcachemb": 2000000})", [](const TConfig& c) { EXPECT_EQ(c.MetadataListCacheMB, 1048576); }},
      {R"({"metadata.listcachemb": 512})", [](const TConfig& c) { EXPECT_EQ(c.MetadataListCacheMB, 512); }},
      {R"({"main.menu.position": "TOP"})", [](const TConfig& c) { EXPECT_EQ(c.MenuPosition, "top"); }},
      {R"({"main.menu.position": "auto"})", [](const TConfig& c) { EXPECT_EQ(c.MenuPosition, "list"); }},
      {R"({"main.menu.sizing": "Normal"})",
       [](const TConfig& c) {
         // Keywords are lowered before they are compared. The second sizing is missing from the
         // file and takes the sizing that was in force before the load, the default "compact", not
         // the "normal" just read.
         EXPECT_EQ(c.MenuSizing, "normal");
         EXPECT_EQ(c.MenuSizing2, "compact");
       }},
      {R"({"main.menu.sizing": "SuperCompact"})", [](const TConfig& c) { EXPECT_EQ(c.MenuSizing, "supercompact"); }},
      {R"({"main.menu.sizing": "huge"})", [](const TConfig& c) { EXPECT_EQ(c.MenuSizing, "compact"); }},
      {R"({"main.menu.sizing": "supercompact", "main.menu.sizing2": "NORMAL"})",
       [](const TConfig& c) { EXPECT_EQ(c.MenuSizing2, "normal"); }},
      {R"({"main.menu.sizing2": "supercompact"})", [](const TConfig& c) { EXPECT_EQ(c.MenuSizing2, "compact"); }},
      {R"({"program.analytics": "TRUE"})", [](const TConfig& c) { EXPECT_EQ(c.ProgramAnalytics, 1); }},
      {R"({"program.analytics": "False"})", [](const TConfig& c) { EXPECT_EQ(c.ProgramAnalytics, 0); }},
      {R"({"program.analytics": "maybe"})", [](const TConfig& c) { EXPECT_EQ(c.ProgramAnalytics, 2); }},
      {R"({"program.analytics": true})", [](const TConfig& c) { EXPECT_EQ(c.ProgramAnalytics, 2); }},
      {R"({"main.methoddescription": "Never"})", [](const TConfig& c) { EXPECT_EQ(c.MethodDescription, 2); }},
      {R"({"main.methoddescription": "sometimes"})", [](const TConfig& c) { EXPECT_EQ(c.MethodDescription, 0); }},
      {R"({"main.methoddefaultconfig": "Blank"})", [](const TConfig& c) { EXPECT_EQ(c.MethodDefaultConfig, 1); }},
      {R"({"image.datefield": "exiftool_gpsdatetime"})", [](const TConfig& c) { EXPECT_EQ(c.ImageDateField, 3); }},
      {R"({"image.datefield": "DateCreated"})", [](const TConfig& c) { EXPECT_EQ(c.ImageDateField, 5); }},
      {R"({"rename.titlecaseexceptions": ""})",
       [](const TConfig& c) { EXPECT_EQ(c.TitleCaseExceptions.size(), 22u); }},
      {R"({"rename.titlecaseexceptions": "The;OF"})",
       [](const TConfig& c) { EXPECT_EQ(c.TitleCaseExceptions, (std::vector<std::string>{"of", "the"})); }},
      {R"({"rename.titlecaseexceptions": "ÜBER; Und"})",
       [](const TConfig& c) { EXPECT_EQ(c.TitleCaseExceptions, (std::vector<std::string>{" und", "über"})); }},
      {R"({"script.read_file_extensions": ".TXT;.Md"})",
       [](const TConfig& c) { EXPECT_EQ(c.ReadFileExtensions, (std::vector<std::string>{".md", ".txt"})); }},
      {R"({"script.read_file_extensions": ";"})",
       [](const TConfig& c) { EXPECT_EQ(c.ReadFileExtensions.size(), 3u); }},
      {R"({"rename.wordseparator": ""})", [](const TConfig& c) { EXPECT_EQ(c.WordSeparator, " .,_-()[]{}!"); }},
      {R"({"rename.wordseparator": "#"})",
       [](const TConfig& c) {
         // An empty separator string is refused in the case above, but a single character is
         // enough to replace the default set.
         EXPECT_EQ(c.WordSeparator, "#");
         // The look-up table has to be rebuilt along with the string: the blank belonged to the
         // old set and must be gone.
         EXPECT_TRUE(c.WordSeparatorSet.test('#'));
         EXPECT_FALSE(c.WordSeparatorSet.test(' '));
       }},
      {R"({})", [](const TConfig& c) { EXPECT_EQ(c.ColorMode, "auto"); }},
      {R"({"colormode": "Dark"})", [](const TConfig& c) { EXPECT_EQ(c.ColorMode, "Dark"); }},
      {R"({"main.panellocation.watch": "right", "export.csv.quote": "'"})",
       [](const TConfig& c) {
         EXPECT_EQ(c.PanelLocationWatch, "right");
         EXPECT_EQ(c.ExportCsvQuote, "'");
       }},
      {R"({"main.list.grid": "true", "script.editor.tabsize": "4"})",
       [](const TConfig& c) {
         // Types are not converted: the text "true" is no boolean and the text "4" no number, so
         // both settings keep their defaults.
         EXPECT_FALSE(c.ListGrid);
         EXPECT_EQ(c.ScriptEditorTabSize, 2);
       }},
      {R"({"main.checkforupdates": false})", [](const TConfig& c) { EXPECT_FALSE(c.CheckForUpdates); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    WriteConfig(c.json);
    TConfig config;
    // DoLoad is used because it raises on a failure, where Load would swallow it and let the check
    // run on the defaults.
    config.DoLoad();
    c.check(config);
  }
}

TEST_F(ConfigTest, MissingOrMistypedMembersKeepTheCurrentValueUnlessTheyHaveAFixedOne) {
  TConfig config;
  // None of these values is the default, so a member that keeps its current value can be told from
  // one that is reset.
  config.Language = "de";
  config.ExportTxtField = "name";
  config.ReplaceChar = "+";
  config.PanelLocationMethods = "right";
  config.ProgramAnalytics = 1;
  config.ImageDateField = 4;
  config.AddDirPath = "/photos";
  // Here language is present with the wrong type and is treated like a missing member: it is
  // emptied. The date field is a number where a keyword is expected, so the value set above
  // remains.
  WriteConfig(R"({"language": 5, "rename.replacechar": 5, "image.datefield": 4})");
  config.DoLoad();
  EXPECT_EQ(config.Language, "");          // missing gives empty
  EXPECT_EQ(config.ExportTxtField, "");    // missing gives empty
  EXPECT_EQ(config.PanelLocationMethods, "left");
  EXPECT_EQ(config.ProgramAnalytics, 2);
  EXPECT_EQ(config.ReplaceChar, "+");      // keeps the current value
  EXPECT_EQ(config.ImageDateField, 4);
  EXPECT_EQ(config.AddDirPath, "/photos");
}

// The file names a sizing but no second one. The second is then taken from memory, as it was
// before the load, and becomes "normal"; taking it from the new sizing would give "supercompact",
// which the second sizing does not accept.
TEST_F(ConfigTest, MenuSizing2FollowsTheSizingInForceBeforeTheLoad) {
  TConfig config;
  config.SetMenuSizing("normal");
  WriteConfig(R"({"main.menu.sizing": "supercompact"})");
  config.DoLoad();
  EXPECT_EQ(config.MenuSizing, "supercompact");
  EXPECT_EQ(config.MenuSizing2, "normal");
}

// The second sizing is the one to go back to. Starting at compact, the change to normal stores
// compact, the change to supercompact stores normal, and the change back to compact stores nothing
// because supercompact is not remembered.
TEST_F(ConfigTest, SetMenuSizingRemembersOnlyCompactAndNormal) {
  TConfig config;
  config.SetMenuSizing("normal");
  EXPECT_EQ(config.MenuSizing2, "compact");
  config.SetMenuSizing("supercompact");
  EXPECT_EQ(config.MenuSizing2, "normal");
  config.SetMenuSizing("compact");
  EXPECT_EQ(config.MenuSizing2, "normal");
  EXPECT_EQ(config.MenuSizing, "compact");
}

TEST_F(ConfigTest, MissingCheckForUpdatesTakesTheMachineWideChoice) {
  // The line location=1 is repeated because the file is replaced as a whole; without it the data
  // folder would no longer be the one WriteConfig writes to.
  WriteFile(program_ / "globalsettings", "[globalsettings]\nlocation=1\ncheckforupdates=false\n");
  WriteConfig("{}");
  TConfig config;
  // The member is missing from config.json, so the machine-wide false is taken over into the
  // setting itself instead of the default true.
  config.DoLoad();
  EXPECT_FALSE(config.CheckForUpdates);
}

// ---- Keyword conversions ----

TEST(ConfigKeywordTest, DateField) {
  // The last two names stand for values outside the range, 7 and 255, which fall back to the first
  // keyword.
  const char* names[] = {"datetaken", "datedigitized", "datetimeoriginal", "gpsdatetime",
                         "modifydate", "datecreated", "createdate", "datetaken", "datetaken"};
  for (int i = 0; i < 9; ++i) {
    // Index 8 is turned into 255, so the largest value the parameter can hold is covered without a
    // loop over the whole range.
    EXPECT_EQ(TConfig::DateFieldToStr(static_cast<uint8_t>(i == 8 ? 255 : i)), names[i]) << i;
    if (i < 7) {
      // Reading back works for 0 to 6; beyond that the fallback keyword would give 0 and not the
      // number started from.
      EXPECT_EQ(TConfig::StrToDateField(names[i]), i);
    }
  }
  // Several older spellings lead to the same value. The match is exact, so "DateCreated" gives 0
  // here, while loading the same text from a file gives 5 because the loader lowers it first.
  struct Case { const char* text; int value; } cases[] = {
      {"timedigitized", 1}, {"dateoriginal", 2}, {"exiftool_datetimeoriginal", 2},
      {"exiftool_gpsdatetime", 3}, {"DateCreated", 0}, {"", 0}, {"whatever", 0}};
  for (const auto& c : cases) EXPECT_EQ(TConfig::StrToDateField(c.text), c.value) << c.text;
}

TEST(ConfigKeywordTest, MethodDescriptionAndDefaultConfig) {
  EXPECT_EQ(TConfig::MethodDescriptionToStr(0), "auto");
  EXPECT_EQ(TConfig::MethodDescriptionToStr(1), "always");
  EXPECT_EQ(TConfig::MethodDescriptionToStr(2), "never");
  // A number outside the table is written as the default keyword, so a stray value never reaches
  // the file as it is.
  EXPECT_EQ(TConfig::MethodDescriptionToStr(3), "auto");
  EXPECT_EQ(TConfig::StrToMethodDescription("always"), 1);
  EXPECT_EQ(TConfig::StrToMethodDescription("never"), 2);
  EXPECT_EQ(TConfig::StrToMethodDescription("Never"), 0);  // the conversions themselves are exact
  EXPECT_EQ(TConfig::MethodDefaultConfigToStr(0), "lastused");
  EXPECT_EQ(TConfig::MethodDefaultConfigToStr(1), "blank");
  EXPECT_EQ(TConfig::MethodDefaultConfigToStr(2), "lastused");
  EXPECT_EQ(TConfig::StrToMethodDefaultConfig("blank"), 1);
  EXPECT_EQ(TConfig::StrToMethodDefaultConfig("Blank"), 0);
}

// Reading ignores case but takes just the two words; "1" is as unknown as other text. Writing
// treats numbers other than 0 and 1 as unknown.
TEST(ConfigKeywordTest, TriState) {
  EXPECT_EQ(TriStateToStr(0), "false");
  EXPECT_EQ(TriStateToStr(1), "true");
  EXPECT_EQ(TriStateToStr(2), "unknown");
  EXPECT_EQ(TriStateToStr(7), "unknown");
  EXPECT_EQ(StrToTriState("FALSE"), 0);
  EXPECT_EQ(StrToTriState("True"), 1);
  EXPECT_EQ(StrToTriState("unknown"), 2);
  EXPECT_EQ(StrToTriState("1"), 2);
}

TEST_F(ConfigTest, KeywordsAreWrittenInTheirCanonicalForm) {
  // The values are valid in a loose spelling or not valid at all. Saving writes what was
  // understood: "yes" becomes "unknown", the alias becomes "gpsdatetime", and the two lists come
  // back lowered and sorted.
  WriteConfig(R"({"program.analytics": "yes", "main.methoddescription": "Never",
                  "image.datefield": "exiftool_gpsdatetime", "main.methoddefaultconfig": "BLANK",
                  "script.read_file_extensions": ".TXT;.Csv", "rename.titlecaseexceptions": "The;OF"})");
  TConfig config;
  config.DoLoad();
  config.Save();
  const TJSONObject saved = SavedFile();
  EXPECT_EQ(saved["program.analytics"], "unknown");
  EXPECT_EQ(saved["main.methoddescription"], "never");
  EXPECT_EQ(saved["image.datefield"], "gpsdatetime");
  EXPECT_EQ(saved["main.methoddefaultconfig"], "blank");
  EXPECT_EQ(saved["script.read_file_extensions"], ".csv;.txt");
  EXPECT_EQ(saved["rename.titlecaseexceptions"], "of;the");
}

// ---- Saving ----

TEST_F(ConfigTest, SaveKeepsUnknownMembersInPlaceAndAppendsNewOnes) {
  // The order mixes known and unknown members, so that a save which regroups them would show. The
  // version is deliberately an old one.
  WriteConfig(R"({"first.unknown": [1, {"x": 2}], "rename.replacechar": "+", "version": 1,
                  "middle.unknown": "keep", "keyboard.shortcuts": {"cmd": 42}})");
  TConfig config;
  config.DoLoad();
  EXPECT_EQ(config.ReplaceChar, "+");
  config.ReplaceChar = "~";
  config.Save();
  const std::vector<std::string> keys = SavedKeys();
  ASSERT_GE(keys.size(), 6u);
  // The five members of the file keep their places and "program" follows as the first new one. The
  // version is known and already present, so it is updated where it stands and not moved to the
  // front.
  EXPECT_EQ((std::vector<std::string>(keys.begin(), keys.begin() + 6)),
            (std::vector<std::string>{"first.unknown", "rename.replacechar", "version", "middle.unknown",
                                      "keyboard.shortcuts", "program"}));
  const TJSONObject saved = SavedFile();
  EXPECT_EQ(saved["first.unknown"], TJSONObject::parse(R"([1, {"x": 2}])"));
  EXPECT_EQ(saved["middle.unknown"], "keep");
  EXPECT_EQ(saved["rename.replacechar"], "~");
  // The stored version says which program wrote the file last, so it is replaced even though a
  // value was there.
  EXPECT_EQ(saved["version"], 4260000);
  EXPECT_EQ(saved["keyboard.shortcuts"], TJSONObject::parse(R"({"cmd": 42})"));

  // A second program run reads back what the first wrote.
  TConfig again;
  again.DoLoad();
  EXPECT_EQ(again.ReplaceChar, "~");
  EXPECT_EQ(again.KeyboardShortcuts, TJSONObject::parse(R"({"cmd": 42})"));
}

// Covers the members that are objects or arrays. They are filled through the public calls, saved,
// and read by a second TConfig, so nothing can be carried over in memory.
TEST_F(ConfigTest, StructuredValuesRoundTrip) {
  TConfig config;
  config.FileColumns.Add(TColumn::CreateTyped(ctMetadata, "Artist"));
  // Cleared first, so the stored list is a single column, whereas the file columns above are the
  // default four and one more. This shows that the two lists are kept apart and that loading
  // replaces the defaults.
  config.FolderColumns.Clear();
  config.FolderColumns.Add(TColumn::CreateTyped(ctSize));
  config.GetWindowSize("main").Width = 800;
  config.SetMethodDefaults("replace", TJSONObject::parse(R"({"active": false, "find": "a"})"));
  config.RecentMethods = {"/a.zelv", "/a.zelv"};
  config.Patterns = {"<Name>"};
  config.FavTags = {"<Ext>"};
  config.FavFolders = {{"Photos", "/home/u/Photos"}};
  config.RecentCommands = {"undo"};
  const TJSONObject shortcuts = TJSONObject::parse(R"({"save": 16467})");
  config.SetKeyboardShortcuts(&shortcuts);
  config.Save();

  TConfig loaded;
  loaded.DoLoad();
  // Checked before the values, because a dropped element would otherwise show up just as a
  // puzzling difference further down.
  EXPECT_TRUE(loaded.LoadWarnings().empty());
  EXPECT_EQ(loaded.FileColumns.ToJSON(), config.FileColumns.ToJSON());
  EXPECT_EQ(loaded.FolderColumns.ToJSON(), config.FolderColumns.ToJSON());
  EXPECT_EQ(loaded.GetWindowSize("main").Width, 800);
  // The member active was stripped when the defaults were set, so it is missing from the loaded
  // object as well.
  EXPECT_EQ(*loaded.GetMethodDefaults("replace"), TJSONObject::parse(R"({"find": "a"})"));
  EXPECT_EQ(loaded.RecentMethods, config.RecentMethods);
  EXPECT_EQ(loaded.Patterns, config.Patterns);
  EXPECT_EQ(loaded.FavTags, config.FavTags);
  EXPECT_EQ(loaded.FavFolders, config.FavFolders);
  EXPECT_EQ(loaded.RecentCommands, config.RecentCommands);
  EXPECT_EQ(loaded.KeyboardShortcuts, shortcuts);
}

TEST_F(ConfigTest, ANewWindowPlacementIsWrittenWithLeftAndTopOnly) {
  TConfig config;
  // Asking for a placement that does not exist creates it with default values, and from then on it
  // is part of what gets saved.
  config.GetWindowSize("about");
  config.Save();
  EXPECT_EQ(SavedFile()["windowsizes"], TJSONObject::parse(R"({"about": {"left": -1, "top": -1}})"));
}

TEST_F(ConfigTest, ShortcutsMissingFromTheFileLeaveNoneAndTheSaveKeepsTheFileMember) {
  TConfig config;
  const TJSONObject shortcuts = TJSONObject::parse(R"({"a": 1})");
  config.SetKeyboardShortcuts(&shortcuts);
  WriteConfig("{}");
  // A file without the member clears the shortcuts that were set in memory, so no value means "use
  // none of one's own" and not "unchanged".
  config.DoLoad();
  EXPECT_FALSE(config.KeyboardShortcuts.has_value());

  WriteConfig(R"({"keyboard.shortcuts": {"b": 2}})");
  // No load comes between writing the new file and this save. The shortcuts survive because saving
  // reads the file first and, having no value of its own, leaves that member alone.
  config.Save();
  EXPECT_EQ(SavedFile()["keyboard.shortcuts"], TJSONObject::parse(R"({"b": 2})"));
}

TEST_F(ConfigTest, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  const std::string old = R"({"rename.replacechar": "+"})";
  WriteConfig(old);
  TConfig config;
  config.DoLoad();
  {
    // Confined to this block, so that the failure strikes the save and not the reads that follow.
    test::WriteFailure failure(16);
    EXPECT_THROW(config.Save(), EInOutError);
  }
  EXPECT_EQ(ReadFile(ConfigFile()), old);
  // The folder holds just the settings file and the subfolder that loading creates, so a temporary
  // file left behind by the broken save would be seen here.
  EXPECT_EQ(test::FolderEntries(DataFolder()), (std::vector<std::string>{"UndoLists", "config.json"}));
}

TEST_F(ConfigTest, ASaveIntoAReadOnlyDataFolderLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string old = R"({"a": 1})";
  WriteConfig(old);
  TConfig config;
  config.DoLoad();
  // Without the write right the folder can still be read and entered, but no new file can be made
  // in it; the load has to come before this.
  std::filesystem::permissions(DataFolder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(config.Save(), EInOutError);
  // Given back before the checks, so that the temporary folder can be cleared away even when one
  // of them fails.
  std::filesystem::permissions(DataFolder(), std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadFile(ConfigFile()), old);
  EXPECT_EQ(test::FolderEntries(DataFolder()), (std::vector<std::string>{"UndoLists", "config.json"}));
}

// ---- A broken file ----

TEST_F(ConfigTest, AFileThatDoesNotParseIsMovedAsideAndTheNextSaveStartsClean) {
  // Valid JSON is not enough: the top level must be an object, so an array or a string is treated
  // like text that breaks off.
  struct Case { const char* name; const char* text; } cases[] = {
      {"broken", "{\"rename.replacechar\": \"+\", "}, {"array", "[1, 2]"}, {"text", "\"hello\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.text);
    // Removes the copy kept in the round before; otherwise the new one would get a numbered name
    // and the check below would read the old text.
    platform::DeleteFile(ConfigFile() + ".bad");
    TConfig config;
    // The exception comes after the file has been moved, so the caller learns of the error and
    // still finds the name free for the next save.
    EXPECT_THROW(config.DoLoad(), EJSONError);
    EXPECT_FALSE(platform::PathExists(ConfigFile()));
    EXPECT_EQ(ReadFile(ConfigFile() + ".bad"), c.text);
    EXPECT_EQ(config.ReplaceChar, "-");
    config.Save();
    EXPECT_EQ(SavedFile()["rename.replacechar"], "-");
  }
}

// Unlike DoLoad, Load does not pass the error on. The kept copies are numbered upwards, ".bad",
// ".bad.1", ".bad.2", so the oldest has no number and none is written over.
TEST_F(ConfigTest, LoadSwallowsTheErrorAndKeepsEarlierBadFiles) {
  WriteConfig("{broken one");
  TConfig config;
  config.Load();
  WriteConfig("{broken two");
  config.Load();
  WriteConfig("{broken three");
  config.Load();
  EXPECT_EQ(ReadFile(ConfigFile() + ".bad"), "{broken one");
  EXPECT_EQ(ReadFile(ConfigFile() + ".bad.1"), "{broken two");
  EXPECT_EQ(ReadFile(ConfigFile() + ".bad.2"), "{broken three");
  EXPECT_FALSE(platform::PathExists(ConfigFile()));
}

// Something at the name that can never be read as a settings file would make every save fail:
// it is renamed aside whole (never deleted), the program goes on with the defaults, and the
// user is told once which file was kept.
TEST_F(ConfigTest, WhatCannotBeReadAsAFileIsMovedAsideWithANoticeNamingIt) {
  struct Case {
    const char* name;
    // Puts the obstacle at the path of the settings file.
    std::function<void(const std::string&)> make;
    // Tells whether the thing at the given path is still the one that was made, by its content,
    // kind or size.
    std::function<bool(const std::string&)> isKept;
  } cases[] = {
      {"folder", [](const std::string& p) { WriteFile(p + "/inside.txt", "mine"); },
       [](const std::string& p) { return ReadFile(p + "/inside.txt") == "mine"; }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const std::string& p) {
         // Looks at the entry itself without opening it; opening a pipe for reading would wait for
         // a writer and hang the test.
         struct stat st {};
         return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      // Sparse: the size is over the limit without the bytes being written.
      {"too large", [](const std::string& p) {
         WriteFile(p, "{");
         // One byte over the limit is the smallest size that must be refused.
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kMaxJSONFileBytes) + 1), 0);
       },
       [](const std::string& p) { return platform::FileSize(p) == static_cast<int64_t>(kMaxJSONFileBytes) + 1; }},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("gone.json", p.c_str()), 0); },
       [](const std::string& p) { return platform::IsSymlink(p); }},
      {"not json", [](const std::string& p) { WriteFile(p, "{\"language\": "); },
       [](const std::string& p) { return ReadFile(p) == "{\"language\": "; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With ".bad" already taken, the new copy has to go to ".bad.1", and the older file must come
    // through unchanged.
    WriteFile(ConfigFile() + ".bad", "an earlier one");
    c.make(ConfigFile());
    TConfig config;
    config.Load();
    const std::string kept = ConfigFile() + ".bad.1";
    EXPECT_FALSE(platform::PathExists(ConfigFile()));
    EXPECT_TRUE(c.isKept(kept));
    EXPECT_EQ(ReadFile(ConfigFile() + ".bad"), "an earlier one");
    EXPECT_EQ(config.ListLimit, 30000);
    const std::string notice = config.TakeResetNotice();
    EXPECT_NE(notice.find("reset"), std::string::npos) << notice;
    // The notice has to carry the full path of the kept copy, since the numbered name is not one
    // the user could foresee.
    EXPECT_NE(notice.find(kept), std::string::npos) << notice;
    EXPECT_EQ(config.TakeResetNotice(), "");  // once
    // The first-use answers can be stored again.
    config.Language = "en";
    EXPECT_NO_THROW(config.Save());
    EXPECT_EQ(SavedFile()["language"], "en");
    // Clears the numbered copy so the next case gets the same name again; it may be a folder with
    // content, hence the recursive removal.
    std::filesystem::remove_all(kept);
    platform::DeleteFile(ConfigFile());
  }
}

// What can never be read as a settings file and cannot be moved aside either (here every kept name
// is taken) stays as it is: the defaults are in use, the notice names it and the reason once, and
// saving writes nothing over it, quietly, until it has gone.
TEST_F(ConfigTest, WhatCannotBeReadNorMovedAsideStaysAndIsNamedOnce) {
  std::filesystem::create_directories(DataFolder());
  // Every name a kept copy could take (".bad", ".bad.1", ... ".bad.9999") is taken.
  for (int n = 0; n < 10000; ++n) {
    // The first name has no number and the others run from 1 to 9999, which makes 10000 names in
    // all. Should the number of names tried be raised, the loop has to follow, or the file would
    // be moved aside after all.
    const std::string name = ConfigFile() + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
    // Empty files are enough, since a name counts as taken once something exists there.
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> isThere;
    // Part of the notice, not the whole of it, so the wording around the reason may change.
    const char* reason;
  } cases[] = {
      {"folder", [](const std::string& p) { WriteFile(p + "/inside.txt", "mine"); },
       [](const std::string& p) { return ReadFile(p + "/inside.txt") == "mine"; }, "Not a regular file"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const std::string& p) {
         struct stat st {};
         return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }, "Not a regular file"},
      {"too large", [](const std::string& p) {
         WriteFile(p, "{");
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kMaxJSONFileBytes) + 1), 0);
       },
       [](const std::string& p) { return platform::FileSize(p) == static_cast<int64_t>(kMaxJSONFileBytes) + 1; },
       "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(ConfigFile());
    TConfig config;
    config.Load();
    // Two separate states: something unreadable stands at the name, or saving is held because the
    // file may yet be readable. This is the first kind, so the hold must not be set.
    EXPECT_TRUE(config.FileInTheWay());
    EXPECT_FALSE(config.SavingHeld());
    EXPECT_EQ(config.ListLimit, 30000);
    const std::string notice = config.TakeResetNotice();
    EXPECT_NE(notice.find(ConfigFile()), std::string::npos) << notice;
    EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
    // Read again (the settings window does): nothing new to say.
    config.Load();
    // The second load meets the same obstacle, and the notice was already taken, so it must not be
    // raised afresh.
    EXPECT_EQ(config.TakeResetNotice(), "");
    config.Language = "en";
    // Saving neither raises nor writes here, so closing the program does not end in an error the
    // user can do nothing about.
    EXPECT_NO_THROW(config.Save());
    EXPECT_TRUE(c.isThere(ConfigFile()));
    // Gone, the settings are written again.
    std::filesystem::remove_all(ConfigFile());
    // Each save looks at the path anew, so the setting changed earlier is written as soon as the
    // name is free, without another load.
    EXPECT_NO_THROW(config.Save());
    EXPECT_FALSE(config.FileInTheWay());
    EXPECT_EQ(SavedFile()["language"], "en");
    platform::DeleteFile(ConfigFile());
  }
}

// A settings file that could not be read for a reason that may pass (no descriptors left) may be
// whole: a program that starts so, changes a setting and closes leaves it byte for byte as it was.
// The settings of an installed program (not a portable one, whose global settings file would be
// unreadable too), in the user's data folder.
class UserConfigTest : public ConfigTest {
protected:
  // Deleting globalsettings turns the portable program of the base fixture into an installed one.
  // The path is asked for last, after the reset, or it would still be the portable one.
  void SetUp() override {
    ConfigTest::SetUp();
    platform::DeleteFile(program_ / "globalsettings");
    ResetAppPathsForTesting();
    file_ = GetAppPath(apConfigFile);
  }
  // The file lies outside program_ and is not removed with it, so it is deleted here, before the
  // base fixture changes the paths.
  void TearDown() override {
    platform::DeleteFile(file_);
    ConfigTest::TearDown();
  }
  std::string file_;
};

TEST_F(UserConfigTest, AFileNotReadForAPassingReasonIsNotWrittenOver) {
  // Indented by four blanks where the program writes two, so even a save that changed no value
  // would alter the bytes.
  const std::string before = "{\n    \"main.list.limit\": 9000,\n    \"language\": \"de\",\n    \"mine\": [1, 2]\n}\n";
  const std::string& file = file_;
  WriteFile(file, before);
  // Fetched before the fork, while descriptors are still to be had, as looking up the message text
  // may itself need a file.
  const std::string why = platform::SysErrorMessage(EMFILE);
  // Running out of descriptors affects the whole process, so it happens in a child. Failed
  // expectations there would not reach the parent, so the child reports through its exit code, one
  // bit for each kind of failure: 5, for example, means that bits 1 and 4 were set.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    TConfig config;
    {
      // Lives for the load alone. Descriptors are available again when saving starts, so it is the
      // hold that keeps the file from being written and not a second failure.
      const test::DescriptorsUsedUp used;
      config.Load();  // as the program start does
    }
    // Bit 1: the defaults are in use and the hold is on.
    if (config.ListLimit != 30000 || !config.SavingHeld()) failures |= 1;
    const std::string told = config.TakeResetNotice();
    const std::string tail = ". Changes are not saved until they can be read.";
    // Bit 2: the notice must begin with the fixed words, contain the system's reason and end with
    // the sentence on saving. The length is compared first because compare would raise if the
    // starting position wrapped round.
    if (told.rfind("The settings could not be read: ", 0) != 0 || told.find(why) == std::string::npos ||
        told.size() < tail.size() || told.compare(told.size() - tail.size(), tail.size(), tail) != 0)
      failures |= 2;
    config.ListLimit = 12000;
    try {
      config.Save();  // as closing does
      // Saved twice, so that a hold lifted by the first attempt would show in the file.
      config.Save();
    } catch (...) {
      // Bit 4: a held save must return quietly, because an exception here would come up each time
      // the program closes.
      failures |= 4;
    }
    if (!config.TakeResetNotice().empty()) failures |= 8;  // said once
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Compared as a whole string, not as parsed JSON, since the promise is about bytes.
  EXPECT_TRUE(ReadFile(file) == before) << ReadFile(file);
  EXPECT_FALSE(platform::PathExists(file + ".bad"));
}

// What lifts the hold: a later read that succeeds (the file's values come in), or a save the user
// confirmed.
TEST_F(UserConfigTest, AReadThatSucceedsOrAConfirmedSaveLiftsTheHold) {
  const std::string& file = file_;
  WriteFile(file, R"({"main.list.limit": 9000, "mine": true})");
  // Reads the file anew at each call, so the checks see what is on disk at that moment.
  const auto saved = [&] { return TJSONObject::parse(ReadFile(file)); };
  TConfig config;
  // The descriptors come back when the lambda returns; the hold stays behind in config, which is
  // what the test needs.
  const auto failedStart = [&] {
    const test::DescriptorsUsedUp used;
    config.Load();
  };
  failedStart();
  ASSERT_TRUE(config.SavingHeld());
  config.DoLoad();
  EXPECT_FALSE(config.SavingHeld());
  EXPECT_EQ(config.ListLimit, 9000);
  // The notice from the failed start was never taken. The successful read must withdraw it, or the
  // user would be told of a problem that has passed.
  EXPECT_EQ(config.TakeResetNotice(), "");  // read after all: nothing to tell
  config.ListLimit = 12000;
  config.Save();
  EXPECT_EQ(saved()["main.list.limit"], 12000);

  failedStart();
  ASSERT_TRUE(config.SavingHeld());
  config.ListLimit = 15000;
  config.Save();
  // Still the value of the earlier save: the 15000 is in memory, and the plain save did not write
  // it.
  EXPECT_EQ(saved()["main.list.limit"], 12000);
  // Writes in spite of the hold and lifts it. It merges like a normal save, reading the file as it
  // is now, which is why the member "mine" is still there afterwards.
  config.SaveOverUnread();
  EXPECT_FALSE(config.SavingHeld());
  EXPECT_EQ(saved()["main.list.limit"], 15000);
  EXPECT_EQ(saved()["mine"], true);  // members it does not know still survive
}

TEST_F(ConfigTest, AReadableFileLeavesNoNotice) {
  WriteConfig(R"({"main.list.limit": 9000})");
  TConfig config;
  config.Load();
  EXPECT_EQ(config.ListLimit, 9000);
  EXPECT_EQ(config.TakeResetNotice(), "");
}

// Saving has to read the file to merge into it, so broken content stops it. Moving the file aside
// is left to loading; a save on its own raises and changes nothing.
TEST_F(ConfigTest, ABrokenFileMakesSaveRaiseWithoutTouchingIt) {
  WriteConfig("{broken");
  TConfig config;
  EXPECT_THROW(config.Save(), EJSONError);
  EXPECT_EQ(ReadFile(ConfigFile()), "{broken");
}

// A file of blanks and line ends is treated like one without members, so it is neither moved aside
// nor an obstacle to saving.
TEST_F(ConfigTest, AnEmptyFileIsNoBrokenFile) {
  WriteConfig(" \n");
  TConfig config;
  config.DoLoad();
  EXPECT_FALSE(platform::PathExists(ConfigFile() + ".bad"));
  config.Save();
  EXPECT_EQ(SavedFile()["program"], "Zelvan Studio 4.26");
}

TEST_F(ConfigTest, AMissingFileKeepsTheDefaultsAndCreatesTheFolders) {
  TConfig config;
  config.DoLoad();
  // Loading makes the data folder together with its subfolder, so later writers find them, but the
  // settings file itself first appears with a save.
  EXPECT_TRUE(platform::DirectoryExists(DataFolder() + "UndoLists"));
  EXPECT_FALSE(platform::PathExists(ConfigFile()));
  EXPECT_EQ(config.ListLimit, 30000);
}

// ---- Elements that cannot be read ----

TEST_F(ConfigTest, ABadElementCostsOnlyThatElement) {
  // Five members hold one bad element each: a column type out of range, a placement and a method
  // default that are no objects, an object among strings, and a folder without a value. The last
  // two members are sound and show that reading goes on.
  WriteConfig(R"({
    "columns.files": [{"type": 5}, {"type": 99}, {"type": 7}],
    "windowsizes": {"main": {"left": 1, "top": 2}, "bad": 5},
    "methods.defaults": {"add": {"x": 1}, "bad": "no"},
    "patterns": ["a", {"b": 1}, "c"],
    "fav_folders": [{"name": "a", "value": "/a"}, {"name": "b"}, {"name": "c", "value": "/c"}],
    "commandpalette.recent": ["undo"],
    "keyboard.shortcuts": {"k": 1}
  })");
  TConfig config;
  config.DoLoad();
  EXPECT_EQ(config.FileColumns.Count(), 2);
  // The column after the bad one moves up to index 1, so no gap is left in the list.
  EXPECT_EQ(config.FileColumns[1].ColumnType, ctPath);
  EXPECT_EQ(config.WindowSizes.Count(), 1u);
  EXPECT_NE(config.GetMethodDefaults("add"), nullptr);
  EXPECT_EQ(config.Patterns, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(config.FavFolders, (std::vector<TFavFolder>{{"a", "/a"}, {"c", "/c"}}));
  // The keys after the bad elements were read too.
  EXPECT_EQ(config.RecentCommands, std::vector<std::string>{"undo"});
  EXPECT_TRUE(config.KeyboardShortcuts.has_value());
  // One warning for each of the five bad elements.
  EXPECT_EQ(config.LoadWarnings().size(), 5u);
}

TEST_F(ConfigTest, AMemberThatWasNotReadWholeIsKeptUntilTheProgramChangesIt) {
  const TJSONObject favFolders = TJSONObject::parse(R"([{"name": "a", "value": "/a"}, {"name": "b"}])");
  const TJSONObject columns = TJSONObject::parse(R"([{"type": 5}, {"type": 42}])");
  // Two lists have one unreadable element beside a good one, and the third member is no list at
  // all.
  TJSONObject file = {{"fav_folders", favFolders}, {"columns.files", columns}, {"fav_tags", "not a list"}};
  WriteConfig(file.dump());
  TConfig config;
  config.DoLoad();
  // Nothing was changed since the load, so the three members must be written back as the file had
  // them, and not as the shortened lists in memory.
  config.Save();
  TJSONObject saved = SavedFile();
  EXPECT_EQ(saved["fav_folders"], favFolders);
  EXPECT_EQ(saved["columns.files"], columns);
  EXPECT_EQ(saved["fav_tags"], "not a list");

  // Once the user changes the list, the program's version is written.
  config.FavFolders.push_back({"new", "/new"});
  config.FavTags.push_back("<Name>");
  config.Save();
  saved = SavedFile();
  EXPECT_EQ(saved["fav_folders"], TJSONObject::parse(R"([{"name": "a", "value": "/a"}, {"name": "new", "value": "/new"}])"));
  EXPECT_EQ(saved["fav_tags"], TJSONObject::parse(R"(["<Name>"])"));
  EXPECT_EQ(saved["columns.files"], columns);
}

TEST_F(ConfigTest, AMissingListMemberEmptiesTheList) {
  TConfig config;
  config.RecentMethods = {"/x.zelv"};
  config.GetWindowSize("main").Width = 500;
  WriteConfig("{}");
  config.DoLoad();
  EXPECT_TRUE(config.RecentMethods.empty());
  // Placements are the exception among the lists: a missing member leaves them alone, while the
  // recent methods are emptied.
  EXPECT_EQ(config.GetWindowSize("main").Width, 500);  // placements stay when the member is missing
}

// ---- Global settings and registration ----

TEST_F(ConfigTest, ProgramAnalyticsIsOnOnlyForTrue) {
  // The machine-wide choice wins over the user's when it is a clear true or false. Without one, or
  // with a word like "maybe", the user's value is returned, including 2 for unknown.
  struct Case { const char* machine; uint8_t user; uint8_t result; } cases[] = {
      {nullptr, 0, 0}, {nullptr, 1, 1}, {nullptr, 2, 2},
      {"false", 1, 0}, {"true", 0, 1}, {"maybe", 1, 1}};
  for (const auto& c : cases) {
    std::string settings = "[globalsettings]\nlocation=1\n";
    if (c.machine) settings += std::string("programanalytics=") + c.machine + "\n";
    WriteFile(program_ / "globalsettings", settings);
    TConfig config;
    // No settings are loaded in this test, so the global settings file is read explicitly before
    // the values depending on it are asked for.
    config.GlobalSettings.EnsureLoaded();
    config.ProgramAnalytics = c.user;
    EXPECT_EQ(config.GetProgramAnalytics(), c.result) << settings << int(c.user);
    EXPECT_EQ(config.IsProgramAnalyticsOn(), c.result == 1) << settings << int(c.user);
  }
}

TEST_F(ConfigTest, CheckForUpdatesPrefersTheMachineWideChoice) {
  // An empty machine-wide value counts as no choice and leaves the decision to the user; the words
  // are read whatever their case.
  struct Case { const char* machine; bool user; bool result; } cases[] = {
      {"", true, true}, {"", false, false}, {"false", true, false}, {"TRUE", false, true}};
  for (const auto& c : cases) {
    WriteFile(program_ / "globalsettings", std::string("[globalsettings]\ncheckforupdates=") + c.machine + "\n");
    TConfig config;
    config.GlobalSettings.EnsureLoaded();
    config.CheckForUpdates = c.user;
    EXPECT_EQ(config.GetCheckForUpdates(), c.result) << c.machine << c.user;
  }
}

TEST_F(ConfigTest, SettingsLocationIsWrittenToTheGlobalSettingsFile) {
  // Has no location line, which means 0 and thus not portable. The comment and the other setting
  // are there to show that they outlast the change.
  WriteFile(program_ / "globalsettings", "; installed for all users\n[globalsettings]\ncheckforupdates=false\n");
  TConfig config;
  EXPECT_EQ(config.GetSettingsLocation(), 0);
  EXPECT_FALSE(config.IsPortable());
  config.SetSettingsLocation(1);
  EXPECT_EQ(config.GlobalSettings.Location, 1);
  EXPECT_TRUE(config.IsPortable());
  // The new setting is added at the end of the section and the other lines stay as they were, so a
  // file an administrator wrote by hand is not reformatted.
  EXPECT_EQ(ReadFile(program_ / "globalsettings"),
            "; installed for all users\n[globalsettings]\ncheckforupdates=false\nlocation=1\n");
}

TEST_F(ConfigTest, CanChooseSettingsLocation) {
  TConfig config;
  EXPECT_TRUE(config.CanChooseSettingsLocation());
  EXPECT_FALSE(config.IsUnderProgramFiles());

  // The variable is given the folder without its trailing slash, so the check must match the
  // folder itself and not depend on how the path ends.
  const std::string upper = platform::ExcludeTrailingSlash(program_.Path());
  setenv("ProgramW6432", upper.c_str(), 1);
  EXPECT_TRUE(config.IsUnderProgramFiles());
  EXPECT_FALSE(config.CanChooseSettingsLocation());
  // Removed at once, because the environment is shared by the tests that run later in this
  // process.
  unsetenv("ProgramW6432");

  platform::DeleteFile(program_ / "globalsettings");
  // The location is stored in globalsettings, and without that file there is no choice to offer,
  // whatever the folder.
  EXPECT_FALSE(config.CanChooseSettingsLocation());
}

TEST_F(ConfigTest, ContextMenuRegistrationIsTheRegistryKey) {
  TConfig config;
  platform::TRegistry reg(platform::TRegistryRoot::ClassesRoot);
  const std::string key = "*\\shellex\\ContextMenuHandlers\\ZelvGUID_ContextMenuEntry64";
  // Clears what an earlier run may have left, so the first check starts from a known state.
  reg.DeleteKey(key);
  EXPECT_FALSE(config.IsContextMenuRegistered());
  ASSERT_TRUE(reg.CreateKey(key));
  // The key was created without a value, so it is its mere existence that counts as registered.
  EXPECT_TRUE(config.IsContextMenuRegistered());
  reg.DeleteKey(key);
}

TEST_F(ConfigTest, RegistrationChangesStartTheOwnProgramWithOneWord) {
  std::vector<std::string> started;
  // Replaces the start of a real process, recording the word instead. The executable must be the
  // running program itself, which carries out the change in a process of its own.
  TConfig::SetProgramStarterForTesting([&](const std::string& executable, const std::string& word) {
    EXPECT_EQ(executable, platform::ExecutablePath());
    started.push_back(word);
  });
  TConfig config;
  config.SetContextMenuRegistered(true);
  config.SetContextMenuRegistered(false);
  config.SetFileAssociated(true);
  config.SetFileAssociated(false);
  // Put back before the list goes out of scope, since the callback refers to it and would
  // otherwise stay installed for later tests.
  TConfig::SetProgramStarterForTesting(nullptr);
  EXPECT_EQ(started, (std::vector<std::string>{"registercontextmenu", "unregistercontextmenu", "addfileassociation",
                                               "removefileassociation"}));
}

// The calls on the config must behave like the structures behind them: members tied to one use of
// a method are stripped, an unknown name gives null, and a placement is created once and handed
// out by reference.
TEST_F(ConfigTest, MethodDefaultsAndWindowSizesThroughTheConfig) {
  TConfig config;
  config.SetMethodDefaults("newname",
                           TJSONObject::parse(R"({"active": 1, "description": "", "condition": {}, "mask": "x"})"));
  EXPECT_EQ(*config.GetMethodDefaults("newname"), TJSONObject::parse(R"({"mask": "x"})"));
  EXPECT_EQ(config.GetMethodDefaults("trim"), nullptr);
  TWindowSize& size = config.GetWindowSize("settings");
  EXPECT_EQ(size.Width, -1);
  EXPECT_EQ(&config.GetWindowSize("settings"), &size);
}

}  // namespace
}  // namespace zelv
