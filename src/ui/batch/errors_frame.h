// TErrorsFrame: the panel under the item list that appears after a test when new names collide
// with files that already exist, and offers actions on those existing files.
#pragma once

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "ui/batch/batch_host.h"

class QLabel;

namespace zelv {

class TBatchList;

// What the target-files actions work on: one new item for the new full path of every marked item
// of list whose status is "File already exists", that is, for the existing file or folder that
// blocks it, a file or a folder as the entry on disk is (a link counts as a file); an entry of
// another kind than the blocked item starts unmarked. A path that two items block is listed once.
std::unique_ptr<TBatchList> BuildTargetFileItems(const TBatchList& list);

// The actions of the three links, as the target-files dialog knows them.
enum : int32_t { tfaMoveToFolder = 1, tfaMoveToRecycleBin = 2, tfaRenameFiles = 3 };

class TErrorsFrame : public QFrame {
  Q_OBJECT

public:
  explicit TErrorsFrame(TBatchHost* owner);
  ~TErrorsFrame() override;

  // The three actions: the existing target files go to the target-files dialog in its mode; when
  // it closes with OK the names are tested again 400 ms later.
  void linkMoveToFolderClick();
  void linkMoveToRecycleBinClick();
  void linkRenameFilesClick();
  // The project settings at the name-collision rule page, as the menu command opens them.
  void linkNameCollisionRuleClick();
  // Tests the names again.
  void linkRefreshClick();

  QLabel* lblMessage = nullptr;
  QLabel* lblApplyAction = nullptr;
  QLabel* linkMoveToFolder = nullptr;
  QLabel* linkMoveToRecycleBin = nullptr;
  QLabel* linkRenameFiles = nullptr;
  QLabel* linkNameCollisionRule = nullptr;
  QLabel* linkRefresh = nullptr;

private:
  void RunTargetFilesAction(int32_t mode);

  // The owner's window guards the owner: a frame may outlive the window's destruction start.
  TBatchHost* Owner() const { return ownerWidget_ ? owner_ : nullptr; }

  TBatchHost* owner_;
  QPointer<QWidget> ownerWidget_;
};

}  // namespace zelv
