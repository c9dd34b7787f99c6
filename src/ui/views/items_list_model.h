// TItemsListModel: the item list as a table for the detail view. Column 0 is the mark check box,
// column c >= 1 shows column c - 1 of the column set; row r is item r. Cells are computed when a
// view asks for them and nothing is kept per row, so a list of 100,000 items costs what the
// visible rows cost.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "core/bounded_cache.h"

class QFileIconProvider;

namespace zelv {

class TBatchList;
class TColumn;
class TColumnList;
class TRenInfo;

// The text colour of an item's cell in a column of this type; an invalid colour means the view's
// default text colour. The thumbnail labels use the same rule.
QColor ItemCellColor(const TRenInfo& item, int columnType);

// The text a cell or label shows for a value: no screen shows more than kCellTextMax characters
// on one line, and laying out a longer value (a 64 KB name that a template made) would hold the
// window at every paint. Longer values end in an ellipsis.
inline constexpr int kCellTextMax = 1024;
QString CellText(const std::string& value);

class TItemsListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  // The MIME type of a row drag inside the list; its data names the model it came from.
  static const char* const kRowsMimeType;

  explicit TItemsListModel(QObject* parent = nullptr);
  ~TItemsListModel() override;

  // Both are not owned. Setting either resets the model.
  void SetItems(TBatchList* items);
  void SetColumns(TColumnList* columns);
  TBatchList* Items() const { return items_; }
  TColumnList* Columns() const { return columns_; }

  // The column of a model column (nullptr for the check-box column and beyond the set), the item
  // of a row (nullptr beyond the list).
  TColumn* ColumnAt(int column) const;
  TRenInfo* ItemAt(int row) const;

  // Called after a check box changed an item's mark (row of the item).
  std::function<void(int row)> OnMarkToggled;

  // The row count changed: the views start over.
  void ResetRows();
  // The rows first..last (clipped to the list) show other values.
  void UpdateRows(int first, int last);
  // New names, new folders, new dates and statuses changed (after a test batch).
  void ResultColumnsChanged();
  // The column set changed: columns are added or removed at the end and every header and cell is
  // asked again. Rows and their selection stay.
  void ColumnsChanged();

  // The file icon of an item: one icon for folders, one per lower-cased extension for files.
  QIcon FileIcon(const TRenInfo& item) const;

  // The icons kept per extension are bounded by their number and by what they hold (each
  // extension, the icon's fixed estimate, the entry): the least recently shown go first.
  static constexpr size_t kIconCacheEntries = 1000;
  static constexpr int64_t kIconCacheBytes = 8LL * 1024 * 1024;
  // What one kept icon is reckoned to hold: its head and one rendered 32 x 32 picture.
  static constexpr int64_t kIconBytes = 4096 + 256;
  size_t IconCacheCount() const { return iconCache_.Count(); }
  int64_t IconCacheBytes() const { return iconCache_.Bytes(); }
  // Tests: the icon cache's bounds (0: the program's own).
  void SetIconCacheLimitsForTest(size_t maxEntries, int64_t maxBytes);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Row drags inside the list and file drops from outside it; the list helper performs both.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  // True for the data of a row drag that started in this model.
  bool IsOwnRowDrag(const QMimeData* data) const;

  // The text of a cell whose values are being read.
  static QString ReadingText();
  // Waits until no ExifTool read of any list runs on a worker any more; their results are then
  // waiting in the event queue (tests).
  static void WaitForExifToolCellReads();

private:
  struct TCellItem;
  struct TCellReads;
  QVariant CellData(int row, int column, int role) const;
  // A metadata cell's text, or nullopt when the values it needs are being read (or were let go
  // by the metadata store: then they are asked to be read).
  std::optional<std::string> MetadataCellValue(int row, const TColumn& column, const TRenInfo& item) const;
  // Cells found these items' values let go (row: where each was, as far as known): they are
  // read on workers, never while a cell is painted.
  void WantValues(int row, const TRenInfo& cellItem, const std::vector<TRenInfo*>& items) const;
  void StartCellReads();
  void TakeCellReads();
  // Values only ExifTool reads: asked of ExifTool on a worker, taken here.
  struct TExifToolCellReads;
  void StartExifToolCellReads(const std::vector<TCellItem>& wanted);
  void TakeExifToolCellReads(const std::shared_ptr<TExifToolCellReads>& batch);
  void DropCellReads();
  int LiveRowCount() const;
  int LiveColumnCount() const;

  TBatchList* items_ = nullptr;
  TColumnList* columns_ = nullptr;
  // What the views were last told; the list itself may already differ until ResetRows.
  int rowsShown_ = 0;
  int columnsShown_ = 1;
  mutable std::unique_ptr<QFileIconProvider> iconProvider_;
  mutable TBoundedCache<QIcon> iconCache_{kIconCacheEntries, kIconCacheBytes};
  mutable QIcon folderIcon_;
  mutable bool folderIconMade_ = false;
  std::unique_ptr<TCellReads> cellReads_;
};

}  // namespace zelv
