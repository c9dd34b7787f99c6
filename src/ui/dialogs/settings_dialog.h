// "Settings": every program-wide setting in six tabs, the two desktop switches, where the
// settings live, clearing them, and the keyboard shortcuts of the main window's commands.
//
// The ordinary controls are one table (SettingRows): each row names the control, its caption,
// its kind and how it reads and writes the configuration. Loading, Default and OK walk it.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/base/command_palette.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelv {

class TConfig;
class TPathLookUp;
struct TProjectSettingsOverrides;

enum class TSettingsControlKind : uint8_t { Check, Combo, Text, Number };
// Rows shown and stored only while the machine-wide settings leave the choice to the user.
enum class TSettingGate : uint8_t { None, CheckForUpdates, ProgramAnalytics };

struct TSettingRow {
  int Tab = 0;
  const char* Name = "";
  const char* Caption = "";  // the check box's text, or the label before the control
  TSettingsControlKind Kind = TSettingsControlKind::Check;
  // The stored value as text ("1"/"0" for checks, the stored value of a combo item, the edit's
  // text or the number).
  std::function<std::string(TConfig&)> Get;
  std::function<void(TConfig&, const std::string&)> Set;
  std::vector<std::pair<const char*, const char*>> Items;  // combo: caption, stored value
  int Fallback = 0;       // combo: the item shown for a value it does not list
  int MaxLength = 0;      // edits: 0 = no limit
  bool DigitsOnly = false;
  // Number: the up-down's range (0..0 = no up-down) and the value for text that is not a number
  // (-1 keeps the previous value); Rule then applies the configuration's own limits.
  int Min = 0, Max = 0;
  int64_t NotANumber = -1;
  std::function<int32_t(int32_t)> Rule;
  TSettingGate Gate = TSettingGate::None;
};

// The six tabs in order, and the table of the ordinary controls.
const std::vector<const char*>& SettingTabCaptions();
const std::vector<TSettingRow>& SettingRows();
// A whole number that fits 32 bits, else nothing.
bool ParseSettingNumber(const std::string& text, int32_t& value);

// Texts the window's interface menu shares with this dialog.
namespace settings_text {
constexpr const char* ShowMethodButtonBar = "Show add method button bar";
constexpr const char* MenuPosition = "Menu position:";
constexpr const char* MenuSizing = "Menu sizing:";
constexpr const char* TopOfList = "Top of list";
constexpr const char* TopOfWindow = "Top of window";
constexpr const char* SuperCompact = "Super compact";
constexpr const char* Compact = "Compact";
constexpr const char* Normal = "Normal";
constexpr const char* Left = "Left";
constexpr const char* Right = "Right";
}  // namespace settings_text

// What the dialog needs of the main window.
struct TSettingsHost {
  TCommandPalette* Palette = nullptr;                    // nullptr: the shortcut page stays empty
  const TProjectSettingsOverrides* Overrides = nullptr;  // the current project's
  std::array<std::string, 5> PanelCaptions;              // methods, details, preview, folders, watch
};

class TSettings : public QDialog {
  Q_OBJECT

public:
  TSettings(QWidget* owner, const TSettingsHost& host);
  ~TSettings() override;

  // Tests act in place of the user on every dialog this one opens (capture, CSV settings), and
  // choose the export file.
  using TExecHook = std::function<void(QDialog&)>;
  static void SetExecHookForTesting(TExecHook hook);
  // The modal run of a dialog, or the test hook acting on it; true when it ended accepted.
  static bool ExecModal(QDialog& dialog);
  using TFileChooser = std::function<std::string()>;
  static void SetSaveFileChooserForTesting(TFileChooser chooser);
  // Set by "Clear settings.." when the user agreed: the window should close, and the program
  // then starts the clearing run (see StartClearSettingsRun).
  static bool ClearSettingsRequested();
  static void SetClearSettingsRequested(bool value);
  // Starts the program's own executable with "clearsettings"; it waits for this process to end
  // (its id in ZELVAN_CLEAR_AFTER_PID) before it deletes anything.
  static void StartClearSettingsRun();

  void btnOKClick();
  void btnSetDefaultClick();
  void btnClearSettingsClick();
  void btnOpenSettingsFolderClick();
  void lstCommandPaletteDblClick();
  void btnCommandPaletteExportClick();

  // What the window asks the disk as it opens (where the settings may live, the two desktop
  // switches, the installed languages) has come and shows; until then those controls wait.
  bool Answered() const { return answered_; }

  QWidget* Control(const char* name) const;
  QTreeWidget* CommandList() const { return lstCommandPalette_; }
  // The edited shortcut of each row, in the list's order.
  std::vector<TShortCut> EditedShortcuts() const;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  struct TOpenAnswers;
  void AskOpenAnswers();
  void TakeOpenAnswers(const TOpenAnswers& answers);
  void LoadLocationAndSwitches();
  // Runs work off the window's thread, also after this window has closed; what it throws is
  // shown when it comes, over the window that opened this one.
  void RunAfterOk(std::function<void()> work);
  void BuildTabs();
  void LoadFrom(TConfig& config);
  void LoadShortcutList();
  void StoreRow(const TSettingRow& row);
  void ApplyEnabling();
  void ChangeSettingsFolder();
  void ExportShortcuts(const std::string& fileName, int codePage, char delimiter, char quote, bool quoteAll,
                       bool header);

  TSettingsHost host_;
  bool canChooseLocation_ = false;
  int32_t location_ = 0;
  bool answered_ = false;
  bool languagesKnown_ = false;
  std::vector<std::string> languages_;
  // Asks what the window shows as it opens off the window's thread.
  TPathLookUp* openLookUp_ = nullptr;
  bool contextMenuAtLoad_ = false;
  bool associationAtLoad_ = false;
  std::map<std::string, QWidget*> controls_;
  QTabWidget* pages_ = nullptr;
  QComboBox* cbLanguage_ = nullptr;
  QRadioButton* rbPersonalFolder_ = nullptr;
  QRadioButton* rbProgramFolder_ = nullptr;
  QPushButton* btnOpenSettingsFolder_ = nullptr;
  QPushButton* btnClearSettings_ = nullptr;
  QCheckBox* chkExplorerContextMenu_ = nullptr;
  QCheckBox* chkZelvFileAssociation_ = nullptr;
  QTreeWidget* lstCommandPalette_ = nullptr;
  QPushButton* btnCommandPaletteExport_ = nullptr;
  // Writes the exported shortcuts off the window's thread.
  TPathLookUp* exportWrite_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnSetDefault_ = nullptr;
};

}  // namespace zelv
