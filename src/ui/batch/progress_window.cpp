/*
 * Shows the course and the outcome of a batch, and in a second dialog asks whether to stop or to
 * skip items already known to fail. The batch window expects BeginBatch, then steps and reports,
 * then FinishBatch and EnterDoneState; while running_ is set it refuses to close. Reports go into
 * parallel path lists, and places_ remembers where each one landed so that its path can be
 * corrected later. Closing passes through done(), which may hand the chosen list back to the host
 * and lifts the block on the main window. TProgressError shares only small helpers with it and
 * answers through the return value of Execute.
 */
#include "ui/batch/progress_window.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/config.h"
#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_host.h"

namespace zelv {

// The constructor does not touch this pointer. The destructor clears it when it names the dying
// window, and FreeProgress clears it before deleting.
TProgress* Progress = nullptr;

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// One hook for each dialog; while set, it takes the place of that dialog's exec().
TProgress::TExecHook gProgressExecHook;
TProgressError::TExecHook gErrorExecHook;

// The entries of the "Add files:" box in index order.
const char* const kAddFilesChoices[] = {"None", "All items", "Items with errors", "Items without errors",
                                        "Unchanged items"};
// Has to match the number of texts above and of lists in FillChoiceBox. The order matters too: an
// index in the box is used directly as an afb value in ListOfChoice and in the configuration.
constexpr int kAddFilesChoiceCount = 5;

// Without an owner the window stays where the toolkit puts it.
void CentreOn(QWidget* window, QWidget* owner) {
  if (owner) TAppGuiHelper::CentreOnOwner(window, owner);
}

// Appends one label for each text to panels, in the same order, so callers address a panel by its
// index. The labels belong to the bar.
QStatusBar* MakeStatusBar(QWidget* parent, const std::vector<const char*>& texts, std::vector<QLabel*>& panels) {
  auto* bar = new QStatusBar(parent);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  for (size_t i = 0; i < texts.size(); ++i) {
    auto* panel = new QLabel(Tr(texts[i]), bar);
    panel->setObjectName(QString("StatusBar1Panel%1").arg(i));
    bar->addWidget(panel, 1);
    panels.push_back(panel);
  }
  return bar;
}

void ReportError(QWidget* parent, const std::exception& e) { ShowErrorBox(parent, e.what()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TProgress

TProgress::TProgress(TBatchHost* mainWindow, QWidget* owner)
    : QDialog(owner ? owner : HostWidgetOf(mainWindow)),
      mainWindow_(owner ? owner : HostWidgetOf(mainWindow)),
      mainForm_(mainWindow) {
  setObjectName("Progress");
  setWindowTitle(Tr("Progress"));
  // CustomizeWindowHint switches off the default window decorations, so the ones wanted have to be
  // named one by one.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // Starts non-modal; BeginBatch turns on the modality when there is a main window to block.
  setModal(false);
  setCursor(Qt::WaitCursor);
  FormCreate();
}

// Deleting the window without closing it first still lifts the block, but adds no files back.
TProgress::~TProgress() {
  ReleaseMainWindow();
  if (Progress == this) Progress = nullptr;
}

void TProgress::FormCreate() {
  // The progress panel.
  pnlProgress = new QWidget(this);
  pnlProgress->setObjectName("pnlProgress");
  lblPleaseWait = new QLabel(Tr("Please wait while performing batch..."), pnlProgress);
  lblPleaseWait->setObjectName("lblPleaseWait");
  lblTotalFiles = new QLabel(Tr("Total amount of files: "), pnlProgress);
  lblTotalFiles->setObjectName("lblTotalFiles");
  lblTotalFilesValue = new QLabel("0", pnlProgress);
  lblTotalFilesValue->setObjectName("lblTotalFilesValue");
  lblErrorsFound = new QLabel(Tr("Errors found:"), pnlProgress);
  lblErrorsFound->setObjectName("lblErrorsFound");
  lblErrorsFoundValue = new QLabel("0", pnlProgress);
  lblErrorsFoundValue->setObjectName("lblErrorsFoundValue");
  ProgressBar1 = new QProgressBar(pnlProgress);
  ProgressBar1->setObjectName("ProgressBar1");
  // An empty range makes the bar a busy indicator until BeginBatch gives it the item count.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  ProgressBar1->setMinimumWidth(TAppGuiHelper::ScaleToMainMonitor(360));
  btnSeeErrors = new QPushButton(Tr("See Errors"), pnlProgress);
  btnSeeErrors->setObjectName("btnSeeErrors");
  btnSeeErrors->hide();
  connect(btnSeeErrors, &QPushButton::clicked, this, [this] { btnSeeErrorsClick(); });

  auto* counts = new QGridLayout;
  counts->addWidget(lblTotalFiles, 0, 0);
  counts->addWidget(lblTotalFilesValue, 0, 1);
  counts->addWidget(lblErrorsFound, 1, 0);
  counts->addWidget(lblErrorsFoundValue, 1, 1);
  counts->setColumnStretch(2, 1);
  auto* seeErrors = new QHBoxLayout;
  seeErrors->addStretch();
  seeErrors->addWidget(btnSeeErrors);
  auto* progressLayout = new QVBoxLayout(pnlProgress);
  progressLayout->addWidget(lblPleaseWait);
  progressLayout->addLayout(counts);
  progressLayout->addWidget(ProgressBar1);
  progressLayout->addLayout(seeErrors);
  progressLayout->addStretch();

  // The error panel.
  pnlErrors = new QWidget(this);
  pnlErrors->setObjectName("pnlErrors");
  ListView1 = new QTreeWidget(pnlErrors);
  ListView1->setObjectName("ListView1");
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setHeaderLabels({Tr("Filename"), Tr("ErrorCode"), Tr("Error Desc")});
  ListView1->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  FitReportColumns(ListView1, 0);
  // EnterDoneState writes these panels by index: 0 total, 1 successful, 2 errors.
  StatusBar1 = MakeStatusBar(pnlErrors, {"Total files: ", "Successful:", "Errors:"}, StatusPanels);
  auto* errorsLayout = new QVBoxLayout(pnlErrors);
  errorsLayout->setContentsMargins(0, 0, 0, 0);
  errorsLayout->addWidget(ListView1, 1);
  errorsLayout->addWidget(StatusBar1);
  pnlErrors->hide();

  // The bottom panel, shown when the batch is done.
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  lblAddFiles = new QLabel(Tr("Add files:"), Panel1);
  lblAddFiles->setObjectName("lblAddFiles");
  cbAddFiles = new QComboBox(Panel1);
  cbAddFiles->setObjectName("cbAddFiles");
  chkNeverAskAgain = new QCheckBox(Tr("Never ask again"), Panel1);
  chkNeverAskAgain->setObjectName("chkNeverAskAgain");
  btnOK = new QPushButton(Tr("OK"), Panel1);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  auto* bottom = new QHBoxLayout(Panel1);
  bottom->addWidget(lblAddFiles);
  bottom->addWidget(cbAddFiles);
  bottom->addWidget(chkNeverAskAgain);
  bottom->addStretch();
  bottom->addWidget(btnOK);
  Panel1->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnlProgress, 1);
  layout->addWidget(pnlErrors, 1);
  layout->addWidget(Panel1);

  FillChoiceBox(false);
  const int32_t setting = Config.AddFilesAfterBatch;
  // A stored value outside the list choices selects None, so the box starts on a valid entry.
  cbAddFiles->setCurrentIndex(setting >= afbAllItems && setting <= afbUnchangedItems ? setting : afbNone);
}

// Rebuilds the entries, with list sizes if asked, as in "Items with errors (3)". Clearing the box
// loses the selection, so the index is read before and set again after; on the first fill it is -1
// and becomes 0.
void TProgress::FillChoiceBox(bool withCounts) {
  const int previous = cbAddFiles->currentIndex();
  // Same order as kAddFilesChoices. The null belongs to "None", which has no list and so shows no
  // number.
  const std::vector<std::string>* lists[kAddFilesChoiceCount] = {nullptr, &AllItems, &ErrorItems, &SuccessfulItems,
                                                                 &UnchangedItems};
  cbAddFiles->clear();
  for (int i = 0; i < kAddFilesChoiceCount; ++i) {
    QString text = Tr(kAddFilesChoices[i]);
    if (withCounts && lists[i]) text += QString(" (%1)").arg(lists[i]->size());
    cbAddFiles->addItem(text);
  }
  cbAddFiles->setCurrentIndex(previous >= 0 && previous < kAddFilesChoiceCount ? previous : 0);
}

// Gives null for "None" and for an index outside the choices, including the -1 of an empty box.
// The pointer refers to a member list and lives no longer than the window.
const std::vector<std::string>* TProgress::ListOfChoice(int32_t index) const {
  switch (index) {
    case afbAllItems: return &AllItems;
    case afbItemsWithErrors: return &ErrorItems;
    case afbItemsWithoutErrors: return &SuccessfulItems;
    case afbUnchangedItems: return &UnchangedItems;
    default: return nullptr;
  }
}

void TProgress::BeginBatch(int32_t count) {
  running_ = true;
  done_ = false;
  // A negative count is taken as 0 for the bar; a range of 0 to 0 keeps it busy.
  ProgressBar1->setRange(0, std::max(count, 0));
  ProgressBar1->setValue(0);
  stepped_ = 0;
  // The report list is painted once, at the end of the batch.
  ListView1->setUpdatesEnabled(false);
  lblTotalFilesValue->setText(QString::number(count));
  // The main window takes no input until this window goes, but keeps its look: a modal window
  // blocks it, where disabling it would grey out every control and hide which ones can act.
  if (mainWindow_) {
    // Qt ignores a change of modality on a visible window, so it is hidden here and comes back
    // with the show() below.
    if (isVisible() && windowModality() != Qt::ApplicationModal) hide();
    setWindowModality(Qt::ApplicationModal);
    // Records that the block is on, for ReleaseMainWindow to undo; the main window is not disabled
    // as a widget.
    mainWindowDisabled_ = true;
  }
  show();
}

void TProgress::StepItem() {
  // The bar moves when a step shows: every value change of a bar costs a repaint check and an
  // accessibility event, which thousands of quick items would pay for nothing.
  const int maximum = ProgressBar1->maximum();
  // Steps beyond the announced count are dropped, so stepped_ does not pass the maximum; with a
  // maximum of 0 no step counts.
  if (stepped_ >= maximum) return;
  ++stepped_;
  // Limits the repaints: 10000 items give a stride of 25 and 400 moves of the bar, while 150 items
  // give 0, raised to 1, so each step shows. The last item is shown even if it falls between
  // strides.
  const int stride = std::max(1, maximum / 400);
  if (stepped_ % stride == 0 || stepped_ == maximum) ProgressBar1->setValue(stepped_);
}

// Each list's size is taken before the push, which makes it the index of the new entry. An
// unchanged item stands in three lists: all, successful and unchanged.
void TProgress::AddSuccessful(const std::string& newPath, bool unchanged) {
  TReportPlaces places;
  places.Successful = static_cast<int32_t>(SuccessfulItems.size());
  AllItems.push_back(newPath);
  SuccessfulItems.push_back(newPath);
  if (unchanged) {
    places.Unchanged = static_cast<int32_t>(UnchangedItems.size());
    UnchangedItems.push_back(newPath);
  }
  // places_ grows in step with AllItems, so a report's number is its index in both.
  places_.push_back(places);
}

// Records the old path, unlike AddSuccessful, which is given the new one. The row is appended
// along with the ErrorItems entry, so row i belongs to ErrorItems[i]; SetReportRowPath depends on
// that.
void TProgress::AddError(const std::string& oldPath, int32_t code, const std::string& errorText) {
  TReportPlaces places;
  places.Error = static_cast<int32_t>(ErrorItems.size());
  places_.push_back(places);
  AllItems.push_back(oldPath);
  ErrorItems.push_back(oldPath);
  auto* row = new QTreeWidgetItem(ListView1, {Q(oldPath), QString::number(code), Q(errorText)});
  ShowWholeTexts(row);
  row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  lblErrorsFoundValue->setText(QString::number(ErrorItems.size()));
}

// Gives single reports a new path, by report number in the order they were added. If report 3 is
// the second error, its places.Error is 1, and AllItems[3], ErrorItems[1] and row 1 of the error
// list change together.
void TProgress::RelocateReports(const std::vector<std::pair<int32_t, std::string>>& reports) {
  for (const auto& [report, path] : reports) {
    // Unknown report numbers are skipped. The size check also turns this into a no-op once
    // FollowPathChanges has emptied places_ while items remain.
    if (report < 0 || static_cast<size_t>(report) >= places_.size() || places_.size() != AllItems.size()) continue;
    const TReportPlaces& places = places_[static_cast<size_t>(report)];
    AllItems[static_cast<size_t>(report)] = path;
    // A place below 0 means the report is not in that list.
    if (places.Successful >= 0) SuccessfulItems.at(static_cast<size_t>(places.Successful)) = path;
    if (places.Unchanged >= 0) UnchangedItems.at(static_cast<size_t>(places.Unchanged)) = path;
    if (places.Error >= 0) {
      ErrorItems.at(static_cast<size_t>(places.Error)) = path;
      SetReportRowPath(static_cast<size_t>(places.Error), path);
    }
  }
}

void TProgress::FollowPathChanges(const std::vector<TPathChange>& changes) {
  if (changes.empty()) return;
  // Each list holds its own copies of the paths, so the changes have to be applied to all four.
  for (std::vector<std::string>* list : {&AllItems, &SuccessfulItems, &ErrorItems, &UnchangedItems})
    FollowPaths(*list, changes);
  // The reports no longer stand in the order they were made.
  places_.clear();
  // Rows are matched to errors by index alone, which holds only while there is one row for each
  // error; otherwise they are left as they are.
  if (ErrorItems.size() == static_cast<size_t>(ListView1->topLevelItemCount()))
    for (size_t i = 0; i < ErrorItems.size(); ++i) SetReportRowPath(i, ErrorItems[i]);
  // The entries carry list sizes only after the batch is done, so before that there is nothing to
  // refresh.
  if (done_) FillChoiceBox(true);
}

// Changes the path column only; code and description stay. An index past the last row gives null
// and is ignored.
void TProgress::SetReportRowPath(size_t errorIndex, const std::string& path) {
  QTreeWidgetItem* row = ListView1->topLevelItem(static_cast<int>(errorIndex));
  if (!row) return;
  row->setText(0, Q(path));
  ShowWholeTexts(row);
}

// Turns on again the painting that BeginBatch switched off and, by clearing running_, lets the
// window close. The bar is filled even when fewer steps than announced were made.
void TProgress::FinishBatch() {
  ListView1->setUpdatesEnabled(true);
  ProgressBar1->setValue(ProgressBar1->maximum());
  running_ = false;
}

// Turns the progress view into the result view: shows the bottom panel and "See Errors", writes
// the totals and either closes by itself or waits for the user. Clearing running_ first is needed
// because the automatic close below would otherwise be refused.
void TProgress::EnterDoneState() {
  running_ = false;
  done_ = true;
  setCursor(Qt::ArrowCursor);
  Panel1->show();
  btnSeeErrors->show();
  lblPleaseWait->hide();

  const int32_t errors = static_cast<int32_t>(ErrorItems.size());
  StatusPanels[0]->setText(Tr("Total files: ") + " " + QString::number(AllItems.size()));
  StatusPanels[1]->setText(Tr("Successful:") + " " + QString::number(SuccessfulItems.size()));
  StatusPanels[2]->setText(Tr("Errors:") + " " + QString::number(errors));

  FillChoiceBox(true);

  lblErrorsFoundValue->setText(QString::number(errors));
  if (errors > 0) {
    for (QLabel* label : {lblErrorsFound, lblErrorsFoundValue}) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, ThemeColorError);
      label->setPalette(palette);
    }
  }

  // Without errors the window closes as if OK had been pressed, applying the preselected choice,
  // unless the setting says to wait. With errors it waits whatever the setting.
  if (errors == 0 && Config.AddFilesAfterBatch != afbAlwaysWait) {
    btnOKClick();
    return;
  }
  // The window waits for the user now. While the batch ran it had nothing to take the focus, and
  // the control it remembers (OK, hidden when the window was made active) did not get it back as
  // it showed: the keyboard starts on OK, as a dialog opens on its default button.
  const QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->window() != this) btnOK->setFocus(Qt::OtherFocusReason);
}

void TProgress::btnOKClick() {
  if (chkNeverAskAgain->isChecked()) {
    // The index is stored as it is, which works because the entries stand in the order of the afb
    // values.
    Config.AddFilesAfterBatch = cbAddFiles->currentIndex();
    try {
      Config.Save();
    } catch (const std::exception& e) {
      // A failed save is reported but does not keep the window open; the new setting still holds
      // in memory.
      ReportError(this, e);
    }
  }
  // Reaches done() by way of closeEvent and the base class's reject(), and that is where the files
  // are added back.
  close();
}

// Swaps the progress panel for the error list and makes room for its three columns; the bottom
// panel is not affected.
void TProgress::btnSeeErrorsClick() {
  pnlProgress->hide();
  pnlErrors->show();
  resize(TAppGuiHelper::ScaleToMainMonitor(600), TAppGuiHelper::ScaleToMainMonitor(400));
}

void TProgress::ShowErrorsModal() {
  btnSeeErrorsClick();
  if (gProgressExecHook) {
    // exec() would show the window itself. The hook needs it shown as well, since done() does its
    // closing work only for a visible window.
    show();
    gProgressExecHook(*this);
    return;
  }
  exec();
}

void TProgress::SetExecHookForTesting(TExecHook hook) { gProgressExecHook = std::move(hook); }

void TProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows made by the program centre the window; a restore by the window system leaves it
  // where the user moved it.
  if (!event->spontaneous()) CentreOn(this, mainWindow_);
}

// The user's close while the batch still runs is refused: the window would come back at the end
// of the batch anyway, and the main window must stay disabled until then.
void TProgress::closeEvent(QCloseEvent* event) {
  // done() would refuse as well, but ignoring the event here tells Qt that the close did not
  // happen.
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Every way out (OK, Esc, the close button, the end of a modal show) comes through here.
void TProgress::done(int result) {
  // Catches the ways out that send no close event, such as Esc, which calls reject().
  if (running_) return;
  // FormCloseQuery hides the window and calls into the host, so another done() may arrive before
  // this one ends; closing_ keeps the files from being added twice. A window already hidden has
  // done this work before and skips it.
  if (!closing_ && isVisible()) {
    closing_ = true;
    FormCloseQuery();
    FormClose();
    closing_ = false;
  }
  QDialog::done(result);
}

// Hands the list chosen in the box to the host. Nothing happens when adding back is not allowed,
// there is no host, or the choice is "None" or an empty list.
void TProgress::FormCloseQuery() {
  if (!AddBackAllowed || !mainWindow_ || !mainForm_) return;
  const std::vector<std::string>* list = ListOfChoice(cbAddFiles->currentIndex());
  if (!list || list->empty()) return;
  // Adding works on the main window's list, which is disabled while this window is open.
  ReleaseMainWindow();
  try {
    // The list is a member of this window, passed without a copy here, so the window has to live
    // until the call returns.
    mainForm_->AddFiles(*list, 0);
  } catch (const std::exception& e) {
    // This window is hidden by now if it held the block, so the message belongs to the main
    // window.
    ReportError(mainWindow_, e);
  }
}

// Needed for the early returns of FormCloseQuery, which leave the block on; after a release there
// it does nothing.
void TProgress::FormClose() { ReleaseMainWindow(); }

// Undoes the block set by BeginBatch. The flag makes repeated calls harmless, as closing, adding
// files and the destructor all come here.
void TProgress::ReleaseMainWindow() {
  // The block ends with the window: it hides first (a modal window leaves the toolkit's modal
  // stack only as it hides), then a later show of the kept window blocks nothing.
  if (mainWindowDisabled_) {
    if (isVisible()) hide();
    setWindowModality(Qt::NonModal);
  }
  mainWindowDisabled_ = false;
}

// Clears the pointer before the delete, so that code run during destruction finds no window. A
// delete asks neither closeEvent nor done(), so it also removes a window whose batch is still
// running.
void FreeProgress() {
  if (!Progress) return;
  TProgress* window = Progress;
  Progress = nullptr;
  delete window;
}

// ---------------------------------------------------------------------------------------------
// TProgressError

TProgressError::TProgressError(QWidget* owner) : QDialog(owner), owner_(owner) {
  setObjectName("ProgressError");
  setWindowTitle(Tr("Errors has been found"));
  // Neither a system menu nor a close button is asked for, which leaves the two buttons and Esc as
  // the ways to answer.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);

  lblMessage = new QLabel(Tr("Errors has been found in the files selected for the batch. The following files "
                             "cannot be renamed. Choose an action below. No files have been renamed yet."),
                          this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName("ListView1");
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setHeaderLabels({Tr("Filename"), Tr("Error")});
  FitReportColumns(ListView1, 0);
  // Two panels only, so errors are at index 1 here, not at 2 as in the batch window.
  StatusBar1 = MakeStatusBar(this, {"Total files: ", "Errors:"}, StatusPanels);
  btnStop = new QPushButton(Tr("Stop batch"), this);
  btnStop->setObjectName("btnStop");
  // Enter therefore stops the batch: going on without the failing files takes a deliberate choice.
  btnStop->setDefault(true);
  btnSkip = new QPushButton(Tr("Skip erroneous files"), this);
  btnSkip->setObjectName("btnSkip");
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnSkip, &QPushButton::clicked, this, [this] { btnSkipClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnStop);
  buttons->addWidget(btnSkip);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addWidget(ListView1, 1);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar1);
  resize(TAppGuiHelper::ScaleToMainMonitor(600), TAppGuiHelper::ScaleToMainMonitor(400));
}

TProgressError::~TProgressError() = default;

void TProgressError::AddRow(const std::string& path, int32_t code, const std::string& errorText) {
  // Code 5 with the text "Denied" shows as "(5) Denied". The text is filled in last, so a percent
  // sign followed by a digit in it is not taken for a placeholder.
  ShowWholeTexts(new QTreeWidgetItem(ListView1, {Q(path), QString("(%1) %2").arg(code).arg(Q(errorText))}));
}

void TProgressError::SetCounts(int32_t total, int32_t errors) {
  StatusPanels[0]->setText(Tr("Total files: ") + QString::number(total));
  StatusPanels[1]->setText(Tr("Errors:") + QString::number(errors));
}

void TProgressError::btnStopClick() {
  skip_ = false;
  // No batch follows a stop, so the owner gets its input back here; a skip leaves it as it is.
  if (owner_) owner_->setEnabled(true);
  accept();
}

// Both buttons close with accept(), so the dialog's result code does not tell them apart; skip_
// does.
void TProgressError::btnSkipClick() {
  skip_ = true;
  accept();
}

// Blocks until the user has answered. True means go on without the failing files, false means
// stop.
bool TProgressError::Execute() {
  if (gErrorExecHook) {
    // The hook path does not show the window, so the work of showEvent is called directly.
    FormShow();
    gErrorExecHook(*this);
  } else {
    exec();
  }
  return skip_;
}

void TProgressError::SetExecHookForTesting(TExecHook hook) { gErrorExecHook = std::move(hook); }

void TProgressError::FormShow() { CentreOn(this, owner_); }

void TProgressError::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  FormShow();
  // The owner is the disabled main window; the question itself must answer.
  setEnabled(true);
}

// Without system buttons, Esc is the only other way out: it stops the batch like the default
// button does.
void TProgressError::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    btnStopClick();
    // The base class must not see Esc: its reject() would close the dialog without setting skip_
    // or enabling the owner.
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace zelv
