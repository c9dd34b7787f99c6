// TItemsListHelper: the detail presentation of the item list. A QTableView over TItemsListModel
// with a check-box column for the marks and one column per entry of the column set; the view's
// row selection is the selection of the list commands. It sorts on header clicks, lets the user
// reorder and size columns and drag rows, and serves the search bar.
//
// Rows are model rows: row r shows item r (0-based); grid column 0 is the check box and grid
// column c >= 1 shows column c - 1 of the set.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/views/items_view_helper.h"

class QComboBox;
class QEvent;
class QMenu;
class QPainter;
class QKeyEvent;
class QPoint;

namespace zelv {

class TColumnList;
class TItemsListModel;

// The item list's grid. It selects whole rows, so showing an item (a click on a cell cut by the
// edge, Up and Down, an item put in focus) scrolls only up or down: the check boxes and the
// first columns stay where the user left them. It goes sideways when the user moves along a row
// (Left, Right, Home, End), drags its scroll bar, or a found cell has to show (ShowCell).
class TItemsListGrid : public QTableView {
  Q_OBJECT

public:
  using QTableView::QTableView;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  // Scrolls both ways until the cell shows.
  void ShowCell(const QModelIndex& index);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool sideways_ = false;
};

class TItemsListHelper : public QObject, public TItemsViewHelper {
  Q_OBJECT

public:
  static constexpr int kCheckColumnWidth = 22;
  static constexpr int kMinDataColumnWidth = 50;
  static constexpr int kRowHeight = 21;
  static constexpr int kThumbnailRowHeight = 100;
  static constexpr int kHeaderHeight = 22;
  static constexpr int kThumbnailBoxWidth = 150;
  static constexpr int kThumbnailBoxHeight = 100;
  static constexpr int kThumbnailTextOffset = 153;
  // While thumbnails are shown, a Filename column is at least this much wider than the picture,
  // so that the name beside it can be read (the stored width stays as the user set it).
  static constexpr int kThumbnailNameRoom = 170;

  explicit TItemsListHelper(QObject* parent = nullptr);
  ~TItemsListHelper() override;

  // ---- Set-up by the main window ----
  void BindGrid(QTableView* grid);
  QTableView* Grid() const;
  // The column set (not owned); builds the grid columns.
  void SetColumns(TColumnList* columns);
  TColumnList* Columns() const { return columns_; }
  // Rows 100 (on) or 21 (off) scaled pixels high; with thumbnails the Filename cells draw them
  // with the name beside the picture.
  void SetThumbnailsInList(bool on);
  bool ThumbnailsInList() const { return thumbnailsInList_; }
  // The grid columns, their captions, widths and the search-column box follow the column set.
  void BuildColumns();
  // Every data column gets the same width so that all fit the grid's visible width.
  void FitColumns();
  // Repaints the columns a test batch changes (statuses, names, new folders and dates).
  void InvalidateResultColumns();
  // Repaints the rows first..last (model rows).
  void UpdateItemRows(int first, int last);
  // Searches from the row after afterRow (-1: from the first row) in gridColumn, or with -1 in
  // every data column, for a cell holding text in any letter case. A hit becomes the focused cell
  // and true is returned; without one the focus stays and false is returned.
  bool FindText(const std::string& text, int afterRow, int gridColumn);
  // The search bar's column box: "All columns", then every caption; kept by BuildColumns.
  void SetSearchColumnBox(QComboBox* box);
  // The item menu opens over data cells, the header menu over the header.
  void SetPopupMenus(QMenu* itemMenu, QMenu* headerMenu);
  TItemsListModel* Model() const { return model_; }

  // A row drag dropped on row: the selected rows gather into one block next to it.
  void DropSelectedRowsAt(int row);

  // Files dropped on the grid from outside it, in drop order; the main window adds them.
  std::function<void(std::vector<std::string> paths)> OnFilesDropped;
  // Errors inside the grid's events (which must not leave them); the main window shows them.
  std::function<void(const std::string& message)> OnError;

  // Draws an item's thumbnail into a box of the Filename cell while thumbnails are in the list.
  using TThumbnailPainter = std::function<void(QPainter& painter, const QRect& box, TRenInfo& item)>;
  static void SetThumbnailPainter(TThumbnailPainter painter);
  static const TThumbnailPainter& ThumbnailPainter();

  // ---- TItemsViewHelper ----
  bool IsItemSelected(const TRenInfo* item) override;
  bool IsIndexSelected(int32_t index) override;
  std::vector<bool> SelectedItemFlags() override;
  void SetItems(TBatchList* list) override;
  void ClearSelection() override;
  void CopyCurrentColumn() override;
  void CopySelectedRows() override;
  void CopyRows(int32_t firstColumn, int32_t lastColumn, bool selectedOnly) override;
  void CopyCurrentCell() override;
  void Update() override;
  void MoveSelectedToBottom() override;
  void MoveSelectedDown(int32_t count) override;
  void MoveSelectedToTop() override;
  void MoveSelectedUp(int32_t count) override;
  void UpdateRowCount() override;
  void SelectAll() override;
  TRenInfo* GetFocusedItem() override;
  void SortByColumn(const TColumn& column) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The grid columns take the widths of the column set (a Filename column with thumbnails at
  // least the picture and a name wide).
  void ApplyColumnWidths();
  void OnHeaderClicked(int section);
  void OnSectionResized(int section, int oldSize, int newSize);
  void OnSectionMoved(int logical, int oldVisual, int newVisual);
  void OnGridContextMenu(const QPoint& pos);
  void OpenItemMenuByKey();
  void OnHeaderContextMenu(const QPoint& pos);
  void OnMarkToggled(int row);
  bool HandleKey(QEvent* event);
  bool HandleDrop(QEvent* event);
  void ToggleFocusedMark();
  void UpdateSortIndicator();
  std::vector<int> SelectedRows();
  // Puts the items of rows (ascending) into one block starting at row start, every other item
  // keeping its order; selects the block and focuses focusRow.
  void GatherRows(const std::vector<int>& rows, int start, int focusRow);
  void SelectRowRange(int first, int last, int focusRow);
  void Report(const std::string& message);
  void RowsLeaving(const std::vector<int32_t>& rows) override;

  QPointer<QTableView> grid_;
  TItemsListModel* model_ = nullptr;
  // The row the current one becomes once the rows RowsLeaving named are gone; -1 when none.
  int placeAfterRemoval_ = -1;
  TColumnList* columns_ = nullptr;
  QPointer<QComboBox> searchColumnBox_;
  QPointer<QMenu> itemMenu_;
  QPointer<QMenu> headerMenu_;
  bool thumbnailsInList_ = false;
  bool buildingColumns_ = false;
  bool revertingHeaderMove_ = false;
};

}  // namespace zelv
