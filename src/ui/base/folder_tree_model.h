// The folder trees of the main window's folder panel and of the Add Folder dialog. Every folder is
// listed on a worker thread (TPlatformUtils::ListForFolderTree) and its rows arrive on the
// window's thread when the listing is done: the window's thread looks nothing up, so a disk or a
// network mount that hangs holds that folder's rows back and nothing else. A folder not listed yet
// shows an expand arrow; one whose listing failed shows none. Hidden folders are left out, except
// those a path given to GoTo leads through. The tree follows the disk: each folder opened (by a
// view's fetchMore or on GoTo's way) is watched from before its listing on (one inotify instance
// for the model, platform::TFolderWatchSet), and a folder made, removed or renamed in it (a file
// too while files are shown) has it listed again on a worker, once for a burst of events. The
// kMaxWatches folders opened last are followed; one dropped shows what it showed until Refresh,
// which lists again everything that was listed.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelv {

namespace platform {
class TFolderWatchSet;
}

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

public:
  explicit TFolderTreeModel(QObject* parent = nullptr);
  // The most folders followed at a time.
  static constexpr int kMaxWatches = 64;

  // Listings still running end on their own; what they find is dropped. The watches stop.
  ~TFolderTreeModel() override;

  // Files are listed after the folders of each folder; switching lists the listed folders again.
  void SetShowFiles(bool on);
  bool ShowFiles() const { return showFiles_; }

  // The path of a row: "/" for the root, no trailing "/" for the others; "" for no row.
  std::string FilePath(const QModelIndex& index) const;
  // Whether the row is a folder (a link to a folder counts).
  bool IsFolder(const QModelIndex& index) const;
  // The row of path as far as the tree holds it now (an invalid index when it does not).
  QModelIndex IndexOf(const std::string& path) const;
  // Whether the last listing of the folder at index held an entry called name, hidden ones too;
  // folder tells whether it is one.
  bool Holds(const QModelIndex& index, const std::string& name, bool* folder = nullptr) const;

  // Goes to path (absolute): each folder on its way that is not listed yet is listed, one after
  // the other, ahead of other listings; with listAgain those already listed are listed again too
  // (a folder just made). Emits Stepped for each folder it waits for and Reached at the end. A
  // later GoTo or CancelGoTo gives it up.
  void GoTo(const std::string& path, bool listAgain = false);
  void CancelGoTo();
  bool Going() const { return walk_.Active; }

  // Lists again every folder that was listed: new entries come, vanished ones go with their rows.
  void Refresh();

  // Listings asked for that have not arrived yet.
  int PendingListings() const { return pending_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

signals:
  // A folder's listing arrived and its rows are in place (also when it failed: then it has none).
  void FolderListed(const QModelIndex& folder);
  // A GoTo waits for this folder on its way to be listed.
  void Stepped(const QModelIndex& folder);
  // A GoTo ended at folder, the deepest folder of its path the tree holds; missing is the number
  // of the path's names below it that are not there (0 when the path itself was reached).
  void Reached(const QModelIndex& folder, int missing);

private:
  struct TNode;
  struct TListing;
  struct TLister;

  TNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(const TNode* node) const;
  std::string PathOf(const TNode* node) const;
  TNode* Adopt(TNode* parent, std::unique_ptr<TNode> child);
  void Forget(TNode* node);
  void List(TNode* node, bool first, bool watch = false);
  void Watch(TNode* node, int watch);
  void Unwatch(TNode* node);
  void Follow();
  void Take(TListing& listing);
  void Merge(TNode* node, TListing& listing);
  void Advance();

  bool showFiles_ = false;
  std::unique_ptr<TNode> top_;  // holds the root "/" as its one row
  std::unordered_map<uint64_t, TNode*> nodes_;
  uint64_t nextId_ = 1;
  uint64_t nextSerial_ = 1;
  int pending_ = 0;
  std::shared_ptr<TLister> lister_;
  std::shared_ptr<platform::TFolderWatchSet> watches_;
  std::unordered_map<int, std::vector<uint64_t>> watched_;  // watch: the folders it follows
  std::list<uint64_t> recent_;                              // followed folders, opened last first
  struct TWalk {
    bool Active = false;
    bool ListAgain = false;
    std::vector<std::string> Names;
    std::vector<uint64_t> ListedAgain;  // the folders a listAgain walk has listed anew
    uint64_t WaitingFor = 0;            // the folder whose listing it waits for
  } walk_;
};

}  // namespace zelv
