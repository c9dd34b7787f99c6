// Where the program's own files live. Two roots exist: the program folder (language catalogues,
// shipped method lists, the machine-wide settings file) and the data folder (per-user
// configuration, undo files, caches). The data folder is either "ZelData" beside the executable
// (portable use) or a folder under the user's data home; the machine-wide settings file chooses.
#pragma once

#include <cstdint>
#include <string>

namespace zelv {

enum TAppPathKind : int {
  apDataFolder = 0,
  apUndoFolder = 1,
  apLangFolder = 2,
  apGlobalSettingsFile = 3,
  apBatchMethodsFolder = 4,
  apMethodsFile = 5,
  apUpdateFile = 6,
  apProgramFolder = 10,
  apTempFolder = 11,
  apConfigFile = 13,
  apPatternListFile = 14,
  apExifToolFile = 17,
  apProgramExifToolFile = 18,
};

// The full path of a kind; folders end with "/". Unknown kinds give the data folder.
// The program folder and the data folder are computed on first need and kept for the run, so a
// change of the settings location takes effect at the next start. apGlobalSettingsFile never
// computes the data folder (the computation reads that file).
std::string GetAppPath(int kind);
// Reads the settings file, creates the data folder it selects when missing and returns it.
// Throws EInOutError only when the folder path comes out empty.
std::string GetDataFolder();
// The data folder that a "location" value selects: 1 = "ZelData" in the program folder, any
// other value = the per-user folder. Creates the per-user data home when missing.
std::string DataFolderForLocation(int location);
// The same path, touching no disk.
std::string DataFolderPathForLocation(int location);
// Makes folder the data folder of the rest of the run: found off the window's thread after the
// settings moved (GetDataFolder), so that no later path asked for reads the settings file again.
void KeepDataFolder(const std::string& folder);
// Forgets the data folder computed so far: the next path asked for reads the settings file
// again (the settings were moved to the folder it now names).
void ForgetDataFolder();
// Forgets the folders computed so far (tests point the program folder elsewhere).
void ResetAppPathsForTesting();

// The machine-wide settings of the "globalsettings" file in the program folder.
class TGlobalSettings {
public:
  // "location": 1 = data folder beside the executable, anything else = per user; 0 before loading.
  int32_t Location = 0;
  // Tri-states: 0 false, 1 true, 2 not set (the user's own choice applies).
  uint8_t CheckForUpdates = 2;
  uint8_t ProgramAnalytics = 2;

  // Reads the file again on every call, so the values always reflect the current file.
  void EnsureLoaded();
  // Reads the three keys; a missing or unreadable file reads as missing keys.
  void Load();
};

}  // namespace zelv
