// The small modal "Add folder" dialog shown when folders arrive as paths: add the files inside
// them (with subfolders, a mask and a regular-expression filter) or the folders themselves (the
// given folders, their subfolders, or both). The choices live in the configuration under
// "addfolderchoice.*" and are stored when the dialog is destroyed, after OK and Cancel alike.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zelv {

class TfrmAddFolderChoice : public QDialog {
  Q_OBJECT

public:
  explicit TfrmAddFolderChoice(QWidget* owner);
  ~TfrmAddFolderChoice() override;

  // True for "Add the files in the folders", false for "Add the folders".
  bool AddFilesChosen() const;
  bool IncludeSubfolders() const;
  std::string Mask() const;
  std::string RegEx() const;
  // The mark of "Not matching", also while the box is disabled.
  bool NotMatching() const;
  bool AddRootFolders() const;
  bool AddSubfolders() const;

  // Tests receive the error message instead of a message box.
  using TMessageHook = std::function<void(const std::string& text)>;
  static void SetMessageHookForTesting(TMessageHook hook);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void AddRadioOptionClick();
  void btnOKClick();
  void StoreSettings();
  void ShowError(QWidget* parent, const std::string& text);

  QRadioButton* rbAddFiles_ = nullptr;
  QCheckBox* chkIncludeSubfolders_ = nullptr;
  QLabel* lblMask_ = nullptr;
  QLineEdit* edtMask_ = nullptr;
  QLabel* lblRegEx_ = nullptr;
  QLineEdit* edtRegEx_ = nullptr;
  QCheckBox* chkNotMatching_ = nullptr;
  QRadioButton* rbAddFolders_ = nullptr;
  QCheckBox* chkAddRootFolders_ = nullptr;
  QCheckBox* chkAddSubfolders_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
