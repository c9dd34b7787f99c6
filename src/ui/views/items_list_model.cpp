#include "ui/views/items_list_model.h"

#include <QBrush>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "core/columns.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/item_read_job.h"
#include "items/metadata_store.h"
#include "items/ren_info.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/lasting_pool.h"
#include "ui/base/window_gate.h"
#include "ui/views/items_view_helper.h"

namespace zelv {

const char* const TItemsListModel::kRowsMimeType = "application/x-zelvan-item-rows";

QColor ItemCellColor(const TRenInfo& item, int columnType) {
  const int32_t code = item.ErrorCode;
  if (code != stOK && IsStatusOK(code)) return IsStatusOKWithNote(code) ? ThemeColorNote : ThemeColorWarning;
  if (TItemsViewHelper::IsErrorStatus(code)) return ThemeColorError;
  bool unchanged = false;
  switch (columnType) {
    case ctNewFileName: unchanged = item.GetNewFileName() == item.FileName; break;
    case ctNewPath: unchanged = item.NewPath == item.Path; break;
    case ctNewCreatedDate: unchanged = item.NewCreatedDate == item.CreatedDate; break;
    case ctNewModifiedDate: unchanged = item.NewModifiedDate == item.ModifiedDate; break;
    default: break;
  }
  return unchanged ? ThemeColorDimmed : QColor();
}

// An item a cell asked for, known by the row it stood at, its address and its serial: a result is
// taken only when its row still holds that very item. The list may have changed meanwhile, and an
// item added since may stand in the removed one's memory and at its row, so the address alone
// tells nothing; it is never followed before the row is seen to hold the item.
struct TItemsListModel::TCellItem {
  int Row = -1;
  TRenInfo* Item = nullptr;
  uint64_t Serial = 0;

  TCellItem() = default;
  TCellItem(int row, TRenInfo* item) : Row(row), Item(item), Serial(item->Serial()) {}
  bool Is(const TRenInfo& item) const { return Item == &item && Serial == item.Serial(); }
  // The item when its row still holds it, else nullptr.
  TRenInfo* LiveIn(const TBatchList* items) const {
    if (!items || Row < 0 || Row >= items->Count()) return nullptr;
    TRenInfo* live = items->GetItem(Row);
    return live && Is(*live) ? live : nullptr;
  }
};

// What the cells asked for and found let go by the metadata store, and the read of it on workers.
// An item missed is asked for again by the next paint.
struct TItemsListModel::TCellReads {
  // Lets a worker wake the model only while it lives.
  struct THandle {
    std::mutex Mutex;
    TItemsListModel* Model = nullptr;
  };
  std::shared_ptr<THandle> Handle = std::make_shared<THandle>();
  std::vector<TCellItem> Wanted;   // asked for since the last read began
  std::vector<TCellItem> Reading;  // the running job's subjects
  std::unique_ptr<TItemReadJob> Job;
  std::shared_ptr<TExifToolCellReads> ExifTool;  // the running ExifTool reads
  std::unique_ptr<TExifToolAccess> Access;        // made once, when first needed
  bool Scheduled = false;

  bool Knows(const TRenInfo& item) const;
};

// Reads of values only ExifTool reads, one after the other on a worker: made here, run there,
// taken here. Items are known as above.
struct TItemsListModel::TExifToolCellReads {
  struct TRead {
    TCellItem Of;
    std::unique_ptr<TExifToolItemRead> Read;
  };
  std::vector<TRead> Reads;
};

bool TItemsListModel::TCellReads::Knows(const TRenInfo& item) const {
  const auto is = [&item](const TCellItem& entry) { return entry.Is(item); };
  if (std::any_of(Wanted.begin(), Wanted.end(), is) || std::any_of(Reading.begin(), Reading.end(), is)) return true;
  return ExifTool && std::any_of(ExifTool->Reads.begin(), ExifTool->Reads.end(),
                                 [&item](const TExifToolCellReads::TRead& read) { return read.Of.Is(item); });
}

namespace {

// Shared by every list and never destroyed: a read that outlives its list ends on its own.
QThreadPool& ExifToolCellPool() {
  static QThreadPool* pool = NewLastingPool(1);
  return *pool;
}

// The size and dates of an item whose file a read job is reading for the first time are not
// known yet.
bool FirstReadPending(const TRenInfo& item, int columnType) {
  if (!item.BeingRead() || item.ModifiedDate != 0) return false;
  return columnType == ctSize || columnType == ctCreatedDate || columnType == ctModifiedDate;
}

}  // namespace

TItemsListModel::TItemsListModel(QObject* parent) : QAbstractTableModel(parent), cellReads_(std::make_unique<TCellReads>()) {
  cellReads_->Handle->Model = this;
}

TItemsListModel::~TItemsListModel() {
  {
    const std::lock_guard<std::mutex> lock(cellReads_->Handle->Mutex);
    cellReads_->Handle->Model = nullptr;
  }
  DropCellReads();
}

QString TItemsListModel::ReadingText() { return tr("Reading..."); }

void TItemsListModel::WaitForExifToolCellReads() { ExifToolCellPool().waitForDone(); }

void TItemsListModel::DropCellReads() {
  // The workers stop on their own; what they read goes with them.
  cellReads_->Job.reset();
  cellReads_->ExifTool.reset();
  cellReads_->Reading.clear();
  cellReads_->Wanted.clear();
}

std::optional<std::string> TItemsListModel::MetadataCellValue(int row, const TColumn& column, const TRenInfo& item) const {
  if (item.BeingRead() || cellReads_->Knows(item)) return std::nullopt;
  const TValuesNotRead notRead;
  std::string value = column.GetValue(item);
  if (notRead.Missed().empty()) return value;
  WantValues(row, item, notRead.Missed());
  return std::nullopt;
}

void TItemsListModel::WantValues(int row, const TRenInfo& cellItem, const std::vector<TRenInfo*>& items) const {
  TCellReads& reads = *cellReads_;
  for (TRenInfo* item : items)
    if (!reads.Knows(*item)) reads.Wanted.emplace_back(item == &cellItem ? row : item->Index, item);
  if (reads.Scheduled) return;
  reads.Scheduled = true;
  // Started once the paint is over.
  QTimer::singleShot(0, const_cast<TItemsListModel*>(this), [model = const_cast<TItemsListModel*>(this)] {
    model->cellReads_->Scheduled = false;
    // Never under work that holds the gate: what it reads must not be let go under it.
    TWindowGate::Instance().RunOrKeep(
        [guarded = QPointer<TItemsListModel>(model)] {
          if (guarded) guarded->StartCellReads();
        },
        "items-list-cell-reads");
  });
}

void TItemsListModel::StartCellReads() {
  TCellReads& reads = *cellReads_;
  if ((reads.Job && reads.ExifTool) || !items_) return;
  std::vector<TCellItem> own, exifTool;
  const size_t room = MetadataStore().ItemsThatFit();
  std::vector<TCellItem> later;
  for (const TCellItem& wanted : std::exchange(reads.Wanted, {})) {
    // Gone, moved or read meanwhile: a paint that still needs it asks again.
    TRenInfo* item = wanted.LiveIn(items_);
    if (!item || !item->MetadataLetGo()) continue;
    // What a running read cannot take waits for its end.
    if (!item->ReadsOwnValues())
      (reads.ExifTool ? later : exifTool).push_back(wanted);
    else if (!reads.Job && own.size() < room)
      own.push_back(wanted);
    else
      later.push_back(wanted);
  }
  reads.Wanted = std::move(later);
  if (!exifTool.empty()) StartExifToolCellReads(exifTool);
  if (own.empty()) return;
  std::vector<TItemReadSubject> subjects;
  subjects.reserve(own.size());
  for (const TCellItem& entry : own) subjects.push_back(TItemReadJob::ValuesOf(*entry.Item));
  reads.Reading = std::move(own);
  reads.Job = std::make_unique<TItemReadJob>(std::move(subjects), std::min<size_t>(reads.Reading.size(), 2));
  reads.Job->SetOnReady([handle = reads.Handle] {
    const std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TItemsListModel* model = handle->Model)
      QMetaObject::invokeMethod(model, [model] {
        TWindowGate::Instance().RunOrKeep(
            [guarded = QPointer<TItemsListModel>(model)] {
              if (guarded) guarded->TakeCellReads();
            },
            "items-list-cell-reads-taken");
      }, Qt::QueuedConnection);
  });
  reads.Job->Start();
}

void TItemsListModel::TakeCellReads() {
  TCellReads& reads = *cellReads_;
  if (!reads.Job) return;
  int first = INT32_MAX, last = -1;
  for (auto& [at, read] : reads.Job->Take(reads.Reading.size())) {
    const TCellItem& entry = reads.Reading[at];
    TRenInfo* item = entry.LiveIn(items_);
    if (!item) continue;
    item->AttachValues(std::move(read));
    first = std::min(first, entry.Row);
    last = std::max(last, entry.Row);
  }
  if (reads.Job->AllTaken()) {
    reads.Job.reset();
    // Rows whose results were dropped show as being read no more, and are asked for again.
    for (const TCellItem& entry : reads.Reading) {
      first = std::min(first, entry.Row);
      last = std::max(last, entry.Row);
    }
    reads.Reading.clear();
  }
  if (last >= 0) UpdateRows(first, last);
  if (!reads.Job && !reads.Wanted.empty()) StartCellReads();
}

void TItemsListModel::StartExifToolCellReads(const std::vector<TCellItem>& wanted) {
  TCellReads& reads = *cellReads_;
  auto batch = std::make_shared<TExifToolCellReads>();
  // Finding ExifTool looks on the disk: once per list.
  if (!reads.Access) reads.Access = CreateExifToolAccess();
  for (const TCellItem& entry : wanted) {
    TRenInfo* item = entry.Item;
    std::unique_ptr<TExifToolItemRead> read = reads.Access ? reads.Access->CreateItemRead(*item) : nullptr;
    if (!read) {
      // Nothing for ExifTool to read (no ExifTool, a file it is not offered): marked here at once.
      try {
        item->Metadata();
      } catch (...) {
        // The cell shows what there is.
      }
      UpdateRows(entry.Row, entry.Row);
      continue;
    }
    batch->Reads.push_back({entry, std::move(read)});
  }
  if (batch->Reads.empty()) return;
  reads.ExifTool = batch;
  ExifToolCellPool().start([handle = reads.Handle, batch] {
    // Each read works on what it was given alone.
    for (TExifToolCellReads::TRead& read : batch->Reads) read.Read->Run();
    const std::lock_guard<std::mutex> lock(handle->Mutex);
    if (TItemsListModel* model = handle->Model)
      QMetaObject::invokeMethod(model, [model, batch] {
        TWindowGate::Instance().RunOrKeep([guarded = QPointer<TItemsListModel>(model), batch] {
          if (guarded) guarded->TakeExifToolCellReads(batch);
        });
      }, Qt::QueuedConnection);
  });
}

void TItemsListModel::TakeExifToolCellReads(const std::shared_ptr<TExifToolCellReads>& batch) {
  TCellReads& reads = *cellReads_;
  // A batch dropped meanwhile (the list or the model changed) leaves its reads unused.
  if (batch != reads.ExifTool) return;
  reads.ExifTool.reset();
  int first = INT32_MAX, last = -1;
  for (TExifToolCellReads::TRead& read : batch->Reads) {
    // Rows whose results are dropped show as being read no more, and are asked for again.
    first = std::min(first, read.Of.Row);
    last = std::max(last, read.Of.Row);
    if (TRenInfo* item = read.Of.LiveIn(items_)) item->AttachExifToolRead(*read.Read);
  }
  if (last >= 0) UpdateRows(first, last);
  if (!reads.Wanted.empty()) StartCellReads();
}

int TItemsListModel::LiveRowCount() const { return items_ ? items_->Count() : 0; }
int TItemsListModel::LiveColumnCount() const { return 1 + (columns_ ? columns_->Count() : 0); }

void TItemsListModel::SetItems(TBatchList* items) {
  DropCellReads();
  beginResetModel();
  items_ = items;
  rowsShown_ = LiveRowCount();
  endResetModel();
}

void TItemsListModel::SetColumns(TColumnList* columns) {
  beginResetModel();
  columns_ = columns;
  columnsShown_ = LiveColumnCount();
  endResetModel();
}

TColumn* TItemsListModel::ColumnAt(int column) const {
  if (!columns_ || column < 1 || column > columns_->Count() || column >= columnsShown_) return nullptr;
  return &(*columns_)[column - 1];
}

TRenInfo* TItemsListModel::ItemAt(int row) const {
  if (!items_ || row < 0 || row >= items_->Count() || row >= rowsShown_) return nullptr;
  return items_->GetItem(row);
}

void TItemsListModel::ResetRows() {
  beginResetModel();
  rowsShown_ = LiveRowCount();
  endResetModel();
}

void TItemsListModel::UpdateRows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, rowsShown_ - 1);
  if (first > last) return;
  emit dataChanged(index(first, 0), index(last, columnsShown_ - 1));
}

void TItemsListModel::ResultColumnsChanged() {
  if (rowsShown_ == 0) return;
  for (int c = 1; c < columnsShown_; ++c) {
    const TColumn* column = ColumnAt(c);
    if (!column) continue;
    switch (column->ColumnType) {
      case ctError:
      case ctFileName:
      case ctNewFileName:
      case ctNewPath:
      case ctNewCreatedDate:
      case ctNewModifiedDate: emit dataChanged(index(0, c), index(rowsShown_ - 1, c)); break;
      default: break;
    }
  }
}

void TItemsListModel::ColumnsChanged() {
  const int live = LiveColumnCount();
  if (live > columnsShown_) {
    beginInsertColumns(QModelIndex(), columnsShown_, live - 1);
    columnsShown_ = live;
    endInsertColumns();
  } else if (live < columnsShown_) {
    beginRemoveColumns(QModelIndex(), live, columnsShown_ - 1);
    columnsShown_ = live;
    endRemoveColumns();
  }
  emit headerDataChanged(Qt::Horizontal, 0, columnsShown_ - 1);
  if (rowsShown_ > 0) emit dataChanged(index(0, 0), index(rowsShown_ - 1, columnsShown_ - 1));
}

QIcon TItemsListModel::FileIcon(const TRenInfo& item) const {
  if (!iconProvider_) iconProvider_ = std::make_unique<QFileIconProvider>();
  QFileIconProvider& provider = *iconProvider_;
  if (!item.IsFile) {
    if (!folderIconMade_) {
      folderIcon_ = provider.icon(QAbstractFileIconProvider::Folder);
      folderIconMade_ = true;
    }
    return folderIcon_;
  }
  const std::string& ext = item.ExtLower;
  if (const QIcon* found = iconCache_.Find(ext)) return *found;
  // A name that cannot exist: the icon follows the extension alone, never one file's content.
  const QFileInfo probe(QStringLiteral("/nonexistent-zelvan-icon-probe/file") + QString::fromStdString(ext));
  QIcon icon = provider.icon(probe);
  if (icon.isNull()) icon = provider.icon(QAbstractFileIconProvider::File);
  // An extension too long to keep is looked up again when next shown.
  iconCache_.Put(ext, icon, kIconBytes);
  return icon;
}

void TItemsListModel::SetIconCacheLimitsForTest(size_t maxEntries, int64_t maxBytes) {
  iconCache_.SetLimits(maxEntries == 0 ? kIconCacheEntries : maxEntries, maxBytes <= 0 ? kIconCacheBytes : maxBytes);
}

QString CellText(const std::string& value) {
  // Bytes bound the characters from above: most values are short and cost one conversion.
  if (value.size() <= static_cast<size_t>(kCellTextMax)) return QString::fromStdString(value);
  QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(std::min<size_t>(value.size(), 4 * kCellTextMax)));
  if (text.size() <= kCellTextMax && value.size() <= 4 * static_cast<size_t>(kCellTextMax)) return text;
  text.truncate(kCellTextMax);
  // A pair of surrogates is never cut in half.
  if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
  return text + QChar(0x2026);
}

int TItemsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowsShown_; }

int TItemsListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnsShown_; }

QVariant TItemsListModel::CellData(int row, int column, int role) const {
  const TRenInfo* item = ItemAt(row);
  if (!item) return {};
  if (column == 0) {
    if (role == Qt::CheckStateRole) return item->Checked ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  const TColumn* col = ColumnAt(column);
  if (!col) return {};
  switch (role) {
    case Qt::DisplayRole: {
      if (col->ColumnType == ctMetadata) {
        const std::optional<std::string> value = MetadataCellValue(row, *col, *item);
        return value ? CellText(*value) : ReadingText();
      }
      if (FirstReadPending(*item, col->ColumnType)) return ReadingText();
      return CellText(col->GetValue(*item));
    }
    case Qt::ForegroundRole: {
      if (FirstReadPending(*item, col->ColumnType) ||
          (col->ColumnType == ctMetadata && (item->BeingRead() || item->MetadataLetGo() || cellReads_->Knows(*item))))
        return QBrush(ThemeColorDimmed);
      const QColor color = ItemCellColor(*item, col->ColumnType);
      if (color.isValid()) return QBrush(color);
      return {};
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment((col->Align == 1 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::DecorationRole:
      if (col->ColumnType == ctFileName) return FileIcon(*item);
      return {};
    default: return {};
  }
}

QVariant TItemsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // A cell that cannot be computed (a metadata reader that fails) shows nothing; the view goes on.
  try {
    return CellData(index.row(), index.column(), role);
  } catch (...) {
    return {};
  }
}

bool TItemsListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  TRenInfo* item = ItemAt(index.row());
  if (!item) return false;
  const bool checked = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
  if (checked == item->Checked) return true;
  item->Checked = checked;
  // The new values of an unmarked item are not shown, so the whole row changes.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnsShown_ - 1));
  try {
    if (OnMarkToggled) OnMarkToggled(index.row());
  } catch (...) {
    // The callback reports its own errors; nothing may leave a model call.
  }
  return true;
}

QVariant TItemsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  try {
    const TColumn* column = ColumnAt(section);
    return column ? QString::fromStdString(column->Caption) : QString();
  } catch (...) {
    return {};
  }
}

Qt::ItemFlags TItemsListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
                         Qt::ItemNeverHasChildren;
  if (index.column() == 0) result |= Qt::ItemIsUserCheckable;
  return result;
}

QStringList TItemsListModel::mimeTypes() const {
  return {QString::fromLatin1(kRowsMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* TItemsListModel::mimeData(const QModelIndexList&) const {
  // The rows that move are the view's selection at the drop; the data only names this model.
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kRowsMimeType), QByteArray::number(reinterpret_cast<quintptr>(this)));
  return data;
}

bool TItemsListModel::IsOwnRowDrag(const QMimeData* data) const {
  return data && data->hasFormat(QString::fromLatin1(kRowsMimeType)) &&
         data->data(QString::fromLatin1(kRowsMimeType)) == QByteArray::number(reinterpret_cast<quintptr>(this));
}

bool TItemsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return IsOwnRowDrag(data) || (data && data->hasUrls());
}

// A row drag offers only "copy" so that the view never tries to delete the dragged rows itself
// and never scans its whole selection on every mouse move; the rows are moved by the helper.
Qt::DropActions TItemsListModel::supportedDragActions() const { return Qt::CopyAction; }

Qt::DropActions TItemsListModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

}  // namespace zelv
