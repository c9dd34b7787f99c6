/*
 * Places visible items left to right and wraps them into rows, then lets a widget built on that
 * layout tell its container how high the rows are. One routine, DoLayout, both measures and
 * places, so a height asked for beforehand agrees with the rows set later for the same width. It
 * splits the items into rows, shares out each row's spare width, and then sets geometries if told
 * to. The bar remembers the height it last reported and asks its container for a new layout when a
 * resize changes it.
 */
#include "ui/base/flow_layout.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace zelv {

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt gives nullptr once the list is empty, which ends the loop.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  rightAligned_.append(false);
}

void TFlowLayout::AddWidget(QWidget* widget, bool alignRight) {
  addWidget(widget);
  // addWidget has just come through addItem, which appended false for this item, so the last flag
  // is the one to set.
  rightAligned_.back() = alignRight;
}

int TFlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  // Both lists share one index, so an item and its flag must go together.
  rightAligned_.removeAt(index);
  return items_.takeAt(index);
}

Qt::Orientations TFlowLayout::expandingDirections() const { return Qt::Horizontal; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

int TFlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), false); }

QSize TFlowLayout::minimumSize() const {
  // As narrow as the widest item, as high as the rows that needs.
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  size += QSize(m.left() + m.right(), m.top() + m.bottom());
  return size;
}

QSize TFlowLayout::sizeHint() const {
  // Everything on one row.
  int width = 0, height = 0, n = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width() + (n++ ? spacing_ : 0);
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  DoLayout(rect, true);
}

int TFlowLayout::DoLayout(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int available = std::max(0, area.width());
  struct TPlaced {
    QLayoutItem* Item;
    int Width;
    bool Right;
  };
  std::vector<std::vector<TPlaced>> rows(1);
  int used = 0;
  for (int i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    if (item->isEmpty()) continue;
    int width = std::clamp(item->sizeHint().width(), item->minimumSize().width(), item->maximumSize().width());
    // The available width may shrink an item, but not below its minimum: with hint 200 and minimum
    // 80, 120 available gives 120, while 60 gives 80 and the item overhangs.
    width = std::max(item->minimumSize().width(), std::min(width, available));
    // With 200 available and spacing 6, widths 100 and 60 use 166; a 40 would need 212 and starts
    // a new row. An empty row takes its item however wide.
    if (!rows.back().empty() && used + spacing_ + width > available) {
      rows.emplace_back();
      used = 0;
    }
    used += (rows.back().empty() ? 0 : spacing_) + width;
    rows.back().push_back({item, width, rightAligned_.at(i)});
  }
  if (rows.back().empty()) rows.pop_back();
  rows_ = static_cast<int>(rows.size());

  int y = area.top();
  for (auto& row : rows) {
    int total = 0, height = 0, expanding = 0;
    for (const TPlaced& p : row) {
      total += p.Width;
      height = std::max(height, p.Item->sizeHint().height());
      if (p.Item->expandingDirections() & Qt::Horizontal) ++expanding;
    }
    total += spacing_ * static_cast<int>(row.size() - 1);
    int leftover = std::max(0, available - total);
    // The room left goes to the items that take it, each up to its maximum; what remains
    // pushes the right-aligned items to the end.
    if (expanding > 0) {
      for (TPlaced& p : row) {
        if (!(p.Item->expandingDirections() & Qt::Horizontal)) continue;
        // Dividing by the items still to come loses no pixel to rounding: 10 left over for three
        // items gives 3, 3 and 4. What an item at its maximum refuses passes to the later ones.
        const int share = leftover / expanding--;
        const int grown = std::min(p.Width + share, p.Item->maximumSize().width());
        leftover -= grown - p.Width;
        p.Width = grown;
      }
    }
    if (apply) {
      int x = area.left();
      bool pushed = false;
      for (const TPlaced& p : row) {
        if (p.Right && !pushed) {
          x += leftover;
          pushed = true;
        }
        // An item that grows downwards takes the row's whole height; the others stand in its middle.
        const int h = p.Item->expandingDirections() & Qt::Vertical
                          ? height
                          : std::min(height, std::max(p.Item->minimumSize().height(), p.Item->sizeHint().height()));
        p.Item->setGeometry(QRect(x, y + (height - h) / 2, p.Width, h));
        x += p.Width + spacing_;
      }
    }
    y += height + spacing_;
  }
  // The loop adds spacing after the last row too: rows of 20 and 30 with spacing 6 reach 62, so 56
  // is the height.
  if (!rows.empty()) y -= spacing_;
  const QMargins m = contentsMargins();
  return y - area.top() + m.top() + m.bottom();
}

TWrapBar::TWrapBar(QWidget* parent, int spacing) : QWidget(parent), flow_(new TFlowLayout(this, spacing)) {
  // Fixed makes the container keep to the height from sizeHint, which already counts the wrapped
  // rows.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TWrapBar::RowsHeight() const {
  // Before the first layout the bar counts on one row.
  const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : flow_->sizeHint().width();
  return flow_->heightForWidth(width);
}

QSize TWrapBar::sizeHint() const { return {flow_->sizeHint().width(), RowsHeight()}; }

QSize TWrapBar::minimumSizeHint() const { return {flow_->minimumSize().width(), RowsHeight()}; }

bool TWrapBar::event(QEvent* event) {
  // A control shown, hidden or renamed may change the rows.
  if (event->type() == QEvent::LayoutRequest) {
    shownHeight_ = RowsHeight();
    updateGeometry();
  }
  return QWidget::event(event);
}

void TWrapBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Another width may take another number of rows: the container then gives the new height.
  const int height = RowsHeight();
  // Asking only on a change ends the cycle in which the container's new layout resizes the bar
  // again. The initial -1 makes the first resize report.
  if (height != shownHeight_) {
    shownHeight_ = height;
    updateGeometry();
  }
}

}  // namespace zelv
