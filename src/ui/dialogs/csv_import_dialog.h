// "CSV Import": reads a CSV file that lists files (or folders) to rename, optionally with their
// new names, previews the rows with a status each, and hands back two parallel lists, the full
// paths of the checked originals and their new names. The options live under "csvimport.*" and
// are stored when the dialog is destroyed, after Import and Cancel alike.
#pragma once

#include <QDialog>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeView;

namespace zelv {

class TCsvImportModel;
class TPathLookUp;

class TfrmCSVImport : public QDialog {
  Q_OBJECT

public:
  explicit TfrmCSVImport(QWidget* owner);
  ~TfrmCSVImport() override;

  // Set by the opener before showing: the originals are folders (the project works on folders).
  void SetFolderMode(bool folders) { folderMode_ = folders; }

  // For each checked row in order: the original, joined to the base folder when it holds no
  // "/"; and its new name (empty when the row has none).
  std::vector<std::string> GetOriginalFilenames() const;
  std::vector<std::string> GetNewFilenames() const;

  // The timers' work, public so that tests need not wait for them. The file is read off the
  // window's thread: its rows come later, from the window's event loop.
  void LoadFileTimerTimer();
  void ParseFileTimerTimer();
  // The file is being read; its rows have not come yet.
  bool Loading() const;

  // The preview, for tests.
  TCsvImportModel& Preview() const { return *model_; }

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void LoadFile();
  void ParseFile();
  void UpdateImportButton();
  std::string FullPath(const std::string& original) const;
  void btnFilenameClick();
  void btnBaseFolderClick();
  void StoreSettings();

  QLineEdit* edtFilename_ = nullptr;
  QPushButton* btnFilename_ = nullptr;
  QComboBox* cbEncoding_ = nullptr;
  QLineEdit* edtColumnSeparator_ = nullptr;
  QSpinBox* udOrginalFilenameColumn_ = nullptr;
  QSpinBox* udNewFilenameColumn_ = nullptr;
  QLineEdit* edtBaseFolder_ = nullptr;
  QPushButton* btnBaseFolder_ = nullptr;
  QCheckBox* chkFirstLineHeader_ = nullptr;
  QLabel* lblFileError_ = nullptr;
  QTreeView* lstCSV_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QTimer* LoadFileTimer_ = nullptr;
  QTimer* ParseFileTimer_ = nullptr;
  TCsvImportModel* model_ = nullptr;
  TPathLookUp* fileLookUp_ = nullptr;

  bool folderMode_ = false;
  std::string text_;                    // the loaded file, decoded
  std::vector<std::string_view> lines_; // its lines, pointing into text_
};

}  // namespace zelv
