// TUndoBatchForm: the undo window. The batches of the last 30 days are listed on the left; the
// chosen one's pairs are shown with what the disk says about each, and the checked ones are put
// back: renamed and moved items to their old names, copies into the Trash.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/batch_list.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class QTreeWidget;

namespace zelv {

class TUndoList;
class TUndoItem;
class TUndoJobList;
class TUndoFilesModel;
class TPathLookUp;
struct TOpenedJob;
struct TJobRead;

class TUndoBatchForm : public QDialog {
  Q_OBJECT

public:
  explicit TUndoBatchForm(QWidget* owner);
  ~TUndoBatchForm() override;

  // Creates the window owned by owner, shows it modally and frees it. With the undo file of a
  // batch, that batch is chosen at once.
  // Returns what the reverts changed on disk, in the order they were made, so that the opener's
  // lists can follow.
  static std::vector<TPathChange> Execute(QWidget* owner, const std::string& undoFileName = {});
  // Tests act on the window in place of the user while Execute shows it.
  using TExecHook = std::function<void(TUndoBatchForm&)>;
  static void SetExecHookForTesting(TExecHook hook);
  // Tests hold or watch the freeing of a job's rows when it is no longer shown: the hook runs on
  // the thread that frees them, before it does. An empty function removes it.
  static void SetRowsFreeHookForTesting(std::function<void()> hook);

  // What the disk says about a pair of list (the row's status text, in English), as it will be
  // when the pairs done after it are reverted first.
  static std::string ItemStatus(const TUndoList& list, const TUndoItem& item);

  // Reads the job list again on a thread of its own: the list is empty until the disk answers,
  // and fills from the window's event loop; then runs then. A listing still running is given up
  // (its answer and its then do not come), and so is one whose window closed.
  void LoadUndoJobs(std::function<void()> then = {});
  void HideUndoItems();
  // Shows the job of row (from 0) of the job list. Its file is opened on a thread of its own; its
  // rows come from the window's event loop once the disk has answered. Choosing another job (or
  // reading the list again) meanwhile gives the first one up.
  void listUndoJobsSelectItem(int row);
  // Selects (and so shows) the job of an undo file; false when it is not listed.
  bool SelectUndoJob(const std::string& undoFileName);
  // The job list is being read, or the chosen job's file opened: what they fill has not come yet.
  bool Waiting() const;
  void btnUndoListClick();
  void Checkall1Click();
  void Uncheckall1Click();
  void mniUncheckerroneousitemsClick();
  void PopupMenu1Popup();
  void pmUndoJobsPopup();
  void mniDeleteUndoJobClick();

  // State read by tests: the rows' texts and check marks.
  int RowCount() const;
  std::string RowText(int row, int column) const;
  bool RowChecked(int row) const;
  // Rows drawn are being read back (their names, where their pairs stand) on a worker.
  bool RowsBeingRead() const;
  // What the view draws in a cell now, whatever is read of it yet.
  std::string DrawnText(int row, int column) const;
  void SetRowChecked(int row, bool checked);
  const TUndoJobList& JobList() const { return *jobList_; }
  const TUndoList& UndoList() const { return *undoList_; }

  QTreeWidget* listUndoJobs = nullptr;
  QTableView* listUndoFiles = nullptr;
  QLabel* lblSelectUndoJob = nullptr;
  QLabel* lblDescription = nullptr;
  QPushButton* btnUndoList = nullptr;
  QPushButton* btnClose = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Checkall1 = nullptr;
  QAction* Uncheckall1 = nullptr;
  QAction* mniUncheckerroneousitems = nullptr;
  QMenu* pmUndoJobs = nullptr;
  QAction* mniDeleteUndoJob = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void FormDestroy();
  // The pair columns' captions for the job's batch mode.
  void SetModeCaptions();
  // A job whose reading was stopped or failed: no row of it stays.
  void ForgetShownJob();
  // Loads the pairs of the shown job's file for an undo, once it is sure that they are the ones its
  // rows stand for; otherwise says so, lets the job go and returns false (also when the user stopped
  // the reading).
  bool LoadShownPairs();
  // After the job list is read again: its current row (not chosen, so no job shows) is the job of
  // fileName when it is still listed, else the one at row (the last one when fewer are left).
  void PlaceOnJob(const std::string& fileName, int row);
  // Shows the rows of the job of fileName, whose file was opened (Fd) and looked at (St) off the
  // window's thread, or says why it could not be.
  void ShowOpenedJob(const std::string& fileName, TOpenedJob& opened);
  // The job's pairs that its reading handed over so far become rows.
  void TakeReadPairs();
  // Once the reading has ended: the rest of its rows, the job's header, the button; or why it failed.
  void FinishReadingJob(const std::shared_ptr<TJobRead>& read);
  // Gives the reading under way up: its answer does not come, and its rows are not taken.
  void StopReadingJob();
  // After an undo that ends the shown job (reverted whole, or its file changed under it): the job
  // list read again, with the keyboard's place on it.
  void ReloadJobsAfterUndo();

public:
  // Who a file is: the same name may stand for another file, or for this one written again.
  struct TFileIdentity {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1, Seconds = 0, Nanoseconds = 0;
    bool operator==(const TFileIdentity&) const = default;
  };

private:

  // The shown job's header (undo type, batch mode, file name); its pairs only while an undo runs.
  std::unique_ptr<TUndoList> undoList_;
  // The shown job's file as it was read, or as the last undo from its rows wrote it.
  TFileIdentity shownFile_;
  std::vector<TPathChange> undone_;
  std::unique_ptr<TUndoJobList> jobList_;
  TUndoFilesModel* model_ = nullptr;
  // Deletes an undo file off the window's thread; the job list is read again once it is gone.
  TPathLookUp* deleteJob_ = nullptr;
  // Reads the job list, and opens the chosen job's file, off the window's thread.
  TPathLookUp* listJobs_ = nullptr;
  TPathLookUp* openJob_ = nullptr;
  // Reads the opened job's pairs off the window's thread; the rows come in pieces meanwhile.
  TPathLookUp* readJob_ = nullptr;
  std::shared_ptr<TJobRead> read_;
  QTimer* readPoll_ = nullptr;
  // What follows the listing running now, once it has filled the job list.
  std::function<void()> afterListing_;
  bool destroyed_ = false;
};

}  // namespace zelv
