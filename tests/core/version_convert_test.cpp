// Import of the settings of the previous major version.
#include "core/version_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/text_encoding.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv {
namespace {

using Strings = std::vector<std::string>;

// UTF-8 text as the old program wrote it: UTF-16 little-endian, with or without a mark.
std::string Utf16(const std::string& text, bool mark = true) {
  // FF FE is the UTF-16 little-endian byte order mark. It is put in front here, apart from the
  // encoding, so a test can leave it out.
  return (mark ? std::string("\xFF\xFE") : std::string()) + EncodeToCodePage(kCodePageUTF16LE, text);
}

// Gives each test a temporary program folder, an empty old data folder and a Config at its
// defaults. The program folder override, Config and the files on disk outlive a single test, so
// TearDown clears the same things again.
class VersionConvertTest : public testing::Test {
protected:
  void SetUp() override {
    platform::SetProgramFolderOverride(program_.Path());
    ResetAppPathsForTesting();
    TVersionConvert::ResetForTesting();
    platform::DeleteFile(GetAppPath(apConfigFile));
    platform::DeleteFile(GetAppPath(apMethodsFile));
    Config.SetDefaults();
    Config.Patterns.clear();
    oldData = platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 3/Data/";
    // A run that ended before its TearDown may have left files here, so the folder is emptied
    // before it is created again. remove_all accepts a folder that does not exist.
    std::filesystem::remove_all(oldData);
    std::filesystem::create_directories(oldData);
  }
  void TearDown() override {
    std::filesystem::remove_all(oldData);
    // Both files go while the program folder is still overridden, because GetAppPath is asked for
    // their paths and must name the same ones the test used.
    platform::DeleteFile(GetAppPath(apConfigFile));
    platform::DeleteFile(GetAppPath(apMethodsFile));
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
    TVersionConvert::ResetForTesting();
    Config.SetDefaults();
    Config.Patterns.clear();
  }
  // The entries follow the ver line, so they belong to [Zelvan Studio] unless they open a section
  // of their own, as the "[wndset-Main]" rows do. The version 3900000 lies inside the accepted
  // range of 3880000 to 3999999. An empty folder means oldData; any other must end with a slash,
  // since the file name is simply appended.
  void WriteOldSettings(const std::string& entries, bool mark = true, const std::string& folder = "") {
    test::WriteFile((folder.empty() ? oldData : folder) + "settings.ini",
                    Utf16("[Zelvan Studio]\r\nver=3900000\r\n" + entries, mark));
  }
  // Looks the key up in what ReadConfigFile returns, not in the fields of Config. The value comes
  // back as JSON text, so a string keeps its quotes ("\"+\"") while true or 30000 has none. The
  // bare word for an absent key is not valid JSON, so no stored value can be mistaken for it.
  static std::string Stored(const char* key) {
    const TJSONObject json = Config.ReadConfigFile();
    return json.contains(key) ? json[key].dump() : "missing";
  }

  test::TempDir program_;
  std::string oldData;
};

TEST_F(VersionConvertTest, EveryOldKeyReachesItsSetting) {
  // Values that are refused fall back to a fixed one: a FileListLimit of 10000 becomes 30000 while
  // 50000 is kept. The huge numbers guard against cutting to 32 bits: 4294967300 is 2^32 + 4 and
  // would turn into a plausible tab size of 4, where 2 is expected. "SuperCompact" is accepted for
  // MenuSizing but not for MenuSizing2, which then gets "compact".
  struct TCase {
    const char* entry;  // the old file's line ("" = missing)
    const char* key;
    const char* stored;
  } cases[] = {
      {"ReplaceChar=+", "rename.replacechar", "\"+\""},
      {"ReplaceChar=?", "rename.replacechar", "\"_\""},
      {"", "rename.replacechar", "\"_\""},
      {"[wndset-Main]\r\nShowGrid=1", "main.list.grid", "true"},
      {"ShowGrid=1", "main.list.grid", "false"},  // read from its own section only
      {"ShowHelpGettingStarted=0", "main.helpgettingstarted", "false"},
      {"UseZeroPadding=False", "rename.incnr.zeropadding", "true"},  // only a leading 0 is false
      {"UseZeroPadding=0", "rename.incnr.zeropadding", "false"},
      {"CheckForUpdatesAtStart=0", "main.checkforupdates", "false"},
      {"CheckForUpdatesAtStart=", "main.checkforupdates", "true"},
      {"EXIFFieldForImageDate=GPSDateTime", "image.datefield", "\"gpsdatetime\""},
      {"ShowMethodButtonBar=0", "main.methodquickadd", "false"},
      {"StartButtonLeft=1", "main.startbuttonleft", "true"},
      {"SkipPreRenaming=yes", "main.skipprerenaming", "true"},
      {"CheckedAffectsIncNr=1", "rename.incnr.skipunchecked", "true"},
      {"WordSeparator=\" _-\"", "rename.wordseparator", "\" _-\""},
      {"WordSeparator=\"", "rename.wordseparator", "\"\\\"\""},
      {"PairRename=0", "rename.pairrename", "false"},
      {"FileListLimit=10000", "main.list.limit", "30000"},
      {"FileListLimit=50000", "main.list.limit", "50000"},
      {"FileListLimit=9999999999", "main.list.limit", "30000"},
      {"ScriptEditorTabIndentSize=4", "script.editor.tabsize", "4"},
      {"ScriptEditorTabIndentSize=4294967300", "script.editor.tabsize", "2"},
      {"ScriptEditorScrollPastEOL=0", "script.editor.scrollpasteol", "false"},
      {"DontAnalyzeVideo=1", "video.dontanalyze", "true"},
      {"DontAnalyzeMusic=1", "music.dontanalyze", "true"},
      {"DontAnalyzeImage=1", "image.dontanalyze", "true"},
      {"DragDropSort=0", "main.dragdrop.sort", "false"},
      {"MenuPosition=TOP", "main.menu.position", "\"top\""},
      {"MenuPosition=auto", "main.menu.position", "\"list\""},
      {"MenuSizing=SuperCompact", "main.menu.sizing", "\"supercompact\""},
      {"MenuSizing=huge", "main.menu.sizing", "\"compact\""},
      {"MenuSizing2=Normal", "main.menu.sizing2", "\"normal\""},
      {"MenuSizing2=supercompact", "main.menu.sizing2", "\"compact\""},
  };
  // Every row runs with and without the mark, so recognising the encoding must not depend on it.
  for (const bool mark : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.entry) + (mark ? " (with mark)" : " (no mark)"));
      // Without the deletion and the defaults, a value stored by the row before could pass for the
      // result of this one.
      platform::DeleteFile(GetAppPath(apConfigFile));
      Config.SetDefaults();
      WriteOldSettings(c.entry, mark);
      TVersionConvert::MigrateSettingsIni();
      EXPECT_EQ(Stored(c.key), c.stored);
    }
  }
}

TEST_F(VersionConvertTest, OnlyVersionThreeFromItsLastReleasesIsOffered) {
  // Both ends of the range are tested from either side: 3880000 and 3999999 are found, 3879999 and
  // 4000000 are not. An empty, non-numeric or oversized version counts as no old version, not as
  // an error.
  struct TCase {
    const char* ver;
    bool found;
  } cases[] = {{"3879999", false}, {"3880000", true}, {"3999999", true}, {"4000000", false},
               {"", false},        {"99999999999", false}, {"abc", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ver);
    // Written directly because WriteOldSettings puts a ver line of its own in front of the
    // entries.
    test::WriteFile(oldData + "settings.ini", Utf16(std::string("[Zelvan Studio]\r\nver=") + c.ver + "\r\n"));
    std::string version;
    EXPECT_EQ(TVersionConvert::FindOldVersion(version), c.found);
    if (c.found) {
      EXPECT_EQ(version.substr(0, 2), "3.");
    }
  }
  // A configuration of this version ends the offer for good.
  test::WriteFile(oldData + "settings.ini", Utf16("[Zelvan Studio]\r\nver=3900000\r\n"));
  // An empty JSON object is enough, although the old settings beside it would be accepted on their
  // own.
  test::WriteFile(GetAppPath(apConfigFile), "{}");
  std::string version;
  EXPECT_FALSE(TVersionConvert::FindOldVersion(version));
  // Asking for the old undo folder raises an exception instead of returning a path.
  EXPECT_THROW(TVersionConvert::GetOldFileName(apUndoFolder), Exception);
}

TEST_F(VersionConvertTest, ImportKeepsWhatThisVersionAlreadyHas) {
  WriteOldSettings("ShowGrid=1\r\n[wndset-Main]\r\nShowGrid=1\r\n");
  test::WriteFile(oldData + "methods.ini", "[old]\r\n");
  test::WriteFile(oldData + "paternlist.dat", Utf16("one\r\n\r\ntwo é\r\n"));
  test::WriteFile(GetAppPath(apMethodsFile), "{\"new\":1}");
  Config.Patterns = {"mine"};
  // Each part is decided by itself: the methods file and the patterns exist already and stay,
  // while the settings have no configuration file yet and are still imported.
  TVersionConvert::ImportOldSettings();
  EXPECT_EQ(test::ReadFile(GetAppPath(apMethodsFile)), "{\"new\":1}");
  EXPECT_EQ(Config.Patterns, Strings{"mine"});
  EXPECT_EQ(Stored("main.list.grid"), "true");
}

TEST_F(VersionConvertTest, ImportBringsTheListsWhenThisVersionHasNone) {
  WriteOldSettings("");
  test::WriteFile(oldData + "methods.ini", "[old]\r\n");
  // Empty lines are dropped, and both CRLF and LF end a line. The surrogate row passes its length
  // of 6 because the zero bytes would otherwise end the string early: FF FE is the mark, 00 D8 the
  // unit D800 and 61 00 the letter a.
  struct TCase {
    std::string bytes;
    Strings patterns;
  } cases[] = {
      {Utf16("one\r\n\r\ntwo \xC3\xA9\r\n"), {"one", "two \xC3\xA9"}},
      {"\xEF\xBB\xBF" "a\nb\n", {"a", "b"}},
      {"plain\r\ncaf\xE9\r\n", {"plain", "caf\xC3\xA9"}},  // no mark: the system's code page
      {Utf16("odd") + "x", {"odd"}},                         // the odd byte goes
      {std::string("\xFF\xFE\x00\xD8" "a\x00", 6), {"\xEF\xBF\xBD" "a"}},  // a lone surrogate
  };
  for (const TCase& c : cases) {
    // All three are cleared because the import leaves existing lists alone; the second row would
    // otherwise still see the patterns of the first.
    platform::DeleteFile(GetAppPath(apConfigFile));
    platform::DeleteFile(GetAppPath(apMethodsFile));
    Config.Patterns.clear();
    test::WriteFile(oldData + "paternlist.dat", c.bytes);
    TVersionConvert::ImportOldSettings();
    EXPECT_EQ(Config.Patterns, c.patterns);
    // The methods arrive byte for byte in their old form.
    EXPECT_EQ(test::ReadFile(GetAppPath(apMethodsFile)), "[old]\r\n");
  }
}

TEST_F(VersionConvertTest, APortableOldSetUpIsFoundBesideTheExecutable) {
  // With this file beside the executable, the old settings are found in Data under the program
  // folder. oldData stays empty in this test, so the imported value can only come from the
  // portable copy.
  test::WriteFile(program_.Path() + "globalsettings.ini", Utf16("[globalsettings]\r\nlocation=1\r\n"));
  std::filesystem::create_directories(program_.Path() + "Data");
  WriteOldSettings("StartButtonLeft=1\r\n", true, program_.Path() + "Data/");
  EXPECT_EQ(TVersionConvert::GetOldFileName(apConfigFile), program_.Path() + "Data/settings.ini");
  std::string version;
  ASSERT_TRUE(TVersionConvert::FindOldVersion(version));
  TVersionConvert::ImportOldSettings();
  EXPECT_EQ(Stored("main.startbuttonleft"), "true");
}

}  // namespace
}  // namespace zelv
