// The modal "Add Folder" dialog: a folder tree with the options for adding the files of the
// chosen folders (subfolders, a file mask, a regular-expression filter). Stripped of its options
// it is the program's folder picker. The option values and the last folder live in the
// configuration under "adddir.*" and are stored whenever the dialog closes.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace zelv {

class TFolderTreeModel;
class TPathLookUp;

class TAddDir : public QDialog {
  Q_OBJECT

public:
  explicit TAddDir(QWidget* owner);
  ~TAddDir() override;

  // The folder the tree opens at when it exists (set before showing).
  void SetInitialFolder(const std::string& folder);
  // Ctrl and Shift select several folders.
  void SetMultiSelect(bool on);
  // The regular-expression caption, edit and "Not matching" together.
  void SetRegExOptionsVisible(bool visible);
  // The mask caption and edit together.
  void SetMaskOptionsVisible(bool visible);
  void SetSubfolderOptionVisible(bool visible);
  void SetNewFolderVisible(bool visible);

  // Appends every selected folder that exists and is not in the list yet, in selection order: as
  // the tree knows them, and after OK as they were looked up then.
  void GetSelectedFolders(std::vector<std::string>& list) const;
  bool IncludeSubfolders() const;
  std::string Mask() const;
  std::string RegExMatch() const;
  bool NotMatching() const;
  // The tree's current folder without a trailing "/" (the root stays "/"); "" when none.
  std::string CurrentFolder() const;

  // The dialog as a folder picker: no subfolder, mask or regular-expression rows, caption
  // "Select folder", "New folder..." shown.
  static std::unique_ptr<TAddDir> CreatePicker(QWidget* owner);
  // The chosen folder after OK, "" after Cancel; an existing start folder is preselected.
  static std::string SelectFolder(const std::string& start, QWidget* owner);
  static std::string BrowseForFolder(const std::string& start, QWidget* owner);
  // The same picker without "New folder...".
  static std::string SelectExistingFolder(const std::string& start, QWidget* owner);

  // Tests answer the "New folder" input box and receive the error messages instead of a box.
  using TInputHook = std::function<bool(const std::string& caption, const std::string& prompt, std::string& answer)>;
  using TMessageHook = std::function<void(const std::string& text)>;
  static void SetInputHookForTesting(TInputHook hook);
  static void SetMessageHookForTesting(TMessageHook hook);

  // Closing with any result stores the options and the current folder.
  void done(int result) override;
  void accept() override;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void UpdateButtons();
  // Whether OK may close the dialog, as far as the tree knows the folders (it looks nothing up).
  bool CanAccept() const;
  // The selected folders in selection order, then the current one: what OK looks up.
  std::vector<std::string> ChosenPaths() const;
  void RegExMatchChanged();
  void NewFolderClicked();
  void UpdateOptionsPanel();
  // Sends the tree to the next folder the dialog may open at (the caller's, the remembered one,
  // the home folder), the first that exists.
  void OpenAtNext();
  // The tree reached a folder it was sent to (TFolderTreeModel::Reached).
  void TreeReached(const QModelIndex& folder, int missing);
  // Expands the way to the folder being opened and scrolls it into view again; the tree reads
  // folders in the background, and each folder that arrives moves the rows below it.
  void KeepShownFolderInView();
  std::string PathOf(const QModelIndex& index) const;
  void StoreSettings();
  void ShowError(const std::string& text);

  TFolderTreeModel* treeModel_ = nullptr;
  // OK looks the chosen folders up before it closes the dialog; found_ holds those of
  // checkedPaths_ it found, once checked_.
  TPathLookUp* lookUp_ = nullptr;
  bool checked_ = false;
  std::vector<std::string> checkedPaths_;
  std::vector<std::string> found_;
  // New Folder makes the folder off the window's thread; the tree goes there once it is made.
  TPathLookUp* makeFolder_ = nullptr;
  QTreeView* treeFolders_ = nullptr;
  QWidget* pnlOptions_ = nullptr;
  QCheckBox* chkIncludeSubFolders_ = nullptr;
  QLabel* lblMask_ = nullptr;
  QLineEdit* edtMask_ = nullptr;
  QLabel* lblRegExMatch_ = nullptr;
  QLineEdit* edtRegExMatch_ = nullptr;
  QCheckBox* chkNotMatching_ = nullptr;
  QPushButton* btnNewFolder_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;

  std::string initialFolder_;
  // The folder the tree is on its way to ("" when none), and those to try after it.
  std::string going_;
  std::vector<std::string> openAt_;
  // The folder the dialog opened at, kept in view while the tree reads the folders around it;
  // empty once the user chooses another.
  QPersistentModelIndex shownFolder_;
  // Selected rows in the order the user picked them.
  std::vector<QPersistentModelIndex> selectionOrder_;
};

}  // namespace zelv
