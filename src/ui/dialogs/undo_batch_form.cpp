#include "ui/dialogs/undo_batch_form.h"

#include <sys/stat.h>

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
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "batch/undo_list.h"
#include "core/work_turn.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "platform/file_system.h"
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
};

// Whether a directory entry of the kind stands at path. The entry itself counts, not what it
// points to: a renamed symbolic link is found even when its target is gone.
bool EntryExists(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  return S_ISDIR(st.st_mode) == folder;
}

// Where the paths of the pairs stand on the disk now. A folder batch that renamed or moved nested
// folders did the inner ones first, so an inner pair names its folder under the parent's old path;
// the revert, last first, brings the parent back before the inner pair is reverted. Each pair's
// paths are carried forward through the folder operations done after it (the parent that moved
// away), which is where the disk holds them now and where the revert will find them.
class TPathsNow {
public:
  // The pairs are taken as they stand when the job is shown; a revert hands the reverted ones to
  // the window, which keeps them, so the pointers stay valid while the rows exist.
  explicit TPathsNow(const TUndoList& list) {
    if (list.UndoType == 0 || list.BatchMode == 2) return;  // files, or copies: nothing moved away
    items_.reserve(list.Items.size());
    for (size_t i = 0; i < list.Items.size(); ++i) {
      items_.push_back(list.Items[i].get());
      laterFolders_[platform::ExcludeTrailingSlash(list.Items[i]->OldFileName)].push_back(i);
    }
  }

  std::string Forward(const std::string& path, size_t index) const {
    if (laterFolders_.empty()) return path;
    std::string now = platform::ExcludeTrailingSlash(path);
    size_t after = index;
    // Each step moves to a later pair, so the walk ends; the bound keeps a hostile file short.
    for (size_t steps = 0; steps < items_.size(); ++steps) {
      size_t best = SIZE_MAX, bestLength = 0;
      for (size_t slash = now.find('/', 1); slash != std::string::npos; slash = now.find('/', slash + 1)) {
        const auto it = laterFolders_.find(now.substr(0, slash));
        if (it == laterFolders_.end()) continue;
        const auto next = std::upper_bound(it->second.begin(), it->second.end(), after);
        if (next != it->second.end() && *next < best) {
          best = *next;
          bestLength = slash;
        }
      }
      if (best == SIZE_MAX) break;
      now = platform::ExcludeTrailingSlash(items_[best]->NewFileName) + now.substr(bestLength);
      after = best;
    }
    return now;
  }

private:
  std::vector<const TUndoItem*> items_;
  std::unordered_map<std::string, std::vector<size_t>> laterFolders_;  // old folder path -> pairs, in order
};

TUndoStatus StatusOf(const TUndoList& list, const TUndoItem& item, const TPathsNow& now, size_t index) {
  // A name that is not an absolute path (or holds a NUL) is not looked up: it would name
  // something relative to the program's working folder, or a shorter name.
  if (!UndoPairProblem(item).empty()) return usInvalidPath;
  const bool files = list.UndoType == 0;
  const bool copy = list.BatchMode == 2;
  const int mode = list.BatchMode <= 2 ? list.BatchMode : 0;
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

// ---- The item list's model: one row per pair of the loaded undo list, never a widget per row.
// A row points at its pair instead of copying the names, and what the disk says about it is
// looked up only when the row is shown (or asked for): a job of hundreds of thousands of pairs
// costs little more than reading its file.

// The cause of a failed revert. Few rows ever have one, and a job may have hundreds of thousands
// of rows: a row holds only a pointer's room for it.
class TRowError {
public:
  bool empty() const { return !text_; }
  void clear() { text_.reset(); }
  TRowError& operator=(const std::string& text) {
    if (text.empty())
      text_.reset();
    else
      text_ = std::make_unique<std::string>(text);
    return *this;
  }
  const std::string& str() const {
    static const std::string none;
    return text_ ? *text_ : none;
  }

private:
  std::unique_ptr<std::string> text_;
};

struct TUndoRow {
  const TUndoItem* Item = nullptr;  // the pair: in the list, or among the reverted ones
  bool Bound = true;                // still in the list (not reverted)
  bool Checked = true;
  mutable TUndoStatus Status = usNotYetKnown;
  TRowError Error;
};
static_assert(sizeof(TUndoRow) <= 24, "a row of a large job must stay small");

class TUndoFilesModel : public QAbstractTableModel {
public:
  explicit TUndoFilesModel(QObject* parent) : QAbstractTableModel(parent) {
    captions_ = {Tr("Original Item"), Tr("Renamed Filename"), Tr("Error"), Tr("Original Folder"), Tr("Renamed Folder")};
  }

  std::vector<TUndoRow> Rows;
  // The list the rows' statuses are looked up against.
  const TUndoList* List = nullptr;

  // Where the pairs stand on the disk now, for the list's job (folder batches only).
  std::unique_ptr<TPathsNow> PathsNow;

  TUndoStatus StatusOfRow(const TUndoRow& row) const {
    // While the job is still being read, where its pairs stand is not known yet.
    if (row.Status == usNotYetKnown && !PathsNow) return usNotYetKnown;
    if (row.Status == usNotYetKnown) {
      // Rows stay in the order of the pairs when the job was shown, which is what PathsNow counts.
      const size_t index = static_cast<size_t>(&row - Rows.data());
      row.Status = List ? StatusOf(*List, *row.Item, *PathsNow, index) : usOK;
    }
    return row.Status;
  }

  void Reset(std::vector<TUndoRow> rows) {
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
  }
  // Rows for the pairs past those shown; a list that shrank (the file replaced its pairs) is
  // shown anew.
  void Follow(const std::vector<std::unique_ptr<TUndoItem>>& pairs) {
    if (pairs.size() < Rows.size()) Reset({});
    if (pairs.size() == Rows.size()) return;
    beginInsertRows({}, static_cast<int>(Rows.size()), static_cast<int>(pairs.size()) - 1);
    for (size_t i = Rows.size(); i < pairs.size(); ++i) {
      Rows.emplace_back();
      Rows.back().Item = pairs[i].get();
    }
    endInsertRows();
  }
  void Changed() {
    if (!Rows.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(Rows.size()) - 1, 4));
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

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
  }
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
    if (!index.isValid() || index.row() >= static_cast<int>(Rows.size())) return {};
    const TUndoRow& row = Rows[static_cast<size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(Text(row, index.column()));
      case Qt::CheckStateRole:
        if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
      case Qt::ForegroundRole:
        if (!IsGood(row)) return ThemeColorError;
        // The standard green; on the dark background a lighter one stays readable.
        if (index.column() == 2) return TAppGuiHelper::IsDarkMode() ? QColor(96, 200, 96) : QColor(0, 128, 0);
        return {};
      case Qt::ToolTipRole:
        if (index.column() == 2 && !row.Error.empty()) return QString::fromStdString(Shown(row.Error.str()));
        if (index.column() == 2 && StatusOfRow(row) == usInvalidPath)
          return QString::fromStdString(Shown(UndoPairProblem(*row.Item)));
        return {};
    }
    return {};
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= static_cast<int>(Rows.size())) return false;
    Rows[static_cast<size_t>(index.row())].Checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

  std::string Text(const TUndoRow& row, int column) const {
    switch (column) {
      case 0: return Shown(NameOf(row.Item->OldFileName));
      case 1: return Shown(NameOf(row.Item->NewFileName));
      case 2: {
        const TUndoStatus status = StatusOfRow(row);
        return status == usNotYetKnown ? std::string() : TLang::Translate(kStatusTexts[status]);
      }
      case 3: return Shown(FolderOf(row.Item->OldFileName));
      case 4: return Shown(FolderOf(row.Item->NewFileName));
    }
    return {};
  }
  // A NUL byte would cut the shown text short: it is shown as a visible sign.
  static std::string Shown(std::string text) {
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 3)) text.replace(at, 1, "\xE2\x90\x80");
    return text;
  }

private:
  std::array<QString, 5> captions_;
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
  listUndoFiles = new QTreeView(right);
  listUndoFiles->setObjectName("listUndoFiles");
  listUndoFiles->setRootIsDecorated(false);
  listUndoFiles->setUniformRowHeights(true);
  listUndoFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  listUndoFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listUndoFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listUndoFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  listUndoFiles->setAllColumnsShowFocus(true);
  model_ = new TUndoFilesModel(this);
  listUndoFiles->setModel(model_);
  listUndoFiles->header()->setStretchLastSection(true);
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
  model_->Reset({});
  model_->List = nullptr;
  model_->PathsNow.reset();
  undoList_->Clear();
  revertedItems_.clear();
  jobList_->Clear();
}

std::vector<TPathChange> TUndoBatchForm::Execute(QWidget* owner, const std::string& undoFileName) {
  TUndoBatchForm form(owner);
  if (!undoFileName.empty()) form.SelectUndoJob(undoFileName);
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
  return kStatusTexts[StatusOf(list, item, TPathsNow(list), index)];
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
  model_->Reset({});
  undoList_->Clear();
  revertedItems_.clear();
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
  model_->Reset({});
  model_->List = nullptr;
  model_->PathsNow.reset();
  revertedItems_.clear();
  // A large job is read in pieces: its first rows show at once and the rest as they come, with
  // the window's turns between them and a Cancel (or Esc) that leaves the job unshown. The button
  // waits for the whole job: an undo of part of it would write the rest out of its file.
  btnUndoList->setEnabled(false);
  try {
    TServedWork work(this, TLang::Translate("Reading the undo list..."), 0);
    // The rows point at pairs the reading owns until it ends: a failed or stopped reading frees
    // them, and the rows go before the window paints again (the served work's end paints).
    struct TRowsGuard {
      TUndoFilesModel* Model;
      bool Kept = false;
      ~TRowsGuard() {
        if (!Kept) Model->Reset({});
      }
    } rows{model_};
    QElapsedTimer since;
    since.start();
    bool captioned = false;
    undoList_->LoadFromFile(jobList_->Jobs[static_cast<size_t>(row)]->FileName,
                            [&](const std::vector<std::unique_ptr<TUndoItem>>& pairs) {
                              // The batch mode stands in the header, read before any pair.
                              if (!captioned) {
                                SetModeCaptions();
                                captioned = true;
                              }
                              if (pairs.size() < model_->Rows.size() || model_->Rows.empty() ||
                                  since.elapsed() >= kWorkTurnInterval.count()) {
                                model_->Follow(pairs);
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
  model_->List = undoList_.get();
  model_->PathsNow = std::make_unique<TPathsNow>(*undoList_);
  model_->Follow(undoList_->Items);
  model_->Changed();
  btnUndoList->setEnabled(true);
}

void TUndoBatchForm::ForgetShownJob() {
  model_->Reset({});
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

void TUndoBatchForm::btnUndoListClick() {
  if (undoList_->GetCount() == 0) {
    ShowErrorBox(this, TLang::Translate("No undo list has been selected."));
    return;
  }
  TWaitCursor wait;
  // The bound rows stand for the list's pairs in order; UndoBatch reverts the checked ones last
  // first, so that nested folders and chains of names come back.
  std::vector<TUndoRow*> bound;
  std::vector<bool> chosen;
  bound.reserve(undoList_->Items.size());
  chosen.reserve(undoList_->Items.size());
  for (TUndoRow& row : model_->Rows) {
    if (!row.Bound) continue;
    bound.push_back(&row);
    chosen.push_back(row.Checked);
  }
  int32_t errors = 0;
  int64_t reverted = 0;
  const bool copies = undoList_->BatchMode == 2;
  const int64_t steps = std::count(chosen.begin(), chosen.end(), true);
  // A large job takes seconds: the window paints, shows how far the undo is, and its Cancel (or
  // Esc) stops it between two pairs.
  bool stopped = false;
  {
    TServedWork work(this, TLang::Translate("Reverting items..."), steps);
    // The reverted pairs leave the list but stay with the window, which still shows them.
    UndoBatch(
        *undoList_, chosen,
        [&](const TUndoOutcome& outcome) {
          if (outcome.Index < 0 || outcome.Index >= static_cast<int32_t>(bound.size())) return;
          TUndoRow& row = *bound[static_cast<size_t>(outcome.Index)];
          if (outcome.Reverted) {
            // A reverted copy went to the Trash: nothing stands at its path any more.
            undone_.push_back({outcome.NewFileName, copies ? std::string() : outcome.OldFileName});
            row.Status = usReverted;
            row.Bound = false;
            row.Checked = false;
            row.Error.clear();
            ++reverted;
          } else {
            row.Status = usNotReverted;
            row.Error = outcome.ErrorMessage;
            ++errors;
          }
        },
        &revertedItems_);
    stopped = work.Stopped();
  }
  model_->Changed();
  // UndoBatch has written the remaining pairs back to the file, or deleted it when none is left.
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
    const int64_t left = undoList_->GetCount();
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
  for (TUndoRow& row : model_->Rows)
    if (!model_->IsGood(row)) row.Checked = false;
  model_->Changed();
}

void TUndoBatchForm::PopupMenu1Popup() {
  const bool any = !model_->Rows.empty();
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

int TUndoBatchForm::RowCount() const { return static_cast<int>(model_->Rows.size()); }

std::string TUndoBatchForm::RowText(int row, int column) const {
  return model_->Text(model_->Rows.at(static_cast<size_t>(row)), column);
}

bool TUndoBatchForm::RowChecked(int row) const { return model_->Rows.at(static_cast<size_t>(row)).Checked; }

void TUndoBatchForm::SetRowChecked(int row, bool checked) {
  model_->setData(model_->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

}  // namespace zelv
