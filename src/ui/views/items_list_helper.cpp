/*
 * Drives the table that shows a batch list: it binds the grid to a model, draws its cells, and
 * turns clicks, keys, menus and drops into changes of the list or the column set. Grid column 0 is
 * the check column, so entry i of the column set is grid column i + 1 throughout. User actions
 * change the items or columns first; the model, the widths and the sort arrow are then brought
 * into line with them. Selected rows are read from the view as ascending row numbers, which moves,
 * copying and sorting build on. Flags mark the helper's own header changes so that its handlers
 * ignore them.
 */
#include "ui/views/items_list_helper.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/columns.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/window_gate.h"
#include "ui/views/items_list_model.h"

namespace zelv {
namespace {

int Scaled(int value) { return TAppGuiHelper::ScaleToMainMonitor(value); }

// Widths are stored in 96-dpi units so that the configuration travels between screens.
int Unscaled(int pixels) {
  // Scaling 96 gives the main monitor's own dpi, which makes this the reverse of Scaled. If it
  // gives 144, a section 150 pixels wide is stored as 150 * 96 / 144 = 100.
  int ppi = TAppGuiHelper::ScaleToMainMonitor(96);
  // Keeps the division below from a zero divisor; pixels are then stored as they are.
  if (ppi <= 0) ppi = 96;
  return static_cast<int>(std::lround(pixels * 96.0 / ppi));
}

// Only type and field tell columns apart here, so a column still matches after its width or
// caption changes, and a copy matches the column it was made from.
bool SameColumn(const TColumn& a, const TColumn& b) { return a.ColumnType == b.ColumnType && a.Field == b.Field; }

// Draws the Filename cells while thumbnails are shown in the list; every other cell is the
// standard one (icon, colour and alignment come from the model).
class TItemsListDelegate : public QStyledItemDelegate {
public:
  // Owned by the grid, which may outlive the helper.
  TItemsListDelegate(TItemsListHelper* helper, QObject* parent) : QStyledItemDelegate(parent), helper_(helper) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A cell that fails to draw stays blank; painting goes on with the next one.
    try {
      const TColumn* column = helper_ ? helper_->Model()->ColumnAt(index.column()) : nullptr;
      TRenInfo* item = helper_ ? helper_->Model()->ItemAt(index.row()) : nullptr;
      // The standard painting also serves once the helper is gone or when the index has no column
      // or item behind it.
      if (!helper_ || !helper_->ThumbnailsInList() || !column || !item || column->ColumnType != ctFileName) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
      }
      PaintThumbnailCell(painter, option, index, *item);
    } catch (...) {
    }
  }

  // A Filename cell with its picture needs the picture's room besides its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The standard hint still supplies the height; only the width is replaced for a Filename cell
    // with a picture.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const TColumn* column = helper_ ? helper_->Model()->ColumnAt(index.column()) : nullptr;
    if (helper_ && helper_->ThumbnailsInList() && column && column->ColumnType == ctFileName) {
      QStyleOptionViewItem opt = option;
      initStyleOption(&opt, index);
      // The same margins as the text rectangle in PaintThumbnailCell: one pixel and the text
      // offset on the left, one pixel on the right. Change both together, or a column sized to its
      // contents cuts its names short.
      size.setWidth(1 + Scaled(TItemsListHelper::kThumbnailTextOffset) + opt.fontMetrics.horizontalAdvance(opt.text) + 1);
    }
    return size;
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // Exceptions must not travel through Qt's event dispatch, so a failure here counts as an event
    // that was not handled.
    try {
      return QStyledItemDelegate::editorEvent(event, model, option, index);
    } catch (...) {
      return false;
    }
  }

private:
  // Paints in three layers: the style draws the cell's background and selection without text or
  // icon, the hook draws the picture over it, and the name goes to the right of the picture.
  void PaintThumbnailCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                          TRenInfo& item) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Taken before the option is emptied for the style, which would otherwise draw the name at the
    // left edge, under the picture.
    const QString text = opt.text;
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // With no painter set the picture's room stays blank, and the name keeps its offset so that
    // the names still line up.
    if (const auto& drawThumbnail = TItemsListHelper::ThumbnailPainter()) {
      // The box within the cell, so that the picture shows whole even in a cell a grid line short.
      const QRect box = QRect(opt.rect.topLeft(), QSize(Scaled(TItemsListHelper::kThumbnailBoxWidth),
                                                        Scaled(TItemsListHelper::kThumbnailBoxHeight)))
                            .intersected(opt.rect);
      // The hook may change pen, clip or transform; saving and restoring keeps that out of the
      // name and the cells painted next, and the clip keeps the picture inside its own cell.
      painter->save();
      painter->setClipRect(opt.rect);
      drawThumbnail(*painter, box, item);
      painter->restore();
    }
    if (text.isEmpty()) return;
    const QRect textRect = opt.rect.adjusted(1 + Scaled(TItemsListHelper::kThumbnailTextOffset), 0, -1, 0);
    // A column narrower than the picture leaves no room for the name.
    if (textRect.width() <= 0) return;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    // The style drew this cell without text, so the colour it would have used for a selected or
    // disabled cell is chosen here.
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(textRect, static_cast<int>(opt.displayAlignment),
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
  }

  // Clears itself when the helper is destroyed; the delegate belongs to the grid and may still be
  // asked to paint after that.
  QPointer<TItemsListHelper> helper_;
};

// One painter shared by the delegates of all helpers. Being a local static, it is built on first
// use and does not depend on the order in which source files are initialised.
TItemsListHelper::TThumbnailPainter& ThumbnailPainterHook() {
  static TItemsListHelper::TThumbnailPainter painter;
  return painter;
}

}  // namespace

// The base call may scroll both ways to show the cell. Unless sideways_ is set, the horizontal
// position is put back, so that going up and down the rows does not shift the columns under the
// user.
void TItemsListGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QScrollBar* across = horizontalScrollBar();
  const int kept = across->value();
  QTableView::scrollTo(index, hint);
  if (!sideways_) across->setValue(kept);
}

// Lets one scroll go sideways too; the rollback restores the flag even if the scroll throws.
void TItemsListGrid::ShowCell(const QModelIndex& index) {
  const QScopedValueRollback<bool> sideways(sideways_, true);
  scrollTo(index);
}

void TItemsListGrid::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Keys that move along the row must be able to bring a column into view. Ctrl+Home and Ctrl+End
  // move between rows as well and keep the horizontal position.
  const bool alongTheRow = key == Qt::Key_Left || key == Qt::Key_Right ||
                           ((key == Qt::Key_Home || key == Qt::Key_End) && !(event->modifiers() & Qt::ControlModifier));
  const QScopedValueRollback<bool> sideways(sideways_, alongTheRow);
  QTableView::keyPressEvent(event);
}

void TItemsListHelper::SetThumbnailPainter(TThumbnailPainter painter) { ThumbnailPainterHook() = std::move(painter); }
const TItemsListHelper::TThumbnailPainter& TItemsListHelper::ThumbnailPainter() { return ThumbnailPainterHook(); }

// The model is a child of the helper, so the callback's captured pointer lasts as long as the
// model can call it.
TItemsListHelper::TItemsListHelper(QObject* parent) : QObject(parent), model_(new TItemsListModel(this)) {
  model_->OnMarkToggled = [this](int row) { OnMarkToggled(row); };
}

TItemsListHelper::~TItemsListHelper() {
  // A grid that has already been destroyed leaves a null pointer here; one that is still there
  // stops sending its events to this object.
  if (grid_) {
    grid_->removeEventFilter(this);
    grid_->viewport()->removeEventFilter(this);
  }
}

QTableView* TItemsListHelper::Grid() const { return grid_; }

void TItemsListHelper::Report(const std::string& message) {
  // A handler that is not set, or that throws itself, sends the message on to the Qt log, so
  // reporting an error never raises another one from the handler.
  if (OnError) {
    try {
      OnError(message);
      return;
    } catch (...) {
    }
  }
  // The message goes in as an argument, not as the format, because a file name in it may hold
  // percent signs.
  qWarning("%s", message.c_str());
}

// ---------------------------------------------------------------------------------------------
// Set-up

void TItemsListHelper::BindGrid(QTableView* grid) {
  // A null grid leaves the helper unbound, and the methods that need a grid then return early.
  grid_ = grid;
  if (!grid) return;
  // The model comes first: setting it gives the grid its selection model and the header its
  // sections, which BuildColumns resizes at the end.
  grid->setModel(model_);
  // A view does not take ownership of its delegate, so the grid is made its parent.
  grid->setItemDelegate(new TItemsListDelegate(this, grid));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  grid->setTextElideMode(Qt::ElideRight);
  // The view must not sort by itself: a header click goes to OnHeaderClicked, which reorders the
  // items, and the arrow is set by UpdateSortIndicator.
  grid->setSortingEnabled(false);
  grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Fixed rows: the view never measures a row, so the item count does not matter.
  QHeaderView* rows = grid->verticalHeader();
  rows->hide();
  // Qt's own minimum, which comes from the style, could otherwise be larger than the row heights
  // asked for here.
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(Scaled(thumbnailsInList_ ? kThumbnailRowHeight : kRowHeight));

  QHeaderView* header = grid->horizontalHeader();
  header->setMinimumSectionSize(1);
  header->setMinimumHeight(Scaled(kHeaderHeight));
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  // Keeps the check column at position 0, on which the i + 1 mapping between column set and grid
  // rests.
  header->setFirstSectionMovable(false);
  header->setSortIndicatorShown(true);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::sectionClicked, this, &TItemsListHelper::OnHeaderClicked);
  connect(header, &QHeaderView::sectionResized, this, &TItemsListHelper::OnSectionResized);
  connect(header, &QHeaderView::sectionMoved, this, &TItemsListHelper::OnSectionMoved);
  connect(header, &QWidget::customContextMenuRequested, this, &TItemsListHelper::OnHeaderContextMenu);

  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid, &QWidget::customContextMenuRequested, this, &TItemsListHelper::OnGridContextMenu);

  grid->setDragEnabled(true);
  grid->setAcceptDrops(true);
  grid->viewport()->setAcceptDrops(true);
  grid->setDragDropMode(QAbstractItemView::DragDrop);
  grid->setDragDropOverwriteMode(false);
  // After a drag that ends as a move, the view removes the dragged rows itself. Copy prevents
  // that, as the rows are moved in the item list by DropSelectedRowsAt.
  grid->setDefaultDropAction(Qt::CopyAction);
  grid->setDropIndicatorShown(true);

  // Both are needed: keys and the keyboard's menu request are caught at the grid, drops at its
  // viewport.
  grid->installEventFilter(this);
  grid->viewport()->installEventFilter(this);
  BuildColumns();
}

void TItemsListHelper::SetColumns(TColumnList* columns) {
  // The set is used in place, not copied: resizing, fitting and moving columns write back to it.
  // It must stay alive while it is set here.
  columns_ = columns;
  model_->SetColumns(columns);
  BuildColumns();
}

void TItemsListHelper::SetThumbnailsInList(bool on) {
  // Kept even without a grid, since BindGrid picks the row height from it later.
  thumbnailsInList_ = on;
  if (!grid_) return;
  grid_->verticalHeader()->setDefaultSectionSize(Scaled(on ? kThumbnailRowHeight : kRowHeight));
  ApplyColumnWidths();
  // The rows and the Filename column change size: the list starts again at its left edge, with
  // the check boxes and the pictures in view, rather than at an offset meant for the old layout.
  grid_->horizontalScrollBar()->setValue(0);
  grid_->viewport()->update();
}

void TItemsListHelper::SetSearchColumnBox(QComboBox* box) {
  searchColumnBox_ = box;
  BuildColumns();
}

void TItemsListHelper::SetPopupMenus(QMenu* itemMenu, QMenu* headerMenu) {
  itemMenu_ = itemMenu;
  headerMenu_ = headerMenu;
}

// Rebuilds what depends on the column set: model, widths, search box and sort arrow. It runs after
// a change to the set and also when a grid or a search box is attached, so either may still be
// absent.
void TItemsListHelper::BuildColumns() {
  QString remembered;
  if (searchColumnBox_) {
    // Read before the box is emptied, as clearing it loses the user's choice.
    remembered = searchColumnBox_->currentText();
    searchColumnBox_->clear();
    // The entry for all columns takes place 0, which puts the entry of column i at i + 1, the same
    // number as its grid column.
    searchColumnBox_->addItem(QString::fromStdString(Lang(TLangId::txtallcolumns)));
  }
  // The model must know the new columns before the widths are applied, as the header can only
  // resize sections that exist.
  model_->ColumnsChanged();
  const int count = columns_ ? columns_->Count() : 0;
  if (grid_) {
    ApplyColumnWidths();
  }
  if (searchColumnBox_) {
    for (int i = 0; i < count; ++i) searchColumnBox_->addItem(QString::fromStdString((*columns_)[i].Caption));
    // The choice is found again by its caption, so it follows a column that was moved. A caption
    // that is gone falls back to all columns.
    const int found = remembered.isEmpty() ? -1 : searchColumnBox_->findText(remembered, Qt::MatchExactly);
    searchColumnBox_->setCurrentIndex(found >= 0 ? found : 0);
  }
  UpdateSortIndicator();
}

void TItemsListHelper::ApplyColumnWidths() {
  if (!grid_) return;
  const int count = columns_ ? columns_->Count() : 0;
  // resizeSection calls OnSectionResized at once. Without the flag, each width would be written
  // back to the set, changed by rounding or by the room added for a picture.
  buildingColumns_ = true;
  QHeaderView* header = grid_->horizontalHeader();
  header->resizeSection(0, kCheckColumnWidth);
  for (int i = 0; i < count; ++i) {
    // The stored width is left alone; a Filename column widened for its picture returns to it when
    // thumbnails are turned off.
    int width = Scaled((*columns_)[i].Width);
    if (thumbnailsInList_ && (*columns_)[i].ColumnType == ctFileName)
      width = std::max(width, Scaled(kThumbnailTextOffset + kThumbnailNameRoom));
    header->resizeSection(i + 1, width);
  }
  buildingColumns_ = false;
}

void TItemsListHelper::FitColumns() {
  if (!grid_ || !columns_ || columns_->Count() == 0) return;
  // The room left beside the check column is shared out evenly. With a viewport of 830 pixels, a
  // check column of 30 and four columns, each gets 200.
  const int available = grid_->viewport()->width() - grid_->columnWidth(0);
  // Round half to even, as the stored widths always were.
  const int each = static_cast<int>(std::nearbyint(static_cast<double>(available) / columns_->Count()));
  // Stored in 96-dpi units and scaled again by BuildColumns, so the columns together may miss the
  // viewport's width by a few pixels.
  for (int i = 0; i < columns_->Count(); ++i) (*columns_)[i].SetWidth(Unscaled(each));
  BuildColumns();
}

void TItemsListHelper::InvalidateResultColumns() { model_->ResultColumnsChanged(); }

void TItemsListHelper::UpdateItemRows(int first, int last) { model_->UpdateRows(first, last); }

// ---------------------------------------------------------------------------------------------
// Selection

bool TItemsListHelper::IsIndexSelected(int32_t index) {
  if (!grid_ || !grid_->selectionModel() || !model_->ItemAt(index)) return false;
  // Rows are selected whole, so one selected cell stands for the row.
  return grid_->selectionModel()->rowIntersectsSelection(index, QModelIndex());
}

bool TItemsListHelper::IsItemSelected(const TRenInfo* item) {
  // Searches the list from the top on every call; to test many items, use SelectedItemFlags, which
  // reads the selection once.
  if (!Items || !item) return false;
  for (int32_t i = 0; i < Items->Count(); ++i)
    if (Items->GetItem(i) == item) return IsIndexSelected(i);
  return false;
}

// Gives one flag per item of the list, all false without a grid. It walks the selection's ranges
// instead of asking the view about each row.
std::vector<bool> TItemsListHelper::SelectedItemFlags() {
  std::vector<bool> flags;
  if (!Items) return flags;
  flags.resize(static_cast<size_t>(Items->Count()));
  if (!grid_ || !grid_->selectionModel()) return flags;
  // The list may already have changed while the model still shows the old row count; rows beyond
  // either one are left out.
  const int rows = std::min(Items->Count(), model_->rowCount());
  for (const QItemSelectionRange& range : grid_->selectionModel()->selection()) {
    const int top = std::max(range.top(), 0);
    const int bottom = std::min(range.bottom(), rows - 1);
    for (int r = top; r <= bottom; ++r) flags[static_cast<size_t>(r)] = true;
  }
  return flags;
}

// The rows come out ascending and without duplicates. The move methods rely on that when they take
// front() as the topmost row and back() as the lowest.
std::vector<int> TItemsListHelper::SelectedRows() {
  const std::vector<bool> flags = SelectedItemFlags();
  std::vector<int> rows;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) rows.push_back(static_cast<int>(i));
  return rows;
}

// The list is kept by pointer and must outlive its use here. The model gets it before the refresh,
// so that both look at the same items.
void TItemsListHelper::SetItems(TBatchList* list) {
  Items = list;
  model_->SetItems(list);
  Update();
}

void TItemsListHelper::ClearSelection() {
  if (!grid_ || !grid_->selectionModel()) return;
  grid_->selectionModel()->clearSelection();
  grid_->viewport()->update();
}

void TItemsListHelper::SelectAll() {
  if (grid_ && model_->rowCount() > 0) grid_->selectAll();
}

TRenInfo* TItemsListHelper::GetFocusedItem() {
  if (!grid_ || !Items) return nullptr;
  return model_->ItemAt(grid_->currentIndex().row());
}

void TItemsListHelper::SelectRowRange(int first, int last, int focusRow) {
  if (!grid_ || !grid_->selectionModel() || model_->rowCount() == 0) return;
  const int maxRow = model_->rowCount() - 1;
  // Out-of-range rows are pulled to the nearest existing one; the early return for an empty model
  // keeps the upper limit from being -1.
  first = std::clamp(first, 0, maxRow);
  last = std::clamp(last, 0, maxRow);
  focusRow = std::clamp(focusRow, 0, maxRow);
  QItemSelectionModel* selection = grid_->selectionModel();
  // Keeps the keyboard's column; with no current cell the column is -1 and becomes 0.
  const int column = std::max(grid_->currentIndex().column(), 0);
  // NoUpdate moves only the current cell. The selection is then replaced in one step by the call
  // below.
  selection->setCurrentIndex(model_->index(focusRow, column), QItemSelectionModel::NoUpdate);
  selection->select(QItemSelection(model_->index(first, 0), model_->index(last, model_->columnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect);
}

// ---------------------------------------------------------------------------------------------
// Updates

void TItemsListHelper::Update() { Refresh(); }

void TItemsListHelper::UpdateRowCount() {
  const int count = Items ? Items->Count() : 0;
  // Taken and cleared at once, even if the count turns out unchanged, so that a place noted by
  // RowsLeaving serves one update and cannot steer a later one.
  const int removalPlace = std::exchange(placeAfterRemoval_, -1);
  // With the same number of rows a repaint is enough, and selection, current row and scroll
  // position stay as they are.
  if (model_->rowCount() == count) {
    model_->UpdateRows(0, count - 1);
    return;
  }
  // A new row count resets the views, which forgets their current row; the keyboard's place stays
  // where it was instead (on the row that takes a removed row's place, selected as after a click),
  // and Up and Down go on from there rather than from the top.
  const QModelIndex current = grid_ ? grid_->currentIndex() : QModelIndex();
  // Read before the reset, which loses the scroll position along with the current row.
  const QPoint scrolled = grid_ ? QPoint(grid_->horizontalScrollBar()->value(), grid_->verticalScrollBar()->value())
                                : QPoint();
  model_->ResetRows();
  if (!grid_ || !grid_->selectionModel() || !current.isValid() || count == 0) return;
  const bool removed = removalPlace >= 0;
  // The place can lie past the new end: when the last of five rows is current and is removed,
  // place 4 becomes row 3. In a list that shrank without RowsLeaving, the old current row is
  // limited the same way.
  const int row = std::min(removed ? removalPlace : current.row(), count - 1);
  const QModelIndex place = model_->index(row, std::min(current.column(), model_->columnCount() - 1));
  QItemSelectionModel* selection = grid_->selectionModel();
  selection->setCurrentIndex(place, QItemSelectionModel::NoUpdate);
  if (!removed) {
    // Rows added (an add fills the list a piece at a time): the view stays where the user
    // scrolled it, wherever the current row is.
    grid_->horizontalScrollBar()->setValue(scrolled.x());
    grid_->verticalScrollBar()->setValue(scrolled.y());
    return;
  }
  // Only the row that took the removed one's place is selected, so a repeated Delete works on from
  // there.
  selection->select(QItemSelection(model_->index(row, 0), model_->index(row, model_->columnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect);
  grid_->scrollTo(place);
}

// Call this before the rows are taken out of the list, while the current index still holds the old
// row number; the next UpdateRowCount uses the result.
void TItemsListHelper::RowsLeaving(const std::vector<int32_t>& rows) {
  // Drops a place left from an earlier call, so that without a current row the next update does
  // not treat it as a removal.
  placeAfterRemoval_ = -1;
  if (!grid_ || !grid_->currentIndex().isValid()) return;
  const int current = grid_->currentIndex().row();
  // The rows above the current one that go move it up by as many; a current row that goes itself
  // hands its place to the next row that stays.
  const auto above = std::count_if(rows.begin(), rows.end(), [current](int32_t row) { return row < current; });
  // With row 5 current and rows 1, 3 and 5 leaving, two go from above it and the place is 3, which
  // is where the old row 6 ends up.
  placeAfterRemoval_ = current - static_cast<int>(above);
}

// ---------------------------------------------------------------------------------------------
// Moves
//
// Every move gathers the moved rows into one block: the rows keep their order inside the block
// and every other item keeps its order around it. Done as one pass over the list, so moving
// thousands of selected rows costs the same as moving one.

void TItemsListHelper::GatherRows(const std::vector<int>& rows, int start, int focusRow) {
  // The caller must pass distinct rows that exist in the list: they index the flags directly, and
  // the clamp below needs a block no larger than the list.
  auto& items = Items->Items;
  const int count = static_cast<int>(items.size());
  const int blockSize = static_cast<int>(rows.size());
  // start is the block's first row after the move; the limit leaves room for the whole block below
  // it.
  start = std::clamp(start, 0, count - blockSize);
  std::vector<bool> inBlock(items.size());
  for (int r : rows) inBlock[static_cast<size_t>(r)] = true;
  std::vector<std::unique_ptr<TRenInfo>> block, others, result;
  block.reserve(rows.size());
  others.reserve(items.size() - rows.size());
  // Splits the items in one pass, keeping the order within both parts. From here until the result
  // is assigned, the list holds empty pointers and must not be read.
  for (size_t i = 0; i < items.size(); ++i) (inBlock[i] ? block : others).push_back(std::move(items[i]));
  result.reserve(items.size());
  // As many other items as start go ahead of the block, the rest behind it. With A B C D E, rows 1
  // and 3 and start 2, the result is A C B D E.
  for (int i = 0; i < start; ++i) result.push_back(std::move(others[static_cast<size_t>(i)]));
  for (auto& item : block) result.push_back(std::move(item));
  for (size_t i = static_cast<size_t>(start); i < others.size(); ++i) result.push_back(std::move(others[i]));
  items = std::move(result);
  // The selection is tied to row numbers, so it is set anew on the rows where the block now lies.
  SelectRowRange(start, start + blockSize - 1, focusRow);
  Update();
}

void TItemsListHelper::MoveSelectedUp(int32_t count) {
  if (!Items || !grid_) return;
  // The first row stays where it is: nothing can move above it.
  std::vector<int> rows = SelectedRows();
  rows.erase(std::remove(rows.begin(), rows.end(), 0), rows.end());
  if (rows.empty()) return;
  // The topmost row sets the target and the others close up behind it: rows 2 and 5 moved up by 1
  // become rows 1 and 2. A count that is too large stops at the top.
  const int start = std::clamp(rows.front() - count, 0, Items->Count() - static_cast<int>(rows.size()));
  GatherRows(rows, start, start);
}

void TItemsListHelper::MoveSelectedDown(int32_t count) {
  if (!Items || !grid_) return;
  // The last row stays where it is: nothing can move below it.
  std::vector<int> rows = SelectedRows();
  const int lastRow = Items->Count() - 1;
  rows.erase(std::remove(rows.begin(), rows.end(), lastRow), rows.end());
  if (rows.empty()) return;
  const int blockSize = static_cast<int>(rows.size());
  // Here the lowest row sets the target, and end is the block's last row. In a list of six, rows 1
  // and 3 moved down by 1 give end 4 and become rows 3 and 4. The lower limit keeps the block's
  // start from falling below 0.
  const int end = std::clamp(rows.back() + count, blockSize - 1, lastRow);
  GatherRows(rows, end - blockSize + 1, end);
}

void TItemsListHelper::MoveSelectedToTop() {
  const std::vector<int> rows = SelectedRows();
  // The topmost row's number is its distance from the top: rows 4 and 7 move up by 4 and become
  // rows 0 and 1.
  if (!rows.empty()) MoveSelectedUp(rows.front());
}

void TItemsListHelper::MoveSelectedToBottom() {
  const std::vector<int> rows = SelectedRows();
  // The distance from the lowest selected row to the end: in a list of ten, rows 2 and 6 move down
  // by 3 and become rows 8 and 9.
  if (!rows.empty() && Items) MoveSelectedDown(Items->Count() - 1 - rows.back());
}

void TItemsListHelper::DropSelectedRowsAt(int row) {
  if (!Items || !grid_) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Dropped above the selection, the block starts at the drop row; otherwise it ends there. A drop
  // between selected rows gives a negative count: rows 2 and 6 dropped on row 4 move "down" by -2
  // and become rows 3 and 4.
  if (row < rows.front())
    MoveSelectedUp(rows.front() - row);
  else
    MoveSelectedDown(row - rows.back());
}

// ---------------------------------------------------------------------------------------------
// Copying

void TItemsListHelper::CopyRows(int32_t firstColumn, int32_t lastColumn, bool selectedOnly) {
  if (!Items) return;
  const std::vector<bool> selected = selectedOnly ? SelectedItemFlags() : std::vector<bool>();
  const int columnCount = columns_ ? columns_->Count() : 0;
  // The arguments are grid columns, both included. Column 0 holds the check box and has no text,
  // so it is passed over, and a last column past the set is cut back.
  const int first = std::max(firstColumn, 1);
  const int last = std::min(lastColumn, columnCount);
  std::string text;
  for (int32_t row = 0; row < Items->Count(); ++row) {
    // The size is checked too, because reading a value below could in principle follow a change of
    // the list since the flags were taken.
    if (selectedOnly && (static_cast<size_t>(row) >= selected.size() || !selected[static_cast<size_t>(row)])) continue;
    const TRenInfo& item = *Items->GetItem(row);
    std::string line;
    for (int c = first; c <= last; ++c) {
      // An empty value at the start of a line leaves no separator; later ones leave empty fields.
      if (!line.empty()) line += '\t';
      line += (*columns_)[c - 1].GetValue(item);
    }
    text += line;
    text += "\r\n";
  }
  // The text is set even if no row qualified, which leaves an empty text on the clipboard.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void TItemsListHelper::CopySelectedRows() { CopyRows(0, model_->columnCount() - 1, true); }

void TItemsListHelper::CopyCurrentColumn() {
  if (!grid_ || !grid_->currentIndex().isValid()) return;
  const int column = grid_->currentIndex().column();
  // Takes the values of the whole list, whatever is selected.
  CopyRows(column, column, false);
}

void TItemsListHelper::CopyCurrentCell() {
  if (!grid_) return;
  TRenInfo* item = GetFocusedItem();
  const TColumn* column = model_->ColumnAt(grid_->currentIndex().column());
  if (!item || !column) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(column->GetValue(*item)));
}

// ---------------------------------------------------------------------------------------------
// Search

bool TItemsListHelper::FindText(const std::string& text, int afterRow, int gridColumn) {
  // Looks from the row after afterRow to the end and does not wrap around; -1 starts at the top.
  // gridColumn is a grid column number, or -1 for all columns.
  if (!Items || !columns_ || text.empty()) return false;
  const int columnCount = columns_->Count();
  int first = 1, last = columnCount;
  if (gridColumn != -1) {
    if (gridColumn < 1 || gridColumn > columnCount) return false;
    first = last = gridColumn;
  }
  // The text and the values are folded alike, so case does not matter; the text is folded once,
  // outside the loop.
  const std::string needle = FoldCase(text);
  // A hit needs a model index, so rows the model does not show yet are not searched.
  const int rows = std::min(Items->Count(), model_->rowCount());
  for (int row = std::max(afterRow + 1, 0); row < rows; ++row) {
    const TRenInfo& item = *Items->GetItem(row);
    for (int c = first; c <= last; ++c) {
      if (FoldCase((*columns_)[c - 1].GetValue(item)).find(needle) == std::string::npos) continue;
      if (grid_) {
        const QModelIndex hit = model_->index(row, c);
        grid_->setCurrentIndex(hit);
        // The grid's ordinary scrollTo keeps the horizontal position, which could leave a hit in a
        // far column out of sight; ShowCell scrolls sideways as well.
        if (auto* grid = qobject_cast<TItemsListGrid*>(grid_.data()))
          grid->ShowCell(hit);
        else
          grid_->scrollTo(hit);
      }
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Sorting and the header

void TItemsListHelper::SortByColumn(const TColumn& column) {
  if (!Items) return;
  const TListSortState& state = ListSortState();
  // Sorting again by the column that is sorted ascending turns the order round; another column, or
  // a third click on the same one, sorts ascending.
  const bool descending = state.SortColumn && SameColumn(*state.SortColumn, column) && !state.SortDescending;
  // The selection and the current row belong to items, not to places in the list: they go where
  // their items go.
  const std::vector<bool> flags = SelectedItemFlags();
  // Item pointers identify the selected items across the sort, which reorders the owning pointers
  // and leaves the items themselves in place.
  std::unordered_set<const TRenInfo*> selected;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) selected.insert(Items->GetItem(static_cast<int32_t>(i)));
  const TRenInfo* current = GetFocusedItem();
  const int currentColumn = grid_ ? grid_->currentIndex().column() : -1;
  // When the sort reports that it did nothing, the selection and the current row still fit and are
  // left alone.
  if (!SortItemsByColumn(Items->Items, column, descending)) return;
  model_->UpdateRows(0, Items->Count() - 1);
  UpdateSortIndicator();
  if (!grid_ || !grid_->selectionModel() || (selected.empty() && !current)) return;
  QItemSelection selection;
  const int lastColumn = model_->columnCount() - 1;
  int currentRow = -1;
  // Neighbouring selected rows are joined into one range, so a large selection stays cheap:
  // selected rows 2, 3, 4 and 7 give two ranges.
  for (int row = 0, count = Items->Count(); row < count; ++row) {
    const TRenInfo* item = Items->GetItem(row);
    if (item == current) currentRow = row;
    if (!selected.count(item)) continue;
    int last = row;
    while (last + 1 < count && selected.count(Items->GetItem(last + 1))) {
      // The outer loop skips the rows taken in here, so the current item has to be looked for in
      // this loop too.
      if (Items->GetItem(last + 1) == current) currentRow = last + 1;
      ++last;
    }
    selection.append(QItemSelectionRange(model_->index(row, 0), model_->index(last, lastColumn)));
    row = last;
  }
  QItemSelectionModel* model = grid_->selectionModel();
  if (currentRow >= 0) {
    const QModelIndex place = model_->index(currentRow, std::max(currentColumn, 0));
    // The current cell is set without touching the selection, which is replaced as a whole below;
    // the current row need not be a selected one.
    model->setCurrentIndex(place, QItemSelectionModel::NoUpdate);
    grid_->scrollTo(place);
  }
  model->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TItemsListHelper::UpdateSortIndicator() {
  if (!grid_) return;
  const TListSortState& state = ListSortState();
  // Section -1 shows no arrow, as when nothing was sorted yet or the sorted column is no longer in
  // the set.
  int section = -1;
  if (state.SortColumn && columns_)
    for (int i = 0; i < columns_->Count(); ++i)
      if (SameColumn((*columns_)[i], *state.SortColumn)) {
        section = i + 1;
        break;
      }
  grid_->horizontalHeader()->setSortIndicator(section, state.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TItemsListHelper::OnHeaderClicked(int section) {
  try {
    if (const TColumn* column = model_->ColumnAt(section)) {
      // A copy: sorting must not depend on the column set staying as it is while it runs.
      const std::unique_ptr<TColumn> copy = TColumn::CreateCopy(*column);
      // A long list, or a column of metadata, takes a while: the window paints meanwhile.
      const TPaintingWork work;
      SortByColumn(*copy);
      Update();
    }
    // The header flips its arrow on every click; the arrow shows the list's real order instead.
    UpdateSortIndicator();
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TItemsListHelper::OnSectionResized(int section, int, int newSize) {
  // Only widths dragged by the user are stored, not those ApplyColumnWidths sets.
  if (buildingColumns_ || !grid_) return;
  try {
    QHeaderView* header = grid_->horizontalHeader();
    if (section == 0) {
      // Springs back to its fixed width. The resize calls this handler again, now with the right
      // width, and that ends it.
      if (newSize != kCheckColumnWidth) header->resizeSection(0, kCheckColumnWidth);
      return;
    }
    TColumn* column = model_->ColumnAt(section);
    if (!column) return;
    // With thumbnails a Filename column never gets narrower than its picture.
    const int least = thumbnailsInList_ && column->ColumnType == ctFileName
                          ? std::max(kMinDataColumnWidth, Scaled(kThumbnailTextOffset))
                          : kMinDataColumnWidth;
    if (newSize < least) {
      // Nothing is stored here: the resize calls this handler again with the least width, and that
      // call stores it.
      header->resizeSection(section, least);
      return;
    }
    column->SetWidth(Unscaled(newSize));
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TItemsListHelper::OnSectionMoved(int, int oldVisual, int newVisual) {
  // Undoing the move emits sectionMoved again at once; the flag makes the handler ignore that
  // second signal.
  if (revertingHeaderMove_ || !grid_) return;
  try {
    // The column set owns the order: the header's own move is undone and the set rebuilt.
    revertingHeaderMove_ = true;
    // With the move undone, a section's position and its number stay equal, which the i + 1
    // mapping needs.
    grid_->horizontalHeader()->moveSection(newVisual, oldVisual);
    revertingHeaderMove_ = false;
    if (!columns_ || oldVisual == newVisual || oldVisual < 1 || newVisual < 1) return;
    if (oldVisual > columns_->Count() || newVisual > columns_->Count()) return;
    // Positions count the check column and the set does not: dragging section 3 to position 1
    // calls Move(2, 0).
    columns_->Move(oldVisual - 1, newVisual - 1);
    BuildColumns();
    grid_->viewport()->update();
  } catch (const std::exception& e) {
    revertingHeaderMove_ = false;
    Report(e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Marks, keys, menus and drops

void TItemsListHelper::OnMarkToggled(int) {
  try {
    // The handler runs before the refresh, so what it changes shows in the same update.
    if (OnMarksChanged) OnMarksChanged();
    Update();
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TItemsListHelper::ToggleFocusedMark() {
  if (!grid_) return;
  const int row = grid_->currentIndex().row();
  const TRenInfo* item = model_->ItemAt(row);
  if (!item) return;
  // Goes through the model as a click on the check box does, so both ways of marking run the same
  // code.
  model_->setData(model_->index(row, 0), item->Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// True means the key is used up and the grid never sees it; otherwise Space, for one, would also
// change the view's selection. Keys not named here, such as the arrows, go on to the grid.
bool TItemsListHelper::HandleKey(QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter on the numeric keypad carries the keypad modifier and would not count as a plain key
  // without this.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier) {
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: OpenFocusedItem(); return true;
      case Qt::Key_Space: ToggleFocusedMark(); return true;
      case Qt::Key_Delete: RemoveSelected(); return true;
      default: return false;
    }
  }
  if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_A) {
    SelectAll();
    return true;
  }
  return false;
}

bool TItemsListHelper::HandleDrop(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* mime = drop->mimeData();
  // Both tests matter: the data must be a row drag of this model, and it must come from this grid,
  // because the rows moved are the ones selected here.
  if (model_->IsOwnRowDrag(mime) && drop->source() == grid_) {
    int row = grid_->rowAt(drop->position().toPoint().y());
    // A drop below the last row counts as a drop on it.
    if (row < 0) row = model_->rowCount() - 1;
    // "Copy" tells the view that started the drag not to remove anything itself.
    drop->setDropAction(Qt::CopyAction);
    // accept() keeps the action set above; acceptProposedAction() would put the proposed one back.
    drop->accept();
    DropSelectedRowsAt(row);
  } else if (mime && mime->hasUrls() && drop->source() != grid_) {
    std::vector<std::string> paths;
    // Web addresses and other URLs that are not local files are left out, and a drop with nothing
    // else in it calls no handler.
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    drop->acceptProposedAction();
    if (OnFilesDropped && !paths.empty()) OnFilesDropped(std::move(paths));
  } else {
    drop->ignore();
  }
  // Even a refused drop is used up, so the view's own drop code does not run on it.
  return true;
}

bool TItemsListHelper::eventFilter(QObject* watched, QEvent* event) {
  if (!grid_) return false;
  try {
    if (watched == grid_.data() && event->type() == QEvent::KeyPress) return HandleKey(event);
    // Only the menu key's request is taken here; one from the mouse goes on to the view and
    // arrives in OnGridContextMenu.
    if (watched == grid_.data() && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      OpenItemMenuByKey();
      return true;
    }
    if (watched == grid_->viewport() && event->type() == QEvent::Drop) {
      bool handled = false;
      try {
        handled = HandleDrop(event);
      } catch (...) {
        // The view still has to leave its drag state (below).
        QDragLeaveEvent leave;
        // This event passes through the filter too, matches none of the cases and so reaches the
        // viewport.
        QCoreApplication::sendEvent(grid_->viewport(), &leave);
        throw;
      }
      // The view's own drop handling is replaced; let it end the drag as it would have.
      QDragLeaveEvent leave;
      QCoreApplication::sendEvent(grid_->viewport(), &leave);
      return handled;
    }
  } catch (const std::exception& e) {
    Report(e.what());
    // The failed event counts as handled, so the view does not act on it a second time.
    return true;
  }
  return false;
}

void TItemsListHelper::OnGridContextMenu(const QPoint& pos) {
  if (!grid_ || !itemMenu_) return;
  const QModelIndex index = grid_->indexAt(pos);
  // The position is relative to the viewport, not to the grid with its header. A click on empty
  // space or in the check column opens no menu.
  if (index.isValid() && index.column() >= 1) itemMenu_->popup(grid_->viewport()->mapToGlobal(pos));
}

// The Menu key (and Shift+F10) opens the item menu on the current row, as a right click on the
// row does: the row comes into view first, and its mark column opens the menu too (where a click
// would toggle the mark instead).
void TItemsListHelper::OpenItemMenuByKey() {
  if (!grid_ || !itemMenu_) return;
  const QModelIndex current = grid_->currentIndex();
  // With the check column alone there is no cell to open the menu on.
  if (!current.isValid() || model_->columnCount() < 2) return;
  const QModelIndex cell = model_->index(current.row(), std::max(current.column(), 1));
  // The scroll must come first, as visualRect gives the cell's place at the current scroll
  // position.
  grid_->scrollTo(cell);
  itemMenu_->popup(grid_->viewport()->mapToGlobal(grid_->visualRect(cell).center()));
}

void TItemsListHelper::OnHeaderContextMenu(const QPoint& pos) {
  if (!grid_ || !headerMenu_) return;
  headerMenu_->popup(grid_->horizontalHeader()->mapToGlobal(pos));
}

}  // namespace zelv
