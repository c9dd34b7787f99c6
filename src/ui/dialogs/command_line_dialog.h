// "Command line configuration": composes a command line for the console tool zelvc, which runs a
// saved method list over files without a window. The tool is a separate program; this dialog
// only builds the text, which can be copied or saved as a shell script.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zelv {

// What the dialog's controls say, and the composition from it.
struct TCommandLineChoices {
  enum TSource { None = -1, FromPath = 0, FromList = 1, FromFile = 2 };
  std::string MethodListFile;
  int ItemType = 0;  // 0 files, 1 folders
  TSource Source = None;
  std::string Path;
  bool Subfolders = false;
  std::string Mask;
  std::string RegexMask;
  std::string Items;  // one path per line
  std::string ItemsFile;
  std::string Order;  // "" when none is chosen
  bool Reverse = false;
  int BatchMode = 0;  // 0 rename, 1 move, 2 copy
  std::string DestinationFolder;
  std::string LogFile;
};

// The switches and their (shell-quoted) values in command order; a switch without argument
// carries itself as value, and an empty value is never stored.
std::vector<std::pair<std::string, std::string>> CommandLineOptions(const TCommandLineChoices& choices);
// The tool path (shell-quoted), a blank and the switches with their values.
std::string ComposeCommandLine(const std::string& toolPath, const TCommandLineChoices& choices);
// What "Save" writes: a shell script that runs the command (LF line ends).
std::string CommandLineScript(const std::string& command);

class TfrmCommandLine : public QDialog {
  Q_OBJECT

public:
  explicit TfrmCommandLine(QWidget* owner);

  // The console tool beside the program.
  static std::string ToolPath();
  TCommandLineChoices Choices() const;
  std::string CommandText() const;

  void ControlChanged();
  void btnCopyCommandClick();
  void btnSaveToBatFileClick();

  // Tests choose the file of "Save" (empty: cancelled).
  using TFileChooser = std::function<std::string()>;
  static void SetSaveFileChooserForTesting(TFileChooser chooser);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Browse(QLineEdit* edit, int kind);

  QLineEdit* edtMethodListFile_ = nullptr;
  QComboBox* cbItemTypes_ = nullptr;
  QRadioButton* rbItemsFromPath_ = nullptr;
  QLineEdit* edtPath_ = nullptr;
  QPushButton* btnPath_ = nullptr;
  QCheckBox* chkAlsoAddSubs_ = nullptr;
  QLineEdit* edtItemKask_ = nullptr;
  QLineEdit* edtRegexItemMask_ = nullptr;
  QRadioButton* rbListOfItems_ = nullptr;
  QPlainTextEdit* edtItems_ = nullptr;
  QLabel* lblItemsNote_ = nullptr;
  QRadioButton* rbFileContainingItems_ = nullptr;
  QLineEdit* edtFileContainingItems_ = nullptr;
  QPushButton* btnFileContainingItems_ = nullptr;
  QComboBox* cbItemOrder_ = nullptr;
  QCheckBox* chkItemOrderReverse_ = nullptr;
  QComboBox* cbBatchMode_ = nullptr;
  QLineEdit* edtDestinationFolder_ = nullptr;
  QPushButton* btnDestinationFolder_ = nullptr;
  QLineEdit* edtOutputToLog_ = nullptr;
  QPlainTextEdit* edtCommand_ = nullptr;
  QPushButton* btnClose_ = nullptr;
  std::vector<QWidget*> pathControls_;
};

}  // namespace zelv
