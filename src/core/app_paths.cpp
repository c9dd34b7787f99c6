/*
 * Works out the paths of the program's own files. The program folder and the data folder are
 * cached, shared between threads under one lock. Kinds that need just the program or temp folder
 * are answered at once; the others go on to the data folder, which on first need is chosen by the
 * location in the settings file, created on disk and then cached. The settings file is reached
 * through the program folder alone, so finding the data folder never depends on itself.
 */
#include "core/app_paths.h"

#include <mutex>

#include "core/ini_file.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv {
namespace {

constexpr const char* kGlobalSection = "globalsettings";

// Guarded by CacheLock. An empty member means that folder has not been found yet.
struct TAppPathCache {
  std::string ProgramFolder;
  std::string DataFolder;
};

TAppPathCache& Cache() {
  static TAppPathCache cache;
  return cache;
}

// The folders are asked for from the window's thread and from the threads its disk work runs on.
std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}

// The platform is asked outside the lock, so two threads may both ask on first need. The second
// check lets the first stored answer stand, and both return that one.
std::string CachedProgramFolder() {
  {
    const std::lock_guard<std::mutex> lock(CacheLock());
    if (!Cache().ProgramFolder.empty()) return Cache().ProgramFolder;
  }
  std::string folder = platform::IncludeTrailingSlash(platform::ProgramFolder());
  const std::lock_guard<std::mutex> lock(CacheLock());
  if (Cache().ProgramFolder.empty()) Cache().ProgramFolder = std::move(folder);
  return Cache().ProgramFolder;
}

std::string GlobalSettingsFile() { return CachedProgramFolder() + "globalsettings"; }

// An unreadable settings file counts as an empty one: the program must still start.
TIniFile OpenGlobalSettings() {
  try {
    return TIniFile(GlobalSettingsFile());
  } catch (const Exception&) {
    return TIniFile("");
  }
}

// Letter case is ignored, so "TRUE" gives 1. A missing key and unexpected text such as "yes" both
// end as 2.
uint8_t ReadTriState(const TIniFile& ini, const char* key) {
  const std::string text = LowerCaseAscii(ini.ReadString(kGlobalSection, key, "null"));
  if (text == "true") return 1;
  if (text == "false") return 0;
  return 2;
}

}  // namespace

std::string DataFolderPathForLocation(int location) {
  if (location == 1) return CachedProgramFolder() + "ZelData/";
  return platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 4/Data/";
}

std::string DataFolderForLocation(int location) {
  // The data home is made here, while the data folder beneath it is left to GetDataFolder.
  if (location != 1) {
    const std::string home = platform::IncludeTrailingSlash(platform::UserDataHome());
    if (!home.empty()) platform::ForceDirectories(home);
  }
  return DataFolderPathForLocation(location);
}

std::string GetDataFolder() {
  const TIniFile ini = OpenGlobalSettings();
  const std::string folder = DataFolderForLocation(ini.ReadInteger(kGlobalSection, "location", 0));
  if (folder.empty()) throw EInOutError("Cannot create the data folder: empty path");
  // A folder that cannot be created is not reported here: reading and writing in it fail later
  // with the system's message, which says more than anything we could say now.
  platform::ForceDirectories(folder);
  return folder;
}

std::string GetAppPath(int kind) {
  const std::string program = CachedProgramFolder();
  switch (kind) {
    case apGlobalSettingsFile: return program + "globalsettings";
    case apLangFolder: return program + "Lang/";
    case apBatchMethodsFolder: return program + "BatchMethods/";
    case apProgramFolder: return program;
    case apTempFolder: return platform::IncludeTrailingSlash(platform::TempFolder());
    case apProgramExifToolFile: return program + "exiftool.json";
    default: break;
  }
  std::string data;
  {
    // The lock covers just this copy. It must be released before GetDataFolder and KeepDataFolder
    // below, which take the same non-recursive mutex; holding it here would deadlock.
    const std::lock_guard<std::mutex> lock(CacheLock());
    data = Cache().DataFolder;
  }
  if (data.empty()) {
    data = GetDataFolder();
    KeepDataFolder(data);
  }
  switch (kind) {
    case apUndoFolder: return data + "UndoLists/";
    case apMethodsFile: return data + "methods.zelv";
    case apUpdateFile: return data + "update";
    case apConfigFile: return data + "config.json";
    case apPatternListFile: return data + "paternlist.dat";
    case apExifToolFile: return data + "exiftool.json";
    default: return data;
  }
}

void KeepDataFolder(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(CacheLock());
  Cache().DataFolder = folder;
}

void ForgetDataFolder() { KeepDataFolder(""); }

void ResetAppPathsForTesting() {
  const std::lock_guard<std::mutex> lock(CacheLock());
  Cache() = TAppPathCache{};
}

void TGlobalSettings::EnsureLoaded() { Load(); }

// All three fields are overwritten, so a key gone from the file returns to its default.
void TGlobalSettings::Load() {
  const TIniFile ini = OpenGlobalSettings();
  Location = ini.ReadInteger(kGlobalSection, "location", 0);
  CheckForUpdates = ReadTriState(ini, "checkforupdates");
  ProgramAnalytics = ReadTriState(ini, "programanalytics");
}

}  // namespace zelv
