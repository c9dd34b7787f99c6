// TBatchResultFrame: the panel under the item list that sums up the last real batch (how many
// items, how many failed) and offers to put groups of its items back into the list, to undo the
// batch and to show the batch's error report again.
#pragma once

#include <QFrame>
#include <QPointer>
#include <string>
#include <vector>

#include "items/batch_list.h"
#include "ui/batch/batch_host.h"

class QLabel;
class QString;
class QToolButton;
class QWidget;

namespace zelv {
class TPathLookUp;
}

namespace zelv {

class TBatchResultFrame : public QFrame {
  Q_OBJECT

public:
  // The lists come in the order of TZelvMain::ShowBatchResult; the frame keeps its own copies.
  TBatchResultFrame(TBatchHost* owner, const std::vector<std::string>& successful,
                    const std::vector<std::string>& errors, const std::vector<std::string>& all,
                    const std::vector<std::string>& unchanged, const std::string& undoFileName = {});
  ~TBatchResultFrame() override;

  const TBatchHost::TBatchResultLists& Lists() const { return lists_; }

  // Each add link hands its list to the main window's AddFiles; the lists stay for another use.
  void linkAddAllClick();
  void linkAddSuccessfulItemsClick();
  void linkAddErrorsClick();
  void linkAddUnchangedItemsClick();
  // The owner's undo window, on the batch of this result.
  void btnUndoBatchClick();
  // The error report of the last batch again, when its progress window still exists.
  void btnShowErrorsClick();
  void btnCloseClick();
  // After an undo window closed: the lists follow what the undo changed on disk (the add links
  // offer the items under the names they have now), and "Undo last batch..." stays only while the
  // batch's undo file is there (something of the batch is left to undo), as the disk answers later.
  void FollowUndo(const std::vector<TPathChange>& changes);

  // Controls, named as the frame designs them. The add links, btnUndoBatch and btnShowErrors are
  // link labels (their linkActivated signal is the click).
  QLabel* lblLastResult = nullptr;
  QLabel* lblTotalNumberCaption = nullptr;
  QLabel* lblTotalNumber = nullptr;
  QLabel* lblNumberErrorsCaption = nullptr;
  QLabel* lblNumberErrors = nullptr;
  QLabel* linkAddAll = nullptr;
  QLabel* linkAddSuccessfulItems = nullptr;
  QLabel* linkAddErrors = nullptr;
  QLabel* linkAddUnchangedItems = nullptr;
  QLabel* btnUndoBatch = nullptr;
  QLabel* btnShowErrors = nullptr;
  QToolButton* btnClose = nullptr;

private:
  void AddToList(const std::vector<std::string>& paths);
  void UpdateHints();

  // The owner's window guards the owner: a frame may outlive the window's destruction start.
  TBatchHost* Owner() const { return ownerWidget_ ? owner_ : nullptr; }

  TBatchHost* owner_;
  QPointer<QWidget> ownerWidget_;
  TBatchHost::TBatchResultLists lists_;
  TPathLookUp* lookUp_ = nullptr;  // whether the undo file is still there
};

}  // namespace zelv
