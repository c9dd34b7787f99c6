// TItemsThumbnailGridHelper: the thumbnail presentation of the item list. The grid paints only
// the cells on screen (no widget or model index per item); each cell shows the thumbnail, a check
// box for the mark, the old and the new name. The view keeps its own selection: the order in
// which items were selected plus a hash set, so that painting, pruning and whole-list commands
// never search it, and a per-position copy that the moves read.
#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/pointer_set.h"
#include "thumbnails/thumbnail_manager.h"
#include "ui/views/items_view_helper.h"

class QMenu;

namespace zelv {

class TColumn;
class TItemsThumbnailGridHelper;
class TThumbnailManager;

// The grid widget; all its behaviour is the helper's.
class TThumbnailGrid : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit TThumbnailGrid(QWidget* parent = nullptr);
  TItemsThumbnailGridHelper* Helper() const { return helper_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The Menu key (and Shift+F10): the item menu of the current item.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void hideEvent(QHideEvent* event) override;
  // A name cut short under its picture shows whole as a tooltip.
  bool viewportEvent(QEvent* event) override;

private:
  friend class TItemsThumbnailGridHelper;
  TItemsThumbnailGridHelper* helper_ = nullptr;
};

// Columns and rows of the grid for a client width; every cell is cellWidth wide.
struct TGridGeometry {
  int32_t Columns = 1;
  int32_t Rows = 1;
};
TGridGeometry ComputeGridGeometry(int32_t clientWidth, int32_t cellWidth, int32_t itemCount, bool hasList);

// The new order of a list after moving the selected positions: result[newPosition] = old
// position. Up and down move each selected item n places at most, never past another selected
// item nor the list's end, exactly as n passes of one-step swaps would, in one pass.
std::vector<int32_t> MoveSelectedOrder(const std::vector<bool>& selected, int32_t n, bool up);

// The item lists tell the thumbnails, the grid and alsoOnFree about every item they free; the
// list view draws its thumbnails from the manager.
void InstallThumbnailHooks(TThumbnailManager& manager, TItemsThumbnailGridHelper* grid,
                           std::function<void(TRenInfo&)> alsoOnFree = {});

class TItemsThumbnailGridHelper : public QObject, public TItemsViewHelper {
  Q_OBJECT

public:
  static constexpr int kCellWidth = 176;
  static constexpr int kCellHeight = 140;
  static constexpr int kBoxWidth = 150;
  static constexpr int kBoxHeight = 100;
  // Scroll steps closer together than this are one scroll; the thumbnails wait until it settles.
  static constexpr int kScrollSettleMs = 100;

  explicit TItemsThumbnailGridHelper(QObject* parent = nullptr);
  ~TItemsThumbnailGridHelper() override;

  void BindThumbnailGrid(TThumbnailGrid* grid);
  TThumbnailGrid* Grid() const { return grid_; }
  void LayoutThumbnailGrid();
  // The manager the cells draw from (the program's one unless a test gives another).
  void SetThumbnailManager(TThumbnailManager* manager);
  void SetPopupList(QMenu* menu);

  // Fired when the selection or the focused cell changes.
  std::function<void()> OnSelectionChanged;
  // Errors inside the grid's events; the main window shows them.
  std::function<void(const std::string& message)> OnError;

  // Takes an item out of the selection before its list frees it (the drop hooks call this).
  void ForgetItem(const TRenInfo& item);

  // Scrolling: steps closer together than the settle time pause the thumbnails until no step
  // came for that long (SettleScroll is when it ends; tests call it themselves).
  void SetScrollSettleMs(int ms) { scrollSettleMs_ = ms; }
  void SettleScroll();
  bool ScrollPausesThumbnails() const { return pausedManager_ != nullptr; }

  int32_t ColumnCount() const { return geometry_.Columns; }
  int32_t RowCount() const { return geometry_.Rows; }
  int32_t CellWidth() const;
  int32_t CellHeight() const;
  int32_t AnchorIndex() const { return anchor_; }
  int32_t CurrentIndex() const { return current_; }
  int32_t DropIndex() const { return dropIndex_; }
  // The selection in the order it was made.
  std::vector<TRenInfo*> Selection();
  // The position under a point of the viewport; -1 for none (also beyond the last item).
  int32_t PositionAt(const QPoint& point) const;
  // The cell of a position in viewport coordinates.
  QRect CellRect(int32_t position) const;
  // The rectangle of a cell's name line (0: the name, 1: the new name).
  QRect LabelRect(const QRect& cell, int line) const;
  // The whole text of the name line under point when the grid shows it cut short, else "".
  QString CutLabelAt(const QPoint& point) const;
  // Over the picture of an item that has none for a reason worth telling (it was stopped): that
  // reason; else "".
  QString ThumbnailReasonAt(const QPoint& point) const;
  // The insertion position for a drag at point (0..item count); -1 when no drag is accepted.
  int32_t DropPositionAt(const QPoint& point) const;
  bool CanDragSelection() const;
  // Drag steps, also driven by the mouse handlers.
  void DragOver(const QPoint& point);
  void DropDragged();
  void EndDrag();

  // Selection primitives.
  void SelectOnly(int32_t position);
  void ToggleSelect(int32_t position);
  void SelectRange(int32_t from, int32_t to, bool keep);
  void ToggleMark(int32_t position);
  void FocusPosition(int32_t position);

  // ---- TItemsViewHelper ----
  bool IsItemSelected(const TRenInfo* item) override;
  std::vector<bool> SelectedItemFlags() override;
  bool IsIndexSelected(int32_t index) override;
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

private:
  friend class TThumbnailGrid;
  void Paint(QPaintEvent* event);
  void PaintCell(QPainter& painter, int32_t position, const QRect& cell);
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void MouseRelease(QMouseEvent* event);
  void OpenItemMenuByKey();
  bool KeyPress(QKeyEvent* event);
  void OnThumbnailReady(int32_t id);
  // Called for every change of the scroll position.
  void Scrolled();
  void UpdateScrollBar();
  void Repaint();
  void SelectionChanged();
  void Compact();
  void AddToSelection(TRenInfo* item, int32_t position);
  void RemoveFromSelection(TRenInfo* item, int32_t position);
  void SetRowMark(int32_t position, const TRenInfo* item, bool selected);
  void EmptySelection();
  // Moves the selected items n places up or down in one pass, keeps the focused item focused,
  // refreshes.
  void MoveSelected(int32_t n, bool up);
  // Refresh after a reorder: the same items, so the selection needs no pruning.
  void KeptMembershipRefresh();
  void RowsLeaving(const std::vector<int32_t>& rows) override;
  int32_t Count() const;
  TRenInfo* ItemAt(int32_t position) const;
  int32_t FirstVisibleRow() const;
  int32_t VisibleRowCount() const;
  int32_t ScrollOffset() const;
  void Guard(const std::function<void()>& action);

  QPointer<TThumbnailGrid> grid_;
  QPointer<QMenu> popupList_;
  TThumbnailManager* manager_ = nullptr;
  std::unique_ptr<TColumn> nameColumn_;
  std::unique_ptr<TColumn> newNameColumn_;
  TGridGeometry geometry_;
  std::vector<TRenInfo*> selectionOrder_;
  TPointerSet selected_;
  // The selection by position: the item each position held when it was last known, its low bit
  // set when selected. A position is trusted only while it still holds that item, so the moves
  // read one flag per item instead of searching the set, and any other change to the list only
  // sends the changed positions back to the set.
  static constexpr uintptr_t kRowSelected = 1;
  std::vector<uintptr_t> rows_;
  bool orderDirty_ = false;
  int32_t anchor_ = -1;
  int32_t current_ = -1;
  int32_t dropIndex_ = -1;
  QPoint pressPoint_;
  bool pressed_ = false;
  bool dragging_ = false;
  // Set while the list is reordered: nothing left it, so Update need not prune the selection.
  bool membershipKept_ = false;
  QMetaObject::Connection readyConnection_;
  // While the user scrolls, the manager starts no new decoding: it would compete with painting
  // for the processor, for cells that are gone a moment later. What is on screen when the
  // scrolling settles is made then. A single jump (a key, a click on the bar) does not pause.
  QTimer scrollSettle_;
  int scrollSettleMs_ = kScrollSettleMs;
  int64_t lastScrollMs_ = -1;
  QPointer<TThumbnailManager> pausedManager_;
};

}  // namespace zelv
