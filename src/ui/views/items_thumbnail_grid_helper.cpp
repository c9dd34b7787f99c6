/*
 * Shows the items of a batch list as a grid of thumbnail cells with two name labels, and handles
 * selection, marks, sorting, moving, dragging and keyboard use. The scroll area widget forwards
 * its events to the helper, which holds the state and works out cell places from the column count
 * and the scroll bar's value. The selection lives in a pointer set, with a list for the order of
 * selecting and a per-position cache beside it. Code that changes the list must be followed by an
 * update, so that selection, focus, geometry and scroll range fit it again.
 */
#include "ui/views/items_thumbnail_grid_helper.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <exception>

#include "core/columns.h"
#include "core/file_utils.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "thumbnails/thumbnail_manager.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/items_list_model.h"

namespace zelv {

namespace {

int Scaled(int value) { return TAppGuiHelper::ScaleToMainMonitor(value); }

// Cuts after the last slash: "a/b.txt" gives "b.txt", a path without a slash comes back whole, and
// one that ends in a slash gives an empty string.
std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameColumn(const TColumn& a, const TColumn& b) { return a.ColumnType == b.ColumnType && a.Field == b.Field; }

}  // namespace

// One callback serves both item hooks, so an item leaves the manager's store, then the grid's
// selection, then whatever the caller adds. The grid may be null or destroyed earlier, because
// each use tests the guarded pointer first.
void InstallThumbnailHooks(TThumbnailManager& manager, TItemsThumbnailGridHelper* grid,
                           std::function<void(TRenInfo&)> alsoOnFree) {
  QPointer<TItemsThumbnailGridHelper> guardedGrid(grid);
  // The hooks outlive the manager at the program's end (lists freed after it).
  QPointer<TThumbnailManager> guardedManager(&manager);
  auto drop = [guardedManager, guardedGrid, alsoOnFree](TRenInfo& item) {
    if (guardedManager) guardedManager->RemoveThumbnail(item);
    if (guardedGrid) guardedGrid->ForgetItem(item);
    if (alsoOnFree) alsoOnFree(item);
  };
  TItemsViewHelper::SetThumbnailDropHook(drop);
  SetItemExtractedHook(drop);
  TItemsListHelper::SetThumbnailPainter(
      [guardedManager](QPainter& painter, const QRect& box, TRenInfo& item) {
        if (guardedManager) guardedManager->DrawThumbnail(item, painter, box);
      });
}

// ---------------------------------------------------------------------------------------------
// The widget

TThumbnailGrid::TThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("grdItemThumbnails");
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  // The column count is computed from the viewport's width, so there is normally nothing to reach
  // sideways. A viewport narrower than one cell still gets one column, which is cut off at the
  // right.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Paint fills the exposed area with the base colour itself, so a fill by Qt would be done twice.
  viewport()->setAutoFillBackground(false);
  // Without tracking, move events come only while a button is held, which is all that dragging
  // needs.
  viewport()->setMouseTracking(false);
}

void TThumbnailGrid::paintEvent(QPaintEvent* event) {
  if (helper_) helper_->Paint(event);
}

void TThumbnailGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width can change the number of columns, and a new height changes the scroll range, so
  // both are worked out again.
  if (helper_) helper_->LayoutThumbnailGrid();
}

void TThumbnailGrid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (helper_) helper_->Guard([&] { helper_->MousePress(event); });
}

void TThumbnailGrid::mouseMoveEvent(QMouseEvent* event) {
  if (helper_) helper_->Guard([&] { helper_->MouseMove(event); });
}

void TThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (helper_) helper_->Guard([&] { helper_->MouseRelease(event); });
}

void TThumbnailGrid::keyPressEvent(QKeyEvent* event) {
  // Stays false when the action throws inside Guard, so the key then goes on to the base class as
  // an unhandled one.
  bool handled = false;
  if (helper_) helper_->Guard([&] { handled = helper_->KeyPress(event); });
  if (!handled) QAbstractScrollArea::keyPressEvent(event);
}

void TThumbnailGrid::contextMenuEvent(QContextMenuEvent* event) {
  // Only the keyboard's request is served here. The mouse's menu is opened by MouseRelease, and
  // answering both would open it twice for one click.
  if (helper_ && event->reason() == QContextMenuEvent::Keyboard) {
    helper_->Guard([&] { helper_->OpenItemMenuByKey(); });
    event->accept();
    return;
  }
  QAbstractScrollArea::contextMenuEvent(event);
}

bool TThumbnailGrid::viewportEvent(QEvent* event) {
  // A shortened label's full text comes first, then the reason why a thumbnail failed. An
  // exception leaves the text as it was, at worst empty, which hides the tip, because nothing may
  // be thrown through Qt's event delivery.
  if (event->type() == QEvent::ToolTip && helper_) {
    auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    try {
      text = helper_->CutLabelAt(help->pos());
      if (text.isEmpty()) text = helper_->ThumbnailReasonAt(help->pos());
    } catch (...) {
    }
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TThumbnailGrid::hideEvent(QHideEvent* event) {
  // Leaving the thumbnail view: what it queued is no longer on any screen.
  if (helper_ && helper_->manager_) helper_->manager_->CancelQueued();
  QAbstractScrollArea::hideEvent(event);
}

// The distances are not used: cells are placed from the scroll bar's current value, so the whole
// viewport is painted anew instead of being shifted.
void TThumbnailGrid::scrollContentsBy(int, int) {
  if (helper_) helper_->Scrolled();
  viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Pure parts

TGridGeometry ComputeGridGeometry(int32_t clientWidth, int32_t cellWidth, int32_t itemCount, bool hasList) {
  TGridGeometry geometry;
  // Whole cells only, and at least one column, so later divisions by the column count hold. A
  // width of 500 with cells of 120 gives 4 columns and leaves 20 pixels free at the right.
  geometry.Columns = std::max<int32_t>(1, cellWidth > 0 ? clientWidth / cellWidth : 1);
  // Rounds up: 10 items in 4 columns give (10 + 3) / 4 = 3 rows. An empty list and no list both
  // give one row.
  geometry.Rows = hasList ? std::max<int32_t>(1, (itemCount + geometry.Columns - 1) / geometry.Columns) : 1;
  return geometry;
}

// Returns, for each new position, the old index of the item that goes there. With items 1 and 4 of
// five selected and n = 1 upwards, item 1 goes to place 0 and item 4 to place 3, and the result is
// 1, 0, 2, 4, 3. Selected items keep their order among themselves and pile up at the edge instead
// of passing each other.
std::vector<int32_t> MoveSelectedOrder(const std::vector<bool>& selected, int32_t n, bool up) {
  const int32_t count = static_cast<int32_t>(selected.size());
  // A move by the whole length already reaches the edge, and the limit keeps i + n from
  // overflowing for a huge n.
  n = std::min(n, count);
  std::vector<int32_t> order(selected.size(), -1);
  if (n <= 0) {
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    return order;
  }
  // The j-th selected item ends at max(old - n, new of the one before + 1); mirrored for down.
  if (up) {
    int32_t previous = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (!selected[static_cast<size_t>(i)]) continue;
      previous = std::max(i - n, previous + 1);
      order[static_cast<size_t>(previous)] = i;
    }
  } else {
    int32_t next = count;
    for (int32_t i = count - 1; i >= 0; --i) {
      if (!selected[static_cast<size_t>(i)]) continue;
      next = std::min(i + n, next - 1);
      order[static_cast<size_t>(next)] = i;
    }
  }
  // The others fill the free places in their old order.
  int32_t free = 0;
  // There are exactly as many free places as unselected items, so the search for the next free
  // place cannot run past the end.
  for (int32_t i = 0; i < count; ++i) {
    if (selected[static_cast<size_t>(i)]) continue;
    while (order[static_cast<size_t>(free)] != -1) ++free;
    order[static_cast<size_t>(free)] = i;
  }
  return order;
}

// ---------------------------------------------------------------------------------------------
// The helper

TItemsThumbnailGridHelper::TItemsThumbnailGridHelper(QObject* parent)
    : QObject(parent), nameColumn_(TColumn::CreateTyped(ctFileName)), newNameColumn_(TColumn::CreateTyped(ctNewFileName)) {
  scrollSettle_.setSingleShot(true);
  // Scrolled restarts the timer each time, so this fires once, after the last scroll of a series.
  connect(&scrollSettle_, &QTimer::timeout, this, [this] { SettleScroll(); });
}

// The widget may live longer than the helper, so its back pointer is cleared and its events then
// do nothing here. The settling at the end resumes a manager paused in mid-scroll, which would
// otherwise stay paused.
TItemsThumbnailGridHelper::~TItemsThumbnailGridHelper() {
  if (grid_) grid_->helper_ = nullptr;
  if (readyConnection_) QObject::disconnect(readyConnection_);
  SettleScroll();
}

// Pauses the manager only from the second scroll that comes within scrollSettleMs_ of the one
// before, so a single jump does not hold up thumbnails. The steady clock keeps the comparison
// right when the system time is changed.
void TItemsThumbnailGridHelper::Scrolled() {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  if (manager_ && !pausedManager_ && lastScrollMs_ >= 0 && now - lastScrollMs_ < scrollSettleMs_) {
    manager_->SetPaused(true);
    pausedManager_ = manager_;
  }
  lastScrollMs_ = now;
  scrollSettle_.start(scrollSettleMs_);
}

// Ends a series of scrolls. It resumes the manager that was paused, which need not be the present
// manager_, and the -1 makes the next scroll count as the first of a new series. Calling it with
// nothing paused is harmless.
void TItemsThumbnailGridHelper::SettleScroll() {
  scrollSettle_.stop();
  lastScrollMs_ = -1;
  if (pausedManager_) pausedManager_->SetPaused(false);
  pausedManager_ = nullptr;
}

// Runs an event's action and passes the message of a std::exception to OnError, so that it does
// not travel through Qt's event loop. Exceptions of other types are not caught here.
void TItemsThumbnailGridHelper::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  }
}

void TItemsThumbnailGridHelper::SetThumbnailManager(TThumbnailManager* manager) {
  // Must come before manager_ changes hands, so that the old manager does not stay paused by a
  // grid that no longer uses it.
  SettleScroll();
  if (readyConnection_) QObject::disconnect(readyConnection_);
  manager_ = manager;
  if (manager_) {
    readyConnection_ = connect(manager_, &TThumbnailManager::ThumbnailReady, this,
                               [this](int32_t id) { OnThumbnailReady(id); });
    // The box is given in scaled pixels, the same size that the cell layout reserves. Without a
    // manager the cells show file type icons only.
    manager_->SetBox(Scaled(kBoxWidth), Scaled(kBoxHeight));
  }
}

void TItemsThumbnailGridHelper::BindThumbnailGrid(TThumbnailGrid* grid) {
  grid_ = grid;
  grid->helper_ = this;
  // The shared manager is only the fallback: one set before binding is kept.
  if (!manager_) SetThumbnailManager(&TThumbnailManager::Instance());
  LayoutThumbnailGrid();
}

void TItemsThumbnailGridHelper::SetPopupList(QMenu* menu) { popupList_ = menu; }

int32_t TItemsThumbnailGridHelper::CellWidth() const { return Scaled(kCellWidth); }
int32_t TItemsThumbnailGridHelper::CellHeight() const { return Scaled(kCellHeight); }
int32_t TItemsThumbnailGridHelper::Count() const { return Items ? Items->Count() : 0; }

// Gives null for a missing list and for a position outside it, so callers may pass -1 for "no
// focus" or "no cell" and just test the result.
TRenInfo* TItemsThumbnailGridHelper::ItemAt(int32_t position) const {
  if (!Items || position < 0 || position >= Items->Count()) return nullptr;
  return Items->GetItem(position);
}

void TItemsThumbnailGridHelper::LayoutThumbnailGrid() {
  const int width = grid_ ? grid_->viewport()->width() : 0;
  // The geometry comes first, because the scroll range is computed from its number of rows.
  geometry_ = ComputeGridGeometry(width, CellWidth(), Count(), Items != nullptr);
  UpdateScrollBar();
  Repaint();
}

void TItemsThumbnailGridHelper::UpdateScrollBar() {
  if (!grid_) return;
  QScrollBar* bar = grid_->verticalScrollBar();
  const int total = geometry_.Rows * CellHeight();
  const int page = grid_->viewport()->height();
  bar->setRange(0, std::max(0, total - page));
  bar->setPageStep(std::max(1, page));
  bar->setSingleStep(std::max(1, CellHeight() / 4));
}

void TItemsThumbnailGridHelper::Repaint() {
  if (grid_) grid_->viewport()->update();
}

int32_t TItemsThumbnailGridHelper::ScrollOffset() const { return grid_ ? grid_->verticalScrollBar()->value() : 0; }
int32_t TItemsThumbnailGridHelper::FirstVisibleRow() const { return ScrollOffset() / CellHeight(); }
// Counts partly visible rows too, and may include one that starts exactly at the lower edge. With
// cells 100 high, a viewport of 250 and an offset of 150, the first row is 1 and the count is 400
// / 100 - 1 + 1 = 4. Callers must still stop at Count().
int32_t TItemsThumbnailGridHelper::VisibleRowCount() const {
  if (!grid_) return 0;
  return (ScrollOffset() + grid_->viewport()->height()) / CellHeight() - FirstVisibleRow() + 1;
}

// The result is in viewport coordinates, so a cell above the visible part has a negative top. It
// is only right for the present scroll value and must be fetched again after scrolling.
QRect TItemsThumbnailGridHelper::CellRect(int32_t position) const {
  const int columns = std::max(1, geometry_.Columns);
  const int column = position % columns;
  const int row = position / columns;
  return QRect(column * CellWidth(), row * CellHeight() - ScrollOffset(), CellWidth(), CellHeight());
}

// The reverse of CellRect. Gives -1 in the strip to the right of the last column and in the free
// places after the last item.
int32_t TItemsThumbnailGridHelper::PositionAt(const QPoint& point) const {
  if (point.x() < 0 || point.y() < 0) return -1;
  const int column = point.x() / CellWidth();
  if (column >= geometry_.Columns) return -1;
  const int row = (point.y() + ScrollOffset()) / CellHeight();
  const int64_t position = static_cast<int64_t>(row) * geometry_.Columns + column;
  return position < Count() ? static_cast<int32_t>(position) : -1;
}

// ---- Selection store ----

static_assert(alignof(TRenInfo) > 1, "the per-position selection keeps its flag in the pointer's low bit");

// Deselecting leaves the item's pointer in selectionOrder_ and only sets orderDirty_, so many
// removals cost one sweep. Without the sweep before an insertion, an item deselected and selected
// again would be listed twice.
void TItemsThumbnailGridHelper::Compact() {
  if (!orderDirty_) return;
  // Runs before anything is added, so a freed item's address cannot have come back yet.
  std::erase_if(selectionOrder_, [this](TRenInfo* item) { return !selected_.count(item); });
  orderDirty_ = false;
}

void TItemsThumbnailGridHelper::AddToSelection(TRenInfo* item, int32_t position) {
  Compact();
  // The order list grows only when the set did not hold the item yet, so selecting an item twice
  // keeps its first place.
  if (selected_.insert(item)) selectionOrder_.push_back(item);
  SetRowMark(position, item, true);
}

void TItemsThumbnailGridHelper::RemoveFromSelection(TRenInfo* item, int32_t position) {
  if (selected_.erase(item)) orderDirty_ = true;
  SetRowMark(position, item, false);
}

// Resets the set, the order and the per-position cache together, but tells nobody: callers
// announce the change with SelectionChanged. Since the cache is rebuilt from Items, a new list
// must be assigned before this is called.
void TItemsThumbnailGridHelper::EmptySelection() {
  selected_.clear();
  selectionOrder_.clear();
  orderDirty_ = false;
  // Nothing is selected: every position of the list as it stands is known.
  rows_.clear();
  if (Items) {
    rows_.reserve(Items->Items.size());
    for (const auto& item : Items->Items) rows_.push_back(reinterpret_cast<uintptr_t>(item.get()));
  }
}

// Called through the drop hooks for an item that is leaving. With the cache cleared, SetRowMark
// does nothing and MoveSelected asks the set instead, until EmptySelection or a move fills the
// cache again.
void TItemsThumbnailGridHelper::ForgetItem(const TRenInfo& item) {
  if (selected_.erase(&item)) {
    orderDirty_ = true;
    // Its position is not known here, and a new item may come to the same address and place.
    rows_.clear();
  }
}

void TItemsThumbnailGridHelper::SetRowMark(int32_t position, const TRenInfo* item, bool selected) {
  if (position < 0 || static_cast<size_t>(position) >= rows_.size()) return;
  uintptr_t& row = rows_[static_cast<size_t>(position)];
  // A position whose item changed since is not trusted anyway.
  const uintptr_t address = reinterpret_cast<uintptr_t>(item);
  // The address without its low bit must match before the flag is written, so an entry made for
  // another item is left alone.
  if ((row & ~kRowSelected) == address) row = address | (selected ? kRowSelected : 0);
}

// Returns a copy in the order in which the items were selected, which need not be their order in
// the list.
std::vector<TRenInfo*> TItemsThumbnailGridHelper::Selection() {
  Compact();
  return selectionOrder_;
}

bool TItemsThumbnailGridHelper::IsItemSelected(const TRenInfo* item) { return item && selected_.count(item); }

bool TItemsThumbnailGridHelper::IsIndexSelected(int32_t index) { return IsItemSelected(ItemAt(index)); }

// One flag for each list position, the form MoveSelectedOrder takes. Without a list the result is
// empty; with a list but no selection all flags are false.
std::vector<bool> TItemsThumbnailGridHelper::SelectedItemFlags() {
  std::vector<bool> flags;
  if (!Items) return flags;
  flags.resize(static_cast<size_t>(Items->Count()));
  if (selected_.empty()) return flags;
  for (int32_t i = 0; i < Items->Count(); ++i) flags[static_cast<size_t>(i)] = selected_.count(Items->GetItem(i)) > 0;
  return flags;
}

void TItemsThumbnailGridHelper::SelectionChanged() {
  Repaint();
  if (OnSelectionChanged) OnSelectionChanged();
}

// Limits the position to the list and scrolls just far enough to show the cell. QRect's bottom is
// the last pixel inside, hence the + 1: a cell bottom of 349 in a viewport 300 high scrolls by 349
// - 300 + 1 = 50 and ends at 299.
void TItemsThumbnailGridHelper::FocusPosition(int32_t position) {
  const int32_t count = Count();
  current_ = count == 0 ? -1 : std::clamp(position, 0, count - 1);
  if (grid_ && current_ >= 0) {
    // Keep the focused cell on screen.
    const QRect cell = CellRect(current_);
    QScrollBar* bar = grid_->verticalScrollBar();
    if (cell.top() < 0)
      bar->setValue(bar->value() + cell.top());
    else if (cell.bottom() >= grid_->viewport()->height())
      bar->setValue(bar->value() + cell.bottom() - grid_->viewport()->height() + 1);
  }
}

// Also sets the anchor, so a later Shift selection starts from this cell.
void TItemsThumbnailGridHelper::SelectOnly(int32_t position) {
  EmptySelection();
  if (TRenInfo* item = ItemAt(position)) AddToSelection(item, position);
  anchor_ = position;
  FocusPosition(position);
  SelectionChanged();
}

void TItemsThumbnailGridHelper::ToggleSelect(int32_t position) {
  if (TRenInfo* item = ItemAt(position)) {
    if (selected_.count(item))
      RemoveFromSelection(item, position);
    else
      AddToSelection(item, position);
  }
  anchor_ = position;
  FocusPosition(position);
  SelectionChanged();
}

// Takes the ends in either order: from 5 to 2 selects 2 to 5 and leaves the focus on 2. The anchor
// is not touched, so repeated Shift steps grow and shrink around the same cell. It does not
// scroll; KeyPress calls FocusPosition afterwards for that.
void TItemsThumbnailGridHelper::SelectRange(int32_t from, int32_t to, bool keep) {
  const int32_t count = Count();
  if (count == 0) return;
  from = std::clamp(from, 0, count - 1);
  to = std::clamp(to, 0, count - 1);
  if (!keep) EmptySelection();
  for (int32_t p = std::min(from, to); p <= std::max(from, to); ++p) AddToSelection(Items->GetItem(p), p);
  current_ = to;
  SelectionChanged();
}

// Flips the item's Checked mark, which is separate from the selection. The item also becomes the
// only selected one, and listeners hear of the mark before the view is refreshed.
void TItemsThumbnailGridHelper::ToggleMark(int32_t position) {
  TRenInfo* item = ItemAt(position);
  if (!item) return;
  SelectOnly(position);
  item->Checked = !item->Checked;
  if (OnMarksChanged) OnMarksChanged();
  Refresh();
  Repaint();
}

// ---- TItemsViewHelper ----

void TItemsThumbnailGridHelper::SetItems(TBatchList* list) {
  // Setting the same list again keeps selection and focus. If only its contents changed, Update is
  // the call to make.
  if (list == Items) return;
  Items = list;
  ClearSelection();
  Update();
}

void TItemsThumbnailGridHelper::ClearSelection() {
  EmptySelection();
  anchor_ = -1;
  current_ = -1;
  SelectionChanged();
}

void TItemsThumbnailGridHelper::Update() {
  if (!Items) {
    // Without a list no pointer in the selection can be checked, so all of them go.
    EmptySelection();
  } else if (!selected_.empty() && !membershipKept_) {
    // Items removed without the drop hooks: keep only what the list still holds.
    TPointerSet present;
    present.reserve(selected_.size());
    for (const auto& item : Items->Items)
      if (selected_.count(item.get())) present.insert(item.get());
    if (present.size() != selected_.size()) {
      selected_.swap(present);
      orderDirty_ = true;
      // A freed item's place may hold a new item at the same address.
      rows_.clear();
    }
  }
  // Only the focus is brought back into a shorter list. An anchor past the end may remain, as
  // SelectRange limits it when it is used.
  const int32_t count = Count();
  if (count > 0) {
    if (current_ >= count) current_ = count - 1;
  } else {
    anchor_ = -1;
    current_ = -1;
  }
  LayoutThumbnailGrid();
}

void TItemsThumbnailGridHelper::UpdateRowCount() { Update(); }

void TItemsThumbnailGridHelper::RowsLeaving(const std::vector<int32_t>& rows) {
  // The keyboard's place stays on its item when items before it go, and a place whose item goes
  // passes to the next item that stays (Update keeps it inside the list).
  if (current_ < 0) return;
  // The rows are positions from before the removal. With the focus on 5 and rows 1, 3 and 5
  // leaving, two lie before it, so it becomes 3, which is where the old item 6 then stands.
  const int32_t at = current_;
  current_ -= static_cast<int32_t>(std::count_if(rows.begin(), rows.end(), [at](int32_t row) { return row < at; }));
  anchor_ = current_;
}

// For changes that only reorder the list: while the flag is set, Update skips its check that every
// selected item is still present. The flag must be cleared on an exception too, or later updates
// would miss items that really went.
void TItemsThumbnailGridHelper::KeptMembershipRefresh() {
  membershipKept_ = true;
  try {
    Refresh();
  } catch (...) {
    membershipKept_ = false;
    throw;
  }
  membershipKept_ = false;
}

void TItemsThumbnailGridHelper::SelectAll() {
  EmptySelection();
  if (Items) {
    // Room for the whole list is reserved first, so adding item by item does not grow the
    // containers again and again.
    selectionOrder_.reserve(static_cast<size_t>(Items->Count()));
    selected_.reserve(static_cast<size_t>(Items->Count()));
    for (int32_t i = 0; i < Items->Count(); ++i) AddToSelection(Items->GetItem(i), i);
  }
  anchor_ = current_ = Count() > 0 ? 0 : -1;
  SelectionChanged();
}

TRenInfo* TItemsThumbnailGridHelper::GetFocusedItem() { return ItemAt(current_); }

void TItemsThumbnailGridHelper::SortByColumn(const TColumn& column) {
  if (!Items) return;
  // Remembered by pointer, because its position means nothing after the sort; the loop below finds
  // it again.
  TRenInfo* focused = GetFocusedItem();
  const TListSortState& state = ListSortState();
  // Sorting by the column already sorted upwards turns the order round; another column, or one
  // sorted downwards, is sorted upwards.
  const bool descending = state.SortColumn && SameColumn(*state.SortColumn, column) && !state.SortDescending;
  SortItemsByColumn(Items->Items, column, descending);
  if (focused) {
    for (int32_t i = 0; i < Items->Count(); ++i)
      if (Items->GetItem(i) == focused) {
        current_ = anchor_ = i;
        break;
      }
  }
  KeptMembershipRefresh();
}

// Column 0 is the name and column 1 the new name, both without their folders. The range 0 to 1
// gives "old<tab>new" on each line, and 1 to 1 the new name alone. Lines follow the list's order,
// not the order of selecting, and the last one ends with a line break too.
void TItemsThumbnailGridHelper::CopyRows(int32_t firstColumn, int32_t lastColumn, bool selectedOnly) {
  if (!Items) return;
  std::string text;
  for (const auto& owned : Items->Items) {
    const TRenInfo& item = *owned;
    if (selectedOnly && !selected_.count(&item)) continue;
    std::string line;
    if (firstColumn <= 0) line += LastComponent(item.FileName);
    if (lastColumn >= 1) {
      if (firstColumn <= 0) line += '\t';
      line += LastComponent(item.GetNewFileName());
    }
    text += line;
    text += "\r\n";
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TItemsThumbnailGridHelper::CopyCurrentColumn() { CopyRows(1, 1, false); }
void TItemsThumbnailGridHelper::CopySelectedRows() { CopyRows(0, 1, true); }

void TItemsThumbnailGridHelper::CopyCurrentCell() {
  if (TRenInfo* item = GetFocusedItem())
    QGuiApplication::clipboard()->setText(QString::fromStdString(LastComponent(item->GetNewFileName())));
}

// ---- Moves ----

void TItemsThumbnailGridHelper::MoveSelected(int32_t n, bool up) {
  if (!Items || n <= 0 || selected_.empty()) return;
  TRenInfo* focused = GetFocusedItem();
  auto& items = Items->Items;
  const int32_t count = static_cast<int32_t>(items.size());
  n = std::min(n, count);
  // The same placement as MoveSelectedOrder, without the intermediate order: selected items go
  // straight to their places; the others are packed where they stood (towards the top for up,
  // the bottom for down) and then fill the gaps in their order. Whether an item is selected comes
  // from the per-position selection where that position still holds the same item, else from
  // the set. Everything is allocated before the list is touched.
  std::vector<std::unique_ptr<TRenInfo>> result(items.size());
  rows_.resize(items.size());  // new positions hold 0, which matches no item
  // The cache answers with one comparison where its entry still belongs to this item, and the set
  // is asked only for the rest.
  auto isSelected = [this](size_t i, const TRenInfo* item) {
    const uintptr_t row = rows_[i];
    if ((row & ~kRowSelected) == reinterpret_cast<uintptr_t>(item)) return (row & kRowSelected) != 0;
    return selected_.count(item) > 0;
  };
  size_t othersFrom;
  if (up) {
    int32_t previous = -1;
    size_t packed = 0;
    // With A B C D E, B and D selected and n = 1, B goes to result 0 and D to result 2, while A, C
    // and E are packed into items 0 to 2. Filling the gaps then gives B A D C E. The packing index
    // never passes the reading index, so no unread item is overwritten.
    for (int32_t i = 0; i < count; ++i) {
      auto& item = items[static_cast<size_t>(i)];
      if (isSelected(static_cast<size_t>(i), item.get())) {
        previous = std::max(i - n, previous + 1);
        result[static_cast<size_t>(previous)] = std::move(item);
      } else if (packed != static_cast<size_t>(i)) {
        items[packed++] = std::move(item);
      } else {
        ++packed;
      }
    }
    othersFrom = 0;
  } else {
    int32_t next = count;
    size_t packed = items.size();
    // Runs from the end, so the lowest selected item takes its place first. With B of A B C D E
    // selected and n = 2, B goes to result 3 and the others are packed into items 1 to 4, which
    // gives A C D B E.
    for (int32_t i = count - 1; i >= 0; --i) {
      auto& item = items[static_cast<size_t>(i)];
      if (isSelected(static_cast<size_t>(i), item.get())) {
        next = std::min(i + n, next - 1);
        result[static_cast<size_t>(next)] = std::move(item);
      } else if (packed != static_cast<size_t>(i) + 1) {
        items[--packed] = std::move(item);
      } else {
        --packed;
      }
    }
    othersFrom = packed;
  }
  // The new order is known position by position, selection included.
  size_t other = othersFrom;
  int32_t focusedAt = -1;
  for (size_t p = 0; p < result.size(); ++p) {
    uintptr_t mark = kRowSelected;
    // An empty pointer in the result marks a place that no selected item took, so it gets the next
    // of the others, unselected.
    if (!result[p]) {
      result[p] = std::move(items[other++]);
      mark = 0;
    }
    rows_[p] = reinterpret_cast<uintptr_t>(result[p].get()) | mark;
    if (result[p].get() == focused) focusedAt = static_cast<int32_t>(p);
  }
  // The list is replaced only when each place is filled, and the focus and the refresh come after
  // it because they rely on the new positions.
  items = std::move(result);
  if (focusedAt >= 0) current_ = anchor_ = focusedAt;
  KeptMembershipRefresh();
}

void TItemsThumbnailGridHelper::MoveSelectedUp(int32_t count) { MoveSelected(count, true); }

void TItemsThumbnailGridHelper::MoveSelectedDown(int32_t count) { MoveSelected(count, false); }

void TItemsThumbnailGridHelper::MoveSelectedToTop() {
  if (Items) MoveSelectedUp(Items->Count());
}

void TItemsThumbnailGridHelper::MoveSelectedToBottom() {
  if (Items) MoveSelectedDown(Items->Count());
}

// ---- Dragging ----

bool TItemsThumbnailGridHelper::CanDragSelection() const { return Items && selected_.size() == 1; }

// Gives the place between items where a drop would insert, from 0 to count: the left half of cell
// 3 gives 3, the right half gives 4. A point on no cell means the end of the list, and -1 means
// that the selection cannot be dragged.
int32_t TItemsThumbnailGridHelper::DropPositionAt(const QPoint& point) const {
  if (!CanDragSelection()) return -1;
  const int32_t count = Count();
  int32_t position = PositionAt(point);
  if (position < 0) {
    position = count;
  } else {
    const QRect cell = CellRect(position);
    if (point.x() > cell.left() + cell.width() / 2) ++position;
  }
  return std::clamp(position, 0, count);
}

void TItemsThumbnailGridHelper::DragOver(const QPoint& point) {
  const int32_t position = DropPositionAt(point);
  if (position < 0 || position == dropIndex_) return;
  dropIndex_ = position;
  Repaint();
}

void TItemsThumbnailGridHelper::DropDragged() {
  if (!CanDragSelection() || dropIndex_ < 0) {
    EndDrag();
    return;
  }
  const int32_t count = Count();
  // A drag needs exactly one selected item, so whichever member the set returns is the dragged
  // one.
  const void* dragged = selected_.Any();
  int32_t from = -1;
  for (int32_t i = 0; i < count; ++i)
    if (Items->GetItem(i) == dragged) {
      from = i;
      break;
    }
  int32_t to = std::clamp(dropIndex_, 0, count);
  // The drop index still counts the dragged item, so places behind it move down by one when it is
  // taken out. Dragging item 1 to index 4 makes it 3, just after the old item 3.
  if (from < to) --to;
  to = std::clamp(to, 0, count - 1);
  // Reset before the list changes and is painted again, so that no drop marker stays behind.
  dropIndex_ = -1;
  if (from >= 0) Items->Move(from, to);
  current_ = anchor_ = to;
  Refresh();
  Repaint();
}

void TItemsThumbnailGridHelper::EndDrag() {
  dragging_ = false;
  if (dropIndex_ != -1) {
    dropIndex_ = -1;
    Repaint();
  }
}

// ---- Mouse and keys ----

void TItemsThumbnailGridHelper::MousePress(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int32_t position = PositionAt(point);
  const Qt::KeyboardModifiers mods = event->modifiers();
  // The button and the point are kept for MouseMove, which needs them to tell a drag from a click.
  // A press on empty space clears the selection, so no drag can grow from it.
  pressed_ = event->button() == Qt::LeftButton;
  pressPoint_ = point;
  if (position < 0) {
    if (event->button() == Qt::LeftButton) ClearSelection();
    return;
  }
  if (event->button() == Qt::RightButton) {
    // A selected item keeps the whole selection, so the menu that opens on release acts on all of
    // it.
    if (!IsItemSelected(ItemAt(position))) SelectOnly(position);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  const QRect cell = CellRect(position);
  // The same rectangle in which PaintCell draws the check box. Both must change together, or
  // clicks would miss the box that is seen.
  const QRect box(cell.left() + Scaled(6) - Scaled(2), cell.top() + Scaled(6), Scaled(16), Scaled(16));
  if (box.contains(point)) {
    // A press on the check box must not turn into a drag when the mouse moves on.
    pressed_ = false;
    ToggleMark(position);
  } else if (mods & Qt::ShiftModifier) {
    if (anchor_ == -1) anchor_ = position;
    // With Ctrl held as well, the range is added to what is already selected instead of replacing
    // it.
    SelectRange(anchor_, position, mods & Qt::ControlModifier);
  } else if (mods & Qt::ControlModifier) {
    ToggleSelect(position);
  } else {
    SelectOnly(position);
  }
}

void TItemsThumbnailGridHelper::MouseMove(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  if (!dragging_) {
    // A drag starts only after the mouse has moved the platform's start distance, so a slightly
    // shaky click stays a click. Several selected items cannot be dragged.
    if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance() || !CanDragSelection()) return;
    dragging_ = true;
  }
  DragOver(point);
}

void TItemsThumbnailGridHelper::MouseRelease(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (dragging_ && event->button() == Qt::LeftButton) {
    // Cleared before the drop, so that an exception from it does not leave the grid in the
    // dragging state.
    dragging_ = false;
    DropDragged();
  }
  pressed_ = false;
  if (event->button() == Qt::RightButton && PositionAt(point) >= 0 && popupList_ && grid_)
    popupList_->popup(grid_->viewport()->mapToGlobal(point));
}

// What a right click on the current item does, from the keyboard: the menu opens on that item,
// brought into view, and acts on the selection (the current item alone when it is not part of it).
void TItemsThumbnailGridHelper::OpenItemMenuByKey() {
  if (!grid_ || !popupList_ || current_ < 0 || current_ >= Count()) return;
  if (!IsItemSelected(ItemAt(current_))) {
    SelectOnly(current_);
    SelectionChanged();
  }
  // May scroll, so it has to come before the cell's rectangle is taken for the menu's place.
  FocusPosition(current_);
  const QRect cell = CellRect(current_);
  popupList_->popup(grid_->viewport()->mapToGlobal(cell.center()));
}

bool TItemsThumbnailGridHelper::KeyPress(QKeyEvent* event) {
  const int32_t count = Count();
  if (count == 0) return false;
  // Drops the other modifiers, above all the keypad one, which Qt sets for the keypad's Enter.
  // With it the tests for no modifier below would fail for that key.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = event->key();
  if (mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    OpenFocusedItem();
    return true;
  }
  if (mods == Qt::NoModifier && key == Qt::Key_Delete) {
    RemoveSelected();
    if (OnSelectionChanged) OnSelectionChanged();
    return true;
  }
  if (key == Qt::Key_Space) {
    ToggleMark(current_);
    return true;
  }
  // Without a focused item the arrows count from the first cell, so Right goes to position 1.
  const int32_t from = current_ < 0 ? 0 : current_;
  const int32_t columns = std::max(1, geometry_.Columns);
  int32_t target;
  switch (key) {
    case Qt::Key_Left: target = from - 1; break;
    case Qt::Key_Right: target = from + 1; break;
    case Qt::Key_Up: target = from - columns; break;
    case Qt::Key_Down: target = from + columns; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = count - 1; break;
    default: return false;
  }
  // Steps beyond the list end at its first or last item. With 4 columns and 10 items, Down from 7
  // aims at 11 and lands on 9, and Up from 2 lands on 0.
  target = std::clamp(target, 0, count - 1);
  if (mods & Qt::ShiftModifier) {
    if (anchor_ == -1) anchor_ = current_ < 0 ? 0 : current_;
    SelectRange(anchor_, target, mods & Qt::ControlModifier);
    FocusPosition(target);
    Repaint();
  } else {
    SelectOnly(target);
  }
  return true;
}

// ---- Painting ----

void TItemsThumbnailGridHelper::OnThumbnailReady(int32_t id) {
  // A hidden grid needs no update, as it is painted in full when it is shown.
  if (!grid_ || !grid_->isVisible() || !Items) return;
  // Only the rows on screen are searched, so a long list costs no more than a short one, and only
  // the matching cell is repainted.
  const int32_t first = FirstVisibleRow() * geometry_.Columns;
  const int32_t last = std::min(Count(), first + VisibleRowCount() * geometry_.Columns);
  for (int32_t p = first; p < last; ++p)
    if (Items->GetItem(p)->ThumbnailId == id) {
      grid_->viewport()->update(CellRect(p));
      return;
    }
}

void TItemsThumbnailGridHelper::Paint(QPaintEvent* event) {
  if (!grid_) return;
  QPainter painter(grid_->viewport());
  const QPalette& palette = grid_->palette();
  painter.fillRect(event->rect(), palette.color(QPalette::Base));
  if (!Items) return;
  const int32_t columns = std::max(1, geometry_.Columns);
  const int32_t firstRow = FirstVisibleRow();
  const int32_t rows = VisibleRowCount();
  // Collects the ids of all cells in the visible rows, also of those outside the area being
  // painted. Otherwise a repaint of one cell would drop the requests of its neighbours.
  std::unordered_set<int32_t> onScreen;
  for (int32_t row = firstRow; row < firstRow + rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      const int64_t position = static_cast<int64_t>(row) * columns + column;
      if (position >= Count()) break;
      const QRect cell = CellRect(static_cast<int32_t>(position));
      if (cell.intersects(event->rect())) PaintCell(painter, static_cast<int32_t>(position), cell);
      // Read after the cell is painted, so that an id set during painting counts too. An id of 0
      // means none and is left out.
      if (const int32_t id = Items->GetItem(static_cast<int32_t>(position))->ThumbnailId) onScreen.insert(id);
    }
  }
  // Requests of cells that scrolled away are not worth making any more.
  if (manager_) manager_->KeepOnlyRequests(onScreen);
}

// Label lines are stacked from 2 pixels below the thumbnail box and cut off 2 pixels above the
// cell's lower edge; a line without room gives an empty rectangle. QRect's right and bottom are
// the last pixels inside, hence the + 1 and - 1: a cell 100 wide from 0 gives a label from 4 to
// 95, which is 92 wide.
QRect TItemsThumbnailGridHelper::LabelRect(const QRect& cell, int line) const {
  const int h = QFontMetrics(grid_->font()).height();
  const int thumbBottom = cell.top() + 5 + Scaled(kBoxHeight);
  const int top = thumbBottom + 2 + line * h;
  const int bottom = std::min(top + h, cell.bottom() + 1 - 2);
  if (bottom <= top) return {};
  return QRect(QPoint(cell.left() + 4, top), QPoint(cell.right() + 1 - 4 - 1, bottom - 1));
}

QString TItemsThumbnailGridHelper::CutLabelAt(const QPoint& point) const {
  if (!grid_ || !Items) return {};
  const int32_t position = PositionAt(point);
  TRenInfo* item = position >= 0 ? ItemAt(position) : nullptr;
  if (!item) return {};
  const QRect cell = CellRect(position);
  const std::pair<const TColumn*, int> labels[2] = {{nameColumn_.get(), 0}, {newNameColumn_.get(), 1}};
  for (const auto& [column, line] : labels) {
    const QRect rect = LabelRect(cell, line);
    if (!column || rect.isEmpty() || !rect.contains(point)) continue;
    const QString text = CellText(column->GetValue(*item));
    // Compares the same text and width that PaintCell uses for shortening, so a tip appears only
    // where the label is too long for its place.
    return QFontMetrics(grid_->font()).horizontalAdvance(text) > rect.width() ? text : QString();
  }
  return {};
}

QString TItemsThumbnailGridHelper::ThumbnailReasonAt(const QPoint& point) const {
  if (!grid_ || !Items || !manager_) return {};
  const int32_t position = PositionAt(point);
  TRenInfo* item = position >= 0 ? ItemAt(position) : nullptr;
  if (!item || item->ThumbnailId <= 0) return {};
  const QRect cell = CellRect(position);
  // From the first label downwards the point belongs to the names, not to the thumbnail.
  if (point.y() >= LabelRect(cell, 0).top()) return {};
  return QString::fromStdString(manager_->FailureReason(item->ThumbnailId));
}

void TItemsThumbnailGridHelper::PaintCell(QPainter& painter, int32_t position, const QRect& cell) {
  TRenInfo* item = ItemAt(position);
  const QPalette& palette = grid_->palette();
  const bool isSelected = item && selected_.count(item);
  painter.fillRect(cell, palette.color(isSelected ? QPalette::Highlight : QPalette::Base));
  if (item) {
    const QRect thumb(QPoint(cell.left() + 6, cell.top() + 5), QPoint(cell.right() + 1 - 6 - 1, cell.top() + 5 + Scaled(kBoxHeight) - 1));
    // A file without a picture, or whose picture is still being made, shows its type's icon as
    // a file manager does, never an empty tile.
    if (!manager_ || !manager_->DrawThumbnail(*item, painter, thumb)) {
      // The icon is a centred square with the shorter side of the box: in 100 by 80 it is 80 wide
      // and starts 10 pixels from the left.
      const int side = std::min(thumb.width(), thumb.height());
      const QRect iconBox(thumb.left() + (thumb.width() - side) / 2, thumb.top() + (thumb.height() - side) / 2, side,
                          side);
      FileTypeIcon(item->FileName, !item->IsFile).paint(&painter, iconBox);
    }

    // The mark's check box.
    const int side = Scaled(16);
    const QRect box(cell.left() + Scaled(6) - Scaled(2), cell.top() + Scaled(6), side, side);
    painter.fillRect(box, palette.color(QPalette::Base));
    // The outline is the text colour toned down, which shows on light and dark cells alike.
    QColor outline = palette.color(isSelected ? QPalette::HighlightedText : QPalette::Text);
    outline.setAlphaF(0.55);
    painter.setPen(QPen(outline, 1));
    // A one pixel outline reaches one pixel beyond the rectangle at the right and bottom, so it is
    // drawn smaller to stay inside the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (item->Checked) {
      // Saved so that smoothing and the thick pen stay with the tick and do not reach the labels
      // and frames.
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(palette.color(QPalette::Highlight), std::max(1, Scaled(2))));
      const int w = box.width();
      // The tick is placed by fractions of the box: with a width of 20 it runs from (4, 10)
      // through (8, 16) to (18, 4), counted from the box's corner.
      const QPointF points[3] = {QPointF(box.left() + w / 5, box.top() + w / 2),
                                 QPointF(box.left() + 2 * w / 5, box.bottom() + 1 - w / 5),
                                 QPointF(box.right() + 1 - w / 8, box.top() + w / 5)};
      painter.drawPolyline(points, 3);
      painter.restore();
    }

    // The two names.
    const QFontMetrics metrics(grid_->font());
    const QColor normalText = palette.color(isSelected ? QPalette::HighlightedText : QPalette::Text);
    const std::pair<const TColumn*, int> labels[2] = {{nameColumn_.get(), 0}, {newNameColumn_.get(), 1}};
    for (const auto& [column, line] : labels) {
      const QRect rect = LabelRect(cell, line);
      if (rect.isEmpty()) continue;
      QColor color = normalText;
      // A status colour is used only on normal cells, as a selected cell needs the text colour
      // that goes with its highlight. An invalid colour means that the item has no status of its
      // own.
      if (!isSelected) {
        const QColor status = ItemCellColor(*item, column->ColumnType);
        if (status.isValid()) color = status;
      }
      painter.setPen(color);
      const QString text = metrics.elidedText(CellText(column->GetValue(*item)), Qt::ElideRight, rect.width());
      painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    }

    // The focus frame is apart from the selection: a focused cell can be unselected, for instance
    // after Ctrl and a click.
    if (position == current_) {
      painter.setPen(QPen(palette.color(QPalette::Highlight), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(cell.adjusted(1, 1, -2, -2));
    }
  }
  // The drop marker.
  if (dropIndex_ >= 0) {
    painter.setPen(QPen(palette.color(QPalette::Highlight), 3));
    // The marker is the left edge of the cell before which the item would land. A drop at the end
    // has no such cell, so with 10 items an index of 10 is drawn at the right edge of cell 9.
    if (dropIndex_ == position) {
      painter.drawLine(cell.left() + 1, cell.top() + 2, cell.left() + 1, cell.bottom() + 1 - 2);
    } else if (dropIndex_ == Count() && position == Count() - 1) {
      painter.drawLine(cell.right() + 1 - 2, cell.top() + 2, cell.right() + 1 - 2, cell.bottom() + 1 - 2);
    }
  }
}

}  // namespace zelv
