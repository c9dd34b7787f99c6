/*
 * Builds the panel shown for a finished batch and keeps its result lists usable afterwards. The
 * constructor copies the path lists into lists_, sets the counts and tool tips from their sizes
 * and connects each link to its click handler. The handlers for adding, undoing and closing pass
 * the request to the host through Owner(), and do nothing once the host's window is gone.
 * FollowUndo later rewrites the same lists in place, so a click after an undo offers the current
 * paths, and lookUp_ reports whether the undo link still has a file behind it.
 */
#include "ui/batch/batch_result_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/batch/progress_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// Works on a copy of the label's own palette and changes only the WindowText role, so its other
// colours stay as they were.
void SetTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

// The four path lists have the same type and fill lists_ by position, so swapping two arguments
// still compiles but puts the wrong items behind the links.
TBatchResultFrame::TBatchResultFrame(TBatchHost* owner, const std::vector<std::string>& successful,
                                     const std::vector<std::string>& errors, const std::vector<std::string>& all,
                                     const std::vector<std::string>& unchanged, const std::string& undoFileName)
    : QFrame(HostWidgetOf(owner)),
      owner_(owner),
      ownerWidget_(HostWidgetOf(owner)),
      lists_{successful, errors, all, unchanged, undoFileName} {
  setObjectName("BatchResultFrame");
  setFrameShape(QFrame::StyledPanel);

  lblLastResult = new QLabel(Tr("Last result"), this);
  lblLastResult->setObjectName("lblLastResult");
  QFont bold = lblLastResult->font();
  bold.setBold(true);
  lblLastResult->setFont(bold);
  lblTotalNumberCaption = new QLabel(Tr("Total number of items: "), this);
  lblTotalNumberCaption->setObjectName("lblTotalNumberCaption");
  lblTotalNumber = new QLabel(this);
  lblTotalNumber->setObjectName("lblTotalNumber");
  lblNumberErrorsCaption = new QLabel(Tr("Errors found:"), this);
  lblNumberErrorsCaption->setObjectName("lblNumberErrorsCaption");
  lblNumberErrors = new QLabel(this);
  lblNumberErrors->setObjectName("lblNumberErrors");

  linkAddAll = CreateLinkLabel(Tr("Add all items"), "linkAddAll", this);
  linkAddSuccessfulItems = CreateLinkLabel(Tr("Add successful items"), "linkAddSuccessfulItems", this);
  linkAddErrors = CreateLinkLabel(Tr("Add items with errors"), "linkAddErrors", this);
  linkAddUnchangedItems = CreateLinkLabel(Tr("Add unchanged items"), "linkAddUnchangedItems", this);
  btnUndoBatch = CreateLinkLabel(Tr("Undo last batch..."), "btnUndoBatch", this);
  btnShowErrors = CreateLinkLabel(Tr("Show errors..."), "btnShowErrors", this);
  btnClose = new QToolButton(this);
  btnClose->setObjectName("btnClose");
  btnClose->setText("X");
  btnClose->setAutoRaise(true);

  auto* counts = new QGridLayout;
  counts->addWidget(lblTotalNumberCaption, 0, 0);
  counts->addWidget(lblTotalNumber, 0, 1);
  counts->addWidget(lblNumberErrorsCaption, 1, 0);
  counts->addWidget(lblNumberErrors, 1, 1);
  auto* summary = new QVBoxLayout;
  summary->addWidget(lblLastResult);
  summary->addLayout(counts);
  summary->addStretch(1);

  auto* addLinks = new QGridLayout;
  addLinks->addWidget(linkAddAll, 0, 0);
  addLinks->addWidget(linkAddSuccessfulItems, 1, 0);
  addLinks->addWidget(linkAddErrors, 0, 1);
  addLinks->addWidget(linkAddUnchangedItems, 1, 1);
  addLinks->addWidget(btnUndoBatch, 0, 2);
  addLinks->addWidget(btnShowErrors, 1, 2);
  addLinks->setHorizontalSpacing(16);

  auto* closeColumn = new QVBoxLayout;
  closeColumn->addWidget(btnClose);
  closeColumn->addStretch(1);

  // Passing the frame makes this its top-level layout; the nested layouts become owned by it
  // through addLayout.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 4, 4);
  layout->addLayout(summary);
  layout->addSpacing(24);
  layout->addLayout(addLinks);
  layout->addStretch(1);
  layout->addLayout(closeColumn);

  if (TAppGuiHelper::IsDarkMode())
    for (QLabel* link :
         {linkAddAll, linkAddSuccessfulItems, linkAddErrors, linkAddUnchangedItems, btnUndoBatch, btnShowErrors})
      PaintLinkWhite(link);

  // The count labels are filled only here within this class: FollowUndo refreshes the tool tips
  // but leaves these numbers as the batch reported them.
  const int errorCount = static_cast<int>(lists_.Errors.size());
  lblTotalNumber->setText(QString::number(lists_.All.size()));
  lblNumberErrors->setText(QString::number(errorCount));
  if (errorCount > 0) {
    SetTextColor(lblNumberErrorsCaption, ThemeColorError);
    SetTextColor(lblNumberErrors, ThemeColorError);
  }
  btnShowErrors->setVisible(errorCount > 0);

  UpdateHints();

  // The handler is captured by value because the click comes long after this helper's parameter is
  // gone. With the frame as context object, Qt drops the connection when the frame is destroyed.
  const auto onClick = [this](QLabel* link, void (TBatchResultFrame::*handler)()) {
    connect(link, &QLabel::linkActivated, this, [this, handler] { RunShowingErrors(this, [&] { (this->*handler)(); }); });
  };
  onClick(linkAddAll, &TBatchResultFrame::linkAddAllClick);
  onClick(linkAddSuccessfulItems, &TBatchResultFrame::linkAddSuccessfulItemsClick);
  onClick(linkAddErrors, &TBatchResultFrame::linkAddErrorsClick);
  onClick(linkAddUnchangedItems, &TBatchResultFrame::linkAddUnchangedItemsClick);
  onClick(btnUndoBatch, &TBatchResultFrame::btnUndoBatchClick);
  onClick(btnShowErrors, &TBatchResultFrame::btnShowErrorsClick);
  connect(btnClose, &QToolButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnCloseClick(); }); });
  // FollowUndo uses this pointer without a check, so it has to be set before the constructor
  // returns.
  lookUp_ = new TPathLookUp(this);
}

TBatchResultFrame::~TBatchResultFrame() = default;

// Has to run after every change to lists_, or the tool tips show old counts. Only a size of
// exactly one takes the singular: 0 Items, 1 Item, 2 Items.
void TBatchResultFrame::UpdateHints() {
  const auto hint = [](const std::vector<std::string>& list) {
    return QString::number(list.size()) + " " + (list.size() == 1 ? Tr("Item") : Tr("Items"));
  };
  linkAddAll->setToolTip(hint(lists_.All));
  linkAddSuccessfulItems->setToolTip(hint(lists_.Successful));
  linkAddErrors->setToolTip(hint(lists_.Errors));
  linkAddUnchangedItems->setToolTip(hint(lists_.Unchanged));
}

// With no changes the lists and tool tips stay untouched, but the undo file is still checked.
void TBatchResultFrame::FollowUndo(const std::vector<TPathChange>& changes) {
  if (!changes.empty()) {
    // One path can stand in several lists, for example in All and in Successful, so all four are
    // updated together.
    for (std::vector<std::string>* list : {&lists_.All, &lists_.Successful, &lists_.Errors, &lists_.Unchanged})
      FollowPaths(*list, changes);
    UpdateHints();
  }
  // The undo window deletes an undo file once nothing of it is left to undo. Whether it is still
  // there is asked off the window's thread; the link follows the answer.
  if (lists_.UndoFileName.empty()) {
    // Without a file name there is nothing to ask the disk, so the link is hidden at once.
    lookUp_->Cancel();
    btnUndoBatch->setVisible(false);
    return;
  }
  // One path is asked about, so kinds[0] is its answer. Until that arrives the link keeps its
  // present state; then anything but a file hides it.
  lookUp_->Start({lists_.UndoFileName}, [this](const std::vector<TPathLookUp::TKind>& kinds) {
    btnUndoBatch->setVisible(kinds[0] == TPathLookUp::kFile);
  });
}

// The click handlers pass a vector inside lists_ by reference, which FollowUndo may rewrite in
// place.
void TBatchResultFrame::AddToList(const std::vector<std::string>& paths) {
  // A copy: adding items hides this frame, and nothing that happens on the way may change the
  // list being added.
  const std::vector<std::string> copy = paths;
  if (TBatchHost* owner = Owner()) owner->AddFiles(copy, 0);
}

void TBatchResultFrame::linkAddAllClick() { AddToList(lists_.All); }

void TBatchResultFrame::linkAddSuccessfulItemsClick() { AddToList(lists_.Successful); }

void TBatchResultFrame::linkAddErrorsClick() { AddToList(lists_.Errors); }

void TBatchResultFrame::linkAddUnchangedItemsClick() { AddToList(lists_.Unchanged); }

// The lists are not touched here; they change only when FollowUndo is given the path changes.
void TBatchResultFrame::btnUndoBatchClick() {
  if (TBatchHost* owner = Owner()) owner->ShowUndoWindow(lists_.UndoFileName);
}

// Progress is shared with the batch runner, which puts a new window there when the next real batch
// with a result display starts. While that one is running, the click does nothing.
void TBatchResultFrame::btnShowErrorsClick() {
  // After "Stop batch" the window is gone and there is nothing to show.
  if (Progress && !Progress->IsRunning()) Progress->ShowErrorsModal();
}

void TBatchResultFrame::btnCloseClick() {
  if (TBatchHost* owner = Owner()) owner->SetBatchResultVisible(false);
}

}  // namespace zelv
