// Settings of the previous major version (3), kept in INI files, brought into this version's
// configuration the first time it starts for a user. The old files are read only, never changed.
#pragma once

#include <string>

namespace zelv {

class TVersionConvert {
public:
  TVersionConvert() = delete;

  // The old file that stands for a path kind of this version: apGlobalSettingsFile,
  // apMethodsFile, apConfigFile and apPatternListFile. Any other kind throws.
  static std::string GetOldFileName(int kind);
  // True when this version has no configuration yet and the old settings file was written by a
  // version 3 that can be imported; versionText receives its display form.
  static bool FindOldVersion(std::string& versionText);
  // The pattern list, the session method list and the settings, each only where this version
  // has none of its own.
  static void ImportOldSettings();
  // Every known setting of the old settings file into the configuration, which is then saved.
  static void MigrateSettingsIni();
  // The old data folder is computed once; tests point the program elsewhere.
  static void ResetForTesting();
};

}  // namespace zelv
