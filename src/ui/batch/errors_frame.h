// TErrorsFrame: the panel under the item list that appears after a test when new names collide
// with files that already exist, and offers actions on those existing files.
#pragma once

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/batch/batch_host.h"

class QLabel;

namespace zelv {

class TBatchList;
class TPathLookUp;

// An existing entry that the new name of a marked item runs into ("File already exists"): its
// path, and whether that item is a file.
struct TBlockedTarget {
  std::string Path;
  bool ItemIsFile = true;
  bool operator==(const TBlockedTarget&) const = default;
};
std::vector<TBlockedTarget> BlockedTargets(const TBatchList& list);

// What is on disk at a blocked name: nothing (any more), a file (a link counts as one, whatever
// it points at) or a folder. Asked of the disk, so off the window's thread.
enum class TTargetEntry { None, File, Folder };
std::vector<TTargetEntry> LookUpTargetEntries(const std::vector<TBlockedTarget>& blocked);

// What the target-files actions work on: one new item for every blocked name, a file or a folder
// as the entry on disk is (as the item when nothing is there); an entry of another kind than the
// blocked item starts unmarked. A path that two items block is listed once.
std::unique_ptr<TBatchList> BuildTargetFileItems(const std::vector<TBlockedTarget>& blocked,
                                                 const std::vector<TTargetEntry>& entries);
// The same for list, looking the entries up on the calling thread.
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
  // Hands the targets, once the disk said what they are, to the dialog in its mode.
  void OpenTargetFilesAction(int32_t mode, const std::vector<TBlockedTarget>& blocked,
                             const std::vector<TTargetEntry>& entries);

  // The owner's window guards the owner: a frame may outlive the window's destruction start.
  TBatchHost* Owner() const { return ownerWidget_ ? owner_ : nullptr; }

  TBatchHost* owner_;
  QPointer<QWidget> ownerWidget_;
  TPathLookUp* lookUp_ = nullptr;  // what is on disk at the blocked names
};

}  // namespace zelv
