// The scalar keys of config.json, in file order.
#include "core/config_keys.h"

#include "core/config.h"

namespace zelv {

namespace {
using K = TConfigKind;
using R = TConfigRule;
using C = TConfig;
// Marks a row whose field SetDefaults must leave alone. It is a type of its own rather than some
// neutral value because false, 0 and a blank text are all real defaults in this table. For
// example, main.folderpanel.showfiles has the default false and goes back to false on a reset,
// while watchfolder.subfolders carries this marker and keeps what the user chose. The rows that
// use it have to stay in step with the exceptions named at SetDefaults in the header: language,
// colormode, main.methods.folder and the watchfolder keys. Giving one of them an ordinary default
// would make a reset overwrite it.
constexpr std::monostate kNotDefaulted{};
}  // namespace

// Hands out the table that ties each scalar key to its field. A row holds a pointer to member, not
// an address, so the table needs no TConfig object and works on whichever one a caller applies it
// to with the .* operator. The kind has to fit the type of the field: Boolean goes with bool,
// Integer with int32_t, Text with std::string, the two list kinds with vectors of strings, and
// TriState, DateField, MethodDescription and MethodDefaultConfig with uint8_t. A new scalar
// setting needs a field in TConfig and a row here, with the field's initial value repeating the
// row's default.
const std::vector<TConfigKey>& ConfigKeys() {
  // Being local to the function, the table is built once, on the first call, even when threads
  // race for it; a static object of another source file can therefore call this before main and
  // still find it complete. Rows are positional, so nullptr fills the fifth place where only the
  // rule after it is wanted. Fields of type uint8_t have their defaults as words: "unknown"
  // becomes 2 through StrToTriState. Order matters beyond the file's layout: SetMenuSizing may
  // copy the old sizing into MenuSizing2, so with main.menu.sizing2 listed after main.menu.sizing,
  // a walk that uses that setter still ends with the row's own value.
  static const std::vector<TConfigKey> keys = {
      // Program-wide and renaming keys.
      {"language", K::Text, &C::Language, kNotDefaulted, ""},
      {"rename.replacechar", K::Text, &C::ReplaceChar, "-", nullptr, R::ReplaceChar},
      {"rename.replacechar.disabled", K::Boolean, &C::ReplaceCharDisabled, false},
      {"rename.incnr.zeropadding", K::Boolean, &C::IncNrZeroPadding, true},
      {"rename.incnr.skipunchecked", K::Boolean, &C::IncNrSkipUnchecked, false},
      {"rename.wordseparator", K::WordSeparators, &C::WordSeparator, kDefaultWordSeparators},
      {"rename.pairrename", K::Boolean, &C::PairRename, true},
      {"rename.preservetimestamps", K::Boolean, &C::PreserveTimestamps, false},
      {"rename.titlecaseexceptions", K::TitleCaseList, &C::TitleCaseExceptions, kDefaultTitleCaseExceptions},

      // Main window keys.
      {"main.list.grid", K::Boolean, &C::ListGrid, false},
      {"main.list.stripes", K::Boolean, &C::ListStripes, false},
      {"main.list.limit", K::Integer, &C::ListLimit, 30000, nullptr, R::ListLimit},
      {"main.helpgettingstarted", K::Boolean, &C::HelpGettingStarted, true},
      {"main.checkforupdates", K::Boolean, &C::CheckForUpdates, true, nullptr, R::CheckForUpdates},
      {"program.analytics", K::TriState, &C::ProgramAnalytics, "unknown", "unknown"},
      {"main.methodquickadd", K::Boolean, &C::MethodQuickAdd, true},
      {"main.methodquickadd.height", K::Integer, &C::MethodQuickAddHeight, 140},
      {"main.startbuttonleft", K::Boolean, &C::StartButtonLeft, false},
      {"main.skipprerenaming", K::Boolean, &C::SkipPreRenaming, false},
      {"main.addfilesafterbatch", K::Integer, &C::AddFilesAfterBatch, 0},
      {"main.dragdrop.sort", K::Boolean, &C::DragDropSort, true},
      {"main.menu.position", K::Text, &C::MenuPosition, "list", nullptr, R::MenuPosition},
      {"main.menu.sizing", K::MenuSizing, &C::MenuSizing, "compact"},
      {"main.menu.sizing2", K::Text, &C::MenuSizing2, "compact", nullptr, R::MenuSizing2},
      {"main.leftpanel.width", K::Integer, &C::LeftPanelWidth, 326},
      {"main.leftpanel.collapsed", K::Boolean, &C::LeftPanelCollapsed, false},
      {"main.rightpanel.width", K::Integer, &C::RightPanelWidth, 326},
      {"main.rightpanel.collapsed", K::Boolean, &C::RightPanelCollapsed, false},
      {"main.foldermode", K::Boolean, &C::FolderMode, false},
      {"main.methods.folder", K::Text, &C::MethodsFolder, kNotDefaulted},
      {"main.folderpanel.path", K::Text, &C::FolderPanelPath, ""},
      {"main.folderpanel.showfiles", K::Boolean, &C::FolderPanelShowFiles, false},
      {"main.folderpanel.fav.show", K::Boolean, &C::FolderPanelFavShow, false},
      {"main.folderpanel.fav.height", K::Integer, &C::FolderPanelFavHeight, 125},
      {"main.extensionchangewarning", K::Boolean, &C::ExtensionChangeWarning, true},
      {"colormode", K::Text, &C::ColorMode, kNotDefaulted, "auto"},
      {"main.methoddescription", K::MethodDescription, &C::MethodDescription, "auto", "auto"},
      {"main.methoddefaultconfig", K::MethodDefaultConfig, &C::MethodDefaultConfig, "lastused", "lastused"},
      {"main.projectsettingspage", K::Integer, &C::ProjectSettingsPage, 0},
      {"main.panellocation.methods", K::Text, &C::PanelLocationMethods, "left", "left"},
      {"main.panellocation.fileinfo", K::Text, &C::PanelLocationFileInfo, "left", "left"},
      {"main.panellocation.preview", K::Text, &C::PanelLocationPreview, "left", "left"},
      {"main.panellocation.folder", K::Text, &C::PanelLocationFolder, "left", "left"},
      {"main.panellocation.watch", K::Text, &C::PanelLocationWatch, "left", "left"},

      // Script, metadata and geocoding keys.
      {"script.editor.tabsize", K::Integer, &C::ScriptEditorTabSize, 2},
      {"script.editor.fontsize", K::Integer, &C::ScriptEditorFontSize, 10},
      {"script.editor.scrollpasteol", K::Boolean, &C::ScriptEditorScrollPastEol, true},
      {"script.editor.suggestions", K::Boolean, &C::ScriptEditorSuggestions, true},
      {"script.read_file_extensions", K::ExtensionList, &C::ReadFileExtensions, kDefaultReadFileExtensions},
      {"script.load.state", K::Text, &C::ScriptLoadState, "inactive"},
      {"script.load.ask", K::Boolean, &C::ScriptLoadAsk, true},
      {"script.strict", K::Boolean, &C::ScriptStrict, false},
      {"image.datefield", K::DateField, &C::ImageDateField, "datetaken"},
      {"image.dontanalyze", K::Boolean, &C::ImageDontAnalyze, false},
      {"video.dontanalyze", K::Boolean, &C::VideoDontAnalyze, false},
      {"music.dontanalyze", K::Boolean, &C::MusicDontAnalyze, false},
      {"document.dontanalyze", K::Boolean, &C::DocumentDontAnalyze, false},
      {"image.gps.population.min", K::Integer, &C::GpsPopulationMin, 1000, nullptr, R::PopulationMin},
      {"metadata.listcachemb", K::Integer, &C::MetadataListCacheMB, 256, nullptr, R::ListCacheMB},

      // Dialog keys.
      {"adddir.subfolders", K::Boolean, &C::AddDirSubfolders, true},
      {"adddir.path", K::Text, &C::AddDirPath, ""},
      {"adddir.mask", K::Text, &C::AddDirMask, "*.*"},
      {"adddir.regex", K::Text, &C::AddDirRegex, ""},
      {"adddir.notmatching", K::Boolean, &C::AddDirNotMatching, false},
      {"inserttag.pageindex", K::Integer, &C::InsertTagPageIndex, 1},
      {"undo.listview.columns.width", K::Text, &C::UndoListViewColumnsWidth, ""},
      {"targetfileactions.listview.columns.width", K::Text, &C::TargetFileActionsListViewColumnsWidth, ""},
      {"targetfileactions.move.folder", K::Text, &C::TargetFileActionsMoveFolder, ""},
      {"targetfileactions.rename.option", K::Text, &C::TargetFileActionsRenameOption, "surfix"},
      {"targetfileactions.rename.pattern", K::Text, &C::TargetFileActionsRenamePattern, "_old"},
      {"addfolderchoice.files", K::Text, &C::AddFolderChoiceFiles, "files"},
      {"addfolderchoice.subfolders", K::Boolean, &C::AddFolderChoiceSubfolders, true},
      {"addfolderchoice.mask", K::Text, &C::AddFolderChoiceMask, "*.*"},
      {"addfolderchoice.regex", K::Text, &C::AddFolderChoiceRegex, ""},
      {"addfolderchoice.notmatching", K::Boolean, &C::AddFolderChoiceNotMatching, false},
      {"addfolderchoice.addrootfolders", K::Boolean, &C::AddFolderChoiceAddRootFolders, true},
      {"addfolderchoice.addsubfolders", K::Boolean, &C::AddFolderChoiceAddSubfolders, false},
      {"csvimport.basefolder", K::Text, &C::CsvImportBaseFolder, ""},
      {"csvimport.separator", K::Text, &C::CsvImportSeparator, ";"},
      {"csvimport.header", K::Boolean, &C::CsvImportHeader, false},
      {"csvimport.column.original", K::Integer, &C::CsvImportColumnOriginal, 1},
      {"csvimport.column.new", K::Integer, &C::CsvImportColumnNew, 2},
      {"csvimport.encoding", K::Integer, &C::CsvImportEncoding, 0},
      {"csvsettings.encoding", K::Integer, &C::CsvSettingsEncoding, 0},
      {"csvsettings.separator", K::Text, &C::CsvSettingsSeparator, ";"},
      {"csvsettings.header", K::Boolean, &C::CsvSettingsHeader, true},
      {"csvsettings.quote", K::Text, &C::CsvSettingsQuote, "\""},
      {"csvsettings.quoteall", K::Boolean, &C::CsvSettingsQuoteAll, false},

      // Export, JavaScript console and watch-folder keys.
      {"export.format", K::Text, &C::ExportFormat, "csv"},
      {"export.fields", K::Text, &C::ExportFields, "active"},
      {"export.fields.names", K::Text, &C::ExportFieldsNames, ""},
      {"export.txt.encoding", K::Text, &C::ExportTxtEncoding, "UTF-8"},
      {"export.txt.field", K::Text, &C::ExportTxtField, "", ""},
      {"export.csv.encoding", K::Text, &C::ExportCsvEncoding, "UTF-8"},
      {"export.csv.separator", K::Text, &C::ExportCsvSeparator, ";"},
      {"export.csv.header", K::Boolean, &C::ExportCsvHeader, true},
      {"export.csv.quote", K::Text, &C::ExportCsvQuote, "\""},
      {"export.csv.quoteall", K::Boolean, &C::ExportCsvQuoteAll, false},
      {"export.json.indentation", K::Integer, &C::ExportJsonIndentation, 2},
      {"export.json.compact", K::Boolean, &C::ExportJsonCompact, false},
      {"export.html.datalayout", K::Text, &C::ExportHtmlDataLayout, "table"},
      {"export.html.includeimages", K::Boolean, &C::ExportHtmlIncludeImages, false},
      {"jsconsole.filter.index", K::Integer, &C::JsConsoleFilterIndex, 0},
      {"jsconsole.filter.match", K::Text, &C::JsConsoleFilterMatch, ""},
      {"jsconsole.filter.matchindex", K::Integer, &C::JsConsoleFilterMatchIndex, 1},
      {"watchfolder.path", K::Text, &C::WatchFolderPath, kNotDefaulted},
      {"watchfolder.subfolders", K::Boolean, &C::WatchFolderSubfolders, kNotDefaulted},
      {"watchfolder.mask", K::Text, &C::WatchFolderMask, kNotDefaulted},
      {"watchfolder.regex", K::Text, &C::WatchFolderRegex, kNotDefaulted},
  };
  // The caller gets a reference to the one shared table, so binding it to a const reference avoids
  // copying every row. Nothing changes the vector after it is built, which keeps pointers and
  // iterators to its rows valid between calls and lets several threads read it at once. A key that
  // is not found here is not necessarily foreign to the program: the structured members, such as
  // columns.files, windowsizes, patterns and keyboard.shortcuts, have no row, because they are
  // lists or objects that TConfig reads and writes separately. Code that sorts known keys from
  // unknown ones has to take those into account too.
  return keys;
}

}  // namespace zelv
