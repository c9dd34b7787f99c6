#include "ui/base/folder_tree_model.h"

#include <QMetaObject>
#include <algorithm>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/platform_utils.h"
#include "core/text_utils.h"
#include "platform/file_system.h"
#include "platform/folder_watch_set.h"
#include "platform/loose_threads.h"
#include "ui/base/image_list.h"

namespace zelv {

struct TFolderTreeModel::TNode {
  enum class TState { Unlisted, Listing, Listed };
  std::string Name;  // "/" for the root
  TNode* Parent = nullptr;
  int Row = 0;
  uint64_t Id = 0;
  bool Folder = true;
  bool Hidden = false;  // a hidden folder, shown because a path led through it
  TState State = TState::Unlisted;
  uint64_t Asked = 0;  // the listing asked for last; an older one that arrives is dropped
  int Watch = -1;      // the folder's watch while it is followed
  std::vector<std::unique_ptr<TNode>> Children;
  std::vector<std::string> HiddenFolders;  // listed, not shown
  std::vector<std::string> HiddenFiles;    // listed with the files, not shown
  QIcon Icon;                              // a file's, found when first shown
};

// One folder's listing: asked on the window's thread, made on a worker, taken back by the window.
struct TFolderTreeModel::TListing {
  uint64_t Node = 0;
  uint64_t Serial = 0;
  std::string Path;
  bool Files = false;
  bool Watch = false;  // the folder is to be watched from before its listing on
  int Watched = -1;    // its watch, -1 when it could not be watched
  bool Listed = false;
  std::vector<platform::TDirEntry> Entries;
};

// The workers and what they know of their model: the model while it lives. A worker posts a
// listing only under the lock while the model is set, and Qt drops what was posted to a model
// that then goes. A listing that hangs holds its worker and nothing else; the others go on with
// the rest of the queue.
struct TFolderTreeModel::TLister {
  static constexpr int kMaxThreads = 4;
  std::mutex Lock;
  TFolderTreeModel* Model = nullptr;
  std::shared_ptr<platform::TFolderWatchSet> Watches;
  std::deque<std::shared_ptr<TListing>> Queue;
  int Threads = 0;
  int Busy = 0;

  static void Put(const std::shared_ptr<TLister>& self, std::shared_ptr<TListing> listing, bool first) {
    std::unique_lock<std::mutex> lock(self->Lock);
    if (first)
      self->Queue.push_front(std::move(listing));
    else
      self->Queue.push_back(std::move(listing));
    const int idle = self->Threads - self->Busy;
    if (idle >= static_cast<int>(self->Queue.size()) || self->Threads >= kMaxThreads) return;
    ++self->Threads;
    try {
      std::thread([self, counted = platform::TLooseThread()] { Work(self); }).detach();
    } catch (const std::system_error&) {
      --self->Threads;
      if (self->Threads > 0) return;
      // No thread to be had: what waits fails now, shown as folders that could not be listed.
      std::deque<std::shared_ptr<TListing>> failed;
      failed.swap(self->Queue);
      TFolderTreeModel* model = self->Model;
      lock.unlock();
      for (auto& each : failed)
        QMetaObject::invokeMethod(model, [model, each] { model->Take(*each); }, Qt::QueuedConnection);
    }
  }

  static void Work(const std::shared_ptr<TLister>& self) {
    for (;;) {
      std::shared_ptr<TListing> listing;
      {
        const std::lock_guard<std::mutex> lock(self->Lock);
        if (!self->Model || self->Queue.empty()) {
          --self->Threads;
          return;
        }
        listing = std::move(self->Queue.front());
        self->Queue.pop_front();
        ++self->Busy;
      }
      try {
        // Watched first, so that no change between the listing and the watch goes unseen.
        if (listing->Watch) listing->Watched = self->Watches->Add(listing->Path);
        listing->Listed = TPlatformUtils::ListForFolderTree(listing->Path, listing->Files, listing->Entries);
      } catch (...) {
        listing->Listed = false;
      }
      if (!listing->Listed) listing->Entries.clear();
      const std::lock_guard<std::mutex> lock(self->Lock);
      --self->Busy;
      if (TFolderTreeModel* model = self->Model)
        QMetaObject::invokeMethod(model, [model, listing] { model->Take(*listing); }, Qt::QueuedConnection);
    }
  }
};

namespace {

// The names of an absolute path, "." and ".." worked out as the path is read.
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  return names;
}

}  // namespace

TFolderTreeModel::TFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), top_(std::make_unique<TNode>()), lister_(std::make_shared<TLister>()) {
  // The watcher's thread tells of changes here, once until they are taken; the model takes them
  // on its own thread.
  watches_ = std::make_shared<platform::TFolderWatchSet>([this] {
    QMetaObject::invokeMethod(this, [this] { Follow(); }, Qt::QueuedConnection);
  });
  lister_->Model = this;
  lister_->Watches = watches_;
  auto root = std::make_unique<TNode>();
  root->Name = "/";
  Adopt(top_.get(), std::move(root));
}

TFolderTreeModel::~TFolderTreeModel() {
  watches_->Stop();
  const std::lock_guard<std::mutex> lock(lister_->Lock);
  lister_->Model = nullptr;
  lister_->Queue.clear();
}

TFolderTreeModel::TNode* TFolderTreeModel::Adopt(TNode* parent, std::unique_ptr<TNode> child) {
  child->Parent = parent;
  child->Id = nextId_++;
  child->Row = static_cast<int>(parent->Children.size());
  nodes_[child->Id] = child.get();
  parent->Children.push_back(std::move(child));
  return parent->Children.back().get();
}

void TFolderTreeModel::Forget(TNode* node) {
  for (auto& child : node->Children) Forget(child.get());
  Unwatch(node);
  nodes_.erase(node->Id);
}

void TFolderTreeModel::Watch(TNode* node, int watch) {
  if (node->Watch == watch) {
    recent_.remove(node->Id);
    recent_.push_front(node->Id);
    return;
  }
  Unwatch(node);
  node->Watch = watch;
  watched_[watch].push_back(node->Id);
  recent_.push_front(node->Id);
  // The least recently opened folder is followed no more: it shows what it showed until Refresh.
  while (recent_.size() > static_cast<size_t>(kMaxWatches)) {
    const auto found = nodes_.find(recent_.back());
    if (found == nodes_.end()) {
      recent_.pop_back();
      continue;
    }
    Unwatch(found->second);
  }
}

void TFolderTreeModel::Unwatch(TNode* node) {
  if (node->Watch < 0) return;
  const int watch = node->Watch;
  node->Watch = -1;
  recent_.remove(node->Id);
  const auto found = watched_.find(watch);
  if (found == watched_.end()) return;
  auto& ids = found->second;
  ids.erase(std::remove(ids.begin(), ids.end(), node->Id), ids.end());
  if (!ids.empty()) return;
  watched_.erase(found);
  watches_->Remove(watch);
}

// Runs from the queue of the window's thread: nothing may leave it.
void TFolderTreeModel::Follow() {
  try {
    const platform::TFolderWatchSet::TChanges changes = watches_->Take();
    std::vector<TNode*> changed;
    if (changes.Overflow) {
      for (const uint64_t id : recent_) changed.push_back(nodes_.at(id));
    } else {
      for (const int watch : changes.Watches) {
        const auto found = watched_.find(watch);
        if (found == watched_.end()) continue;
        for (const uint64_t id : found->second) changed.push_back(nodes_.at(id));
      }
    }
    // One listing for each folder, however many events it had. A folder listed keeps counting as
    // listed meanwhile: its rows stand until the new ones come, and a GoTo on its way goes on.
    for (TNode* node : changed) {
      const TNode::TState state = node->State;
      List(node, false);
      if (state == TNode::TState::Listed) node->State = state;
    }
  } catch (const std::exception&) {
    // Folders that could not be listed again show what they showed.
  }
}

TFolderTreeModel::TNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<TNode*>(index.internalPointer());
}

QModelIndex TFolderTreeModel::IndexOfNode(const TNode* node) const {
  if (!node || node == top_.get()) return {};
  return createIndex(node->Row, 0, const_cast<TNode*>(node));
}

std::string TFolderTreeModel::PathOf(const TNode* node) const {
  if (!node || node == top_.get()) return "";
  std::vector<const std::string*> names;
  for (; node->Parent && node->Parent != top_.get(); node = node->Parent) names.push_back(&node->Name);
  if (names.empty()) return "/";
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  return path;
}

std::string TFolderTreeModel::FilePath(const QModelIndex& index) const { return PathOf(NodeOf(index)); }

bool TFolderTreeModel::IsFolder(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  return node && node->Folder;
}

QModelIndex TFolderTreeModel::IndexOf(const std::string& path) const {
  if (path.empty() || path.front() != '/') return {};
  const TNode* node = top_->Children.front().get();
  for (const std::string& name : NamesOf(path)) {
    const auto found = std::find_if(node->Children.begin(), node->Children.end(),
                                    [&](const std::unique_ptr<TNode>& child) { return child->Name == name; });
    if (found == node->Children.end()) return {};
    node = found->get();
  }
  return IndexOfNode(node);
}

bool TFolderTreeModel::Holds(const QModelIndex& index, const std::string& name, bool* folder) const {
  const TNode* node = NodeOf(index);
  if (!node || !node->Folder || node->State == TNode::TState::Unlisted) return false;
  for (const auto& child : node->Children)
    if (child->Name == name) {
      if (folder) *folder = child->Folder;
      return true;
    }
  const auto in = [&name](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (in(node->HiddenFolders)) {
    if (folder) *folder = true;
    return true;
  }
  if (in(node->HiddenFiles)) {
    if (folder) *folder = false;
    return true;
  }
  return false;
}

void TFolderTreeModel::SetShowFiles(bool on) {
  if (showFiles_ == on) return;
  showFiles_ = on;
  watches_->SetFiles(on);
  Refresh();
}

void TFolderTreeModel::List(TNode* node, bool first, bool watch) {
  node->State = TNode::TState::Listing;
  node->Asked = nextSerial_++;
  ++pending_;
  auto listing = std::make_shared<TListing>();
  listing->Node = node->Id;
  listing->Serial = node->Asked;
  listing->Path = PathOf(node);
  listing->Files = showFiles_;
  listing->Watch = watch;
  TLister::Put(lister_, std::move(listing), first);
}

void TFolderTreeModel::Refresh() {
  // Parents first: a folder that vanished goes with its parent's listing, and the listings asked
  // for below it are then dropped when they arrive.
  std::vector<TNode*> level{top_->Children.front().get()};
  while (!level.empty()) {
    std::vector<TNode*> next;
    for (TNode* node : level) {
      if (!node->Folder || node->State == TNode::TState::Unlisted) continue;
      List(node, false);
      for (auto& child : node->Children) next.push_back(child.get());
    }
    level.swap(next);
  }
}

// Runs from the queue of the window's thread: nothing may leave it.
void TFolderTreeModel::Take(TListing& listing) {
  try {
    --pending_;
    const auto found = nodes_.find(listing.Node);
    const bool current = found != nodes_.end() && found->second->Asked == listing.Serial;
    if (listing.Watched >= 0) {
      // The watch stands from before this listing on, also when a later one was asked meanwhile.
      if (found != nodes_.end() && listing.Listed)
        Watch(found->second, listing.Watched);
      else if (!watched_.count(listing.Watched))
        watches_->Remove(listing.Watched);
    }
    if (!current) return;
    TNode* node = found->second;
    Merge(node, listing);
    node->State = TNode::TState::Listed;
    emit FolderListed(IndexOfNode(node));
    Advance();
  } catch (const std::exception&) {
    // A folder whose rows could not be made shows as it was.
  }
}

void TFolderTreeModel::Merge(TNode* node, TListing& listing) {
  const QModelIndex parent = IndexOfNode(node);
  // What the folder shows now, in order: hidden entries only where a path led through them.
  std::vector<const platform::TDirEntry*> wanted;
  node->HiddenFolders.clear();
  node->HiddenFiles.clear();
  std::unordered_set<std::string> pinned;
  for (const auto& child : node->Children)
    if (child->Hidden) pinned.insert(child->Name);
  for (const platform::TDirEntry& entry : listing.Entries) {
    if (entry.Hidden && !(entry.IsDir && pinned.count(entry.Name))) {
      (entry.IsDir ? node->HiddenFolders : node->HiddenFiles).push_back(entry.Name);
      continue;
    }
    wanted.push_back(&entry);
  }
  std::unordered_map<std::string, std::pair<bool, size_t>> place;  // name: folder, position
  for (size_t i = 0; i < wanted.size(); ++i) place[wanted[i]->Name] = {wanted[i]->IsDir, i};
  const auto kept = [&](const TNode& child) {
    const auto at = place.find(child.Name);
    return at != place.end() && at->second.first == child.Folder;
  };
  auto& children = node->Children;
  const auto renumber = [&children](size_t from) {
    for (size_t i = from; i < children.size(); ++i) children[i]->Row = static_cast<int>(i);
  };

  // Rows that went, from the end, a run at a time.
  for (int i = static_cast<int>(children.size()) - 1; i >= 0; --i) {
    if (kept(*children[static_cast<size_t>(i)])) continue;
    const int last = i;
    while (i > 0 && !kept(*children[static_cast<size_t>(i - 1)])) --i;
    beginRemoveRows(parent, i, last);
    for (int k = i; k <= last; ++k) Forget(children[static_cast<size_t>(k)].get());
    children.erase(children.begin() + i, children.begin() + last + 1);
    renumber(static_cast<size_t>(i));
    endRemoveRows();
  }

  // Rows that stay in another order than the listing's (names that compare alike came back the
  // other way round): they take the listing's order.
  const bool ordered = std::is_sorted(children.begin(), children.end(), [&](const auto& a, const auto& b) {
    return place[a->Name].second < place[b->Name].second;
  });
  if (!ordered) {
    emit layoutAboutToBeChanged({QPersistentModelIndex(parent)});
    std::vector<std::pair<QModelIndex, TNode*>> held;
    for (const QModelIndex& index : persistentIndexList()) {
      TNode* child = NodeOf(index);
      if (child && child->Parent == node) held.emplace_back(index, child);
    }
    std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
      return place[a->Name].second < place[b->Name].second;
    });
    renumber(0);
    for (const auto& [index, child] : held) changePersistentIndex(index, createIndex(child->Row, 0, child));
    emit layoutChanged({QPersistentModelIndex(parent)});
  }

  // New rows, a run at a time between the rows that stay.
  size_t row = 0;
  size_t at = 0;
  while (at < wanted.size()) {
    if (row < children.size() && children[row]->Name == wanted[at]->Name) {
      ++row;
      ++at;
      continue;
    }
    const size_t first = at;
    while (at < wanted.size() && !(row < children.size() && children[row]->Name == wanted[at]->Name)) ++at;
    beginInsertRows(parent, static_cast<int>(row), static_cast<int>(row + (at - first) - 1));
    std::vector<std::unique_ptr<TNode>> made;
    for (size_t k = first; k < at; ++k) {
      auto child = std::make_unique<TNode>();
      child->Name = wanted[k]->Name;
      child->Folder = wanted[k]->IsDir;
      child->Parent = node;
      child->Id = nextId_++;
      nodes_[child->Id] = child.get();
      made.push_back(std::move(child));
    }
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(row), std::make_move_iterator(made.begin()),
                    std::make_move_iterator(made.end()));
    renumber(row);
    row += at - first;
    endInsertRows();
  }
}

void TFolderTreeModel::GoTo(const std::string& path, bool listAgain) {
  walk_ = TWalk{};
  if (path.empty() || path.front() != '/') return;
  walk_.Active = true;
  walk_.ListAgain = listAgain;
  walk_.Names = NamesOf(path);
  Advance();
}

void TFolderTreeModel::CancelGoTo() { walk_ = TWalk{}; }

void TFolderTreeModel::Advance() {
  if (!walk_.Active) return;
  TNode* node = top_->Children.front().get();
  size_t depth = 0;
  for (;;) {
    const bool again = walk_.ListAgain && std::find(walk_.ListedAgain.begin(), walk_.ListedAgain.end(), node->Id) ==
                                              walk_.ListedAgain.end();
    if (again || node->State == TNode::TState::Unlisted) {
      if (again) walk_.ListedAgain.push_back(node->Id);
      List(node, true, true);
    }
    if (node->State != TNode::TState::Listed) {
      if (walk_.WaitingFor != node->Id) {
        walk_.WaitingFor = node->Id;
        emit Stepped(IndexOfNode(node));
      }
      return;
    }
    if (depth == walk_.Names.size()) break;
    const std::string& name = walk_.Names[depth];
    auto found = std::find_if(node->Children.begin(), node->Children.end(),
                              [&](const std::unique_ptr<TNode>& child) { return child->Folder && child->Name == name; });
    if (found == node->Children.end()) {
      const auto hidden = std::find(node->HiddenFolders.begin(), node->HiddenFolders.end(), name);
      if (hidden == node->HiddenFolders.end()) break;
      // A hidden folder the path leads through is shown, at its place among the folders.
      node->HiddenFolders.erase(hidden);
      auto& children = node->Children;
      size_t row = 0;
      while (row < children.size() && children[row]->Folder && NaturalCompare(children[row]->Name, name) <= 0) ++row;
      beginInsertRows(IndexOfNode(node), static_cast<int>(row), static_cast<int>(row));
      auto child = std::make_unique<TNode>();
      child->Name = name;
      child->Hidden = true;
      child->Parent = node;
      child->Id = nextId_++;
      nodes_[child->Id] = child.get();
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(row), std::move(child));
      for (size_t i = row; i < children.size(); ++i) children[i]->Row = static_cast<int>(i);
      endInsertRows();
      found = children.begin() + static_cast<std::ptrdiff_t>(row);
    }
    node = found->get();
    ++depth;
  }
  const int missing = static_cast<int>(walk_.Names.size() - depth);
  walk_ = TWalk{};
  emit Reached(IndexOfNode(node), missing);
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const TNode* node = parent.isValid() ? NodeOf(parent) : top_.get();
  if (!node || row >= static_cast<int>(node->Children.size())) return {};
  return createIndex(row, 0, node->Children[static_cast<size_t>(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  const TNode* node = NodeOf(child);
  if (!node) return {};
  return IndexOfNode(node->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const TNode* node = parent.isValid() ? NodeOf(parent) : top_.get();
  return node ? static_cast<int>(node->Children.size()) : 0;
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  TNode* node = NodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node->Name);
    case Qt::ToolTipRole:
      return QString::fromStdString(PathOf(node));
    case Qt::DecorationRole:
      // Judged by the name alone: nothing is looked up.
      if (node->Icon.isNull()) node->Icon = FileTypeIcon(node->Name, node->Folder);
      return node->Icon;
    default:
      return {};
  }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!node->Folder) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  const TNode* node = NodeOf(parent);
  if (!node || !node->Folder) return false;
  return node->State != TNode::TState::Listed || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const TNode* node = NodeOf(parent);
  return node && node->Folder && node->State == TNode::TState::Unlisted;
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  TNode* node = NodeOf(parent);
  if (node && node->Folder && node->State == TNode::TState::Unlisted) List(node, false, true);
}

}  // namespace zelv
