// "CSV Import Data": loads a CSV file as a table and gives row i to item i of the current list as
// that item's CSV values (the <Csv:X> tag reads them). Without an item list (the List Replace
// editor) it only shows the table, which the opener reads after Import.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

namespace zelv {

class TBatchList;
class TCsvDataModel;
class TPathLookUp;

// The most fields a line may have.
constexpr int kMaxCsvImportColumns = 2048;

class TfrmCSVImportData : public QDialog {
  Q_OBJECT

public:
  // items: the list whose items receive the rows; nullptr shows the table only.
  TfrmCSVImportData(QWidget* owner, TBatchList* items);
  ~TfrmCSVImportData() override;

  // Hides the line that says the values become available through <Csv:X>.
  void SetDescriptionVisible(bool visible);

  // The table: each row's cells, the first cell first.
  const std::vector<std::vector<std::string>>& Rows() const;
  int ColumnCount() const;

  // For the List Replace editor: shows the dialog without items; on Import, the rows of the
  // table, else nothing.
  static std::optional<std::vector<std::vector<std::string>>> ExecuteForRows(QWidget* owner);
  // Tests act on the dialog of ExecuteForRows in place of the user (true: Import).
  using TExecHook = std::function<bool(TfrmCSVImportData& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  // The timers' work, public so that tests need not wait for them. The file is read off the
  // window's thread: its table comes later, from the window's event loop.
  void LoadFileTimerTimer();
  void ParseFileTimerTimer();
  // The file is being read; its table has not come yet.
  bool Loading() const;
  void btnOKClick();

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void LoadFile();
  void ParseFile();
  void btnFilenameClick();
  void StoreSettings();

  TBatchList* items_ = nullptr;
  QLineEdit* edtFilename_ = nullptr;
  QPushButton* btnFilename_ = nullptr;
  QComboBox* cbEncoding_ = nullptr;
  QLineEdit* edtColumnSeparator_ = nullptr;
  QCheckBox* chkFirstLineHeader_ = nullptr;
  QLabel* lblFileError_ = nullptr;
  QTreeView* lstCSV_ = nullptr;
  QLabel* lblDesc_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QTimer* LoadFileTimer_ = nullptr;
  QTimer* ParseFileTimer_ = nullptr;
  TCsvDataModel* model_ = nullptr;
  TPathLookUp* fileLookUp_ = nullptr;
  std::string text_;
  std::vector<std::string_view> lines_;
};

}  // namespace zelv
