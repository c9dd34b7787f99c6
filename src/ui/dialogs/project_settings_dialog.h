// The modal "Project settings" dialog: title, notes and autosave; pair renaming and the five
// per-project overrides of renaming settings; the name-collision rule; the default source
// folder, the filename validation rules and the store-columns flag; the custom tags and the named
// counters. Six pages chosen from a list on the left. Every change lives in the controls until OK
// passes its check; the project is then written in one step, or not at all.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zelv {

class TBatchProject;

// The pages in their order; Execute numbers them from 1, "main.projectsettingspage" from 0.
enum TProjectSettingsPage : int {
  pspProject = 0,
  pspRenaming = 1,
  pspNameCollisionRule = 2,
  pspFiles = 3,
  pspCustomTags = 4,
  pspNamedCounters = 5,
  pspPageCount = 6
};

class TfrmProjectSettings : public QDialog {
  Q_OBJECT

public:
  TfrmProjectSettings(QWidget* owner, TBatchProject& project);
  ~TfrmProjectSettings() override;

  // Edits project in a new dialog on page 1..6; 0 opens the page the dialog was last left on
  // when opened that way (and remembers the page it is left on). True when OK passed its check
  // and the project was written; false after Cancel, with the project untouched. After OK the
  // insert-tag panels inside owner show the new tags and counters.
  static bool Execute(QWidget* owner, TBatchProject& project, int page);

  // Tests take the place of the user: the hook gets the shown dialog and presses its buttons.
  // A dialog the hook leaves open counts as cancelled.
  using TExecHook = std::function<void(TfrmProjectSettings& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);
  // The folder picker of the "..." button ("" when cancelled); tests replace it.
  using TFolderChooser = std::function<std::string(const std::string& start)>;
  static void SetFolderChooserForTesting(TFolderChooser chooser);

  int CurrentPage() const;
  void SelectPage(int index);

  // The message of the check OK makes, "" when the entries pass.
  std::string Validate() const;
  // Writes every page into the project. The rule and the three lists are built in full before
  // anything is installed, so a failure leaves the project as it was.
  void WriteProject();

  // Handlers, public so that tests drive them the way the events do.
  void lstMenuSelectionChange();
  void OverrideChange();
  void CollisionChange();
  void DefaultSourcePathClick();
  void FilenameValidationAddClick();
  void FilenameValidationEditClick();
  void FilenameValidationDeleteClick();
  void CustomTagAddClick();
  void CustomTagEditClick();
  void CustomTagDeleteClick();
  void NamedCounterAddClick();
  void NamedCounterEditClick();
  void NamedCounterDeleteClick();
  void ListSelectItem();
  void ListDblClick(QTreeWidget* list);
  void btnOKClick();

  // ---- Controls, for tests and screenshots ----
  QListWidget* MenuList() const { return lstMenu_; }
  QStackedWidget* Pages() const { return pages_; }
  QLineEdit* TitleEdit() const { return edtTitle_; }
  QLineEdit* FileEdit() const { return edtFile_; }
  QPlainTextEdit* NotesMemo() const { return memNotes_; }
  QCheckBox* AutoSaveCheckBox() const { return chkAutoSave_; }
  QLabel* AutoSaveInfo() const { return lblAutoSaveInfo_; }
  QLabel* NoFileInfo() const { return lblNoFileInfo_; }
  QCheckBox* PairRenamingCheckBox() const { return chkPairRenaming_; }
  QCheckBox* ReplaceCheckBox() const { return chkReplaceUnsupportedWith_; }
  QLineEdit* ReplaceWithEdit() const { return edtReplaceWith_; }
  QCheckBox* DisableReplaceCheckBox() const { return chkDisableReplaceWith_; }
  QCheckBox* WordSepCheckBox() const { return chkWordSep_; }
  QLineEdit* WordSeparatorEdit() const { return edtWordSeparator_; }
  QCheckBox* TitleCaseCheckBox() const { return chkTitleCaseExceptions_; }
  QLineEdit* TitleCaseEdit() const { return edtTitleCaseExceptions_; }
  QCheckBox* ZeroPaddingCheckBox() const { return chkUseZeroPadding_; }
  QComboBox* ZeroPaddingCombo() const { return cbUseZeroPaddingValue_; }
  QCheckBox* CheckedAffectsCheckBox() const { return chkCheckedAffectsIncNr_; }
  QComboBox* CheckedAffectsCombo() const { return cbCheckedAffectsIncNrValue_; }
  QComboBox* RuleCombo() const { return cbNameCollisionRule_; }
  QWidget* SeparatorPanel() const { return pnlSeparator_; }
  QWidget* PatternPanel() const { return pnlPattern_; }
  QWidget* StartPanel() const { return pnlStart_; }
  QLineEdit* SeparatorEdit() const { return edtNameCollisionSeparator_; }
  QLineEdit* PatternEdit() const { return edtNameCollisionPattern_; }
  QLineEdit* StartEdit() const { return edtNameCollisionStart_; }
  QLineEdit* DefaultSourcePathEdit() const { return edtDefaultSourcePath_; }
  QCheckBox* StoreColumnsCheckBox() const { return chkStoreColumns_; }
  // The three lists (0 validation rules, 1 custom tags, 2 named counters) and their buttons.
  QTreeWidget* List(int which) const { return lists_[which]; }
  QPushButton* AddButton(int which) const { return addButtons_[which]; }
  QPushButton* EditButton(int which) const { return editButtons_[which]; }
  QPushButton* RemoveButton(int which) const { return removeButtons_[which]; }
  QPushButton* OKButton() const { return btnOK_; }
  QPushButton* CancelButton() const { return btnCancel_; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QWidget* BuildProjectPage();
  QWidget* BuildRenamingPage();
  QWidget* BuildRulePage();
  QWidget* BuildFilesPage();
  QWidget* BuildListPage(int which, const QString& help);
  void ReadProject();
  void ReadLists();
  void UpdateListButtons();
  // Whether another row of list than except carries name (compared as the project compares).
  bool NameTaken(QTreeWidget* list, const std::string& name, const QTreeWidgetItem* except) const;
  void AddOrEditNamed(int which, QTreeWidgetItem* row);
  void AddOrEditRule(QTreeWidgetItem* row);
  void SelectRow(QTreeWidget* list, QTreeWidgetItem* row);

  TBatchProject& project_;
  QListWidget* lstMenu_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* lblTitle_ = nullptr;
  QLineEdit* edtTitle_ = nullptr;
  QLabel* lblFile_ = nullptr;
  QLineEdit* edtFile_ = nullptr;
  QLabel* lblNotes_ = nullptr;
  QPlainTextEdit* memNotes_ = nullptr;
  QCheckBox* chkAutoSave_ = nullptr;
  QLabel* lblAutoSaveInfo_ = nullptr;
  QLabel* lblNoFileInfo_ = nullptr;
  QCheckBox* chkPairRenaming_ = nullptr;
  QCheckBox* chkReplaceUnsupportedWith_ = nullptr;
  QLineEdit* edtReplaceWith_ = nullptr;
  QCheckBox* chkDisableReplaceWith_ = nullptr;
  QCheckBox* chkWordSep_ = nullptr;
  QLineEdit* edtWordSeparator_ = nullptr;
  QCheckBox* chkTitleCaseExceptions_ = nullptr;
  QLineEdit* edtTitleCaseExceptions_ = nullptr;
  QCheckBox* chkUseZeroPadding_ = nullptr;
  QComboBox* cbUseZeroPaddingValue_ = nullptr;
  QCheckBox* chkCheckedAffectsIncNr_ = nullptr;
  QComboBox* cbCheckedAffectsIncNrValue_ = nullptr;
  QComboBox* cbNameCollisionRule_ = nullptr;
  QWidget* pnlSeparator_ = nullptr;
  QWidget* pnlPattern_ = nullptr;
  QWidget* pnlStart_ = nullptr;
  QLineEdit* edtNameCollisionSeparator_ = nullptr;
  QLineEdit* edtNameCollisionPattern_ = nullptr;
  QLineEdit* edtNameCollisionStart_ = nullptr;
  QLineEdit* edtDefaultSourcePath_ = nullptr;
  QToolButton* btnDefaultSourcePath_ = nullptr;
  QLabel* lblFilenameValidation_ = nullptr;
  QCheckBox* chkStoreColumns_ = nullptr;
  std::array<QTreeWidget*, 3> lists_{};
  std::array<QPushButton*, 3> addButtons_{};
  std::array<QPushButton*, 3> editButtons_{};
  std::array<QPushButton*, 3> removeButtons_{};
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
