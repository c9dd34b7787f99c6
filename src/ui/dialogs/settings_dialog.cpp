/*
 * Lets the user edit the program's configuration in a tabbed window driven largely by one table of
 * rows. Each row has a Get and a Set that exchange strings, so BuildTabs can create the controls,
 * LoadFrom fill them and StoreRow write them back without knowing the single settings. Row values
 * and shortcuts reach the configuration and the palette only in btnOKClick. Facts that need the
 * disk arrive later through TakeOpenAnswers, and until then the controls depending on them are
 * held back. Slow work, such as registering, copying the folder and writing the export, is handed
 * over so the window stays responsive.
 */
#include "ui/dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <exception>
#include <functional>
#include <utility>
#include <unistd.h>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/config_writes.h"
#include "core/config_keys.h"
#include "core/csv.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "core/text_encoding.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "platform/file_system.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/base/up_down.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/csv_settings_dialog.h"
#include "ui/dialogs/first_use_dialog.h"
#include "ui/dialogs/keyboard_shortcut_dialog.h"
#include "ui/views/items_view_helper.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// Design sizes at 96 dpi. The constructor scales them for a first size, and the placement restored
// afterwards can replace it.
constexpr int kDesignWidth = 760;
constexpr int kDesignHeight = 580;

// The values index the forms list in BuildTabs, so their order must match SettingTabCaptions and
// the page names there. A new tab has to be added at the same position in all three.
enum TTab { tbEnvironment, tbProgram, tbRenaming, tbMedia, tbScript, tbCommands };

// The hook sits in a function so that it is constructed at its first use, whatever order the
// program's static objects are built in. The reference lets the same function serve for reading
// and setting.
TSettings::TExecHook& ExecHook() {
  static TSettings::TExecHook hook;
  return hook;
}

TSettings::TFileChooser& SaveFileChooser() {
  static TSettings::TFileChooser chooser;
  return chooser;
}

// This flag belongs to the process, not to a dialog: btnClearSettingsClick sets it and closes the
// window, and it can still be read once the dialog is destroyed. It stays set until
// SetClearSettingsRequested(false).
bool& ClearRequested() {
  static bool requested = false;
  return requested;
}

// Dialogs opened from here go through this function, so that a hook, when set, stands in for the
// user in each of them. The result is true only for an accepted dialog.
bool RunSubDialog(QDialog& dialog) {
  if (ExecHook()) return ExecDialog(dialog, [&] { ExecHook()(dialog); });
  return dialog.exec() == QDialog::Accepted;
}

// ---- Row builders

using G = std::function<std::string(TConfig&)>;
using S = std::function<void(TConfig&, const std::string&)>;

// Booleans travel as "1" and "0", and any text other than "1" is stored as false. The row keeps a
// pointer to the member rather than to a value, so the same row works on the live configuration
// and on the temporary one used for defaults.
TSettingRow Check(int tab, const char* name, const char* caption, bool TConfig::*field) {
  TSettingRow row;
  row.Tab = tab;
  row.Name = name;
  row.Caption = caption;
  row.Get = [field](TConfig& c) { return std::string(c.*field ? "1" : "0"); };
  row.Set = [field](TConfig& c, const std::string& v) { c.*field = v == "1"; };
  return row;
}

// Each item pairs a caption with the text that is stored. The fallback is an item position, not a
// stored value: LoadFrom selects it when the configuration holds a text that no item has.
TSettingRow Combo(int tab, const char* name, const char* caption, G get, S set,
                  std::vector<std::pair<const char*, const char*>> items, int fallback = 0) {
  TSettingRow row;
  row.Tab = tab;
  row.Name = name;
  row.Caption = caption;
  row.Kind = TSettingsControlKind::Combo;
  row.Get = std::move(get);
  row.Set = std::move(set);
  row.Items = std::move(items);
  row.Fallback = fallback;
  return row;
}

// For settings whose configuration field holds the item's text itself, such as "left" or "right".
TSettingRow TextCombo(int tab, const char* name, const char* caption, std::string TConfig::*field,
                      std::vector<std::pair<const char*, const char*>> items, int fallback = 0) {
  return Combo(
      tab, name, caption, [field](TConfig& c) { return c.*field; },
      [field](TConfig& c, const std::string& v) { c.*field = v; }, std::move(items), fallback);
}

// The stored number is the item's text converted with atoi, not the item's position. The "Ask"
// choice of cbAddFilesAtEnd is the sixth item but stores 100, so items can be reordered without
// changing what existing settings mean.
template <class T>
TSettingRow IndexCombo(int tab, const char* name, const char* caption, T TConfig::*field,
                       std::vector<std::pair<const char*, const char*>> items) {
  return Combo(
      tab, name, caption, [field](TConfig& c) { return std::to_string(static_cast<int>(c.*field)); },
      [field](TConfig& c, const std::string& v) { c.*field = static_cast<T>(std::atoi(v.c_str())); },
      std::move(items));
}

// A maxLength of 0 sets no limit of its own on the edit.
TSettingRow Text(int tab, const char* name, const char* caption, G get, S set, int maxLength = 0) {
  TSettingRow row;
  row.Tab = tab;
  row.Name = name;
  row.Caption = caption;
  row.Kind = TSettingsControlKind::Text;
  row.Get = std::move(get);
  row.Set = std::move(set);
  row.MaxLength = maxLength;
  return row;
}

// notANumber decides what happens to text that does not parse: a value of 0 or more replaces it,
// and a negative one leaves the setting as it was. The rule then corrects whatever value is to be
// stored. A max above min also gives the edit up and down buttons, but the range alone does not
// limit typed text, so such rows need a rule as well.
TSettingRow Number(int tab, const char* name, const char* caption, int32_t TConfig::*field, int maxLength,
                   int64_t notANumber, std::function<int32_t(int32_t)> rule = nullptr, int min = 0, int max = 0) {
  TSettingRow row;
  row.Tab = tab;
  row.Name = name;
  row.Caption = caption;
  row.Kind = TSettingsControlKind::Number;
  row.Get = [field](TConfig& c) { return std::to_string(c.*field); };
  row.Set = [field](TConfig& c, const std::string& v) { c.*field = static_cast<int32_t>(std::atoll(v.c_str())); };
  row.MaxLength = maxLength;
  row.DigitsOnly = true;
  row.NotANumber = notANumber;
  row.Rule = std::move(rule);
  row.Min = min;
  row.Max = max;
  return row;
}

const std::vector<std::pair<const char*, const char*>> kLeftRight = {{settings_text::Left, "left"},
                                                                      {settings_text::Right, "right"}};

// The rows appear on their tab in the order they are pushed here. Captions stay in English in the
// table and are translated when BuildTabs makes the controls. Names must be unique, because
// controls are found by them.
std::vector<TSettingRow> BuildRows() {
  using namespace settings_text;
  std::vector<TSettingRow> rows;
  // Program
  rows.push_back(Check(tbProgram, "chkShowGrid", "Show grid", &TConfig::ListGrid));
  rows.push_back(Check(tbProgram, "chkGridStripes", "Grid stripes", &TConfig::ListStripes));
  rows.push_back(Check(tbProgram, "chkShowHelpGettingStarted", "Show help getting started", &TConfig::HelpGettingStarted));
  {
    // Only the reading side differs from a plain check row: the box shows what GetCheckForUpdates
    // answers, while storing still writes the field. The gate keeps a disabled box from being
    // stored at all.
    TSettingRow row = Check(tbProgram, "mniCheckForUpdatesAtStart", "Check for updates at startup", &TConfig::CheckForUpdates);
    row.Get = [](TConfig& c) { return std::string(c.GetCheckForUpdates() ? "1" : "0"); };
    row.Gate = TSettingGate::CheckForUpdates;
    rows.push_back(row);
  }
  {
    // There is no boolean member behind this row, so Check gets a null member pointer. Both Get
    // and Set have to be replaced before the row is used, since the ones Check made would go
    // through that pointer.
    TSettingRow row = Check(tbProgram, "chkUsageStatistics", "Send anonymous error reports and usage data", nullptr);
    row.Get = [](TConfig& c) { return std::string(c.GetProgramAnalytics() == tsTrue ? "1" : "0"); };
    row.Set = [](TConfig& c, const std::string& v) { c.ProgramAnalytics = v == "1" ? tsTrue : tsFalse; };
    row.Gate = TSettingGate::ProgramAnalytics;
    rows.push_back(row);
  }
  rows.push_back(Check(tbProgram, "chkShowMethodButtonBar", ShowMethodButtonBar, &TConfig::MethodQuickAdd));
  rows.push_back(Check(tbProgram, "chkStartButtonLeft", "Show start button to the left", &TConfig::StartButtonLeft));
  rows.push_back(Check(tbProgram, "chkDragDropSort", "Sort items when added with drag and drop", &TConfig::DragDropSort));
  rows.push_back(TextCombo(tbProgram, "cbMenuPosition", MenuPosition, &TConfig::MenuPosition,
                           {{TopOfList, "list"}, {TopOfWindow, "top"}}));
  // MenuSizing2 remembers the last choice that was not "supercompact". Going from "compact" to
  // "supercompact" therefore leaves "compact" there. The fallback of 2 selects Normal for an
  // unknown stored text.
  rows.push_back(Combo(
      tbProgram, "cbMenuSizing", MenuSizing, [](TConfig& c) { return c.MenuSizing; },
      [](TConfig& c, const std::string& v) {
        c.SetMenuSizing(v);
        if (v == "normal" || v == "compact") c.MenuSizing2 = v;
      },
      {{SuperCompact, "supercompact"}, {Compact, "compact"}, {Normal, "normal"}}, 2));
  rows.push_back(TextCombo(tbProgram, "cbColorMode", "Color mode:", &TConfig::ColorMode,
                           {{"Auto", "auto"}, {"Dark", "dark"}, {"Light", "light"}}));
  rows.push_back(IndexCombo(tbProgram, "cbMethodDescription", "Configuration in method title:",
                            &TConfig::MethodDescription, {{"Auto", "0"}, {"Always", "1"}, {"Never", "2"}}));
  rows.push_back(IndexCombo(tbProgram, "cbDefaultMethodConfiguration", "Default method configuration:",
                            &TConfig::MethodDefaultConfig, {{"Last used", "0"}, {"Blank", "1"}}));
  // The five panel captions are the main window's; the table leaves them empty.
  rows.push_back(TextCombo(tbProgram, "cbPanelPositionMethods", "", &TConfig::PanelLocationMethods, kLeftRight));
  rows.push_back(TextCombo(tbProgram, "cbPanelPositionFileInfo", "", &TConfig::PanelLocationFileInfo, kLeftRight));
  rows.push_back(TextCombo(tbProgram, "cbPanelPositionPreview", "", &TConfig::PanelLocationPreview, kLeftRight));
  rows.push_back(TextCombo(tbProgram, "cbPanelPositionFolder", "", &TConfig::PanelLocationFolder, kLeftRight));
  rows.push_back(TextCombo(tbProgram, "cbPanelPositionWatch", "", &TConfig::PanelLocationWatch, kLeftRight));

  // Renaming
  rows.push_back(Text(
      tbRenaming, "edtWordSeparator", "Word separators:", [](TConfig& c) { return c.WordSeparator; },
      [](TConfig& c, const std::string& v) { c.SetWordSeparators(v); }));
  // The empty text needs its own test, because searching any string for an empty one succeeds at
  // position 0 and would turn it into "_". Empty is stored as empty, meaning nothing is put in the
  // character's place.
  rows.push_back(Text(
      tbRenaming, "edtReplaceWith", "Replace unsupported with:", [](TConfig& c) { return c.ReplaceChar; },
      [](TConfig& c, const std::string& v) {
        // The same rule as reading the file: a character names may not hold cannot replace one.
        const std::string forbidden = kForbiddenFileNameChars;
        c.ReplaceChar = !v.empty() && forbidden.find(v) != std::string::npos ? "_" : v;
      },
      1));
  rows.push_back(Check(tbRenaming, "chkDisableReplaceWith", "Don't replace", &TConfig::ReplaceCharDisabled));
  rows.push_back(Text(
      tbRenaming, "edtTitleCaseExceptions", "Lower case words for title case:",
      [](TConfig& c) { return c.TitleCaseExceptionsText(); },
      [](TConfig& c, const std::string& v) { c.SetTitleCaseExceptions(v); }));
  rows.push_back(Check(tbRenaming, "chkUseZeroPadding", "Use zero padding in Inc Nr tags", &TConfig::IncNrZeroPadding));
  rows.push_back(Check(tbRenaming, "chkCheckedAffectsIncNr", "Checked state affects Inc Nr tags", &TConfig::IncNrSkipUnchecked));
  rows.push_back(IndexCombo(tbRenaming, "cbAddFilesAtEnd", "Add files when batch ends:", &TConfig::AddFilesAfterBatch,
                            {{"None", "0"},
                             {"All items", "1"},
                             {"Items with errors", "2"},
                             {"Items without errors", "3"},
                             {"Unchanged items", "4"},
                             {"Ask", "100"}}));
  // A limit of 5000 or more is kept and a smaller one becomes 30000, so 4999 gives 30000. Empty
  // text gives 30000 too, and so does 9999999999, which fits the ten characters but not a 32-bit
  // number.
  rows.push_back(Number(tbRenaming, "edtItemLimit", "Item limit:", &TConfig::ListLimit, 10, 30000,
                        [](int32_t v) { return v < 5000 ? 30000 : v; }));
  rows.push_back(Check(tbRenaming, "chkSkipPreRenaming", "Don't show summary before renaming", &TConfig::SkipPreRenaming));
  rows.push_back(Check(tbRenaming, "chkExtensionChangeWarning", "Extension change warning before renaming",
                       &TConfig::ExtensionChangeWarning));
  rows.push_back(Check(tbRenaming, "chkPreserveTimestamps", "Copy timestamps in copy batch mode", &TConfig::PreserveTimestamps));

  // Media files
  rows.push_back(IndexCombo(tbMedia, "cbEXIFFieldForImageDate", "Field for image date time operations:",
                            &TConfig::ImageDateField,
                            {{"Date taken", "0"},
                             {"Date digitized", "1"},
                             {"Date original", "2"},
                             {"GPS DateTime", "3"},
                             {"Modify date", "4"},
                             {"Date created", "5"},
                             {"Create date", "6"}}));
  rows.push_back(Check(tbMedia, "chkDontAnalyzeImage", "Don't analyze image metadata", &TConfig::ImageDontAnalyze));
  rows.push_back(Check(tbMedia, "chkDontAnalyzeMusic", "Don't analyze audio metadata", &TConfig::MusicDontAnalyze));
  rows.push_back(Check(tbMedia, "chkDontAnalyzeVideo", "Don't analyze video metadata", &TConfig::VideoDontAnalyze));
  rows.push_back(Check(tbMedia, "chkDontAnalyzeDocument", "Don't analyze document metadata", &TConfig::DocumentDontAnalyze));
  // Typing 500 stores 1000 and 5000000 stores 1000000. Empty text keeps the present value, because
  // notANumber is negative.
  rows.push_back(Number(tbMedia, "edtGpsPopulationMinimum", "Min. city population for GPS:", &TConfig::GpsPopulationMin, 0,
                        -1, [](int32_t v) { return std::clamp(v, 1000, 1000000); }));

  // JS Script editor
  rows.push_back(Number(tbScript, "edtTabIndentSize", "Tab indent size:", &TConfig::ScriptEditorTabSize, 0, -1,
                        [](int32_t v) { return std::clamp(v, 1, 9); }, 1, 9));
  // The limits stand twice: 6 and 24 at the end set up the buttons beside the edit, while the rule
  // corrects typed text, so 2 becomes 6 and 99 becomes 24. Change both together.
  rows.push_back(Number(tbScript, "edtEditorFontSize", "Editor font size:", &TConfig::ScriptEditorFontSize, 2, -1,
                        [](int32_t v) { return std::clamp(v, 6, 24); }, 6, 24));
  rows.push_back(Check(tbScript, "chkScrollPastEndOfLine", "Scroll past end of line", &TConfig::ScriptEditorScrollPastEol));
  rows.push_back(Check(tbScript, "chkCodeSuggestions", "Show code suggestions popup", &TConfig::ScriptEditorSuggestions));
  rows.push_back(Text(
      tbScript, "edtScriptReadFileExtensions", "Allowed extensions for reading content from files:",
      [](TConfig& c) { return c.ReadFileExtensionsText(); },
      [](TConfig& c, const std::string& v) { c.SetReadFileExtensions(v); }));
  rows.push_back(Check(tbScript, "chkScriptAskBeforeLoad", "Confirmation when loading script from method list file",
                       &TConfig::ScriptLoadAsk));
  rows.push_back(Check(tbScript, "chkScriptStrictMode", "Always use strict mode", &TConfig::ScriptStrict));
  return rows;
}

// The small buttons beside the settings a project can override.
struct TOverrideButton {
  // Name is the button's own object name, and Beside is the name of the table row it stands next
  // to. Flag tells whether the open project overrides that setting.
  const char* Name;
  const char* Beside;
  bool TProjectSettingsOverrides::*Flag;
};
// Beside must match a row's name exactly. BuildTabs creates a button while it builds that row, and
// LoadFrom then relies on finding every button listed here.
constexpr TOverrideButton kOverrideButtons[] = {
    {"btnReplaceWithOverride", "edtReplaceWith", &TProjectSettingsOverrides::ReplaceCharOverride},
    {"btnWordSeparatorOverride", "edtWordSeparator", &TProjectSettingsOverrides::WordSeparatorsOverride},
    {"btnTitleCaseExceptionsOverride", "edtTitleCaseExceptions", &TProjectSettingsOverrides::TitleCaseExceptionsOverride},
    {"btnUseZeroPaddingOverride", "chkUseZeroPadding", &TProjectSettingsOverrides::IncNrZeroPaddingOverride},
    {"btnCheckedAffectsIncNrOverride", "chkCheckedAffectsIncNr", &TProjectSettingsOverrides::IncNrSkipUncheckedOverride},
};

// A gated setting is open to the user only while the global settings leave it at tsUnknown; once
// they hold a decision, the control is disabled. Rows without a gate are open.
bool GateOpen(TSettingGate gate, const TConfig& config) {
  switch (gate) {
    case TSettingGate::CheckForUpdates: return config.GlobalSettings.CheckForUpdates == tsUnknown;
    case TSettingGate::ProgramAnalytics: return config.GlobalSettings.ProgramAnalytics == tsUnknown;
    case TSettingGate::None: break;
  }
  return true;
}

// Folder a lies inside folder b, or is it (both end with "/").
bool FolderWithin(const std::string& a, const std::string& b) { return a.size() >= b.size() && a.compare(0, b.size(), b) == 0; }

// A list row with a working copy of the command's shortcut. Edits change this copy, and only OK
// carries it to the command, so Cancel needs no undoing. The command pointer is borrowed from the
// palette, which must keep its commands while the list shows them.
class TCommandCopyItem : public QTreeWidgetItem {
public:
  TCommand* Command = nullptr;
  TShortCut Shortcut = 0;
};

// Enter (or the keypad's) on the current row of a list acts on the row as a double click does,
// instead of reaching the dialog's OK: the keyboard's way to edit a shortcut.
class TRowEnterKeys : public QObject {
public:
  // The filter is a child of the view, so it is destroyed together with it and the caller need not
  // keep the pointer.
  TRowEnterKeys(QAbstractItemView* view, std::function<void()> act) : QObject(view), view_(view), act_(std::move(act)) {
    view->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries the keypad modifier, so that one is masked out before testing for
    // none. With any other modifier, another key or no current row, the event goes on its usual
    // way.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !view_->currentIndex().isValid())
      return false;
    // Repeats from a held key are swallowed without acting. Otherwise they would either start the
    // action again or reach the dialog's default button.
    if (!key->isAutoRepeat()) act_();
    return true;
  }

private:
  QAbstractItemView* view_;
  std::function<void()> act_;
};

}  // namespace

const std::vector<const char*>& SettingTabCaptions() {
  static const std::vector<const char*> captions = {"Environment", "Program", "Renaming", "Media files",
                                                    "JS Script editor", "Keyboard shortcuts"};
  return captions;
}

// The table is built at the first call and then shared, so references to its rows stay valid for
// the rest of the run.
const std::vector<TSettingRow>& SettingRows() {
  static const std::vector<TSettingRow> rows = BuildRows();
  return rows;
}

// Accepts an optional minus sign and decimal digits, nothing else: "+5", " 5", "-" and empty text
// fail. On failure value is left unchanged.
bool ParseSettingNumber(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i >= text.size()) return false;
  int64_t number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
    // The bound is one above INT32_MAX so that "-2147483648" gets through, its digits being read
    // before the sign is applied. Without the minus the same digits fail the range check below.
    // Stopping here also keeps the 64-bit sum from overflowing on long input.
    if (number > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

void TSettings::SetExecHookForTesting(TExecHook hook) { ExecHook() = std::move(hook); }
// Gives other code the same hook-aware way to run a dialog that this window uses for its own.
bool TSettings::ExecModal(QDialog& dialog) { return RunSubDialog(dialog); }
void TSettings::SetSaveFileChooserForTesting(TFileChooser chooser) { SaveFileChooser() = std::move(chooser); }
bool TSettings::ClearSettingsRequested() { return ClearRequested(); }
void TSettings::SetClearSettingsRequested(bool value) { ClearRequested() = value; }

void TSettings::StartClearSettingsRun() {
  // The clearing run waits for this process to end, so nothing written while it ends (the
  // configuration, the session list) survives the clearing.
  ::setenv("ZELVAN_CLEAR_AFTER_PID", std::to_string(::getpid()).c_str(), 1);
  Config.StartOwnProgram("clearsettings");
}

TSettings::TSettings(QWidget* owner, const TSettingsHost& host) : QDialog(owner), host_(host) {
  setObjectName("Settings");
  setWindowTitle(Tr("Settings"));
  setProperty("helpKeyword", "settings");
  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth, 96), TAppGuiHelper::ScaleToMainMonitor(kDesignHeight, 96));
  // The controls must exist before LoadFrom, which looks them up by name and uses them directly.
  // The disk is asked last, since the answers are written into controls that are already filled.
  BuildTabs();
  // As read when the program started, until the settings file has been read again.
  location_ = Config.GlobalSettings.Location == 1 ? 1 : 0;
  LoadFrom(Config);
  TAppGuiHelper::RestoreFormPlacement(this);
  AskOpenAnswers();
}

// Filled off the window's thread and read in the window once the work is over. A yes-or-no
// question that throws leaves its member false. Worked is set last and tells answers apart from a
// struct nobody filled.
struct TSettings::TOpenAnswers {
  bool Worked = false;
  TGlobalSettings Global;
  bool CanChooseLocation = false;
  bool ContextMenu = false;
  bool Association = false;
  std::vector<std::string> Languages;
};

void TSettings::AskOpenAnswers() {
  // The window opens at once with what the program knows; what the disk must answer fills its
  // controls when it comes, the window keeping its turns (and Cancel) meanwhile.
  auto answers = std::make_shared<TOpenAnswers>();
  // The look-up is a child of the dialog, while the answers are held by shared pointer in both
  // functions. The first function captures only the answers, so it never touches the dialog or its
  // controls.
  openLookUp_ = new TPathLookUp(this);
  openLookUp_->Run(
      [answers] {
        TOpenAnswers& a = *answers;
        // Each answer on its own: one that fails leaves the others.
        try {
          a.Global.Load();
        } catch (...) {
        }
        try {
          a.CanChooseLocation = Config.CanChooseSettingsLocation();
        } catch (...) {
        }
        try {
          a.ContextMenu = Config.IsContextMenuRegistered();
        } catch (...) {
        }
        try {
          a.Association = Config.IsFileAssociated();
        } catch (...) {
        }
        try {
          a.Languages = TLang::GetLanguages();
        } catch (...) {
        }
        a.Worked = true;
      },
      [this, answers] { TakeOpenAnswers(*answers); });
}

void TSettings::TakeOpenAnswers(const TOpenAnswers& answers) {
  // Without a thread nothing was asked: the controls stay as they are.
  if (!answers.Worked) return;
  answered_ = true;
  const TGlobalSettings& before = Config.GlobalSettings;
  // before refers to Config.GlobalSettings itself, not to a copy. The comparison has to be made
  // ahead of the assignment that follows, or both sides would always be equal.
  const bool gatesChanged = before.CheckForUpdates != answers.Global.CheckForUpdates ||
                            before.ProgramAnalytics != answers.Global.ProgramAnalytics;
  Config.GlobalSettings = answers.Global;
  canChooseLocation_ = answers.CanChooseLocation;
  location_ = answers.Global.Location == 1 ? 1 : 0;
  // These two are the baseline for btnOKClick, which starts a registration run only when a box
  // differs from them.
  contextMenuAtLoad_ = answers.ContextMenu;
  associationAtLoad_ = answers.Association;
  languages_ = answers.Languages;
  languagesKnown_ = true;
  // The language the user may already have picked stays picked.
  const std::string code = cbLanguage_->currentIndex() >= 0 ? cbLanguage_->currentData().toString().toStdString()
                                                              : Config.Language;
  FillLanguageCombo(cbLanguage_, code, languages_);
  // This can set the two system boxes without losing a choice, because they were disabled until
  // now.
  LoadLocationAndSwitches();
  // Only gated rows are refreshed. The others may already hold something the user has changed
  // since the window opened, and reading them again would discard it.
  if (gatesChanged)
    for (const TSettingRow& row : SettingRows())
      if (row.Gate != TSettingGate::None) {
        QWidget* control = Control(row.Name);
        if (row.Kind == TSettingsControlKind::Check) static_cast<QCheckBox*>(control)->setChecked(row.Get(Config) == "1");
        control->setEnabled(GateOpen(row.Gate, Config));
      }
}

// Called on every load and again when the disk has answered. It works from the members alone, so
// loading default settings puts these controls back to the known state rather than to a default.
void TSettings::LoadLocationAndSwitches() {
  rbPersonalFolder_->setVisible(canChooseLocation_);
  rbProgramFolder_->setVisible(canChooseLocation_);
  if (canChooseLocation_) {
    // Both buttons are set from one comparison, so exactly one ends up checked. While the choice
    // is not available they are hidden and left alone, and btnOpenSettingsFolderClick uses
    // location_ instead.
    rbProgramFolder_->setChecked(location_ == 1);
    rbPersonalFolder_->setChecked(location_ != 1);
  }
  chkExplorerContextMenu_->setChecked(contextMenuAtLoad_);
  chkZelvFileAssociation_->setChecked(associationAtLoad_);
  // Until the disk has said what is registered, a change could not be told from none.
  chkExplorerContextMenu_->setEnabled(answered_);
  chkZelvFileAssociation_->setEnabled(answered_);
}

void TSettings::RunAfterOk(std::function<void()> work) {
  // The work can outlast this dialog, so the run belongs to the parent window when there is one.
  // The guarded pointer turns null if that window is destroyed, which keeps the error box from
  // using a dead owner.
  QPointer<QWidget> owner = parentWidget();
  auto* run = new TPathLookUp(owner ? static_cast<QObject*>(owner) : static_cast<QObject*>(this));
  auto failure = std::make_shared<std::string>();
  run->RunOrHere(
      [work = std::move(work), failure] {
        try {
          work();
        } catch (const std::exception& e) {
          *failure = e.what();
          // An empty text means success to the function that reports the result, so an exception
          // without a message must be given some text.
          if (failure->empty()) *failure = "Error";
        } catch (...) {
          *failure = "Error";
        }
      },
      [run, owner, failure] {
        // The object is still running this callback, so it is not deleted on the spot but left to
        // the event loop.
        run->deleteLater();
        if (!failure->empty()) ShowErrorBox(owner, *failure);
      });
}

TSettings::~TSettings() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (...) {
    // The placement is a convenience; losing it must not end the program.
  }
}

// Null for an unknown name. Callers that use names from the tables or fixed names do not test for
// it, so renaming a row means changing those callers too.
QWidget* TSettings::Control(const char* name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

void TSettings::BuildTabs() {
  pages_ = new QTabWidget(this);
  pages_->setObjectName("pcSettings");
  // Indexed by TTab. The entry for the last tab is cleared below, so no table row may be placed on
  // tbCommands.
  std::vector<QFormLayout*> forms;
  const char* const pageNames[] = {"tsEnvironment", "tsProgram", "tsRenaming", "tsImagefiles", "tsScriptEditor", "tsCommands"};
  // Each page is nested the same way: page, scroll area, inner widget, form. The objects are made
  // without a parent and get their owner when they are put into the tab widget, the scroll area or
  // a layout.
  for (size_t i = 0; i < SettingTabCaptions().size(); ++i) {
    auto* page = new QWidget;
    page->setObjectName(pageNames[i]);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    forms.push_back(form);
    scroll->setWidget(inner);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll);
    if (i + 1 < SettingTabCaptions().size()) pages_->addTab(page, Tr(SettingTabCaptions()[i]));
    else {
      // The last page needs no form. Deleting the scroll area also deletes the inner widget and
      // its form, so the list is not left pointing at a destroyed layout only because the entry is
      // set to null.
      delete scroll;
      forms.back() = nullptr;
      // The shortcut page: the list and its export button.
      lstCommandPalette_ = new QTreeWidget(page);
      lstCommandPalette_->setObjectName("lstCommandPalette");
      lstCommandPalette_->setHeaderLabels({Tr("Command"), Tr("Shortcut")});
      lstCommandPalette_->setRootIsDecorated(false);
      lstCommandPalette_->setUniformRowHeights(true);
      lstCommandPalette_->header()->setStretchLastSection(false);
      lstCommandPalette_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
      lstCommandPalette_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
      btnCommandPaletteExport_ = new QPushButton(Tr("Export"), page);
      btnCommandPaletteExport_->setObjectName("btnCommandPaletteExport");
      pageLayout->setContentsMargins(6, 6, 6, 6);
      pageLayout->addWidget(lstCommandPalette_, 1);
      auto* row = new QHBoxLayout;
      row->addWidget(btnCommandPaletteExport_);
      row->addStretch();
      pageLayout->addLayout(row);
      pages_->addTab(page, Tr(SettingTabCaptions()[i]));
      connect(lstCommandPalette_, &QTreeWidget::itemDoubleClicked, this,
              [this] { RunShowingErrors(this, [this] { lstCommandPaletteDblClick(); }); });
      // The same action as the double click, for the keyboard. The filter has to be installed on
      // the list, since an Enter it does not take would go on to the dialog and press OK.
      new TRowEnterKeys(lstCommandPalette_, [this] { RunShowingErrors(this, [this] { lstCommandPaletteDblClick(); }); });
      connect(btnCommandPaletteExport_, &QPushButton::clicked, this,
              [this] { RunShowingErrors(this, [this] { btnCommandPaletteExportClick(); }); });
    }
  }

  // Environment
  QFormLayout* env = forms[tbEnvironment];
  cbLanguage_ = new QComboBox;
  cbLanguage_->setObjectName("cbLanguage");
  env->addRow(Tr("Language:"), cbLanguage_);
  auto* folderBox = new QGroupBox(Tr("Settings folder"));
  folderBox->setObjectName("gbSettingsFolder");
  auto* folderLayout = new QVBoxLayout(folderBox);
  rbPersonalFolder_ = new QRadioButton(Tr("Personal folder"));
  rbPersonalFolder_->setObjectName("rbPersonalFolder");
  rbProgramFolder_ = new QRadioButton(Tr("Same folder as executable"));
  rbProgramFolder_->setObjectName("rbProgramFolder");
  folderLayout->addWidget(rbPersonalFolder_);
  folderLayout->addWidget(rbProgramFolder_);
  auto* folderButtons = new QHBoxLayout;
  btnOpenSettingsFolder_ = new QPushButton(Tr("Open folder.."));
  btnOpenSettingsFolder_->setObjectName("btnOpenSettingsFolder");
  btnClearSettings_ = new QPushButton(Tr("Clear settings.."));
  btnClearSettings_->setObjectName("btnClearSettings");
  folderButtons->addWidget(btnOpenSettingsFolder_);
  folderButtons->addWidget(btnClearSettings_);
  folderButtons->addStretch();
  folderLayout->addLayout(folderButtons);
  env->addRow(folderBox);
  auto* systemBox = new QGroupBox(Tr("System"));
  auto* systemLayout = new QVBoxLayout(systemBox);
  chkExplorerContextMenu_ = new QCheckBox(Tr("&File manager context menu"));
  chkExplorerContextMenu_->setObjectName("chkExplorerContextMenu");
  chkZelvFileAssociation_ = new QCheckBox(Tr("Associate .zelv files with Zelvan Studio"));
  chkZelvFileAssociation_->setObjectName("chkZelvFileAssociation");
  systemLayout->addWidget(chkExplorerContextMenu_);
  systemLayout->addWidget(chkZelvFileAssociation_);
  env->addRow(systemBox);
  // The controls made by hand are entered under their object names like those of the table, so
  // Control finds both kinds.
  for (QWidget* w : std::initializer_list<QWidget*>{cbLanguage_, rbPersonalFolder_, rbProgramFolder_, btnOpenSettingsFolder_,
                                                    btnClearSettings_, chkExplorerContextMenu_, chkZelvFileAssociation_})
    controls_[w->objectName().toStdString()] = w;
  connect(btnOpenSettingsFolder_, &QPushButton::clicked, this,
          [this] { RunShowingErrors(this, [this] { btnOpenSettingsFolderClick(); }); });
  connect(btnClearSettings_, &QPushButton::clicked, this,
          [this] { RunShowingErrors(this, [this] { btnClearSettingsClick(); }); });

  // The table's rows
  const auto panelCaption = [this](const std::string& name) -> QString {
    // The position in this list is the position in host_.PanelCaptions, so the two orders must
    // agree. Any other name gives an empty caption.
    const char* const names[] = {"cbPanelPositionMethods", "cbPanelPositionFileInfo", "cbPanelPositionPreview",
                                 "cbPanelPositionFolder", "cbPanelPositionWatch"};
    for (size_t i = 0; i < 5; ++i)
      if (name == names[i]) return QString::fromStdString(host_.PanelCaptions[i]) + ":";
    return {};
  };
  for (const TSettingRow& row : SettingRows()) {
    QFormLayout* form = forms[static_cast<size_t>(row.Tab)];
    QWidget* control = nullptr;
    QWidget* field = nullptr;
    switch (row.Kind) {
      case TSettingsControlKind::Check: control = new QCheckBox(Tr(row.Caption)); break;
      case TSettingsControlKind::Combo: {
        auto* combo = new QComboBox;
        // The translated caption is only for show. The stored text goes along as item data, which
        // is what LoadFrom searches and StoreRow reads, so settings do not depend on the language.
        for (const auto& [caption, value] : row.Items) combo->addItem(Tr(caption), QString::fromUtf8(value));
        control = combo;
        break;
      }
      case TSettingsControlKind::Text:
      case TSettingsControlKind::Number: {
        auto* edit = new QLineEdit;
        if (row.MaxLength > 0) edit->setMaxLength(row.MaxLength);
        if (row.DigitsOnly)
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        control = edit;
        // Only rows with a real range get the buttons. The edit moves into a holder with them, and
        // the holder becomes the form's field while control stays the edit.
        if (row.Max > row.Min) {
          auto* holder = new QWidget;
          auto* line = new QHBoxLayout(holder);
          line->setContentsMargins(0, 0, 0, 0);
          line->setSpacing(0);
          edit->setMaximumWidth(TAppGuiHelper::ScaleToMainMonitor(60, 96));
          auto* upDown = new TUpDown(holder, row.Min, row.Max);
          // An edit named edtTabIndentSize gets buttons named udTabIndentSize.
          upDown->setObjectName(QString::fromUtf8(row.Name).replace("edt", "ud"));
          upDown->SetAssociate(edit);
          line->addWidget(edit);
          line->addWidget(upDown);
          line->addStretch();
          field = holder;
          // textEdited is sent for the user's typing but not for setText, so LoadFrom has to bring
          // the buttons into line itself.
          connect(edit, &QLineEdit::textEdited, upDown, [upDown] {
            bool loading = false;
            SyncUpDown(upDown, loading);
          });
        } else if (row.Kind == TSettingsControlKind::Number) {
          edit->setMaximumWidth(TAppGuiHelper::ScaleToMainMonitor(120, 96));
        }
        break;
      }
    }
    control->setObjectName(row.Name);
    controls_[row.Name] = control;
    if (!field) field = control;
    // A project may override some of these: a small button beside them says so.
    for (const TOverrideButton& button : kOverrideButtons) {
      // The field built so far, which may already be a holder, is wrapped once more together with
      // the button. The button is created for every listed row and shown or hidden later by
      // LoadFrom.
      if (std::string(button.Beside) != row.Name) continue;
      auto* holder = new QWidget;
      auto* line = new QHBoxLayout(holder);
      line->setContentsMargins(0, 0, 0, 0);
      auto* override = new QToolButton(holder);
      override->setObjectName(button.Name);
      override->setText("P");
      override->setToolTip(Tr("This configuration is controlled in the Project Settings window."));
      line->addWidget(field, 1);
      line->addWidget(override);
      field = holder;
      controls_[button.Name] = override;
      connect(override, &QToolButton::clicked, this, [this] {
        ShowInfoBox(this, TLang::Translate("This configuration is controlled in the Project Settings window."));
      });
    }
    // A check box carries its own caption and takes the full row. Other kinds get a label in
    // front, and a combo with an empty caption takes its label from the host's panel captions.
    if (row.Kind == TSettingsControlKind::Check)
      form->addRow(field);
    else
      form->addRow(row.Kind == TSettingsControlKind::Combo && !*row.Caption ? panelCaption(row.Name) : Tr(row.Caption), field);
  }
  // This has to follow the loop above, which creates the check box. ApplyEnabling reads the state
  // afresh, so the signal's value is not needed.
  connect(static_cast<QCheckBox*>(Control("chkDisableReplaceWith")), &QCheckBox::toggled, this, [this] { ApplyEnabling(); });

  btnSetDefault_ = new QPushButton(Tr("Default"), this);
  btnSetDefault_->setObjectName("btnSetDefault");
  // Push buttons in a dialog are auto-default unless told otherwise. Without this line, Enter with
  // the focus on Default would press it rather than OK.
  btnSetDefault_->setAutoDefault(false);
  btnOK_ = new QPushButton(Tr("OK"), this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(Tr("Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSetDefault_);
  buttons->addStretch();
  buttons->addWidget(btnOK_);
  buttons->addSpacing(TAppGuiHelper::ScaleToMainMonitor(10, 96));
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  connect(btnOK_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSetDefault_, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnSetDefaultClick(); }); });
}

// Reads the rows from the configuration passed in, which is Config when the window opens and a
// temporary one for defaults. It changes controls only; nothing is stored.
void TSettings::LoadFrom(TConfig& config) {
  if (languagesKnown_) {
    FillLanguageCombo(cbLanguage_, config.Language, languages_);
  } else {
    // Until the installed languages are known, the one in use is the one to show.
    std::vector<std::string> current;
    const auto names = TLang::CreateLanguageNames();
    // The list holds entries of the form code=name. If the language has no known name, the list
    // stays empty, and btnOKClick leaves the language alone when nothing is selected.
    if (const auto it = names.find(config.Language); it != names.end()) current.push_back(it->first + "=" + it->second);
    FillLanguageCombo(cbLanguage_, config.Language, current);
  }
  LoadLocationAndSwitches();

  for (const TSettingRow& row : SettingRows()) {
    QWidget* control = Control(row.Name);
    const std::string value = row.Get(config);
    switch (row.Kind) {
      case TSettingsControlKind::Check: static_cast<QCheckBox*>(control)->setChecked(value == "1"); break;
      case TSettingsControlKind::Combo: {
        auto* combo = static_cast<QComboBox*>(control);
        // A stored text that no item carries gives -1 here, and the row's fallback position is
        // selected. An OK then stores the fallback's text in place of the unknown one.
        const int index = combo->findData(QString::fromStdString(value));
        combo->setCurrentIndex(index >= 0 ? index : row.Fallback);
        break;
      }
      case TSettingsControlKind::Text:
      case TSettingsControlKind::Number: {
        auto* edit = static_cast<QLineEdit*>(control);
        edit->setText(QString::fromStdString(value));
        // The test must match the one in BuildTabs. The edit's parent is then its private holder,
        // so the search finds this row's buttons and no others.
        if (row.Max > row.Min)
          if (auto* upDown = edit->parentWidget()->findChild<TUpDown*>()) {
            bool loading = false;
            SyncUpDown(upDown, loading);
          }
        break;
      }
    }
    // The gate is judged on Config even when config is the temporary set of defaults, because what
    // the global settings decided applies whichever values are being shown.
    if (row.Gate != TSettingGate::None) control->setEnabled(GateOpen(row.Gate, Config));
  }
  // Without a project's overrides all these buttons are hidden; otherwise each follows its own
  // flag.
  for (const TOverrideButton& button : kOverrideButtons)
    Control(button.Name)->setVisible(host_.Overrides && host_.Overrides->*button.Flag);
  // The list is rebuilt from the commands on every load, so shortcut edits that have not been
  // confirmed with OK are dropped, also when Default is pressed.
  LoadShortcutList();
  ApplyEnabling();
}

void TSettings::LoadShortcutList() {
  lstCommandPalette_->clear();
  if (!host_.Palette) return;
  QList<QTreeWidgetItem*> items;
  for (const auto& command : host_.Palette->Commands()) {
    // A recent-list entry without a list behind it has nothing to name.
    if (command->GetCaption().empty()) continue;
    auto* item = new TCommandCopyItem;
    item->Command = command.get();
    // The shortcut is copied here, and from now on the list shows and edits the copy.
    item->Shortcut = command->Shortcut;
    item->setText(0, QString::fromStdString(command->GetCaption()));
    item->setText(1, QString::fromStdString(ShortcutToTextOrEmpty(item->Shortcut)));
    items.push_back(item);
  }
  lstCommandPalette_->addTopLevelItems(items);
}

// Returns the copies in list order, including edits not yet confirmed. The cast holds because
// LoadShortcutList puts only TCommandCopyItem rows into the list.
std::vector<TShortCut> TSettings::EditedShortcuts() const {
  std::vector<TShortCut> shortcuts;
  for (int i = 0; i < lstCommandPalette_->topLevelItemCount(); ++i)
    shortcuts.push_back(static_cast<TCommandCopyItem*>(lstCommandPalette_->topLevelItem(i))->Shortcut);
  return shortcuts;
}

// The replacement text has no effect to offer while "Don't replace" is checked, so its edit is
// disabled. The text itself stays and is still stored by OK, since that row has no gate.
void TSettings::ApplyEnabling() {
  Control("edtReplaceWith")->setEnabled(!static_cast<QCheckBox*>(Control("chkDisableReplaceWith"))->isChecked());
}

void TSettings::StoreRow(const TSettingRow& row) {
  QWidget* control = Control(row.Name);
  // A closed gate means the box shows a decision made elsewhere. Storing it would turn that
  // decision into the user's own setting.
  if (row.Gate != TSettingGate::None && !control->isEnabled()) return;
  switch (row.Kind) {
    case TSettingsControlKind::Check: row.Set(Config, static_cast<QCheckBox*>(control)->isChecked() ? "1" : "0"); break;
    case TSettingsControlKind::Combo: {
      auto* combo = static_cast<QComboBox*>(control);
      // With nothing selected the setting keeps its value.
      if (combo->currentIndex() >= 0) row.Set(Config, combo->currentData().toString().toStdString());
      break;
    }
    case TSettingsControlKind::Text: row.Set(Config, static_cast<QLineEdit*>(control)->text().toStdString()); break;
    case TSettingsControlKind::Number: {
      int32_t value = 0;
      if (!ParseSettingNumber(static_cast<QLineEdit*>(control)->text().toStdString(), value)) {
        // Leaves the setting untouched for rows such as the font size, where empty text should not
        // become a number. For the item limit it goes on with 30000.
        if (row.NotANumber < 0) return;
        value = static_cast<int32_t>(row.NotANumber);
      }
      // The rule also sees the replacement value, so whatever is stored has passed it.
      if (row.Rule) value = row.Rule(value);
      row.Set(Config, std::to_string(value));
      break;
    }
  }
}

// Checks the word separators first, because a failure there must leave everything unstored and the
// window open. Then come the language, the rows and the shortcuts, then the settings file, and
// only after it the folder change, which copies that file.
void TSettings::btnOKClick() {
  const std::string separators = static_cast<QLineEdit*>(Control("edtWordSeparator"))->text().toStdString();
  // The text is UTF-8 and is tested byte by byte. A letter outside ASCII such as é starts with
  // byte 195 and is refused, while an empty list passes.
  for (const unsigned char c : separators)
    if (c < 1 || c > 127) {
      ShowErrorBox(this, TLang::Translate("Word separator list has invalid characters"));
      return;
    }

  const std::string code = cbLanguage_->currentIndex() >= 0 ? cbLanguage_->currentData().toString().toStdString() : "";
  if (!code.empty()) {
    if (code != Config.Language)
      ShowInfoBox(this, TLang::Translate("Language change is applied when the program has been restarted."));
    Config.Language = code;
  }

  // An empty stored mode counts as "auto", which is also what the combo shows for it. Leaving the
  // combo alone makes StoreRow write "auto"; that equals colorModeBefore, so no message appears
  // and the empty text is put back. Choosing "dark" differs, so it stays and the user is told.
  const std::string colorModeBefore = Config.ColorMode.empty() ? "auto" : Config.ColorMode;
  const std::string colorModeStored = Config.ColorMode;
  for (const TSettingRow& row : SettingRows()) StoreRow(row);
  if (Config.ColorMode != colorModeBefore) {
    ShowInfoBox(this, TLang::Translate("Color mode will be changed the next time the program is restarted."));
  } else {
    Config.ColorMode = colorModeStored;
  }

  // This is where edited shortcuts leave the list. All commands are updated before the palette
  // saves them, so the save sees the complete set.
  if (host_.Palette) {
    for (int i = 0; i < lstCommandPalette_->topLevelItemCount(); ++i) {
      auto* item = static_cast<TCommandCopyItem*>(lstCommandPalette_->topLevelItem(i));
      item->Command->Shortcut = item->Shortcut;
    }
    host_.Palette->SaveShortcuts();
  }
  // While saving is held, the file is replaced only after a Yes. With No, the chosen values still
  // apply to this run, because the rows have already been stored in Config.
  if (!Config.SavingHeld()) {
    Config.Save();
  } else {
    std::string question = TLang::Translate(
        "The settings file could not be read (%s), so it may still hold settings of your own.\n\nReplace it "
        "with the settings shown here?");
    if (const size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, Config.UnreadReason());
    // The user has seen the settings in force and chose them: the unread file may go.
    if (AskYesNo(this, question)) Config.SaveOverUnread();
  }

  if (canChooseLocation_) ChangeSettingsFolder();

  // Neither run is waited for, and each starts off the window's thread. The two may run at once:
  // they write different desktop files, and the key store they share locks each change.
  if (answered_) {
    // A box left as it was found starts no run. The new state is captured by value, since the
    // dialog may be gone before the work begins.
    if (const bool menu = chkExplorerContextMenu_->isChecked(); menu != contextMenuAtLoad_)
      RunAfterOk([menu] { Config.SetContextMenuRegistered(menu, nullptr); });
    if (const bool association = chkZelvFileAssociation_->isChecked(); association != associationAtLoad_)
      RunAfterOk([association] { Config.SetFileAssociated(association, nullptr); });
  }
  accept();
}

void TSettings::ChangeSettingsFolder() {
  const int32_t location = location_;
  const int32_t chosen = rbProgramFolder_->isChecked() ? 1 : 0;
  if (chosen == location) return;
  // The folder test below relies on both paths ending with "/". That way /opt/app/ is not taken
  // for a parent of /opt/app2/, while /opt/app/data/ is recognized as lying inside /opt/app/.
  const std::string oldFolder = GetAppPath(apDataFolder);
  const std::string newFolder = DataFolderPathForLocation(chosen);
  // A folder cannot take a copy of a folder it lies in, nor of itself.
  if (FolderWithin(oldFolder, newFolder) || FolderWithin(newFolder, oldFolder)) {
    ShowErrorBox(this, TLang::Translate("The settings folder cannot be moved into or out of itself:") + "\n\n" +
                           newFolder);
    return;
  }
  Config.SetSettingsLocation(chosen);
  // After a No the function returns with the new location set and nothing copied. Only a copy that
  // fails or is stopped sets the old location back.
  if (!AskYesNo(this, TLang::Translate("You have changed the settings folder.\n\nDo you want to copy your current "
                                       "settings to this folder?\n\nNote: Any existing files in the folder will be "
                                       "overwritten.")))
    return;
  // Copy first: until the copy is whole this run and every later start keep the old folder. The
  // copy runs aside, the window turning, with a progress window whose Cancel (or Esc) gives it up:
  // the old folder stays in use then too, and the copy ends on its thread before its next entry.
  auto copied = std::make_shared<std::atomic<bool>>(false);
  // The data folder the settings file now names, found with the copy: no later path the window
  // asks for reads that file again.
  auto inUse = std::make_shared<std::string>();
  bool stopped = false;
  {
    // The inner block ends the progress window before any error box is shown.
    TServedWork work(this, TLang::Translate("Copying the settings folder..."), 0);
    try {
      // Everything is captured by value or by shared pointer, because a stopped copy can still be
      // running on its thread after this function has returned.
      const auto copy = [copied, inUse, oldFolder, newFolder] {
        // The settings just stored are in the file that is copied.
        WaitForConfigWrites();
        *copied = platform::ForceDirectories(newFolder) && CopyFolder(oldFolder, newFolder, false);
        if (*copied) *inUse = GetDataFolder();
      };
      RunAside(copy, {}, true);
    } catch (const EWorkStopped&) {
      stopped = true;
    } catch (const std::exception&) {
      *copied = false;
    }
  }
  // stopped is tested first: after a stop the copy's thread may still write to copied, so its
  // value no longer counts. The user who stopped the copy gets no error message.
  if (stopped || !*copied) {
    Config.SetSettingsLocation(location);
    if (!stopped) ShowErrorBox(this, TLang::Translate("Could not copy the settings folder") + "\n\n" + newFolder);
    return;
  }
  // Reached only after a whole copy, so the program changes to the new folder when the settings
  // are already there.
  KeepDataFolder(*inUse);
}

// Fills the controls with default values but leaves Config as it is, so Cancel still drops them
// and OK stores them.
void TSettings::btnSetDefaultClick() {
  if (!AskYesNo(this, TLang::Translate("This will revert all your changes to default settings.\n\nDo you want to continue?")))
    return;
  auto* updates = static_cast<QCheckBox*>(Control("mniCheckForUpdatesAtStart"));
  auto* usage = static_cast<QCheckBox*>(Control("chkUsageStatistics"));
  // LoadFrom overwrites these two boxes, so their present state is kept aside and set again
  // afterwards. Returning to defaults thus never changes the user's answer on updates or usage
  // data.
  const bool updatesChecked = updates->isChecked();
  const bool usageChecked = usage->isChecked();
  {
    TConfig defaults;
    defaults.SetDefaults();
    LoadFrom(defaults);
  }
  updates->setChecked(updatesChecked);
  usage->setChecked(usageChecked);
}

void TSettings::btnClearSettingsClick() {
  if (!AskYesNo(this, TLang::Translate("Clear all your personal program settings?"))) return;
  // Nothing of this dialog is stored; the window closes with its usual questions, and only a
  // window that really closed starts the clearing run.
  SetClearSettingsRequested(true);
  reject();
}

void TSettings::btnOpenSettingsFolderClick() {
  // The folder opened belongs to the button checked now, even if OK has not confirmed it. Where
  // the location cannot be chosen the hidden buttons are overruled by location_.
  int location = -1;
  if (rbPersonalFolder_->isChecked()) location = 0;
  if (rbProgramFolder_->isChecked()) location = 1;
  if (!canChooseLocation_) location = location_;
  if (location < 0) return;
  const std::string folder = DataFolderPathForLocation(location);
  TItemsViewHelper::OpenPath(folder);
}

// Serves both the double click and the Enter key. The command's default shortcut is handed to the
// dialog, but its current shortcut is not changed here; only the row's copy and text are.
void TSettings::lstCommandPaletteDblClick() {
  auto* item = static_cast<TCommandCopyItem*>(lstCommandPalette_->currentItem());
  if (!item) return;
  TfrmKeyboardShortcut dialog(this);
  dialog.SetDescription(item->text(0).toStdString());
  dialog.SetShortcut(item->Shortcut);
  dialog.DefaultShortcut = item->Command->DefaultShortcut;
  if (!RunSubDialog(dialog)) return;
  item->Shortcut = dialog.Shortcut();
  item->setText(1, QString::fromStdString(ShortcutToTextOrEmpty(item->Shortcut)));
}

void TSettings::btnCommandPaletteExportClick() {
  std::string fileName;
  if (SaveFileChooser()) {
    fileName = SaveFileChooser()();
  } else {
    fileName = ChooseFileToSave(this, {.Title = TLang::Translate("Export"),
                                       .Filter = TLang::Translate("CSV File (.csv)") + " (*.csv)",
                                       .Suffix = "csv"});
  }
  // An empty name means that no file was chosen, so the CSV options are not asked for.
  if (fileName.empty()) return;
  TfrmCSVSettings csv(this);
  if (!RunSubDialog(csv)) return;
  ExportShortcuts(fileName, csv.Encoding(), csv.Delimiter(), csv.QuoteChar(), csv.QuoteAll(), csv.HeaderRow());
}

// Exports the texts as the list shows them, including shortcut edits not yet confirmed. All rows
// are composed in memory first, so a row that cannot be written ends the export before any file is
// touched.
void TSettings::ExportShortcuts(const std::string& fileName, int codePage, char delimiter, char quote, bool quoteAll,
                                bool header) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (header) rows.emplace_back(lstCommandPalette_->headerItem()->text(0).toStdString(),
                                lstCommandPalette_->headerItem()->text(1).toStdString());
  for (int i = 0; i < lstCommandPalette_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lstCommandPalette_->topLevelItem(i);
    rows.emplace_back(item->text(0).toStdString(), item->text(1).toStdString());
  }
  std::string text;
  for (const auto& [command, shortcut] : rows) {
    // Without quotes a cell holding the delimiter would split its row when read back.
    if (quote == 0 && (CsvCellBreaksRow(command, delimiter) || CsvCellBreaksRow(shortcut, delimiter))) {
      ShowErrorBox(this, TLang::Translate("The row cannot be written without a quotation character:") + "\n\n" + command);
      return;
    }
    AppendCsvCell(text, command, delimiter, quote, quoteAll);
    text += delimiter;
    AppendCsvCell(text, shortcut, delimiter, quote, quoteAll);
    text += "\r\n";
  }
  // The file is written off the window's thread, which stays free while the disk takes its time;
  // a failure is told once it is known. The file is written also when the dialog closes meanwhile.
  auto failure = std::make_shared<std::string>();
  // Created at the first export and reused for later ones.
  if (!exportWrite_) exportWrite_ = new TPathLookUp(this);
  // The bytes are encoded here on the window's thread, because the capture is evaluated before Run
  // is called. The writing function then holds its own name and bytes and needs nothing from the
  // dialog, while the second one uses the dialog to show a failure.
  exportWrite_->Run(
      [failure, fileName, bytes = std::string(ByteOrderMark(codePage)) + EncodeToCodePage(codePage, text)] {
        try {
          platform::WriteFileAtomic(fileName, bytes);
        } catch (const std::exception& e) {
          *failure = e.what();
        }
      },
      [this, failure] {
        if (!failure->empty()) ShowErrorBox(this, *failure);
      });
}

void TSettings::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

// The help key is tried first and goes no further when it was handled. Other keys must reach
// QDialog, which gives Enter and Esc their usual meaning.
void TSettings::keyPressEvent(QKeyEvent* event) {
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

}  // namespace zelv
