#include "ui/base/sideways_scroller.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>

namespace zelv {

TSidewaysScroller::TSidewaysScroller(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setObjectName(content->objectName() + "Scroller");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  // The bar keeps the colours of whatever it sits on.
  viewport()->setAutoFillBackground(false);
  delete ReplaceContent(content);
}

QWidget* TSidewaysScroller::ReplaceContent(QWidget* content) {
  QWidget* previous = takeWidget();
  if (previous) previous->removeEventFilter(this);
  if (!content) return previous;
  // Only a row its owner hid on purpose stays hidden; a row that was simply never shown (a new
  // child of a window already on screen) is shown with the scroller.
  const bool hidden = content->testAttribute(Qt::WA_WState_ExplicitShowHide) && content->isHidden();
  setWidget(content);
  content->setAutoFillBackground(false);
  if (hidden) content->hide();
  setVisible(!hidden);
  content->installEventFilter(this);
  updateGeometry();
  return previous;
}

bool TSidewaysScroller::NeedsScrollBar() const {
  const QWidget* content = widget();
  return content && content->minimumSizeHint().width() > viewport()->width();
}

QSize TSidewaysScroller::sizeHint() const {
  const QWidget* content = widget();
  const int width = content ? content->sizeHint().width() : 0;
  return {width, minimumSizeHint().height()};
}

QSize TSidewaysScroller::minimumSizeHint() const {
  const QWidget* content = widget();
  if (!content) return {0, 0};
  const int rowHeight =
      std::min(std::max(content->minimumSizeHint().height(), content->sizeHint().height()), content->maximumHeight());
  const int bar = NeedsScrollBar() ? horizontalScrollBar()->sizeHint().height() : 0;
  // Narrow enough for any window; a few characters so that the row stays recognisable.
  return {fontMetrics().averageCharWidth() * 8, rowHeight + bar};
}

bool TSidewaysScroller::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget()) {
    // The row's own hiding and showing (not its parents') decide whether the bar takes room.
    if (event->type() == QEvent::HideToParent) setVisible(false);
    if (event->type() == QEvent::ShowToParent) setVisible(true);
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
  }
  return QScrollArea::eventFilter(watched, event);
}

void TSidewaysScroller::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (NeedsScrollBar() != barShown_) {
    barShown_ = !barShown_;
    updateGeometry();
  }
}

}  // namespace zelv
