#include "ui/dialogs/undo_batch_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <cerrno>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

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
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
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
  TPathsNow(std::vector<TFolderKey> keys, size_t count, TPairNames names)
      : keys_(std::move(keys)), count_(count), names_(std::move(names)) {
    std::sort(keys_.begin(), keys_.end());
    keys_.shrink_to_fit();
  }

  static TFolderKey KeyOf(const std::string& oldFileName, size_t index) {
    return TFolderKey{FolderHash(platform::ExcludeTrailingSlash(oldFileName)), static_cast<uint32_t>(index)};
  }
  // The keys of a list's pairs when its batch moved folders away, else none.
  static bool NeedsKeys(uint8_t undoType, uint8_t batchMode) { return undoType != 0 && batchMode != 2; }

  std::string Forward(const std::string& path, size_t index) const {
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
          if (!names_(it->Index, &name, nullptr) || platform::ExcludeTrailingSlash(name) != folder) continue;
          best = it->Index;
          bestLength = slash;
          break;
        }
      }
      if (best == SIZE_MAX || !names_(best, nullptr, &name)) break;
      now = platform::ExcludeTrailingSlash(name) + now.substr(bestLength);
      after = best;
    }
    return now;
  }

private:
  std::vector<TFolderKey> keys_;
  size_t count_;
  TPairNames names_;
};

TUndoStatus StatusOf(uint8_t undoType, uint8_t batchMode, const TUndoItem& item, const TPathsNow& now, size_t index) {
  // A name that is not an absolute path (or holds a NUL) is not looked up: it would name
  // something relative to the program's working folder, or a shorter name.
  if (!UndoPairProblem(item).empty()) return usInvalidPath;
  const bool files = undoType == 0;
  const bool copy = batchMode == 2;
  const int mode = batchMode <= 2 ? batchMode : 0;
  // Exact: a.JPG and a.jpg are two names here.
  const bool differ = item.OldFileName != item.NewFileName;
  const std::string newPath = now.Forward(item.NewFileName, index);
  const std::string oldPath = now.Forward(item.OldFileName, index);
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
  struct stat st {};
  if (platform::PathHoldsNul(path) || ::stat(path.c_str(), &st) != 0) return TFileIdentity{};
  return IdentityOf(st);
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
// for). A job of a million pairs of long paths so costs some twenty bytes a pair.

struct TUndoRow {
  uint32_t Offset = 0;  // the record's place in the file (an undo file is at most 1 GiB)
  uint32_t Length = 0;
  uint32_t HashLow = 0, HashHigh = 0;
  mutable uint8_t Status = usNotYetKnown;
  bool Bound = true;  // still in the list (not reverted)
  bool Checked = true;
  bool Unconfirmed = false;

  uint64_t Hash() const { return (static_cast<uint64_t>(HashHigh) << 32) | HashLow; }
  void SetHash(uint64_t hash) {
    HashLow = static_cast<uint32_t>(hash);
    HashHigh = static_cast<uint32_t>(hash >> 32);
  }
};
static_assert(sizeof(TUndoRow) <= 20, "a row of a large job must stay small");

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

class TUndoFilesModel : public QAbstractTableModel {
public:
  explicit TUndoFilesModel(QObject* parent) : QAbstractTableModel(parent) {
    captions_ = {Tr("Original Item"), Tr("Renamed Filename"), Tr("Error"), Tr("Original Folder"), Tr("Renamed Folder")};
  }
  ~TUndoFilesModel() override { CloseFile(); }

  // Every row read so far; the view knows the first ShownRows of them.
  std::vector<TUndoRow> Rows;
  size_t ShownRows = 0;
  // The cause of each failed revert, by row: few rows ever have one.
  std::unordered_map<uint32_t, std::string> Errors;
  // The job's undo type and batch mode, which the statuses depend on.
  uint8_t UndoType = 0, BatchMode = 0;
  // Where the pairs stand on the disk now; set once the whole job has been read.
  std::unique_ptr<TPathsNow> PathsNow;
  // Whether any job's rows were read since the window opened.
  bool HeldAJob = false;

  // The shown job's undo file, open: the rows' records are read from it. The undo replaces the
  // file by a new one; this one stays readable for the rows while they are shown.
  void OpenFile(int fd) {
    CloseFile();
    fd_ = fd;
  }
  void CloseFile() {
    // After an undo the file's name stands for the file written again: this descriptor may be
    // the last of a job's old file, whose blocks its close frees.
    platform::CloseAside(fd_);
    fd_ = -1;
    names_.Clear();
  }

  // The names of row index; nullptr when they cannot be read back as the pair the row stands for.
  const TRowNames::TEntry* Names(size_t index) const {
    if (index >= Rows.size()) return nullptr;
    const uint32_t key = static_cast<uint32_t>(index);
    const TRowNames::TEntry* entry = names_.Find(key);
    if (!entry) {
      const TUndoRow& row = Rows[index];
      TRowNames::TEntry read;
      read.Row = key;
      read.Read = fd_ >= 0 &&
                  TUndoList::ReadRecord(fd_, TUndoRecordPlace{row.Offset, row.Length}, kMaxRecordBytes, read.Old,
                                        read.New) &&
                  PairHash(read.Old, read.New, row.Unconfirmed) == row.Hash();
      if (!read.Read) {
        read.Old.clear();
        read.New.clear();
      }
      entry = &names_.Add(std::move(read));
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

  TUndoStatus StatusOfRow(const TUndoRow& row) const {
    // While the job is still being read, where its pairs stand is not known yet.
    if (row.Status == usNotYetKnown && !PathsNow) return usNotYetKnown;
    if (row.Status == usNotYetKnown) {
      // Rows stay in the order of the pairs when the job was shown, which is what PathsNow counts.
      const size_t index = static_cast<size_t>(&row - Rows.data());
      std::string oldName, newName;
      if (!NamesOf(index, &oldName, &newName)) return usChanged;  // looked at again next time
      TUndoItem item(std::move(oldName), std::move(newName));
      row.Status = StatusOf(UndoType, BatchMode, item, *PathsNow, index);
    }
    return static_cast<TUndoStatus>(row.Status);
  }

  void Reset() {
    beginResetModel();
    Rows.clear();
    Rows.shrink_to_fit();
    ShownRows = 0;
    Errors.clear();
    PathsNow.reset();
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
    Rows.clear();
    ShownRows = 0;
    names_.Clear();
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

private:
  std::array<QString, 5> captions_;
  int fd_ = -1;
  mutable TRowNames names_;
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
  // is newest first), so that "Undo this list" acts at once. The newest is chosen once the window
  // is up, as a large job is read with the window turning.
  const bool chosen = !undoFileName.empty() && form.SelectUndoJob(undoFileName);
  if (!chosen)
    QTimer::singleShot(0, &form, [&form] {
      if (!form.listUndoJobs->currentItem() && form.listUndoJobs->topLevelItemCount() > 0)
        form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    });
  if (gExecHook) {
    const TExecHook hook = gExecHook;
    ExecDialog(form, [&] { hook(form); });
  } else {
    form.exec();
  }
  return form.undone_;
}

void TUndoBatchForm::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

std::string TUndoBatchForm::ItemStatus(const TUndoList& list, const TUndoItem& item) {
  size_t index = 0;
  while (index < list.Items.size() && list.Items[index].get() != &item) ++index;
  std::vector<TFolderKey> keys;
  if (TPathsNow::NeedsKeys(list.UndoType, list.BatchMode))
    for (size_t i = 0; i < list.Items.size(); ++i) keys.push_back(TPathsNow::KeyOf(list.Items[i]->OldFileName, i));
  const TPathsNow now(std::move(keys), list.Items.size(), [&](size_t i, std::string* oldName, std::string* newName) {
    if (i >= list.Items.size()) return false;
    if (oldName) *oldName = list.Items[i]->OldFileName;
    if (newName) *newName = list.Items[i]->NewFileName;
    return true;
  });
  return kStatusTexts[StatusOf(list.UndoType, list.BatchMode, item, now, index)];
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

void TUndoBatchForm::LoadUndoJobs() {
  listUndoJobs->clear();
  HideUndoItems();
  model_->Reset();
  undoList_->Clear();
  listUndoJobs->setUpdatesEnabled(false);
  jobList_->Load();
  const QIcon icon = SharedImage(kJobImage);
  for (const auto& job : jobList_->Jobs) {
    auto* row = new QTreeWidgetItem(listUndoJobs, {QString::fromStdString(FormatTimestampText(job->DateTime))});
    row->setIcon(0, icon);
  }
  listUndoJobs->setUpdatesEnabled(true);
}

void TUndoBatchForm::listUndoJobsSelectItem(int row) {
  if (row < 0 || row >= jobList_->Count()) return;
  lblSelectUndoJob->hide();
  listUndoFiles->show();
  btnUndoList->setEnabled(true);
  model_->Reset();
  undoList_->Clear();
  const std::string fileName = jobList_->Jobs[static_cast<size_t>(row)]->FileName;
  // The file stays open while its job is shown: the rows read their pairs from it.
  int64_t size = 0;
  const int fd = platform::OpenRegularFileForReading(fileName, &size);
  if (fd < 0) {
    const int code = errno;
    ForgetShownJob();
    if (code == EINVAL || code == EISDIR) throw EInOutError("Not a regular file: " + fileName, code);
    throw EInOutError("Cannot open file " + fileName + ": " + platform::SysErrorMessage(code), code);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    ForgetShownJob();
    throw EInOutError("Cannot read file " + fileName + ": " + platform::SysErrorMessage(code), code);
  }
  model_->OpenFile(fd);
  shownFile_ = IdentityOf(st);
  // A large job is read in pieces: its first rows show at once and the rest as they come, with
  // the window's turns between them and a Cancel (or Esc) that leaves the job unshown. The button
  // waits for the whole job: an undo of part of it would write the rest out of its file.
  btnUndoList->setEnabled(false);
  std::vector<TFolderKey> keys;
  try {
    TServedWork work(this, TLang::Translate("Reading the undo list..."), 0);
    // A failed or stopped reading leaves no row; they go before the window paints again (the
    // served work's end paints).
    struct TRowsGuard {
      TUndoFilesModel* Model;
      bool Kept = false;
      ~TRowsGuard() {
        if (!Kept) Model->Reset();
      }
    } rows{model_};
    QElapsedTimer since;
    since.start();
    bool captioned = false;
    undoList_->IndexFromFile(fd, fileName, [&](const TUndoItem* pair, const TUndoRecordPlace& place) {
      // The batch mode stands in the header, read before any pair.
      if (!captioned) {
        SetModeCaptions();
        captioned = true;
      }
      if (!pair) {
        model_->DropRows();
        keys.clear();
        return;
      }
      // An undo file is at most 1 GiB; a place past 32 bits cannot come from one.
      if (place.Offset + place.Length > UINT32_MAX || model_->Rows.size() >= UINT32_MAX)
        throw EInOutError("File too large: " + fileName, EFBIG);
      model_->HeldAJob = true;
      TUndoRow& added = model_->Rows.emplace_back();
      added.Offset = static_cast<uint32_t>(place.Offset);
      added.Length = static_cast<uint32_t>(place.Length);
      added.Unconfirmed = pair->Unconfirmed;
      added.SetHash(PairHash(pair->OldFileName, pair->NewFileName, pair->Unconfirmed));
      keys.push_back(TPathsNow::KeyOf(pair->OldFileName, model_->Rows.size() - 1));
      if (model_->ShownRows == 0 || since.elapsed() >= kWorkTurnInterval.count()) {
        model_->Follow();
        since.restart();
      }
      if (!WorkTurn()) throw EWorkStopped();
    });
    if (work.Stopped()) throw EWorkStopped();
    rows.Kept = true;
  } catch (const EWorkStopped&) {
    ForgetShownJob();
    return;
  } catch (...) {
    // A failure is told by the caller; nothing of the job stays shown.
    ForgetShownJob();
    throw;
  }
  SetModeCaptions();
  model_->UndoType = undoList_->UndoType;
  model_->BatchMode = undoList_->BatchMode;
  // The rows grew by doubling; what they hold now is what they keep.
  model_->Rows.shrink_to_fit();
  if (!TPathsNow::NeedsKeys(undoList_->UndoType, undoList_->BatchMode)) keys = {};
  model_->PathsNow = std::make_unique<TPathsNow>(
      std::move(keys), model_->Rows.size(),
      [model = model_](size_t i, std::string* oldName, std::string* newName) { return model->NamesOf(i, oldName, newName); });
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
    LoadUndoJobs();
    return false;
  };
  if (fileName.empty() || IdentityOfPath(fileName) != shownFile_) return changed();
  std::vector<TShownPair> shown;
  shown.reserve(model_->Rows.size());
  for (const TUndoRow& row : model_->Rows)
    if (row.Bound) shown.push_back(TShownPair{row.Hash(), row.Unconfirmed});
  const uint8_t undoType = undoList_->UndoType, batchMode = undoList_->BatchMode;
  const TFileIdentity identity = shownFile_;
  TUndoList& list = *undoList_;
  bool same = false;
  try {
    TServedWork work(this, TLang::Translate("Reading the undo list..."), 0);
    // The file is read, and its pairs checked against the rows, aside; the window touches nothing
    // of the list meanwhile. Whatever ends the reading but a match lets the pairs go there too.
    RunAside([&] {
      try {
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
  LoadUndoJobs();
  HideUndoItems();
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
    for (size_t i = 0; i < model_->ShownRows; ++i) {
      if (!WorkTurn()) break;
      TUndoRow& row = model_->Rows[i];
      if (!model_->IsGood(row)) row.Checked = false;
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
  if (platform::DeleteFile(jobList_->Jobs[static_cast<size_t>(row)]->FileName)) LoadUndoJobs();
}

int TUndoBatchForm::RowCount() const { return static_cast<int>(model_->ShownRows); }

std::string TUndoBatchForm::RowText(int row, int column) const {
  if (row < 0 || static_cast<size_t>(row) >= model_->ShownRows) throw std::out_of_range("no such row");
  return model_->Text(static_cast<size_t>(row), column);
}

bool TUndoBatchForm::RowChecked(int row) const { return model_->Rows.at(static_cast<size_t>(row)).Checked; }

void TUndoBatchForm::SetRowChecked(int row, bool checked) {
  model_->setData(model_->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

}  // namespace zelv
