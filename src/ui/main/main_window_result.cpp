// The main window's report on batches: the result frame of the last real batch with the status
// bar's "Last result" link that brings it back, and the errors frame that a test shows when new
// names collide with files that already exist. Both sit at the bottom of the list area.
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/sideways_scroller.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/errors_frame.h"
#include "ui/main/main_window.h"
#include "ui/views/items_thumbnail_grid_helper.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

}  // namespace

void TZelvMain::BuildResultPanels() {
  QWidget* listArea = lstItems_->parentWidget();
  for (QWidget** panel : {&pnlErrors_, &pnlLastResult_}) {
    *panel = new QWidget(listArea);
    auto* layout = new QVBoxLayout(*panel);
    layout->setContentsMargins(0, 0, 0, 0);
    (*panel)->hide();
  }
  pnlErrors_->setObjectName("pnlErrors");
  pnlLastResult_->setObjectName("pnlLastResult");
  PlaceAtListBottom(pnlErrors_);
  PlaceAtListBottom(pnlLastResult_);

  lblStatusLastResult_ = CreateLinkLabel(Tr("Last result"), "lblStatusLastResult", this);
  lblStatusLastResult_->setToolTip(Tr("Show or hide the result of the last batch (Enter, Space or a click)"));
  lblStatusLastResult_->hide();
  statusBar()->addPermanentWidget(lblStatusLastResult_);
  connect(lblStatusLastResult_, &QLabel::linkActivated, this,
          [this] { Guard([this] { lblStatusLastResultClick(); }); });
}

void TZelvMain::PlaceAtListBottom(QWidget* panel) {
  auto* layout = qobject_cast<QBoxLayout*>(lstItems_->parentWidget()->layout());
  if (!layout) return;
  layout->removeWidget(panel);
  // Below the list and below the other bottom panel, above whatever follows the list area.
  int index = layout->indexOf(lstItems_);
  if (index < 0) {
    index = layout->count();
  } else {
    ++index;
    while (index < layout->count()) {
      QWidget* next = layout->itemAt(index)->widget();
      if (next != pnlErrors_ && next != pnlLastResult_) break;
      ++index;
    }
  }
  layout->insertWidget(index, panel);
}

void TZelvMain::ShowBatchResult(const std::vector<std::string>& successful, const std::vector<std::string>& errors,
                                const std::vector<std::string>& all, const std::vector<std::string>& unchanged,
                                const std::string& undoFileName) {
  auto* frame = new TBatchResultFrame(this, successful, errors, all, unchanged, undoFileName);
  // The frame scrolls sideways in a narrow window instead of widening it.
  auto* scroller = pnlLastResult_->findChild<TSidewaysScroller*>(QString(), Qt::FindDirectChildrenOnly);
  if (!scroller) {
    scroller = new TSidewaysScroller(frame, pnlLastResult_);
    pnlLastResult_->layout()->addWidget(scroller);
  } else if (QWidget* old = scroller->ReplaceContent(frame)) {
    // Freed later: a modal window opened from the old frame may still be on its way back.
    old->hide();
    old->setParent(pnlLastResult_);
    old->deleteLater();
  }
  resultFrame_ = frame;
  SetBatchResultVisible(true);
}

void TZelvMain::SetBatchResultVisible(bool visible) {
  if (!pnlLastResult_) return;
  // An empty panel is never shown.
  visible = visible && resultFrame_ != nullptr;
  if (visible && pnlLastResult_->isHidden()) PlaceAtListBottom(pnlLastResult_);
  pnlLastResult_->setVisible(visible);
  if (visible) lblStatusLastResult_->show();
}

void TZelvMain::lblStatusLastResultClick() { SetBatchResultVisible(pnlLastResult_->isHidden()); }

const TZelvMain::TBatchResultLists* TZelvMain::LastBatchResult() const {
  return resultFrame_ ? &resultFrame_->Lists() : nullptr;
}

void TZelvMain::SetErrorsFrameVisible(bool visible) {
  if (!pnlErrors_) return;
  if (visible) {
    if (pnlErrors_->isHidden()) PlaceAtListBottom(pnlErrors_);
    if (!errorsFrame_) {
      errorsFrame_ = new TErrorsFrame(this);
      pnlErrors_->layout()->addWidget(errorsFrame_);
    }
  } else if (errorsFrame_) {
    // Later, not at once: a test started from one of the frame's own links ends here.
    TErrorsFrame* frame = errorsFrame_;
    errorsFrame_ = nullptr;
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && frame->isAncestorOf(focus);
    frame->hide();
    pnlErrors_->layout()->removeWidget(frame);
    frame->deleteLater();
    // The keyboard used one of its links (Refresh, an action on the files in the way): its place
    // goes back to the items the frame spoke of, not to the control below it.
    if (hadFocus) {
      QWidget* items = currentView_ == gridView_.get() ? static_cast<QWidget*>(grdItemThumbnails_) : lstItems_;
      items->setFocus(Qt::OtherFocusReason);
    }
  }
  pnlErrors_->setVisible(visible);
  errorsFrameVisible_ = visible;
}

}  // namespace zelv
