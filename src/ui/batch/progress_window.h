// The windows of a real batch: TProgress follows the batch item by item, then shows its counts
// and offers to put a group of the items back into the list; TProgressError lists the items
// that cannot be renamed before any file is touched and lets the user stop or skip them.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "items/batch_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QWidget;

namespace zelv {

class TBatchHost;

// Indexes of the "Add files:" choice box; AddFilesAlwaysWait is the setting that keeps the
// window open after every batch.
enum : int32_t {
  afbNone = 0,
  afbAllItems = 1,
  afbItemsWithErrors = 2,
  afbItemsWithoutErrors = 3,
  afbUnchangedItems = 4,
  afbAlwaysWait = 100,
};

class TProgress : public QDialog {
  Q_OBJECT

public:
  // mainWindow owns the window and receives the items put back; it is disabled while the window
  // is open. An owner other than the main window (a dialog running a batch of its own) takes its
  // place as the window's parent and the window it blocks.
  explicit TProgress(TBatchHost* mainWindow, QWidget* owner = nullptr);
  ~TProgress() override;

  // The four path lists, filled while the batch runs.
  std::vector<std::string> SuccessfulItems;  // new full paths
  std::vector<std::string> ErrorItems;       // old paths
  std::vector<std::string> AllItems;         // new path when successful, else old path
  std::vector<std::string> UnchangedItems;   // successful items with nothing changed

  // Whether closing puts the chosen group back into the main window's list. Only a batch that
  // shows its result in the main window may do that.
  bool AddBackAllowed = true;

  // Start of a batch over count items: bar maximum, the total, the report list in update mode;
  // the window is shown and the main window disabled.
  void BeginBatch(int32_t count);
  // One item done: the bar moves a step. Failed items also get a report row (old path, status
  // code, status text with detail).
  void StepItem();
  void AddSuccessful(const std::string& newPath, bool unchanged);
  void AddError(const std::string& oldPath, int32_t code, const std::string& errorText);
  // Reports that moved after they were made (a folder batch renames a folder after what it
  // holds): report n, counted from 0 in the order of AddSuccessful and AddError, stands at its
  // path now. Lists and report rows follow.
  void RelocateReports(const std::vector<std::pair<int32_t, std::string>>& reports);
  // The lists and the report rows follow changes made on disk since the batch (an undo).
  void FollowPathChanges(const std::vector<TPathChange>& changes);
  // The report list is painted again and the bar is full.
  void FinishBatch();
  // The counts, the rebuilt choice box and OK; closes by itself when there is nothing to decide.
  void EnterDoneState();
  bool IsDone() const { return done_; }
  // Between BeginBatch and the end of the batch.
  bool IsRunning() const { return running_; }

  void btnOKClick();
  void btnSeeErrorsClick();
  // The error view shown modally again (the last result's "Show errors...").
  void ShowErrorsModal();

  // What closing adds back for the choice box index (empty for "None").
  const std::vector<std::string>* ListOfChoice(int32_t index) const;

  // Tests take the place of the modal loop of ShowErrorsModal; an empty function restores exec().
  using TExecHook = std::function<void(TProgress& window)>;
  static void SetExecHookForTesting(TExecHook hook);

  // Controls, named as the window designs them.
  QWidget* pnlProgress = nullptr;
  QLabel* lblPleaseWait = nullptr;
  QLabel* lblTotalFiles = nullptr;
  QLabel* lblTotalFilesValue = nullptr;
  QLabel* lblErrorsFound = nullptr;
  QLabel* lblErrorsFoundValue = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* btnSeeErrors = nullptr;
  QWidget* pnlErrors = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  std::vector<QLabel*> StatusPanels;  // "Total files: ", "Successful:", "Errors:"
  QTreeWidget* ListView1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* lblAddFiles = nullptr;
  QComboBox* cbAddFiles = nullptr;
  QCheckBox* chkNeverAskAgain = nullptr;
  QPushButton* btnOK = nullptr;

public slots:
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  // Adds the chosen group to the main window's list; never refuses.
  void FormCloseQuery();
  // Enables the main window again; the window is only hidden.
  void FormClose();
  void FillChoiceBox(bool withCounts);
  void ReleaseMainWindow();
  void SetReportRowPath(size_t errorIndex, const std::string& path);

  // Per report: its place in SuccessfulItems, UnchangedItems and ErrorItems (-1: not there).
  struct TReportPlaces {
    int32_t Successful = -1;
    int32_t Unchanged = -1;
    int32_t Error = -1;
  };
  std::vector<TReportPlaces> places_;

  // The main window as a widget: it may already be half destroyed when it frees this window.
  QPointer<QWidget> mainWindow_;
  TBatchHost* mainForm_;  // read only while mainWindow_ is set
  bool mainWindowDisabled_ = false;
  bool running_ = false;
  bool done_ = false;
  bool closing_ = false;
  int stepped_ = 0;  // items stepped in this batch
};

// The progress window of the last real batch, from its start until the next real batch starts
// or the batch is stopped; nullptr when there is none.
extern TProgress* Progress;
// Frees the progress window of the last batch (the main window is enabled again).
void FreeProgress();

class TProgressError : public QDialog {
  Q_OBJECT

public:
  explicit TProgressError(QWidget* owner);
  ~TProgressError() override;

  // Fills the list and the status bar: one row per failed item.
  void AddRow(const std::string& path, int32_t code, const std::string& errorText);
  void SetCounts(int32_t total, int32_t errors);

  void btnStopClick();
  void btnSkipClick();
  bool Skip() const { return skip_; }

  // Shows the window modally (or through the test hook) and answers whether the batch skips the
  // failed items and goes on.
  bool Execute();

  // Tests take the place of the modal loop: the hook gets the filled window and clicks a button.
  using TExecHook = std::function<void(TProgressError& window)>;
  static void SetExecHookForTesting(TExecHook hook);

  QLabel* lblMessage = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  std::vector<QLabel*> StatusPanels;  // "Total files: ", "Errors:"
  QTreeWidget* ListView1 = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnSkip = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void FormShow();

  QPointer<QWidget> owner_;
  bool skip_ = false;
};

}  // namespace zelv
