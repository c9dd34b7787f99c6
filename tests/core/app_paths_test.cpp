/*
 * Checks how the application's folders and files are located, and how the globalsettings file
 * beside the program steers that choice. The fixture makes a temporary folder stand in for the
 * program folder, so a test writes a settings body there and compares the resulting paths with
 * expected strings. GetAppPath keeps the data folder once computed, while GetDataFolder and
 * TGlobalSettings::EnsureLoaded read the file at each call. Tests that change settings midway
 * depend on that difference.
 */
#include "core/app_paths.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// Points the program folder at a fresh temporary folder and forgets the folders computed so far.
class AppPathsTest : public testing::Test {
protected:
  // Both calls are needed: a data folder kept from an earlier test would still name that test's
  // program folder, even after the override changes.
  void SetUp() override {
    platform::SetProgramFolderOverride(program_.Path());
    ResetAppPathsForTesting();
  }
  void TearDown() override {
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
  }
  void WriteGlobalSettings(const std::string& body) { WriteFile(program_ / "globalsettings", body); }
  // Rebuilds the expected per-user path independently of the code under test; the trailing slash
  // matters because results are compared as exact strings.
  static std::string UserDataFolder() {
    return platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 4/Data/";
  }

  TempDir program_;
};

TEST_F(AppPathsTest, WithoutSettingsFileTheDataFolderIsPerUserAndCreated) {
  const std::string data = GetAppPath(apDataFolder);
  EXPECT_EQ(data, UserDataFolder());
  EXPECT_TRUE(platform::DirectoryExists(data));
}

// Only location=1 under the globalsettings section gives the portable folder; section and key
// match in either letter case. The values 2, 0 and the non-numeric "one" fall back to the per-user
// folder, as does a location=1 placed under another section.
TEST_F(AppPathsTest, LocationSelectsTheDataFolder) {
  struct Case { const char* settings; bool portable; } cases[] = {
      {"[globalsettings]\nlocation=1\n", true},
      {"[GlobalSettings]\nLocation=1\n", true},
      {"[globalsettings]\nlocation=2\n", false},
      {"[globalsettings]\nlocation=0\n", false},
      {"[globalsettings]\nlocation=one\n", false},
      {"[other]\nlocation=1\n", false},
  };
  for (const auto& c : cases) {
    WriteGlobalSettings(c.settings);
    const std::string expected = c.portable ? program_ / "ZelData/" : UserDataFolder();
    // Calls GetDataFolder directly because GetAppPath would keep the first case's folder for the
    // whole loop.
    EXPECT_EQ(GetDataFolder(), expected) << c.settings;
    EXPECT_TRUE(platform::DirectoryExists(expected));
  }
}

// With location=1 the data folder is ZelData, so paths built on data move with the setting while
// those built on program do not. Kinds 19 and 7 expect the plain data folder.
TEST_F(AppPathsTest, EveryKindGivesItsPath) {
  WriteGlobalSettings("[globalsettings]\nlocation=1\n");
  const std::string program = program_.Path();
  const std::string data = program + "ZelData/";
  struct Case { int kind; std::string path; } cases[] = {
      {apDataFolder, data},
      {apUndoFolder, data + "UndoLists/"},
      {apLangFolder, program + "Lang/"},
      {apGlobalSettingsFile, program + "globalsettings"},
      {apBatchMethodsFolder, program + "BatchMethods/"},
      {apMethodsFile, data + "methods.zelv"},
      {apUpdateFile, data + "update"},
      {apProgramFolder, program},
      {apTempFolder, platform::IncludeTrailingSlash(platform::TempFolder())},
      {apConfigFile, data + "config.json"},
      {apExifToolFile, data + "exiftool.json"},
      {apProgramExifToolFile, program + "exiftool.json"},
      {19, data},
      {7, data},
  };
  for (const auto& c : cases) EXPECT_EQ(GetAppPath(c.kind), c.path) << c.kind;
}

TEST_F(AppPathsTest, GlobalSettingsFileNeverComputesTheDataFolder) {
  WriteGlobalSettings("[globalsettings]\nlocation=1\n");
  GetAppPath(apGlobalSettingsFile);
  GetAppPath(apLangFolder);
  // Computing the data folder also creates it, so a missing ZelData shows that neither call above
  // computed it. Asking for the config file, which lies inside it, then does.
  EXPECT_FALSE(platform::PathExists(program_ / "ZelData"));
  GetAppPath(apConfigFile);
  EXPECT_TRUE(platform::DirectoryExists(program_ / "ZelData"));
}

TEST_F(AppPathsTest, TheDataFolderIsKeptForTheRun) {
  WriteGlobalSettings("[globalsettings]\nlocation=1\n");
  const std::string first = GetAppPath(apDataFolder);
  WriteGlobalSettings("[globalsettings]\nlocation=0\n");
  EXPECT_EQ(GetAppPath(apDataFolder), first);
  EXPECT_EQ(GetDataFolder(), UserDataFolder());  // the function itself reads the file again
}

// Takes the location as an argument, so no settings file is written; a negative value counts as
// per-user.
TEST_F(AppPathsTest, DataFolderForLocation) {
  EXPECT_EQ(DataFolderForLocation(1), program_ / "ZelData/");
  EXPECT_EQ(DataFolderForLocation(0), UserDataFolder());
  EXPECT_EQ(DataFolderForLocation(-5), UserDataFolder());
}

// The two switches have three states: 0 for false, 1 for true, and 2 when the key is absent, empty
// or another word such as "yes". An unreadable location gives 0.
TEST_F(AppPathsTest, GlobalSettingsReadTheThreeKeys) {
  struct Case {
    const char* settings;
    int32_t location;
    uint8_t updates;
    uint8_t analytics;
  } cases[] = {
      {nullptr, 0, 2, 2},
      {"[globalsettings]\nlocation=1\ncheckforupdates=TRUE\nprogramanalytics=false\n", 1, 1, 0},
      {"[globalsettings]\ncheckforupdates=yes\nprogramanalytics=True\n", 0, 2, 1},
      {"[globalsettings]\nlocation=x\ncheckforupdates=\n", 0, 2, 2},
  };
  for (const auto& c : cases) {
    if (c.settings)
      WriteGlobalSettings(c.settings);
    else
      platform::DeleteFile(program_ / "globalsettings");
    TGlobalSettings settings;
    // Location is already 0 before anything is loaded.
    EXPECT_EQ(settings.Location, 0);
    settings.EnsureLoaded();
    EXPECT_EQ(settings.Location, c.location) << (c.settings ? c.settings : "no file");
    EXPECT_EQ(settings.CheckForUpdates, c.updates) << (c.settings ? c.settings : "no file");
    EXPECT_EQ(settings.ProgramAnalytics, c.analytics) << (c.settings ? c.settings : "no file");
  }
}

// The same object goes from 0 to 1, so a second call must replace values loaded earlier.
TEST_F(AppPathsTest, EnsureLoadedReadsTheFileEveryTime) {
  TGlobalSettings settings;
  WriteGlobalSettings("[globalsettings]\ncheckforupdates=false\n");
  settings.EnsureLoaded();
  EXPECT_EQ(settings.CheckForUpdates, 0);
  WriteGlobalSettings("[globalsettings]\ncheckforupdates=true\n");
  settings.EnsureLoaded();
  EXPECT_EQ(settings.CheckForUpdates, 1);
}

}  // namespace
}  // namespace zelv
