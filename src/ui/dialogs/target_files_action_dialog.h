// TfrmTargetFilesAction: the existing files that block new names, with check boxes, moved into a
// folder, moved to the Trash or renamed. Moving and renaming run as a small batch of their own (a
// temporary project with one method and the Fail rule), first as a test 400 ms after every
// change, then for real on OK, with an undo file like any real batch.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;
class QWidget;

namespace zelv {

class TBatchList;
class TBatchProject;
class TBatchRunnerGUI;

// The rows of the file list: a snapshot of the items after the last test, and the check marks.
class TTargetFilesModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum : int { colFileName, colNewFileName, colPath, colNewPath, colError, colCount };
  struct TRow {
    bool Checked = true;
    bool Failed = false;  // drawn in the error colour
    QString Texts[colCount];
  };

  explicit TTargetFilesModel(QObject* parent) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void SetRows(std::vector<TRow> rows);
  const std::vector<TRow>& Rows() const { return rows_; }
  void SetChecked(int row, bool checked);

signals:
  void RowChecked(int row);

private:
  std::vector<TRow> rows_;
};

class TfrmTargetFilesAction : public QDialog {
  Q_OBJECT

public:
  // Makes the runner of one run: a GUI runner for the project with its result display off, whose
  // windows belong to owner (the dialog).
  using TRunnerFactory = std::function<std::unique_ptr<TBatchRunnerGUI>(TBatchProject& project, QWidget* owner)>;
  // Marks the main window as running a batch (true) and clears the mark (false).
  using TRunningMark = std::function<void(bool running)>;

  TfrmTargetFilesAction(QWidget* owner, TRunnerFactory runnerFactory, TRunningMark runningMark);
  ~TfrmTargetFilesAction() override;

  // 1 move to a folder, 2 move to the Trash, 3 rename.
  void SetMode(int32_t mode);
  int32_t Mode() const { return mode_; }
  // The existing files, one item each (not owned). Each row starts checked as its item is.
  void SetItems(TBatchList* items);

  // Creates, shows modally and frees the dialog; true when it closed with OK.
  static bool Execute(QWidget* owner, int32_t mode, TBatchList& items, TRunnerFactory runnerFactory,
                      TRunningMark runningMark);
  // Tests act on the shown dialog in place of the user.
  using TExecHook = std::function<void(TfrmTargetFilesAction& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  void UpdateControls();
  void RestartPreview();
  // A test (test) or the real run; true when the real run ran and its summary was shown.
  bool Run(bool test);
  void StartBatchTimerTimer();
  void btnOKClick();
  void btnOutputFolderSelectClick();
  void btnOutputFolderTagsClick();

  bool IsRunning() const { return running_; }
  // The undo file of the last real move or rename ("" when none was written).
  const std::string& UndoFileName() const { return undoFileName_; }

  QWidget* pnlMoveToFolder = nullptr;
  QWidget* pnlMoveToRecycleBin = nullptr;
  QWidget* pnlRename = nullptr;
  QLineEdit* edtOutputFolder = nullptr;
  QToolButton* btnOutputFolderSelect = nullptr;
  QToolButton* btnOutputFolderTags = nullptr;
  QRadioButton* rbRenameAddPrefix = nullptr;
  QRadioButton* rbRenameAddSurfix = nullptr;
  QRadioButton* rbRenameNewName = nullptr;
  QLabel* lblRenameNewName = nullptr;
  QLineEdit* edtRenameNewName = nullptr;
  QTreeView* listFiles = nullptr;
  TTargetFilesModel* Model = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* StartBatchTimer = nullptr;

public slots:
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  void FormClose();
  void ControlChange();
  bool RunBatch(bool test);
  bool RunRecycle(bool test);
  void RefreshList();
  void SetRunning(bool running);
  // The checked items whose new full path is their own path after a test: nothing would move them.
  bool GoesNowhere(int32_t index) const;

  TRunnerFactory runnerFactory_;
  TRunningMark runningMark_;
  TBatchList* items_ = nullptr;
  int32_t mode_ = 0;
  bool running_ = false;
  bool closedStored_ = false;
  std::string undoFileName_;
};

}  // namespace zelv
