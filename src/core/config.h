// Every per-user setting of the program, read from and written to "config.json" in the data
// folder. One instance exists, zelv::Config; the windows, dialogs and batch code read and write
// its fields directly and call Save when something worth keeping changed.
//
// The file is one flat JSON object of dotted keys plus a few structured members. Saving reads
// the file again first, so members this program does not know survive in place.
//
// The scalar keys with their fields, defaults and read rules are one table (config_keys.cpp);
// the initial values below only mirror it, SetDefaults puts the table's values in place.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/columns.h"
#include "core/config_lists.h"
#include "core/json_file.h"

namespace zelv {

// Tri-state bytes: 0 false, 1 true, 2 unknown.
constexpr uint8_t tsFalse = 0;
constexpr uint8_t tsTrue = 1;
constexpr uint8_t tsUnknown = 2;
// "false", "true", anything else "unknown".
std::string TriStateToStr(uint8_t value);
// "false" 0 and "true" 1 (ignoring case), anything else 2.
uint8_t StrToTriState(const std::string& text);

// A ";"-separated word list as the configuration keeps it: lower case, blanks belong to the
// words, sorted, without empty pieces or duplicates; defaultText (when given) stands in for a
// list that comes out empty.
std::vector<std::string> SplitWordList(const std::string& text, const char* defaultText = nullptr);

class TConfig {
public:
  TConfig();
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  // ---- Program-wide and renaming keys ----
  std::string Language;              // "language"; "" = not chosen yet
  std::string ReplaceChar;           // "rename.replacechar"
  bool ReplaceCharDisabled = false;  // "rename.replacechar.disabled"
  bool IncNrZeroPadding = true;      // "rename.incnr.zeropadding"
  bool IncNrSkipUnchecked = false;   // "rename.incnr.skipunchecked"
  std::string WordSeparator;         // "rename.wordseparator"; set through SetWordSeparators
  std::bitset<256> WordSeparatorSet; // the bytes of WordSeparator
  bool PairRename = true;            // "rename.pairrename"
  bool PreserveTimestamps = false;   // "rename.preservetimestamps"
  // "rename.titlecaseexceptions": lower case, sorted, no duplicates.
  std::vector<std::string> TitleCaseExceptions;

  // ---- Main window keys ----
  bool ListGrid = false;                // "main.list.grid"
  bool ListStripes = false;             // "main.list.stripes"
  int32_t ListLimit = 30000;            // "main.list.limit"
  bool HelpGettingStarted = true;       // "main.helpgettingstarted"
  bool CheckForUpdates = true;          // "main.checkforupdates" (see GetCheckForUpdates)
  uint8_t ProgramAnalytics = tsUnknown; // "program.analytics" (see GetProgramAnalytics)
  bool MethodQuickAdd = true;           // "main.methodquickadd"
  int32_t MethodQuickAddHeight = 140;   // "main.methodquickadd.height"
  bool StartButtonLeft = false;         // "main.startbuttonleft"
  bool SkipPreRenaming = false;         // "main.skipprerenaming"
  int32_t AddFilesAfterBatch = 0;       // "main.addfilesafterbatch"
  bool DragDropSort = true;             // "main.dragdrop.sort"
  std::string MenuPosition;             // "main.menu.position": "top" or "list"
  std::string MenuSizing;               // "main.menu.sizing"; set through SetMenuSizing
  std::string MenuSizing2;              // "main.menu.sizing2"
  int32_t LeftPanelWidth = 326;         // "main.leftpanel.width"
  bool LeftPanelCollapsed = false;      // "main.leftpanel.collapsed"
  int32_t RightPanelWidth = 326;        // "main.rightpanel.width"
  bool RightPanelCollapsed = false;     // "main.rightpanel.collapsed"
  bool FolderMode = false;              // "main.foldermode"
  std::string MethodsFolder;            // "main.methods.folder"
  std::string FolderPanelPath;          // "main.folderpanel.path"
  bool FolderPanelShowFiles = false;    // "main.folderpanel.showfiles"
  bool FolderPanelFavShow = false;      // "main.folderpanel.fav.show"
  int32_t FolderPanelFavHeight = 125;   // "main.folderpanel.fav.height"
  bool ExtensionChangeWarning = true;   // "main.extensionchangewarning"
  std::string ColorMode;                // "colormode": "dark", "light", else follows the desktop
  uint8_t MethodDescription = 0;        // "main.methoddescription": 0 auto, 1 always, 2 never
  uint8_t MethodDefaultConfig = 0;      // "main.methoddefaultconfig": 0 lastused, 1 blank
  int32_t ProjectSettingsPage = 0;      // "main.projectsettingspage"
  std::string PanelLocationMethods;     // "main.panellocation.methods": "left" or "right"
  std::string PanelLocationFileInfo;    // "main.panellocation.fileinfo"
  std::string PanelLocationPreview;     // "main.panellocation.preview"
  std::string PanelLocationFolder;      // "main.panellocation.folder"
  std::string PanelLocationWatch;       // "main.panellocation.watch"

  // ---- Script, metadata and geocoding keys ----
  int32_t ScriptEditorTabSize = 2;        // "script.editor.tabsize"
  int32_t ScriptEditorFontSize = 10;      // "script.editor.fontsize"
  bool ScriptEditorScrollPastEol = true;  // "script.editor.scrollpasteol"
  bool ScriptEditorSuggestions = true;    // "script.editor.suggestions"
  // "script.read_file_extensions": lower case, sorted, no duplicates.
  std::vector<std::string> ReadFileExtensions;
  std::string ScriptLoadState;            // "script.load.state": "active", "inactive", "skip"
  bool ScriptLoadAsk = true;              // "script.load.ask"
  bool ScriptStrict = false;              // "script.strict"
  uint8_t ImageDateField = 0;             // "image.datefield" (0..6, see DateFieldToStr)
  bool ImageDontAnalyze = false;          // "image.dontanalyze"
  bool VideoDontAnalyze = false;          // "video.dontanalyze"
  bool MusicDontAnalyze = false;          // "music.dontanalyze"
  bool DocumentDontAnalyze = false;       // "document.dontanalyze"
  int32_t GpsPopulationMin = 1000;        // "image.gps.population.min", 1000..1000000
  // "metadata.listcachemb", 16..1048576: what the items of the lists may keep of their files'
  // metadata together, in MiB; past it the least recently used items let theirs go.
  int32_t MetadataListCacheMB = 256;

  // ---- Dialog keys ----
  bool AddDirSubfolders = true;                       // "adddir.subfolders"
  std::string AddDirPath;                             // "adddir.path"
  std::string AddDirMask;                             // "adddir.mask"
  std::string AddDirRegex;                            // "adddir.regex"
  bool AddDirNotMatching = false;                     // "adddir.notmatching"
  int32_t InsertTagPageIndex = 1;                     // "inserttag.pageindex"
  std::string UndoListViewColumnsWidth;               // "undo.listview.columns.width"
  std::string TargetFileActionsListViewColumnsWidth;  // "targetfileactions.listview.columns.width"
  std::string TargetFileActionsMoveFolder;            // "targetfileactions.move.folder"
  std::string TargetFileActionsRenameOption;          // "targetfileactions.rename.option"
  std::string TargetFileActionsRenamePattern;         // "targetfileactions.rename.pattern"
  std::string AddFolderChoiceFiles;                   // "addfolderchoice.files"
  bool AddFolderChoiceSubfolders = true;              // "addfolderchoice.subfolders"
  std::string AddFolderChoiceMask;                    // "addfolderchoice.mask"
  std::string AddFolderChoiceRegex;                   // "addfolderchoice.regex"
  bool AddFolderChoiceNotMatching = false;            // "addfolderchoice.notmatching"
  bool AddFolderChoiceAddRootFolders = true;          // "addfolderchoice.addrootfolders"
  bool AddFolderChoiceAddSubfolders = false;          // "addfolderchoice.addsubfolders"
  std::string CsvImportBaseFolder;                    // "csvimport.basefolder"
  std::string CsvImportSeparator;                     // "csvimport.separator"
  bool CsvImportHeader = false;                       // "csvimport.header"
  int32_t CsvImportColumnOriginal = 1;                // "csvimport.column.original"
  int32_t CsvImportColumnNew = 2;                     // "csvimport.column.new"
  int32_t CsvImportEncoding = 0;                      // "csvimport.encoding"
  int32_t CsvSettingsEncoding = 0;                    // "csvsettings.encoding"
  std::string CsvSettingsSeparator;                   // "csvsettings.separator"
  bool CsvSettingsHeader = true;                      // "csvsettings.header"
  std::string CsvSettingsQuote;                       // "csvsettings.quote"
  bool CsvSettingsQuoteAll = false;                   // "csvsettings.quoteall"

  // ---- Export, JavaScript console and watch-folder keys ----
  std::string ExportFormat;           // "export.format"
  std::string ExportFields;           // "export.fields"
  std::string ExportFieldsNames;      // "export.fields.names"
  std::string ExportTxtEncoding;      // "export.txt.encoding"
  std::string ExportTxtField;         // "export.txt.field"
  std::string ExportCsvEncoding;      // "export.csv.encoding"
  std::string ExportCsvSeparator;     // "export.csv.separator"
  bool ExportCsvHeader = true;        // "export.csv.header"
  std::string ExportCsvQuote;         // "export.csv.quote"
  bool ExportCsvQuoteAll = false;     // "export.csv.quoteall"
  int32_t ExportJsonIndentation = 2;  // "export.json.indentation"
  bool ExportJsonCompact = false;     // "export.json.compact"
  std::string ExportHtmlDataLayout;   // "export.html.datalayout"
  bool ExportHtmlIncludeImages = false;  // "export.html.includeimages"
  int32_t JsConsoleFilterIndex = 0;      // "jsconsole.filter.index"
  std::string JsConsoleFilterMatch;      // "jsconsole.filter.match"
  int32_t JsConsoleFilterMatchIndex = 1; // "jsconsole.filter.matchindex"
  std::string WatchFolderPath;           // "watchfolder.path"
  bool WatchFolderSubfolders = false;    // "watchfolder.subfolders"
  std::string WatchFolderMask;           // "watchfolder.mask"
  std::string WatchFolderRegex;          // "watchfolder.regex"

  // ---- Structured keys ----
  TColumnList FileColumns;                // "columns.files"
  TColumnList FolderColumns;              // "columns.folders"
  TWindowSizeList WindowSizes;            // "windowsizes"
  TMethodDefaults MethodDefaults;         // "methods.defaults"
  std::vector<std::string> RecentMethods; // "methods.recent"
  std::vector<std::string> Patterns;      // "patterns"
  std::vector<std::string> FavTags;       // "fav_tags"
  std::vector<TFavFolder> FavFolders;     // "fav_folders"
  std::vector<std::string> RecentCommands;  // "commandpalette.recent"
  std::optional<TJSONObject> KeyboardShortcuts;  // "keyboard.shortcuts"; none = only defaults

  // Not stored: whether the dark appearance is in effect.
  bool DarkModeActive = false;
  // The machine-wide settings; re-read by DoLoad and GetSettingsLocation.
  TGlobalSettings GlobalSettings;

  // Puts every default in place. "language", "colormode", "main.methods.folder", the
  // "watchfolder." keys, "patterns" and "keyboard.shortcuts" are left as they are.
  void SetDefaults();

  // DoLoad, swallowing every exception: the program starts with what could be read.
  void Load();
  // Reads config.json into the fields. A file that does not parse (or whose top level is not an
  // object), and anything there that cannot be read as a file at all (a folder, a FIFO, a file
  // over the size limit, a dangling link, one the user may not read), is moved aside as
  // "config.json.bad" (or the next free "config.json.bad.N"), a reset notice is recorded, and the
  // error raised, so the next Save starts a clean file. A structured member that cannot be read
  // whole keeps what could be read; the bad elements are listed in LoadWarnings, and Save leaves
  // that member of the file as it was unless the program changed it since. A read that fails
  // for a passing reason leaves the file where it is, holds saving (SavingHeld) and records the
  // notice; the next read that succeeds lifts the hold.
  void DoLoad();
  // The text that tells the user the settings were reset (naming the kept file), once: it is
  // cleared by the call. Empty when no load had to reset them.
  std::string TakeResetNotice();
  // Writes the fields into config.json, written atomically. Raises what reading the old file or
  // writing raises; a failure leaves the old file intact. Writes nothing while the file has not
  // been read since a read failed for a passing reason (SavingHeld), nor while something that is
  // no settings file stands at its name (FileInTheWay).
  void Save();
  // A read of config.json failed for a reason that may pass (no descriptors or memory left, an
  // I/O error): the file may be whole, and the fields hold defaults. Until a later DoLoad reads
  // it, or the user confirms SaveOverUnread, Save leaves it as it is.
  bool SavingHeld() const { return !unreadReason_.empty(); }
  const std::string& UnreadReason() const { return unreadReason_; }
  // What stands at the settings file's name can never be read as one and could not be moved
  // aside either (a folder that is a mount point, every kept name taken): the defaults are in use,
  // the user has been told once, and Save writes nothing while it stays there. Nothing asked of
  // the user now could be kept, so the first-use questions wait until it has gone.
  bool FileInTheWay() const { return !inTheWay_.empty(); }
  // Save after the user agreed to replace the unread file with the settings in use; written even
  // when the file still cannot be read for a passing reason.
  void SaveOverUnread();
  // The messages of the elements that the last DoLoad skipped.
  const std::vector<std::string>& LoadWarnings() const { return loadWarnings_; }

  // The parsed config.json; an empty object when the file does not exist or holds nothing but
  // blanks. Throws EJSONError when it does not parse or is not an object.
  TJSONObject ReadConfigFile() const;
  // Writes text over config.json atomically; an empty text writes nothing.
  void WriteConfigFile(const std::string& text) const;

  // The machine-wide choice when it is set, else the user's "main.checkforupdates".
  bool GetCheckForUpdates() const;
  // The machine-wide choice when it is 0 or 1, else the user's "program.analytics" (0, 1, 2).
  uint8_t GetProgramAnalytics() const;
  // True only when usage statistics were switched on (2 means nobody decided yet: off).
  bool IsProgramAnalyticsOn() const { return GetProgramAnalytics() == tsTrue; }

  // Re-reads the global settings file: 1 = data folder in the program folder, else per user.
  int32_t GetSettingsLocation();
  bool IsPortable() { return GetSettingsLocation() == 1; }
  // Writes "location" to the global settings file (creating it), then reloads the global
  // settings. The data folder in use changes at the next start.
  void SetSettingsLocation(int32_t location);
  // The global settings file exists and the program is not installed under a program-files
  // folder.
  bool CanChooseSettingsLocation() const;
  bool IsUnderProgramFiles() const;

  // Copies the current sizing into MenuSizing2 when it is exactly "compact" or "normal", then
  // sets the sizing.
  void SetMenuSizing(const std::string& sizing);
  // Sets WordSeparator and WordSeparatorSet together.
  void SetWordSeparators(const std::string& separators);
  // Full lower case, split at ";", sorted; an empty result gives the default list.
  void SetTitleCaseExceptions(const std::string& text);
  void SetReadFileExtensions(const std::string& text);
  // The ";"-joined texts (the extensions lower-cased), as written to the file.
  std::string TitleCaseExceptionsText() const;
  std::string ReadFileExtensionsText() const;

  static std::string DateFieldToStr(uint8_t value);
  static uint8_t StrToDateField(const std::string& text);
  static std::string MethodDescriptionToStr(uint8_t value);
  static uint8_t StrToMethodDescription(const std::string& text);
  static std::string MethodDefaultConfigToStr(uint8_t value);
  static uint8_t StrToMethodDefaultConfig(const std::string& text);

  // The stored placement of a form; one with the defaults is added when there is none.
  TWindowSize& GetWindowSize(const std::string& formName);
  // The stored settings of a method kind, or nullptr (the configuration keeps them).
  const TJSONObject* GetMethodDefaults(const std::string& methodId) const;
  // Stores settings without "active", "description" and "condition".
  void SetMethodDefaults(const std::string& methodId, TJSONObject settings);
  // Stores a copy of the object; nullptr leaves no shortcut object.
  void SetKeyboardShortcuts(const TJSONObject* shortcuts);

  // The shell registration of the program.
  bool IsContextMenuRegistered() const;
  bool IsFileAssociated() const;
  // Start the program's own executable with "registercontextmenu"/"unregistercontextmenu"
  // respectively "addfileassociation"/"removefileassociation" and return at once; the started
  // program makes the change and ends. ownerWindow is not used on this platform.
  void SetContextMenuRegistered(bool registerMenu, void* ownerWindow = nullptr);
  void SetFileAssociated(bool associate, void* ownerWindow = nullptr);

  // Starts the program's own executable with one word and returns at once.
  void StartOwnProgram(const std::string& word);

  // Tests replace the way the own executable is started (nothing is started then).
  using TProgramStarter = std::function<void(const std::string& executable, const std::string& word)>;
  static void SetProgramStarterForTesting(TProgramStarter starter);

private:
  void ReadScalars(const TJSONObject& json);
  void ReadStructured(const TJSONObject& json);
  // Writes the fields over json (the file as read) into config.json.
  void WriteOver(TJSONObject json);
  void WriteScalars(TJSONObject& json) const;
  // What the file gets from the settings, in its order; keep gets the members a load could not
  // read whole and that are unchanged since: the file's member is the better record, so it stays
  // as it is where the file has it.
  TJSONObject FieldsToWrite(std::vector<std::string>& keep);
  TJSONObject StructuredToJSON(const std::string& key) const;
  // Moves the unusable config.json aside and records the reset notice; reason says what was wrong.
  void MoveBadConfigAside(const std::string& reason);
  // Records why the file could not be read and says so once (the reset notice).
  void HoldSaving(const std::string& reason);
  static std::string HoldNotice(const std::string& reason);

  std::vector<std::string> loadWarnings_;
  std::string resetNotice_;
  // Why config.json has not been read since the last read failed for a passing reason; empty
  // when it has been read (or was missing).
  std::string unreadReason_;
  // Why what stands at config.json's name could neither be read nor moved aside; empty when
  // nothing is in the way.
  std::string inTheWay_;
  // Structured members that could not be read whole, with what the program held right after that
  // load: while the program's value is still that, saving keeps the file's member.
  std::map<std::string, TJSONObject> unreadMembers_;
};

// The program's one configuration object.
extern TConfig Config;

}  // namespace zelv
