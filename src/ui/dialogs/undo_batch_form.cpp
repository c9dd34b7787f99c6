#include "ui/dialogs/undo_batch_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "batch/undo_list.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/loose_threads.h"
#include "platform/test_hook.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
#include "ui/base/path_look_up.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/progress_add_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

TUndoBatchForm::TExecHook gExecHook;

constexpr int kJobImage = 59;

// The statuses a row can show; the first two are the good ones.
enum TUndoStatus : uint8_t {
  usOK,
  usReverted,
  usNotReverted,
  usRenamedFileNotFound,
  usMovedFileNotFound,
  usCopiedFileNotFound,
  usOriginalFileExists,
  usRenamedFolderNotFound,
  usMovedFolderNotFound,
  usCopiedFolderNotFound,
  usOriginalFolderExists,
  usOriginalFileNotFound,
  usOriginalFolderNotFound,
  usInvalidPath,
  usChanged,
  usCount,
  usNotYetKnown = usCount  // looked up when the row is first shown
};

constexpr std::array<const char*, usCount> kStatusTexts = {
    "OK",
    "Item reverted OK",
    "Could not revert item",
    "Renamed file could not be found",
    "Moved file could not be found",
    "Copied file could not be found",
    "Original file still exists",
    "Renamed folder could not be found",
    "Moved folder could not be found",
    "Copied folder could not be found",
    "Original folder still exists",
    "Original file not found",
    "Original folder not found",
    "Invalid path",
    "The undo list has changed on disk",
};

// Whether a directory entry of the kind stands at path. The entry itself counts, not what it
// points to: a renamed symbolic link is found even when its target is gone.
bool EntryExists(const std::string& path, bool folder) {
  platform::PathLookupHook(path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  return S_ISDIR(st.st_mode) == folder;
}

// The folder key of a pair: a short hash of its old path, the exact path read back when it matters.
struct TFolderKey {
  uint32_t Hash = 0;
  uint32_t Index = 0;
  bool operator<(const TFolderKey& other) const {
    return Hash != other.Hash ? Hash < other.Hash : Index < other.Index;
  }
};

uint32_t FolderHash(std::string_view path) {
  const uint64_t h = std::hash<std::string_view>{}(path);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// A pair's names as the window reads them back: false when they cannot be read any more.
using TPairNames = std::function<bool(size_t index, std::string* oldName, std::string* newName)>;

// Where the paths of the pairs stand on the disk now. A folder batch that renamed or moved nested
// folders did the inner ones first, so an inner pair names its folder under the parent's old path;
// the revert, last first, brings the parent back before the inner pair is reverted. Each pair's
// paths are carried forward through the folder operations done after it (the parent that moved
// away), which is where the disk holds them now and where the revert will find them.
// A job may hold a million pairs: what is kept per pair is a short hash of its old path and its
// position, sorted; a hash that matches is confirmed with the pair's names read back.
class TPathsNow {
public:
  // keys: one per pair (any order) for a folder batch that renamed or moved; none otherwise.
  TPathsNow(std::vector<TFolderKey> keys, size_t count) : keys_(std::move(keys)), count_(count) {
    std::sort(keys_.begin(), keys_.end());
    keys_.shrink_to_fit();
  }

  static TFolderKey KeyOf(const std::string& oldFileName, size_t index) {
    return TFolderKey{FolderHash(platform::ExcludeTrailingSlash(oldFileName)), static_cast<uint32_t>(index)};
  }
  // The keys of a list's pairs when its batch moved folders away, else none.
  static bool NeedsKeys(uint8_t undoType, uint8_t batchMode) { return undoType != 0 && batchMode != 2; }

  // names reads the pairs back (the thread that walks has a reader of its own).
  std::string Forward(const std::string& path, size_t index, const TPairNames& names) const {
    if (keys_.empty()) return path;
    std::string now = platform::ExcludeTrailingSlash(path);
    size_t after = index;
    std::string name;
    // Each step moves to a later pair, so the walk ends; the bound keeps a hostile file short.
    for (size_t steps = 0; steps < count_; ++steps) {
      size_t best = SIZE_MAX, bestLength = 0;
      for (size_t slash = now.find('/', 1); slash != std::string::npos; slash = now.find('/', slash + 1)) {
        const std::string_view folder(now.data(), slash);
        const uint32_t hash = FolderHash(folder);
        const uint32_t from = after >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(after + 1);
        for (auto it = std::lower_bound(keys_.begin(), keys_.end(), TFolderKey{hash, from});
             it != keys_.end() && it->Hash == hash && it->Index < best; ++it) {
          if (!names(it->Index, &name, nullptr) || platform::ExcludeTrailingSlash(name) != folder) continue;
          best = it->Index;
          bestLength = slash;
          break;
        }
      }
      if (best == SIZE_MAX || !names(best, nullptr, &name)) break;
      now = platform::ExcludeTrailingSlash(name) + now.substr(bestLength);
      after = best;
    }
    return now;
  }

private:
  std::vector<TFolderKey> keys_;
  size_t count_;
};

TUndoStatus StatusOf(uint8_t undoType, uint8_t batchMode, const TUndoItem& item, const TPathsNow& now, size_t index,
                     const TPairNames& names) {
  // A name that is not an absolute path (or holds a NUL) is not looked up: it would name
  // something relative to the program's working folder, or a shorter name.
  if (!UndoPairProblem(item).empty()) return usInvalidPath;
  const bool files = undoType == 0;
  const bool copy = batchMode == 2;
  const int mode = batchMode <= 2 ? batchMode : 0;
  // Exact: a.JPG and a.jpg are two names here.
  const bool differ = item.OldFileName != item.NewFileName;
  const std::string newPath = now.Forward(item.NewFileName, index, names);
  const std::string oldPath = now.Forward(item.OldFileName, index, names);
  if (files && !EntryExists(newPath, false)) return static_cast<TUndoStatus>(usRenamedFileNotFound + mode);
  if (files && !copy && differ && EntryExists(oldPath, false)) return usOriginalFileExists;
  if (!files && !EntryExists(newPath, true)) return static_cast<TUndoStatus>(usRenamedFolderNotFound + mode);
  if (!files && !copy && differ && EntryExists(oldPath, true)) return usOriginalFolderExists;
  if (files && copy && !EntryExists(oldPath, false)) return usOriginalFileNotFound;
  if (!files && copy && !EntryExists(oldPath, true)) return usOriginalFolderNotFound;
  return usOK;
}

// What a pair is, in 64 bits: a row keeps this in place of the names, and the undo checks that
// the pairs it loads are the ones the rows showed.
uint64_t PairHash(const std::string& oldName, const std::string& newName, bool unconfirmed) {
  const std::hash<std::string_view> hash;
  uint64_t h = hash(oldName);
  h ^= hash(newName) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return unconfirmed ? ~h : h;
}

using TFileIdentity = TUndoBatchForm::TFileIdentity;

TFileIdentity IdentityOf(const struct stat& st) {
  return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                       static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// A name that stands for nothing now gives the identity of no file.
TFileIdentity IdentityOfPath(const std::string& path) {
  return platform::Served([&] {
    platform::PathLookupHook(path);
    struct stat st {};
    if (platform::PathHoldsNul(path) || ::stat(path.c_str(), &st) != 0) return TFileIdentity{};
    return IdentityOf(st);
  });
}

// The longest record read back for a row: a pair of the longest paths with every byte escaped
// is far shorter.
constexpr uint64_t kMaxRecordBytes = uint64_t{1} << 20;

std::string NameOf(const std::string& path) { return platform::ExtractFileName(platform::ExcludeTrailingSlash(path)); }

std::string FolderOf(const std::string& path) {
  return platform::IncludeTrailingSlash(platform::ExtractFilePath(platform::ExcludeTrailingSlash(path)));
}

// The hourglass while the window works; it goes however the work ends.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// ---- The item list's model: one row per pair of the shown job, never a widget per row, and
// never the pair's names per row either. A row holds where its pair's record stands in the undo
// file (kept open while the job is shown), what it is in short (a hash of its names) and its
// marks; the names are read back when the view asks for a row, with the rows in view kept in a
// small cache. What the disk says about a pair is looked up only when its row is shown (or asked
// for). Both are done on a worker: a row is drawn with what is in, and again once the rest is.
// A job of a million pairs of long paths so costs some twenty-four bytes a pair.

// Where a row's record lies in the job's file, and what pair it must read back as. Set as the job
// is read and never changed after: once the whole job is read, workers read them too.
struct TRowPlace {
  uint32_t Offset = 0;  // the record's place in the file (an undo file is at most 1 GiB)
  uint32_t Length = 0;
  uint32_t HashLow = 0, HashHigh = 0;
  bool Unconfirmed = false;

  uint64_t Hash() const { return (static_cast<uint64_t>(HashHigh) << 32) | HashLow; }
  void SetHash(uint64_t hash) {
    HashLow = static_cast<uint32_t>(hash);
    HashHigh = static_cast<uint32_t>(hash >> 32);
  }
};
// What the window changes of a row.
struct TUndoRow {
  mutable uint8_t Status = usNotYetKnown;
  bool Bound = true;  // still in the list (not reverted)
  bool Checked = true;
};
static_assert(sizeof(TRowPlace) + sizeof(TUndoRow) <= 24, "a row of a large job must stay small");

namespace {

platform::TTestHook<> gRowsFreeHook;

// Lets go of the rows of a job that is no longer shown on a thread of its own: a job of a million
// pairs takes a while to free, and the window does not wait for it. What a worker still reads of
// the places goes when the last of them lets go.
void FreeRowsAside(std::vector<TUndoRow>&& rows, std::shared_ptr<std::vector<TRowPlace>>&& places) {
  if (rows.capacity() == 0 && (!places || places->capacity() == 0)) return;
  struct TRows {
    std::vector<TUndoRow> Rows;
    std::shared_ptr<std::vector<TRowPlace>> Places;
  };
  auto held = std::make_unique<TRows>(TRows{std::move(rows), std::move(places)});
  rows = {};
  try {
    std::thread([held = std::move(held), hook = gRowsFreeHook.Current(), counted = platform::TLooseThread()]() mutable {
      if (hook) (*hook)();
      const int64_t heapBefore = platform::HeapBytesInUse();
      held.reset();
      platform::GiveMemoryBackAfter(heapBefore);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: they go here.
  }
}

}  // namespace

void TUndoBatchForm::SetRowsFreeHookForTesting(std::function<void()> hook) { gRowsFreeHook.Set(std::move(hook)); }

// The names of the rows last read back, the least recently used let go first.
class TRowNames {
public:
  struct TEntry {
    uint32_t Row = 0;
    bool Read = false;  // false: the record could not be read back as the pair the row stands for
    std::string Old, New;
  };
  static constexpr size_t kMaxEntries = 512;
  static constexpr size_t kMaxBytes = size_t{4} << 20;

  const TEntry* Find(uint32_t row) {
    const auto it = at_.find(row);
    if (it == at_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &*it->second;
  }
  const TEntry& Add(TEntry entry) {
    bytes_ += entry.Old.size() + entry.New.size();
    entries_.push_front(std::move(entry));
    at_[entries_.front().Row] = entries_.begin();
    // The entry just read stays, whatever its size.
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
      const TEntry& last = entries_.back();
      bytes_ -= last.Old.size() + last.New.size();
      at_.erase(last.Row);
      entries_.pop_back();
    }
    return entries_.front();
  }
  void Clear() {
    entries_.clear();
    at_.clear();
    bytes_ = 0;
  }

private:
  std::list<TEntry> entries_;
  std::unordered_map<uint32_t, std::list<TEntry>::iterator> at_;
  size_t bytes_ = 0;
};

// The shown job's undo file, open, shared with the workers that read rows back from it: the undo
// replaces the file by a new one, and this one stays readable for the rows while they are shown.
// The last to let go closes it, aside: it may be the last of a job's old file, whose blocks the
// close frees.
class TJobFile {
public:
  explicit TJobFile(int fd) : Fd(fd) {}
  ~TJobFile() { platform::CloseAside(Fd); }
  TJobFile(const TJobFile&) = delete;
  TJobFile& operator=(const TJobFile&) = delete;
  const int Fd;
};

// Reads a row's pair back from the job's file: false (and no names) when the record does not read
// as the pair the row stands for.
bool ReadPair(const TJobFile& file, const TRowPlace& row, std::string& oldName, std::string& newName) {
  if (TUndoList::ReadRecord(file.Fd, TUndoRecordPlace{row.Offset, row.Length}, kMaxRecordBytes, oldName, newName) &&
      PairHash(oldName, newName, row.Unconfirmed) == row.Hash())
    return true;
  oldName.clear();
  newName.clear();
  return false;
}

// What the statuses of a whole job are worked out from, shared with the workers that do it: the
// rows' places as the job was read, and where its pairs stand now.
struct TJobStatusView {
  TJobStatusView(std::shared_ptr<const std::vector<TRowPlace>> places, std::vector<TFolderKey> keys, uint8_t undoType,
                 uint8_t batchMode)
      : Places(std::move(places)), Now(std::move(keys), Places->size()), UndoType(undoType), BatchMode(batchMode) {}
  const std::shared_ptr<const std::vector<TRowPlace>> Places;
  const TPathsNow Now;
  const uint8_t UndoType, BatchMode;
};

// What a worker read back for a row.
struct TFetchedRow {
  uint32_t Row = 0;
  bool Read = false;
  std::string Old, New;
  uint8_t Status = usNotYetKnown;  // known only once the whole job is read
};

// One reading of rows on a worker: it owns all it reads from, so the window may drop the job (or
// close) meanwhile, and a disk that holds a read holds only the worker.
struct TRowFetch {
  std::shared_ptr<TJobFile> File;
  std::shared_ptr<const TJobStatusView> View;
  uint64_t Generation = 0;
  std::vector<std::pair<uint32_t, TRowPlace>> Wanted;  // the rows and their places
  std::vector<TFetchedRow> Fetched;
  std::atomic<bool> Done{false};

  void Run() {
    // The names a status's walk reads back of other rows, kept for the next rows' walks.
    std::unordered_map<size_t, std::pair<std::string, std::string>> seen;
    const TPairNames names = [&](size_t i, std::string* oldName, std::string* newName) {
      if (!View || i >= View->Places->size()) return false;
      auto it = seen.find(i);
      if (it == seen.end()) {
        std::string o, n;
        if (!ReadPair(*File, (*View->Places)[i], o, n)) return false;
        if (seen.size() >= 4096) seen.clear();
        it = seen.emplace(i, std::make_pair(std::move(o), std::move(n))).first;
      }
      if (oldName) *oldName = it->second.first;
      if (newName) *newName = it->second.second;
      return true;
    };
    for (const auto& [row, place] : Wanted) {
      TFetchedRow& fetched = Fetched.emplace_back();
      fetched.Row = row;
      fetched.Read = ReadPair(*File, place, fetched.Old, fetched.New);
      if (View)
        fetched.Status = fetched.Read ? StatusOf(View->UndoType, View->BatchMode, TUndoItem(fetched.Old, fetched.New),
                                                 View->Now, row, names)
                                      : usChanged;
    }
  }
};

class TUndoFilesModel : public QAbstractTableModel {
public:
  explicit TUndoFilesModel(QObject* parent) : QAbstractTableModel(parent) {
    captions_ = {Tr("Original Item"), Tr("Renamed Filename"), Tr("Error"), Tr("Original Folder"), Tr("Renamed Folder")};
    poll_.setInterval(10);
    connect(&poll_, &QTimer::timeout, this, [this] { TakeFetch(); });
  }
  ~TUndoFilesModel() override { CloseFile(); }

  // Every row read so far, and where each one's pair lies; the view knows the first ShownRows of
  // them. The places are a new vector for each job: a worker may still read those of the last.
  std::vector<TUndoRow> Rows;
  std::shared_ptr<std::vector<TRowPlace>> Places = std::make_shared<std::vector<TRowPlace>>();
  size_t ShownRows = 0;
  // The cause of each failed revert, by row: few rows ever have one.
  std::unordered_map<uint32_t, std::string> Errors;
  // The job's undo type and batch mode, which the statuses depend on.
  uint8_t UndoType = 0, BatchMode = 0;
  // Whether any job's rows were read since the window opened.
  bool HeldAJob = false;

  // The shown job's undo file, open: the rows' records are read from it.
  void OpenFile(int fd) {
    CloseFile();
    file_ = std::make_shared<TJobFile>(fd);
  }
  void CloseFile() {
    file_.reset();
    Forget();
  }
  // Where the pairs stand is worked out from now on: the whole job is read. keys as TPathsNow takes them.
  void KnowWholeJob(std::vector<TFolderKey> keys) {
    view_ = std::make_shared<const TJobStatusView>(Places, std::move(keys), UndoType, BatchMode);
  }

  // The names of row index as read back, or nullptr. Never waits on the disk (the rows are drawn
  // from here): names not read yet are asked of a worker, and the row is drawn again once they are in.
  const TRowNames::TEntry* Names(size_t index) const {
    if (index >= Rows.size()) return nullptr;
    const TRowNames::TEntry* entry = names_.Find(static_cast<uint32_t>(index));
    if (!entry) {
      Want(index);
      return nullptr;
    }
    return entry->Read ? entry : nullptr;
  }
  bool NamesOf(size_t index, std::string* oldName, std::string* newName) const {
    const TRowNames::TEntry* entry = Names(index);
    if (!entry) return false;
    if (oldName) *oldName = entry->Old;
    if (newName) *newName = entry->New;
    return true;
  }

  // The row's status as known; one not known yet (usNotYetKnown) is asked of a worker once the
  // whole job is read.
  TUndoStatus StatusOfRow(const TUndoRow& row) const {
    if (row.Status == usNotYetKnown && view_) Want(static_cast<size_t>(&row - Rows.data()));
    return static_cast<TUndoStatus>(row.Status);
  }

  // Reads back the names and statuses of the rows [first, last) not known yet, on a worker while
  // the window keeps its turns (RunAside), for a command that needs them now. False when the
  // window's turn stopped it.
  bool FetchNow(size_t first, size_t last) {
    last = std::min(last, Rows.size());
    auto fetch = NewFetch();
    for (size_t i = first; i < last; ++i)
      if (!Known(i)) fetch->Wanted.emplace_back(static_cast<uint32_t>(i), (*Places)[i]);
    if (fetch->Wanted.empty()) return true;
    RunAside([&fetch] { fetch->Run(); });
    Apply(*fetch);
    return !WorkStopped();
  }

  void Reset() {
    beginResetModel();
    FreeRowsAside(std::move(Rows), std::move(Places));
    Rows = {};
    Places = std::make_shared<std::vector<TRowPlace>>();
    ShownRows = 0;
    Errors.clear();
    CloseFile();
    endResetModel();
  }
  // The rows read since the view last heard of them.
  void Follow() {
    if (Rows.size() <= ShownRows) return;
    beginInsertRows({}, static_cast<int>(ShownRows), static_cast<int>(Rows.size()) - 1);
    ShownRows = Rows.size();
    endInsertRows();
  }
  // The rows read so far are void: the file replaced them.
  void DropRows() {
    beginResetModel();
    FreeRowsAside(std::move(Rows), std::move(Places));
    Rows = {};
    Places = std::make_shared<std::vector<TRowPlace>>();
    ShownRows = 0;
    Forget();
    endResetModel();
  }
  void Changed() {
    if (ShownRows > 0) emit dataChanged(index(0, 0), index(static_cast<int>(ShownRows) - 1, 4));
  }
  void SetCaptions(const QString& name, const QString& folder) {
    captions_[1] = name;
    captions_[4] = folder;
    emit headerDataChanged(Qt::Horizontal, 0, 4);
  }
  bool IsGood(const TUndoRow& row) const {
    const TUndoStatus status = StatusOfRow(row);
    return status == usOK || status == usReverted || status == usNotYetKnown;
  }
  std::string ErrorOf(size_t index) const {
    const auto it = Errors.find(static_cast<uint32_t>(index));
    return it != Errors.end() ? it->second : std::string();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(ShownRows); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
      return captions_[static_cast<size_t>(section)];
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) result |= Qt::ItemIsUserCheckable;
    return result;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(ShownRows)) return {};
    const size_t at = static_cast<size_t>(index.row());
    const TUndoRow& row = Rows[at];
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(Text(at, index.column()));
      case Qt::CheckStateRole:
        if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
      case Qt::ForegroundRole:
        if (!IsGood(row)) return ThemeColorError;
        // The standard green; on the dark background a lighter one stays readable.
        if (index.column() == 2) return TAppGuiHelper::IsDarkMode() ? QColor(96, 200, 96) : QColor(0, 128, 0);
        return {};
      case Qt::ToolTipRole: {
        if (index.column() != 2) return {};
        if (const std::string error = ErrorOf(at); !error.empty()) return QString::fromStdString(Visible(error));
        if (StatusOfRow(row) == usInvalidPath) {
          std::string oldName, newName;
          if (NamesOf(at, &oldName, &newName))
            return QString::fromStdString(Visible(UndoPairProblem(TUndoItem(std::move(oldName), std::move(newName)))));
        }
        return {};
      }
    }
    return {};
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= static_cast<int>(ShownRows)) return false;
    Rows[static_cast<size_t>(index.row())].Checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

  std::string Text(size_t at, int column) const {
    if (column == 2) {
      const TUndoStatus status = StatusOfRow(Rows[at]);
      return status == usNotYetKnown ? std::string() : TLang::Translate(kStatusTexts[status]);
    }
    const TRowNames::TEntry* names = Names(at);
    if (!names) return {};
    switch (column) {
      case 0: return Visible(NameOf(names->Old));
      case 1: return Visible(NameOf(names->New));
      case 3: return Visible(FolderOf(names->Old));
      case 4: return Visible(FolderOf(names->New));
    }
    return {};
  }
  // A NUL byte would cut the shown text short: it is shown as a visible sign.
  static std::string Visible(std::string text) {
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 3)) text.replace(at, 1, "\xE2\x90\x80");
    return text;
  }

  bool BeingRead() const { return fetch_ || scheduled_ || !wanted_.empty(); }

private:
  // Whether the row's names are in and, once the whole job is read, its status known.
  bool Known(size_t index) const {
    return names_.Find(static_cast<uint32_t>(index)) && (!view_ || Rows[index].Status != usNotYetKnown);
  }
  // The rows read so far are let go of: what is read of them, and what is on its way.
  void Forget() {
    names_.Clear();
    view_.reset();
    wanted_.clear();
    wantedSet_.clear();
    ++generation_;
  }
  std::shared_ptr<TRowFetch> NewFetch() const {
    auto fetch = std::make_shared<TRowFetch>();
    fetch->File = file_;
    fetch->View = view_;
    fetch->Generation = generation_;
    return fetch;
  }
  // Asks a worker for the row (on the next turn, with the other rows drawn meanwhile).
  void Want(size_t index) const {
    if (!file_ || !wantedSet_.insert(static_cast<uint32_t>(index)).second) return;
    wanted_.push_back(static_cast<uint32_t>(index));
    // Rows drawn long ago (scrolled past) are asked again if they are drawn again.
    if (wanted_.size() > kMaxWanted) {
      const auto drop = wanted_.begin() + static_cast<std::ptrdiff_t>(kMaxWanted / 2);
      for (auto it = wanted_.begin(); it != drop; ++it) wantedSet_.erase(*it);
      wanted_.erase(wanted_.begin(), drop);
    }
    if (!fetch_ && !scheduled_) {
      scheduled_ = true;
      auto* self = const_cast<TUndoFilesModel*>(this);
      QTimer::singleShot(0, self, [self] {
        self->scheduled_ = false;
        self->StartFetch();
      });
    }
  }
  // The rows asked last are those drawn now: they go first, a worker's load at a time.
  void StartFetch() {
    if (fetch_ || wanted_.empty() || !file_) return;
    auto fetch = NewFetch();
    while (!wanted_.empty() && fetch->Wanted.size() < kFetchRows) {
      const uint32_t index = wanted_.back();
      wanted_.pop_back();
      wantedSet_.erase(index);
      if (index < Rows.size() && !Known(index)) fetch->Wanted.emplace_back(index, (*Places)[index]);
    }
    if (fetch->Wanted.empty()) return;
    try {
      std::thread([fetch] {
        try {
          fetch->Run();
        } catch (...) {
          // What could not be read shows as it did; it is asked again when drawn.
          fetch->Fetched.clear();
        }
        fetch->Done = true;
      }).detach();
    } catch (const std::system_error&) {
      return;  // no thread to be had now: the rows are asked again when they are drawn again
    }
    fetch_ = fetch;
    poll_.start();
  }
  void TakeFetch() {
    if (!fetch_ || !fetch_->Done) return;
    const std::shared_ptr<TRowFetch> fetch = std::move(fetch_);
    fetch_.reset();
    poll_.stop();
    Apply(*fetch);
    StartFetch();
  }
  // What a worker read, onto the rows it was read for (unless they were let go meanwhile).
  void Apply(TRowFetch& fetch) {
    if (fetch.Generation != generation_ || fetch.Fetched.empty()) return;
    uint32_t first = UINT32_MAX, last = 0;
    for (TFetchedRow& fetched : fetch.Fetched) {
      if (fetched.Row >= Rows.size()) continue;
      TRowNames::TEntry entry;
      entry.Row = fetched.Row;
      entry.Read = fetched.Read;
      entry.Old = std::move(fetched.Old);
      entry.New = std::move(fetched.New);
      if (!names_.Find(fetched.Row)) names_.Add(std::move(entry));
      // An outcome of an undo made meanwhile stays.
      TUndoRow& row = Rows[fetched.Row];
      if (fetch.View && row.Status == usNotYetKnown) row.Status = fetched.Status;
      first = std::min(first, fetched.Row);
      last = std::max(last, fetched.Row);
    }
    if (first <= last && first < ShownRows)
      emit dataChanged(index(static_cast<int>(first), 0),
                       index(static_cast<int>(std::min<size_t>(last, ShownRows - 1)), 4));
  }

  static constexpr size_t kFetchRows = 256;
  static constexpr size_t kMaxWanted = 4096;
  std::array<QString, 5> captions_;
  std::shared_ptr<TJobFile> file_;
  std::shared_ptr<const TJobStatusView> view_;
  mutable TRowNames names_;
  // Rows asked of a worker and not read yet, the last asked at the back.
  mutable std::vector<uint32_t> wanted_;
  mutable std::unordered_set<uint32_t> wantedSet_;
  mutable bool scheduled_ = false;
  std::shared_ptr<TRowFetch> fetch_;
  QTimer poll_;
  // Moves on whenever the rows are let go: a reading for rows of before is not applied.
  uint64_t generation_ = 0;
};

// ---- The window

TUndoBatchForm::TUndoBatchForm(QWidget* owner) : QDialog(owner) {
  setObjectName("UndoBatchForm");
  setWindowTitle(Tr("Undo"));
  setProperty("helpKeyword", "undobatch");
  resize(900, 520);

  lblDescription = new QLabel(Tr("Choose a batch from within the last 30 days to the left and click the button "
                                 "\"Undo this list\" to rollback the batch job."),
                              this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);

  listUndoJobs = new QTreeWidget(this);
  listUndoJobs->setObjectName("listUndoJobs");
  listUndoJobs->setHeaderHidden(true);
  listUndoJobs->setColumnCount(1);
  listUndoJobs->setRootIsDecorated(false);
  listUndoJobs->setSelectionMode(QAbstractItemView::SingleSelection);
  listUndoJobs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listUndoJobs->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* right = new QWidget(this);
  lblSelectUndoJob = new QLabel(Tr("Select an undo job in the list to the left"), right);
  lblSelectUndoJob->setObjectName("lblSelectUndoJob");
  lblSelectUndoJob->setAlignment(Qt::AlignCenter);
  // A table view, not a tree: a tree lays out an entry per row (some forty bytes), a table's rows
  // of one height cost its row header's few bytes each. It is made to look like the job list.
  listUndoFiles = new QTableView(right);
  listUndoFiles->setObjectName("listUndoFiles");
  listUndoFiles->setShowGrid(false);
  listUndoFiles->setWordWrap(false);
  listUndoFiles->verticalHeader()->hide();
  listUndoFiles->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  listUndoFiles->verticalHeader()->setDefaultSectionSize(listUndoFiles->fontMetrics().height() + 6);
  listUndoFiles->horizontalHeader()->setHighlightSections(false);
  listUndoFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  listUndoFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  listUndoFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listUndoFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listUndoFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  listUndoFiles->setTabKeyNavigation(false);
  model_ = new TUndoFilesModel(this);
  listUndoFiles->setModel(model_);
  listUndoFiles->horizontalHeader()->setStretchLastSection(true);
  const int widths[] = {180, 180, 210, 200, 200};
  for (int i = 0; i < 5; ++i) listUndoFiles->setColumnWidth(i, widths[i]);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(lblSelectUndoJob, 1);
  rightLayout->addWidget(listUndoFiles, 1);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(listUndoJobs);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({190, 700});

  btnUndoList = new QPushButton(Tr("Undo this list"), this);
  btnUndoList->setObjectName("btnUndoList");
  btnClose = new QPushButton(Tr("Close"), this);
  btnClose->setObjectName("btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnUndoList);
  buttons->addSpacing(10);
  buttons->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblDescription);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  PopupMenu1 = new QMenu(this);
  Checkall1 = PopupMenu1->addAction(Tr("Check all"));
  Uncheckall1 = PopupMenu1->addAction(Tr("Uncheck all"));
  mniUncheckerroneousitems = PopupMenu1->addAction(Tr("Uncheck &erroneous items"));
  pmUndoJobs = new QMenu(this);
  mniDeleteUndoJob = pmUndoJobs->addAction(Tr("Delete..."));

  const auto guard = [this](void (TUndoBatchForm::*handler)()) {
    return [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); };
  };
  connect(btnUndoList, &QPushButton::clicked, this, guard(&TUndoBatchForm::btnUndoListClick));
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(Checkall1, &QAction::triggered, this, guard(&TUndoBatchForm::Checkall1Click));
  connect(Uncheckall1, &QAction::triggered, this, guard(&TUndoBatchForm::Uncheckall1Click));
  connect(mniUncheckerroneousitems, &QAction::triggered, this, guard(&TUndoBatchForm::mniUncheckerroneousitemsClick));
  connect(mniDeleteUndoJob, &QAction::triggered, this, guard(&TUndoBatchForm::mniDeleteUndoJobClick));
  connect(listUndoFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu1Popup();
    PopupMenu1->popup(listUndoFiles->viewport()->mapToGlobal(pos));
  });
  connect(listUndoJobs, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    pmUndoJobsPopup();
    pmUndoJobs->popup(listUndoJobs->viewport()->mapToGlobal(pos));
  });
  connect(listUndoJobs, &QTreeWidget::itemSelectionChanged, this, [this] {
    const QList<QTreeWidgetItem*> selected = listUndoJobs->selectedItems();
    if (selected.isEmpty()) return;  // a deselection changes nothing
    const int row = listUndoJobs->indexOfTopLevelItem(selected.front());
    RunShowingErrors(this, [&] { listUndoJobsSelectItem(row); });
  });

  // FormCreate
  TAppGuiHelper::RestoreFormPlacement(this);
  TAppGuiHelper::RestoreColumnWidths(listUndoFiles, Config.UndoListViewColumnsWidth);
  undoList_ = std::make_unique<TUndoList>();
  jobList_ = std::make_unique<TUndoJobList>();
  listJobs_ = new TPathLookUp(this);
  openJob_ = new TPathLookUp(this);
  readJob_ = new TPathLookUp(this);
  readPoll_ = new QTimer(this);
  readPoll_->setInterval(10);
  connect(readPoll_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { TakeReadPairs(); }); });
  LoadUndoJobs();
}

TUndoBatchForm::~TUndoBatchForm() { FormDestroy(); }

void TUndoBatchForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  TAppGuiHelper::SaveFormPlacement(this);
  Config.UndoListViewColumnsWidth = TAppGuiHelper::SaveColumnWidths(listUndoFiles);
  try {
    Config.Save();
  } catch (const std::exception&) {
    // A configuration that cannot be written is reported where it is saved next; closing goes on.
  }
  StopReadingJob();
  model_->Reset();
  undoList_->Clear();
  jobList_->Clear();
  // What the window held for the jobs it showed (their files read, their rows, where their pairs
  // stand, the pairs of an undo) goes back to the system with the window.
  if (model_->HeldAJob) platform::GiveMemoryBack();
}

std::vector<TPathChange> TUndoBatchForm::Execute(QWidget* owner, const std::string& undoFileName) {
  TUndoBatchForm form(owner);
  // However it was opened, the window shows a job: the one asked for, else the newest (the list
  // is newest first), so that "Undo this list" acts at once. Both are chosen once the job list is
  // in, with the window up, as a large job is read with the window turning.
  form.afterListing_ = [&form, undoFileName] {
    const bool chosen = !undoFileName.empty() && form.SelectUndoJob(undoFileName);
    if (!chosen && !form.listUndoJobs->currentItem() && form.listUndoJobs->topLevelItemCount() > 0)
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
  };
  if (gExecHook) {
    const TExecHook hook = gExecHook;
    // Tests act once the job list is in (the chosen job's file may still be on its way), as a
    // user would.
    ExecDialog(form, [&] {
      while (form.listJobs_->Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      hook(form);
    });
  } else {
    form.exec();
  }
  // What the undo changed (a path pair for each pair reverted) goes to the caller whole, not copied.
  return std::move(form.undone_);
}

void TUndoBatchForm::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

std::string TUndoBatchForm::ItemStatus(const TUndoList& list, const TUndoItem& item) {
  size_t index = 0;
  while (index < list.Items.size() && list.Items[index].get() != &item) ++index;
  std::vector<TFolderKey> keys;
  if (TPathsNow::NeedsKeys(list.UndoType, list.BatchMode))
    for (size_t i = 0; i < list.Items.size(); ++i) keys.push_back(TPathsNow::KeyOf(list.Items[i]->OldFileName, i));
  const TPathsNow now(std::move(keys), list.Items.size());
  const TPairNames names = [&](size_t i, std::string* oldName, std::string* newName) {
    if (i >= list.Items.size()) return false;
    if (oldName) *oldName = list.Items[i]->OldFileName;
    if (newName) *newName = list.Items[i]->NewFileName;
    return true;
  };
  return kStatusTexts[StatusOf(list.UndoType, list.BatchMode, item, now, index, names)];
}

void TUndoBatchForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TAppGuiHelper::ArrangeDialogButtons(btnUndoList, btnClose);
}

void TUndoBatchForm::keyPressEvent(QKeyEvent* event) {
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

void TUndoBatchForm::HideUndoItems() {
  lblSelectUndoJob->show();
  listUndoFiles->hide();
  btnUndoList->setEnabled(false);
}

void TUndoBatchForm::LoadUndoJobs(std::function<void()> then) {
  // The shown job goes with the list it was chosen from, and so does one still being opened or read.
  openJob_->Cancel();
  StopReadingJob();
  listUndoJobs->clear();
  jobList_->Clear();
  HideUndoItems();
  model_->Reset();
  undoList_->Clear();
  afterListing_ = std::move(then);
  // Every undo file is opened and its head read (and those past their days deleted): the disk
  // may take its time, and the window stays free meanwhile.
  struct TListing {
    TUndoJobList Jobs;
    std::string Error;
  };
  auto listing = std::make_shared<TListing>();
  listJobs_->RunOrHere(
      [listing] {
        try {
          listing->Jobs.Load();
        } catch (const std::exception& e) {
          listing->Jobs.Clear();
          listing->Error = e.what();
        }
      },
      [this, listing] {
        RunShowingErrors(this, [&] {
          const std::function<void()> after = std::move(afterListing_);
          afterListing_ = nullptr;
          jobList_->Jobs = std::move(listing->Jobs.Jobs);
          listUndoJobs->setUpdatesEnabled(false);
          const QIcon icon = SharedImage(kJobImage);
          for (const auto& job : jobList_->Jobs) {
            auto* row = new QTreeWidgetItem(listUndoJobs, {QString::fromStdString(FormatTimestampText(job->DateTime))});
            row->setIcon(0, icon);
          }
          listUndoJobs->setUpdatesEnabled(true);
          if (!listing->Error.empty()) ShowErrorBox(this, listing->Error);
          if (after) after();
        });
      });
}

void TUndoBatchForm::done(int result) {
  // A job still being read when the window closes is given up, and none of its rows stays.
  if (read_) {
    StopReadingJob();
    ForgetShownJob();
  }
  QDialog::done(result);
}

bool TUndoBatchForm::Waiting() const { return listJobs_->Running() || openJob_->Running() || read_; }

// A job's file opened and looked at off the window's thread. A file whose answer is dropped (the
// window closed, another job chosen) is closed with it.
struct TOpenedJob {
  int Fd = -1;
  int Error = 0;       // why the file could not be opened or looked at
  bool Opened = false; // the open itself succeeded
  bool Ran = false;
  struct stat St {};

  TOpenedJob() = default;
  TOpenedJob(const TOpenedJob&) = delete;
  TOpenedJob& operator=(const TOpenedJob&) = delete;
  ~TOpenedJob() { platform::CloseAside(Fd); }

  void Open(const std::string& fileName) {
    Ran = true;
    int64_t size = 0;
    const int fd = platform::OpenRegularFileForReading(fileName, &size);
    if (fd < 0) {
      Error = errno;
      return;
    }
    Opened = true;
    if (platform::Served([&] { return ::fstat(fd, &St); }) != 0) {
      Error = errno;
      platform::CloseAside(fd);
      return;
    }
    Fd = fd;
  }
  int Take() { return std::exchange(Fd, -1); }
};

// A job's pairs read off the window's thread: what its rows need of each pair (where the pair
// stands, its hash, its folder key) is handed to the window a piece at a time. A reading given up
// (another job chosen, the job list read again, the window gone) stops at its next pair, and what
// it read goes with it on its own thread.
struct TJobRead {
  struct TPair {
    uint32_t Offset = 0, Length = 0;
    bool Unconfirmed = false;
    uint64_t Hash = 0;
    TFolderKey Key;
  };

  explicit TJobRead(int fd) : Fd(fd) {}
  ~TJobRead() {
    if (Fd >= 0) ::close(Fd);
  }
  TJobRead(const TJobRead&) = delete;
  TJobRead& operator=(const TJobRead&) = delete;

  // On the reading thread; what fails is kept for the window.
  void Read(const std::string& fileName) {
    // The first pair goes to the window at once, the others in pieces of a few milliseconds.
    constexpr size_t kPiece = 4096;
    constexpr auto kPieceTime = std::chrono::milliseconds(5);
    std::vector<TPair> piece;
    size_t count = 0;
    bool anyPut = false;
    auto lastPut = std::chrono::steady_clock::now();
    const auto put = [&] {
      lastPut = std::chrono::steady_clock::now();
      const std::lock_guard<std::mutex> lock(Lock);
      UndoType = List->UndoType;
      BatchMode = List->BatchMode;
      if (Put.empty())
        Put.swap(piece);
      else
        Put.insert(Put.end(), piece.begin(), piece.end());
      piece.clear();
      anyPut = true;
    };
    try {
      List->IndexFromFile(Fd, fileName, [&](const TUndoItem* pair, const TUndoRecordPlace& place) {
        if (Stop) throw EWorkStopped();
        if (!pair) {
          // The pairs read so far are void: the file replaced them.
          piece.clear();
          count = 0;
          const std::lock_guard<std::mutex> lock(Lock);
          Put.clear();
          Dropped = true;
          return;
        }
        // An undo file is at most 1 GiB; a place past 32 bits cannot come from one.
        if (place.Offset + place.Length > UINT32_MAX || count >= UINT32_MAX)
          throw EInOutError("File too large: " + fileName, EFBIG);
        piece.push_back(TPair{static_cast<uint32_t>(place.Offset), static_cast<uint32_t>(place.Length),
                              pair->Unconfirmed, PairHash(pair->OldFileName, pair->NewFileName, pair->Unconfirmed),
                              TPathsNow::KeyOf(pair->OldFileName, count)});
        ++count;
        if (!anyPut || piece.size() >= kPiece || std::chrono::steady_clock::now() - lastPut >= kPieceTime) put();
      });
      put();
    } catch (...) {
      Failure = std::current_exception();
    }
    ::close(Fd);
    Fd = -1;
  }

  // On the window's thread: the pairs put since the last take; dropped says that the rows taken
  // before are void.
  std::vector<TPair> Take(bool& dropped, uint8_t& undoType, uint8_t& batchMode) {
    std::vector<TPair> taken;
    const std::lock_guard<std::mutex> lock(Lock);
    taken.swap(Put);
    dropped = std::exchange(Dropped, false);
    undoType = UndoType;
    batchMode = BatchMode;
    return taken;
  }

  int Fd = -1;  // a descriptor of the job's file of the reading's own
  std::atomic<bool> Stop{false};
  // The window's side: the keys of the rows taken, whether the captions are set, since when the
  // view has not heard of new rows.
  std::vector<TFolderKey> Keys;
  bool Captioned = false;
  QElapsedTimer Since;
  // The job's header once read; the window takes it over at the end.
  std::unique_ptr<TUndoList> List = std::make_unique<TUndoList>();
  std::exception_ptr Failure;

private:
  std::mutex Lock;
  std::vector<TPair> Put;
  bool Dropped = false;
  uint8_t UndoType = 0, BatchMode = 0;
};

void TUndoBatchForm::listUndoJobsSelectItem(int row) {
  if (row < 0 || row >= jobList_->Count()) return;
  lblSelectUndoJob->hide();
  listUndoFiles->show();
  // The button waits for the whole job.
  btnUndoList->setEnabled(false);
  StopReadingJob();
  model_->Reset();
  undoList_->Clear();
  const std::string fileName = jobList_->Jobs[static_cast<size_t>(row)]->FileName;
  // The file stays open while its job is shown: the rows read their pairs from it. It is opened
  // where a disk that hangs holds only that thread.
  auto opened = std::make_shared<TOpenedJob>();
  openJob_->RunOrHere([opened, fileName] { opened->Open(fileName); },
                      [this, opened, fileName] {
                        RunShowingErrors(this, [&] {
                          if (!opened->Ran) opened->Open(fileName);
                          ShowOpenedJob(fileName, *opened);
                        });
                      });
}

void TUndoBatchForm::ShowOpenedJob(const std::string& fileName, TOpenedJob& opened) {
  if (opened.Fd < 0) {
    const int code = opened.Error;
    ForgetShownJob();
    if (!opened.Opened) {
      if (code == EINVAL || code == EISDIR) throw EInOutError("Not a regular file: " + fileName, code);
      throw EInOutError("Cannot open file " + fileName + ": " + platform::SysErrorMessage(code), code);
    }
    throw EInOutError("Cannot read file " + fileName + ": " + platform::SysErrorMessage(code), code);
  }
  const int fd = opened.Take();
  // The reading has a descriptor of its own: the rows' may be closed before it ends.
  const int readFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int dupError = errno;
  model_->OpenFile(fd);
  shownFile_ = IdentityOf(opened.St);
  if (readFd < 0) {
    ForgetShownJob();
    throw EInOutError("Cannot read file " + fileName + ": " + platform::SysErrorMessage(dupError), dupError);
  }
  // A large job is read in pieces off the window's thread: its first rows show at once and the
  // rest as they come, the window free meanwhile (Esc closes it, another job may be chosen). The
  // button waits for the whole job: an undo of part of it would write the rest out of its file.
  auto read = std::make_shared<TJobRead>(readFd);
  read_ = read;
  read->Since.start();
  readPoll_->start();
  readJob_->RunOrHere([read, fileName] { read->Read(fileName); },
                      [this, read] { RunShowingErrors(this, [&] { FinishReadingJob(read); }); });
}

void TUndoBatchForm::TakeReadPairs() {
  if (!read_) return;
  bool dropped = false;
  uint8_t undoType = 0, batchMode = 0;
  std::vector<TJobRead::TPair> pairs = read_->Take(dropped, undoType, batchMode);
  if (dropped) {
    model_->DropRows();
    read_->Keys.clear();
  }
  if (pairs.empty()) return;
  // The batch mode stands in the header, read before any pair.
  undoList_->UndoType = undoType;
  undoList_->BatchMode = batchMode;
  if (!read_->Captioned) {
    SetModeCaptions();
    read_->Captioned = true;
  }
  model_->HeldAJob = true;
  model_->Rows.resize(model_->Rows.size() + pairs.size());
  for (const TJobRead::TPair& pair : pairs) {
    TRowPlace& added = model_->Places->emplace_back();
    added.Offset = pair.Offset;
    added.Length = pair.Length;
    added.Unconfirmed = pair.Unconfirmed;
    added.SetHash(pair.Hash);
    read_->Keys.push_back(pair.Key);
  }
  if (model_->ShownRows == 0 || read_->Since.elapsed() >= kWorkTurnInterval.count()) {
    model_->Follow();
    read_->Since.restart();
  }
}

void TUndoBatchForm::StopReadingJob() {
  if (!read_) return;
  read_->Stop = true;
  read_.reset();
  readJob_->Cancel();
  readPoll_->stop();
}

void TUndoBatchForm::FinishReadingJob(const std::shared_ptr<TJobRead>& read) {
  // A reading given up meanwhile has nothing to show.
  if (read != read_) return;
  TakeReadPairs();
  read_.reset();
  readPoll_->stop();
  std::vector<TFolderKey> keys = std::move(read->Keys);
  if (read->Failure) {
    // A failure is told by the caller; nothing of the job stays shown.
    ForgetShownJob();
    std::rethrow_exception(read->Failure);
  }
  // The header as read: the undo type, the batch mode, the file's name and date.
  undoList_ = std::move(read->List);
  SetModeCaptions();
  model_->UndoType = undoList_->UndoType;
  model_->BatchMode = undoList_->BatchMode;
  // The rows grew by doubling; what they hold now is what they keep.
  model_->Rows.shrink_to_fit();
  model_->Places->shrink_to_fit();
  if (!TPathsNow::NeedsKeys(undoList_->UndoType, undoList_->BatchMode)) keys = {};
  model_->KnowWholeJob(std::move(keys));
  model_->Follow();
  model_->Changed();
  btnUndoList->setEnabled(true);
}

void TUndoBatchForm::ForgetShownJob() {
  model_->Reset();
  undoList_->Clear();
  HideUndoItems();
}

void TUndoBatchForm::SetModeCaptions() {
  switch (undoList_->BatchMode) {
    case 1: model_->SetCaptions(Tr("Moved item"), Tr("Moved item path")); break;
    case 2: model_->SetCaptions(Tr("Copied item"), Tr("Copied item path")); break;
    default: model_->SetCaptions(Tr("Renamed item"), Tr("Renamed item path")); break;
  }
}

bool TUndoBatchForm::SelectUndoJob(const std::string& undoFileName) {
  for (int row = 0; row < jobList_->Count(); ++row) {
    if (jobList_->Jobs[static_cast<size_t>(row)]->FileName != undoFileName) continue;
    QTreeWidgetItem* item = listUndoJobs->topLevelItem(row);
    if (!item) return false;
    listUndoJobs->setCurrentItem(item);
    listUndoJobs->scrollToItem(item);
    return true;
  }
  return false;
}

namespace {

// What a row stands for, for the check of the pairs read again against the rows.
struct TShownPair {
  uint64_t Hash = 0;
  bool Unconfirmed = false;
};

// Lets go of the pairs of an undo list on the thread that calls it (a job of a million pairs
// takes a while to free), and gives the pages they took back.
void FreePairs(TUndoList& list) {
  const int64_t heapBefore = platform::HeapBytesInUse();
  list.Items.clear();
  list.Items.shrink_to_fit();
  platform::GiveMemoryBackAfter(heapBefore);
}

}  // namespace

bool TUndoBatchForm::LoadShownPairs() {
  // The rows stand for the pairs that were read when the job was shown, less those reverted here
  // since; the file must still hold exactly those, or the undo would act on pairs nobody saw.
  const std::string fileName = undoList_->FileName;
  const auto changed = [&] {
    ShowErrorBox(this, TLang::Translate("The undo list has changed on disk since it was shown. Choose the job again "
                                        "to see what it holds now; nothing was reverted."));
    ReloadJobsAfterUndo();
    return false;
  };
  if (fileName.empty()) return changed();
  std::vector<TShownPair> shown;
  shown.reserve(model_->Rows.size());
  for (size_t i = 0; i < model_->Rows.size(); ++i)
    if (model_->Rows[i].Bound) shown.push_back(TShownPair{(*model_->Places)[i].Hash(), (*model_->Places)[i].Unconfirmed});
  const uint8_t undoType = undoList_->UndoType, batchMode = undoList_->BatchMode;
  const TFileIdentity identity = shownFile_;
  TUndoList& list = *undoList_;
  bool same = false;
  try {
    TServedWork work(this, TLang::Translate("Reading the undo list..."), 0);
    // The file is read, and its pairs checked against the rows, aside; the window touches nothing
    // of the list meanwhile. Whatever ends the reading but a match lets the pairs go there too.
    // A file that is not the one shown any more is not read at all.
    RunAside([&] {
      try {
        if (IdentityOfPath(fileName) != identity) {
          shown = {};
          return;
        }
        list.LoadFromFile(fileName, [](const std::vector<std::unique_ptr<TUndoItem>>&) {
          if (!WorkTurn()) throw EWorkStopped();
        });
        if (WorkStopped()) throw EWorkStopped();
        same = IdentityOfPath(fileName) == identity && list.FileName == fileName && list.UndoType == undoType &&
               list.BatchMode == batchMode && list.Items.size() == shown.size();
        for (size_t i = 0; same && i < shown.size(); ++i) {
          const TUndoItem& item = *list.Items[i];
          same = item.Unconfirmed == shown[i].Unconfirmed &&
                 PairHash(item.OldFileName, item.NewFileName, item.Unconfirmed) == shown[i].Hash;
        }
      } catch (...) {
        FreePairs(list);
        throw;
      }
      if (!same) FreePairs(list);
      shown = {};
    });
    if (work.Stopped()) {
      // Stopped after the last pair was read: nothing is reverted, and the pairs go aside.
      RunAside([&] { FreePairs(list); });
      return false;
    }
  } catch (const EWorkStopped&) {
    return false;
  }
  if (!same) return changed();
  return true;
}

void TUndoBatchForm::btnUndoListClick() {
  const int64_t boundRows =
      std::count_if(model_->Rows.begin(), model_->Rows.end(), [](const TUndoRow& row) { return row.Bound; });
  if (boundRows == 0) {
    ShowErrorBox(this, TLang::Translate("No undo list has been selected."));
    return;
  }
  TWaitCursor wait;
  // The pairs are loaded for the undo alone, and let go when it ends.
  if (!LoadShownPairs()) return;
  // The bound rows stand for the list's pairs in order; UndoBatch reverts the checked ones last
  // first, so that nested folders and chains of names come back.
  std::vector<uint32_t> bound;
  std::vector<bool> chosen;
  bound.reserve(undoList_->Items.size());
  chosen.reserve(undoList_->Items.size());
  for (size_t i = 0; i < model_->Rows.size(); ++i) {
    const TUndoRow& row = model_->Rows[i];
    if (!row.Bound) continue;
    bound.push_back(static_cast<uint32_t>(i));
    chosen.push_back(row.Checked);
  }
  int32_t errors = 0;
  int64_t reverted = 0;
  const bool copies = undoList_->BatchMode == 2;
  const int64_t steps = std::count(chosen.begin(), chosen.end(), true);
  // A large job takes seconds: the checks and renames run aside while the window paints, shows how
  // far the undo is, and its Cancel (or Esc) stops the undo between two pairs. The outcomes come
  // back to the rows here, in pieces.
  bool stopped = false, stoppedAside = false;
  int64_t left = 0;
  TFileIdentity written;
  {
    TServedWork work(this, TLang::Translate("Reverting items..."), steps);
    std::mutex guard;
    std::vector<TUndoOutcome> pending, taken;
    TUndoList& list = *undoList_;
    const auto attach = [&]() -> uint64_t {
      {
        const std::lock_guard<std::mutex> lock(guard);
        taken.swap(pending);
      }
      for (const TUndoOutcome& outcome : taken) {
        if (outcome.Index < 0 || outcome.Index >= static_cast<int32_t>(bound.size())) continue;
        const uint32_t at = bound[static_cast<size_t>(outcome.Index)];
        TUndoRow& row = model_->Rows[at];
        if (outcome.Reverted) {
          // A reverted copy went to the Trash: nothing stands at its path any more.
          undone_.push_back({outcome.NewFileName, copies ? std::string() : outcome.OldFileName});
          row.Status = usReverted;
          row.Bound = false;
          row.Checked = false;
          model_->Errors.erase(at);
          ++reverted;
        } else {
          row.Status = usNotReverted;
          if (outcome.ErrorMessage.empty())
            model_->Errors.erase(at);
          else
            model_->Errors[at] = outcome.ErrorMessage;
          ++errors;
        }
      }
      const uint64_t count = taken.size();
      taken.clear();
      if (count > 0) model_->Changed();
      return count;
    };
    // The reverted pairs leave the list; their rows still show them, read from the file as it
    // was when the job was shown. The pairs are let go aside, and the pages they took go back.
    RunAside(
        [&] {
          struct TPairsGuard {
            TUndoList& List;
            ~TPairsGuard() { FreePairs(List); }
          } pairs{list};
          UndoBatch(
              list, chosen,
              [&](const TUndoOutcome& outcome) {
                const std::lock_guard<std::mutex> lock(guard);
                pending.push_back(outcome);
              },
              nullptr);
          // A stop reaches the undo through this thread's own turn (the window's Cancel, or a
          // stop given on this thread).
          stoppedAside = WorkStopped();
          left = list.GetCount();
          // UndoBatch has written the remaining pairs back to the file, or deleted it when none is
          // left: that file is the one a further undo from these rows expects.
          written = IdentityOfPath(list.FileName);
        },
        attach);
    stopped = work.Stopped() || stoppedAside;
  }
  shownFile_ = written;
  model_->Changed();
  // A stopped undo keeps the job as it is now, like one with errors: the rows show what came back,
  // and the box says how far it went and that the rest is still there to be undone.
  const int64_t notReached = steps - reverted - errors;
  if (stopped && notReached > 0) {
    std::string text = FormatText(CountWording(reverted, "The undo was stopped. %d item was reverted.",
                                               "The undo was stopped. %d items were reverted."),
                                  reverted);
    if (errors > 0)
      text += " " + FormatText(CountWording(errors, "%d item could not be reverted.", "%d items could not be reverted."),
                               static_cast<int64_t>(errors));
    text += "\n\n" + FormatText(CountWording(left, "%d item is still in this undo list and can be undone later.",
                                              "%d items are still in this undo list and can be undone later."),
                                 left);
    ShowInfoBox(this, text);
    return;
  }
  if (errors > 0) {
    ShowInfoBox(this, FormatText(CountWording(errors, "Undo batch has ended with %d error.",
                                              "Undo batch has ended with %d errors."),
                                 static_cast<int64_t>(errors)));
    return;
  }
  ShowInfoBox(this, TLang::Translate("The batch has been successfully reverted."));
  ReloadJobsAfterUndo();
}

void TUndoBatchForm::ReloadJobsAfterUndo() {
  const std::string fileName = undoList_->FileName;
  const int row = listUndoJobs->currentItem() ? listUndoJobs->indexOfTopLevelItem(listUndoJobs->currentItem()) : -1;
  // The button and the pairs go with the job. The keyboard's place goes where the user goes on
  // from, the job list, on the job undone (still listed when unchecked pairs stayed in its file)
  // or the one that took its place; not to Close beside the button, which the next Space would
  // press.
  const QWidget* focus = focusWidget();
  const bool onJob = !focus || focus == btnUndoList || focus == listUndoFiles || listUndoFiles->isAncestorOf(focus);
  LoadUndoJobs([this, fileName, row] { PlaceOnJob(fileName, row); });
  if (onJob) listUndoJobs->setFocus(Qt::OtherFocusReason);
}

void TUndoBatchForm::Checkall1Click() {
  for (TUndoRow& row : model_->Rows) row.Checked = true;
  model_->Changed();
}

void TUndoBatchForm::Uncheckall1Click() {
  for (TUndoRow& row : model_->Rows) row.Checked = false;
  model_->Changed();
}

void TUndoBatchForm::mniUncheckerroneousitemsClick() {
  // Every row's status is looked up (each pair read back from the file, its paths looked at on
  // the disk): the window keeps its turns, and a stop leaves the rows not reached as they were.
  {
    TServedWork work(this, TLang::Translate("Checking files..."), static_cast<int64_t>(model_->ShownRows));
    // The rows are read back on a worker a piece at a time, the window turning meanwhile.
    constexpr size_t kPiece = 1024;
    for (size_t first = 0; first < model_->ShownRows; first += kPiece) {
      const size_t last = std::min(first + kPiece, model_->ShownRows);
      if (!model_->FetchNow(first, last)) break;
      for (size_t i = first; i < last; ++i) {
        TUndoRow& row = model_->Rows[i];
        if (!model_->IsGood(row)) row.Checked = false;
      }
      if (!WorkTurn(last - first)) break;
    }
  }
  model_->Changed();
}

void TUndoBatchForm::PopupMenu1Popup() {
  const bool any = model_->ShownRows > 0;
  Checkall1->setEnabled(any);
  Uncheckall1->setEnabled(any);
}

void TUndoBatchForm::pmUndoJobsPopup() { mniDeleteUndoJob->setEnabled(!listUndoJobs->selectedItems().isEmpty()); }

void TUndoBatchForm::mniDeleteUndoJobClick() {
  const QList<QTreeWidgetItem*> selected = listUndoJobs->selectedItems();
  if (selected.isEmpty()) return;
  const int row = listUndoJobs->indexOfTopLevelItem(selected.front());
  if (row < 0 || row >= jobList_->Count()) return;
  // The undo file is the only way back to the old names: it goes only when the user says so.
  if (!AskYesNo(this, TLang::Translate("Delete this undo list? The batch can no longer be undone afterwards.")))
    return;
  const std::string fileName = jobList_->Jobs[static_cast<size_t>(row)]->FileName;
  // The disk may take its time: the form stays free meanwhile, and closing it drops the answer
  // (the file may still go).
  auto deleted = std::make_shared<bool>(false);
  if (!deleteJob_) deleteJob_ = new TPathLookUp(this);
  deleteJob_->Run([deleted, fileName] { *deleted = platform::DeleteFile(fileName); },
                  [this, deleted, fileName, row] {
                    if (!*deleted) return;
                    RunShowingErrors(this, [&] { LoadUndoJobs([this, fileName, row] { PlaceOnJob(fileName, row); }); });
                  });
}

void TUndoBatchForm::PlaceOnJob(const std::string& fileName, int row) {
  int at = -1;
  for (int i = 0; i < jobList_->Count() && at < 0; ++i)
    if (jobList_->Jobs[static_cast<size_t>(i)]->FileName == fileName) at = i;
  const int count = listUndoJobs->topLevelItemCount();
  if (at < 0 && count > 0) at = std::clamp(row, 0, count - 1);
  if (at >= 0 && at < count)
    listUndoJobs->selectionModel()->setCurrentIndex(listUndoJobs->model()->index(at, 0), QItemSelectionModel::NoUpdate);
}

int TUndoBatchForm::RowCount() const { return static_cast<int>(model_->ShownRows); }

std::string TUndoBatchForm::RowText(int row, int column) const {
  if (row < 0 || static_cast<size_t>(row) >= model_->ShownRows) throw std::out_of_range("no such row");
  // What a drawn row would show once its reading is in.
  model_->FetchNow(static_cast<size_t>(row), static_cast<size_t>(row) + 1);
  return model_->Text(static_cast<size_t>(row), column);
}

bool TUndoBatchForm::RowChecked(int row) const { return model_->Rows.at(static_cast<size_t>(row)).Checked; }

bool TUndoBatchForm::RowsBeingRead() const { return model_->BeingRead(); }

std::string TUndoBatchForm::DrawnText(int row, int column) const {
  return model_->data(model_->index(row, column), Qt::DisplayRole).toString().toStdString();
}

void TUndoBatchForm::SetRowChecked(int row, bool checked) {
  model_->setData(model_->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

}  // namespace zelv
