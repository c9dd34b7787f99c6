// TMetaDataBatchForm ("Batch write metadata"): writes one ExifTool field into the files of the
// marked items. Each row holds a value or a template; a preview shows what each file would get;
// the run writes row by row and reads every written value back.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace zelv {

class TNameListModel;

class TExifToolAccess;
class TExifToolItemsRead;
class TRenInfo;

// Whether the writer may offer and write the field: a plain ExifTool tag name (optionally with a
// group, "XMP:Title") that is none of the names which rename, move or link the file or read other
// files (FileName, Directory and every other name starting with "File" or "Directory",
// HardLink, SymLink, TestName, Geotag, Geosync, Geotime).
bool IsWritableFieldName(const std::string& name);

struct TMetaDataItem {
  TRenInfo* Item = nullptr;  // not owned
  std::string OriginalValue;
  std::string NewValue;  // as typed: a value or a template
  std::string StatusText;
  QColor StatusColor;  // invalid: the default text colour
};

class TMetaDataBatchForm;

class TMetaDataGridModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum : int { colFileName, colOriginal, colNewValue, colTags, colAction, colStatus, colCount };

  explicit TMetaDataGridModel(TMetaDataBatchForm& form);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Reset();
  void RowsChanged(int first, int last);

private:
  TMetaDataBatchForm& form_;
};

// Paints the two button columns as buttons.
class TMetaDataGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TMetaDataBatchForm : public QDialog {
  Q_OBJECT

public:
  // items: the main list's items in list order (not owned); the marked files get rows.
  TMetaDataBatchForm(QWidget* owner, std::vector<TRenInfo*> items);
  ~TMetaDataBatchForm() override;

  // Creates, shows modally and frees the dialog.
  static void Execute(QWidget* owner, std::vector<TRenInfo*> items);
  using TExecHook = std::function<void(TMetaDataBatchForm& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  struct TCounters {
    int32_t Processed = 0, OK = 0, NotChanged = 0, Errors = 0;
  };

  // Handlers, public so that tests drive them the way the events do. FormShow starts reading the
  // files on a worker (once ExifTool's lists are in); the rows and the field list come with it.
  void FormShow();
  // The files are being read for the rows.
  bool IsLoading() const { return loading_; }
  void cbMetaDataFieldSelect();
  void UpdateNewValuesTimerTimer();
  void btnStartClick();
  void btnCancelBatchClick();
  void btnCloseClick();
  void lstItemsButtonClick(int row, int column);
  void mniCopyToAllClick();
  void mniCopyToAllAboveClick();
  void mniCopyToAllBelowClick();
  // Case types of the case conversion: 0 lower, 1 upper, 3 title.
  void ChangeCaseClick(uint8_t caseType);
  void NewValueChanged();

  std::vector<TMetaDataItem>& Rows() { return rows_; }
  const std::string& ChosenField() const { return field_; }
  const TCounters& Counters() const { return counters_; }
  bool IsRunning() const { return running_; }
  int CurrentRow() const { return currentRow_; }
  void SetCurrentRow(int row) { currentRow_ = row; }

  QLabel* lblDescription = nullptr;
  QLabel* lblMetaDataField = nullptr;
  QComboBox* cbMetaDataField = nullptr;
  // The writable names the files hold, shown through a model: a file can hold thousands.
  TNameListModel* fieldNames_ = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* mniAction = nullptr;
  QPushButton* btnCancelBatch = nullptr;
  QPushButton* btnClose = nullptr;
  QTableView* lstItems = nullptr;
  TMetaDataGridModel* Model = nullptr;
  QMenu* pmAction = nullptr;
  QMenu* pmRowAction = nullptr;
  QTimer* UpdateNewValuesTimer = nullptr;

public slots:
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void FormCreate();
  void StartLoad();
  void TakeAnswer(std::function<void()> action);
  void LoadFinished(const std::shared_ptr<TExifToolItemsRead>& read);
  void FillRows();
  void BuildActionMenu();
  void RestartPreviewTimer();
  void EndEditing();
  void RunBatch();
  void RunRows(TExifToolAccess& access);
  // The value the row would write; false with the error text when its template fails. The
  // item's own status is left as it was.
  bool EvaluateRow(size_t row, std::string& value, std::string& error);
  void CopyCurrentValue(size_t first, size_t last);

  std::vector<TRenInfo*> items_;
  // What the read of the files is given and answered on; the worker reaches this window through
  // the handle, which forgets it when it goes.
  struct THandle;
  std::shared_ptr<THandle> handle_;
  std::unique_ptr<TExifToolAccess> access_;
  std::shared_ptr<TExifToolItemsRead> load_;
  std::vector<TRenInfo*> loadItems_;
  bool loading_ = false;
  std::vector<TMetaDataItem> rows_;
  std::string field_;
  TCounters counters_;
  int currentRow_ = -1;
  bool shown_ = false;
  bool running_ = false;
  bool stopRequest_ = false;
  bool closeAfterRun_ = false;
};

}  // namespace zelv
