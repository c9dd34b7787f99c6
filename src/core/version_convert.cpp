/*
 * Finds the files of an earlier major version of the program and carries its pattern list, methods
 * and settings over to this one. FindOldVersion tells whether there is something to import;
 * ImportOldSettings then does the work and hands the settings file to MigrateSettingsIni, which
 * fills the global Config and saves it. Old paths come from GetOldFileName, which relies on a data
 * folder worked out once and then kept in a static.
 */
#include "core/version_convert.h"

#include <algorithm>
#include <optional>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/config_keys.h"
#include "core/csv.h"
#include "core/date_utils.h"
#include "core/ini_file.h"
#include "core/text_encoding.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace zelv {
namespace {

constexpr const char* kMainSection = "Zelvan Studio";
// Both bounds are inclusive and use the numbering of kProgramVersion: 3880000 is 3.88, and 3999999
// is the last number below 4.00.
constexpr int32_t kFirstImportableVersion = 3880000;
constexpr int32_t kLastImportableVersion = 3999999;
// Like every INI file the program reads: no settings file is larger.
constexpr uint64_t kMaxOldFileBytes = 16u << 20;

std::optional<std::string>& OldDataFolder() {
  static std::optional<std::string> folder;
  return folder;
}

std::string ComputeOldDataFolder() {
  // Only the global settings file can be asked for here: its path comes from the program folder,
  // while the other kinds call OldData and would lead straight back into this function.
  const TIniFile global(TVersionConvert::GetOldFileName(apGlobalSettingsFile), TIniFile::TEncoding::Utf16LE);
  if (global.ReadInteger("globalsettings", "location", 0) == 1) return GetAppPath(apProgramFolder) + "Data/";
  return platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 3/Data/";
}

const std::string& OldData() {
  // The empty optional means "not worked out yet". The returned reference points into it, so it
  // must not be kept across ResetForTesting.
  if (!OldDataFolder()) OldDataFolder() = ComputeOldDataFolder();
  return *OldDataFolder();
}

TIniFile OpenOld(const std::string& path) {
  try {
    return TIniFile(path, TIniFile::TEncoding::Utf16LE);
  } catch (const Exception&) {
    // An unreadable file gives every value its default.
    return TIniFile("");
  }
}

// The old program's booleans: "0..." is false, any other text true, nothing the default.
bool OldBool(const TIniFile& ini, const char* key, bool defaultValue, const char* section = kMainSection) {
  const std::string text = ini.ReadString(section, key, "");
  if (text.empty()) return defaultValue;
  return text[0] != '0';
}

std::string OldLower(const TIniFile& ini, const char* key, const char* defaultValue) {
  return Utf8LowerCase(ini.ReadString(kMainSection, key, defaultValue));
}

// One pattern a line; the file says with its mark whether it is UTF-16 or UTF-8, else it is in
// the code page of the system that wrote it.
std::vector<std::string> ReadPatternList(const std::string& path) {
  const std::string bytes = platform::ReadWholeFile(path, kMaxOldFileBytes);
  std::string text;
  // The size test guards the two index reads. The UTF-16 branch passes its mark on to the decoder,
  // whereas the UTF-8 branch cuts its three bytes off first.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    text = DecodeUtf16LEText(bytes);
  else if (bytes.starts_with("\xEF\xBB\xBF"))
    text = DecodeFromCodePage(kCodePageUTF8, std::string_view(bytes).substr(3));
  else
    text = DecodeFromCodePage(platform::AnsiCodePage(), bytes);
  std::vector<std::string> patterns;
  for (std::string_view line : SplitTextLineViews(text))
    if (!line.empty()) patterns.emplace_back(line);
  return patterns;
}

}  // namespace

std::string TVersionConvert::GetOldFileName(int kind) {
  switch (kind) {
    case apGlobalSettingsFile: return GetAppPath(apProgramFolder) + "globalsettings.ini";
    case apMethodsFile: return OldData() + "methods.ini";
    case apConfigFile: return OldData() + "settings.ini";
    case apPatternListFile: return OldData() + "paternlist.dat";
    default: throw Exception("FileIndex key not supported");
  }
}

bool TVersionConvert::FindOldVersion(std::string& versionText) {
  // An existing settings file of this version ends the search, with versionText left untouched.
  // Further down versionText is set even when the version is out of range and the result is false;
  // an unreadable old file counts as version 0.
  if (platform::FileExists(GetAppPath(apConfigFile))) return false;
  const std::string oldSettings = GetOldFileName(apConfigFile);
  if (!platform::FileExists(oldSettings)) return false;
  const int32_t version = OpenOld(oldSettings).ReadInteger(kMainSection, "ver", 0);
  versionText = VersionToText(version);
  return version >= kFirstImportableVersion && version <= kLastImportableVersion;
}

void TVersionConvert::ImportOldSettings() {
  const std::string patterns = GetOldFileName(apPatternListFile);
  // Patterns already in Config win over the old list. The assignment happens only once
  // ReadPatternList has returned, so a failed read leaves the list empty, not half filled.
  if (Config.Patterns.empty() && platform::FileExists(patterns)) {
    try {
      Config.Patterns = ReadPatternList(patterns);
    } catch (const Exception&) {
      // A pattern list that cannot be read is left behind; the settings still come.
    }
  }
  const std::string oldMethods = GetOldFileName(apMethodsFile);
  if (platform::FileExists(oldMethods)) {
    // Never over a session list this version wrote, even one written a moment ago; a failure
    // leaves the program without the old list, which it can live with.
    platform::CopyFileNoReplace(oldMethods, GetAppPath(apMethodsFile), true);
  }
  // Checked again here because this method does not call FindOldVersion itself; without the test
  // the migration could replace settings this version already has.
  if (!platform::FileExists(GetAppPath(apConfigFile)) && platform::FileExists(GetOldFileName(apConfigFile)))
    MigrateSettingsIni();
}

void TVersionConvert::MigrateSettingsIni() {
  const TIniFile ini = OpenOld(GetOldFileName(apConfigFile));
  TConfig& c = Config;

  c.ReplaceChar = ini.ReadString(kMainSection, "ReplaceChar", "_");
  const std::string forbidden = kForbiddenFileNameChars;
  // An empty ReplaceChar is kept as a valid choice. It needs its own test, since find reports an
  // empty text at position 0 and would make it look forbidden.
  if (!c.ReplaceChar.empty() && forbidden.find(c.ReplaceChar) != std::string::npos) c.ReplaceChar = "_";
  c.ListGrid = OldBool(ini, "ShowGrid", false, "wndset-Main");
  c.HelpGettingStarted = OldBool(ini, "ShowHelpGettingStarted", true);
  c.IncNrZeroPadding = OldBool(ini, "UseZeroPadding", true);
  c.CheckForUpdates = OldBool(ini, "CheckForUpdatesAtStart", true);
  c.ImageDateField = TConfig::StrToDateField(OldLower(ini, "EXIFFieldForImageDate", "datetaken"));
  c.MethodQuickAdd = OldBool(ini, "ShowMethodButtonBar", true);
  c.StartButtonLeft = OldBool(ini, "StartButtonLeft", false);
  c.SkipPreRenaming = OldBool(ini, "SkipPreRenaming", false);
  // The two names differ, but the value is taken over as it is, not inverted.
  c.IncNrSkipUnchecked = OldBool(ini, "CheckedAffectsIncNr", false);
  std::string separators = ini.ReadString(kMainSection, "WordSeparator", kDefaultWordSeparators);
  // One pair of enclosing quotes is removed, so a quoted " -" yields a blank and a hyphen. The
  // size test keeps a single quote mark, which is both front and back, as a separator.
  if (separators.size() >= 2 && separators.front() == '"' && separators.back() == '"')
    separators = separators.substr(1, separators.size() - 2);
  c.SetWordSeparators(separators);
  c.PairRename = OldBool(ini, "PairRename", true);
  // 30000 is the default and also the floor: a stored 5000 is raised to 30000, a stored 80000
  // stays.
  c.ListLimit = std::max(ini.ReadInteger(kMainSection, "FileListLimit", 30000), 30000);
  c.ScriptEditorTabSize = ini.ReadInteger(kMainSection, "ScriptEditorTabIndentSize", 2);
  c.ScriptEditorScrollPastEol = OldBool(ini, "ScriptEditorScrollPastEOL", true);
  c.VideoDontAnalyze = OldBool(ini, "DontAnalyzeVideo", false);
  c.MusicDontAnalyze = OldBool(ini, "DontAnalyzeMusic", false);
  c.ImageDontAnalyze = OldBool(ini, "DontAnalyzeImage", false);
  c.DragDropSort = OldBool(ini, "DragDropSort", true);
  // The old "auto" has no place here: this version reads anything but "top" as "list".
  c.MenuPosition = OldLower(ini, "MenuPosition", "auto") == "top" ? "top" : "list";
  const std::string sizing = OldLower(ini, "MenuSizing", "compact");
  c.SetMenuSizing(sizing == "normal" || sizing == "supercompact" ? sizing : "compact");
  // Only two sizes exist for this setting, so "supercompact", accepted just above, becomes
  // "compact" here.
  c.MenuSizing2 = OldLower(ini, "MenuSizing2", "compact") == "normal" ? "normal" : "compact";
  c.Save();
}

// The next OldData call works the folder out again; without this, a changed location setting would
// go unnoticed for the rest of the process.
void TVersionConvert::ResetForTesting() { OldDataFolder().reset(); }

}  // namespace zelv
