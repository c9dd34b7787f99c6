/*
 * Builds the summary the user confirms before a batch starts, and decides whether Start may go
 * ahead. Execute takes the existing dialog or makes one, runs it modally or through the test hook,
 * reads the verdict and then destroys it. A show made by the program refills the rows from the
 * host's project, current list and last test counts. Start asks the host again instead of trusting
 * the rows, so a refusal rests on the state at the click. The number of failures agreed to lives
 * in the dialog and has to be read before the delete.
 */
#include "ui/batch/pre_renaming_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "batch/batch_project.h"
#include "batch/name_collision_rules.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_host.h"

namespace zelv {

// Set as the last step of the constructor; the destructor clears it only while it still points at
// the dialog being destroyed.
TPreRenaming* PreRenaming = nullptr;

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
std::string TrS(const char* english) { return TLang::Translate(english); }

constexpr int kDesignWidth = 380;

// Stays in force for later Execute calls until another hook, or an empty one, replaces it.
TPreRenaming::TExecHook gExecHook;

}  // namespace

TPreRenaming::TPreRenaming(TBatchHost* mainWindow, TActiveMethodCount activeMethodCount)
    : QDialog(HostWidgetOf(mainWindow)), mainWindow_(mainWindow), activeMethodCount_(std::move(activeMethodCount)) {
  setObjectName("PreRenaming");
  setWindowTitle(Tr("Start Renaming"));
  setModal(true);

  lblMessage = new QLabel(Tr("Make sure your renaming settings are correct before hitting the Start button."), this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName("ListView1");
  ListView1->setColumnCount(2);
  ListView1->setHeaderHidden(true);
  ListView1->setRootIsDecorated(false);
  // Read only, but a stop of Tab: a summary longer than the window scrolls by the arrows and
  // the page keys. Enter and Esc pass on to the window's Start and Cancel.
  ListView1->setSelectionMode(QAbstractItemView::NoSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setFocusPolicy(Qt::StrongFocus);
  FitReportColumns(ListView1);

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("Start"), Tr("Cancel"));
  btnStart = buttons.OK;
  btnStart->setObjectName("btnStart");
  btnCancel = buttons.Cancel;
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  // reject() ends in done() just as accept() does, so a cancelled summary saves its placement too.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The window opens on Start, its default button, as it did while the list took no focus.
  btnStart->setFocus(Qt::OtherFocusReason);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addWidget(ListView1, 1);
  layout->addWidget(buttons.Panel);
  // The default size comes before the restore, so that a stored placement can replace it.
  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth + 20), TAppGuiHelper::ScaleToMainMonitor(360));

  // FormCreate.
  TAppGuiHelper::RestoreFormPlacement(this);
  PreRenaming = this;
}

TPreRenaming::~TPreRenaming() {
  if (PreRenaming == this) PreRenaming = nullptr;
}

bool TPreRenaming::Execute(TBatchHost* mainWindow, TActiveMethodCount activeMethodCount,
                           int32_t* acceptedFailures) {
  // An existing dialog keeps the host and the counter it was built with; these arguments count
  // only when a new one is made.
  TPreRenaming* dialog = PreRenaming ? PreRenaming : new TPreRenaming(mainWindow, std::move(activeMethodCount));
  // Events run while the dialog is up and may destroy it, for example along with its parent; the
  // guard then reads null and the second delete is avoided.
  QPointer<TPreRenaming> guard(dialog);
  bool accepted;
  if (gExecHook) {
    // The hook path does not show the window, so showEvent does not fill the rows and it is done
    // here.
    dialog->FormShow();
    accepted = gExecHook(*dialog);
  } else {
    accepted = dialog->exec() == QDialog::Accepted;
  }
  // The condition is guard and accepted together: a cancelled or destroyed dialog yields -1.
  if (acceptedFailures) *acceptedFailures = guard && accepted ? guard->AcceptedFailures() : -1;
  // Closing releases the summary.
  if (guard) delete guard.data();
  return accepted;
}

void TPreRenaming::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TPreRenaming::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore after minimising, and must
  // not refill or move the window.
  if (event->spontaneous()) return;
  FormShow();
  TAppGuiHelper::KeepOnScreen(this);
}

void TPreRenaming::done(int result) {
  // FormClose.
  TAppGuiHelper::SaveFormPlacement(this);
  // The placement is saved first, while the window has not yet been hidden by the base class.
  QDialog::done(result);
}

void TPreRenaming::AddRow(const std::string& caption, const std::string& value) {
  // An item built with the tree as its parent appends itself and belongs to the tree.
  ShowWholeTexts(new QTreeWidgetItem(ListView1, {QString::fromStdString(caption), QString::fromStdString(value)}));
}

void TPreRenaming::FormShow() {
  TAppGuiHelper::ArrangeDialogButtons(btnStart, btnCancel);
  // One dialog can be filled more than once; without the clear the rows would double.
  ListView1->clear();
  if (!mainWindow_) return;
  TBatchProject& project = mainWindow_->Project();
  const TBatchList* list = mainWindow_->CurrentList();

  AddRow(Lang(TLangId::txtitemtype) + ":", project.FileMode ? Lang(TLangId::txtfiles) : Lang(TLangId::txtfolders));

  const int32_t total = list ? list->Count() : 0;
  const int32_t marked = list ? list->CheckedCount() : 0;
  // With 12 items all marked this reads "12", with 3 of them marked "3 / 12"; without a list both
  // counts are 0 and it reads "0".
  AddRow(Lang(TLangId::txtitems) + ":",
         marked == total ? std::to_string(total) : FormatText("%d / %d", marked, total));

  int32_t active = 0;
  if (activeMethodCount_) {
    active = activeMethodCount_();
  } else {
    for (const auto& method : project.Methods)
      if (method->Active) ++active;
  }
  AddRow(Lang(TLangId::txtmethods) + ":", std::to_string(active));

  AddRow(TrS("Batch mode:"), BatchModeCaption(project.BatchMode));
  if (project.BatchMode == bmMove || project.BatchMode == bmCopy)
    AddRow(TrS("Output folder:"), project.OutputFolderMethod ? project.OutputFolderMethod->OutputFolder : "");

  // Stands in when the project has no rule manager; it is a local of the whole function so that
  // the reference below stays valid.
  const TNameCollisionRuleManager manager;
  const TNameCollisionRuleManager& rules = project.RuleManager ? *project.RuleManager : manager;
  AddRow(TrS("Name collision rule") + ":", rules.FindRuleInfoByRule(&project.NameCollisionRule()).Caption);

  // Trimmed so that the colon follows the last word even if the caption carries blanks at its
  // ends.
  AddRow(Tr("Pair renaming").trimmed().toStdString() + ":",
         project.PairRename ? Lang(TLangId::txtenabled) : Lang(TLangId::txtdisabled));

  // Either known counts or a filled list is enough to go on to the test results.
  if (!mainWindow_->HasLastStatusCounts() && total == 0) return;
  AddRow("", "");
  // Counts of another list, or of methods since changed, would tell about names this batch will
  // not make.
  if (!mainWindow_->LastStatusCountsCurrent()) {
    AddRow(TrS("New names:"), TrS("not tested"));
    return;
  }
  const auto& counts = mainWindow_->LastStatusCounts();
  // A count of one reads "1 item".
  const std::string item = Utf8LowerCase(TrS("Item"));
  const std::string items = Utf8LowerCase(Lang(TLangId::txtitems));
  // Index i stands for status kFirstStatusCode + i. The first status is listed even at zero, the
  // others only when positive: counts of 0, 0 and 2 give two rows, "0 items" and "2 items".
  for (int32_t i = 0; i < static_cast<int32_t>(counts.size()); ++i) {
    const int32_t count = counts[static_cast<size_t>(i)];
    if (i > 0 && count <= 0) continue;
    AddRow(GetStatusText(kFirstStatusCode + i), FormatText("%d %s", count, count == 1 ? item : items));
  }
}

void TPreRenaming::btnStartClick() {
  if (!mainWindow_) return;
  const TBatchList* list = mainWindow_->CurrentList();
  if (!list || list->Count() == 0) {
    ShowErrorBox(this, Lang(TLangId::msg_error_renamingnofilesinlist));
    return;
  }
  const TBatchProject& project = mainWindow_->Project();
  if (project.Methods.empty() && project.BatchMode == bmRename) {
    ShowErrorBox(this, Lang(TLangId::msg_error_nomethods));
    return;
  }
  // Each click starts from "not asked", so an earlier agreement does not carry over.
  acceptedFailures_ = -1;
  // Outdated counts are not consulted: the batch then starts without a question.
  if (mainWindow_->LastStatusCountsCurrent()) {
    const auto& counts = mainWindow_->LastStatusCounts();
    int32_t failures = 0;
    // Adds up the items of failing statuses only: 5 items with an OK status and 2 and 1 with
    // failing ones make 3.
    for (int32_t i = 0; i < static_cast<int32_t>(counts.size()); ++i)
      if (counts[static_cast<size_t>(i)] > 0 && !IsStatusOK(kFirstStatusCode + i)) failures += counts[static_cast<size_t>(i)];
    if (failures > 0) {
      // The status bar tells the same story as the question.
      mainWindow_->UpdateStatusBar();
      // Declining leaves the window open and the count at -1.
      if (!AskOKCancel(this, Lang(TLangId::msg_confirm_renamingpossibleerrors))) return;
      acceptedFailures_ = failures;
    }
  }
  accept();
}

// Reads the widget itself, so the blank separator row comes back as a pair of empty strings.
std::vector<std::pair<std::string, std::string>> TPreRenaming::Rows() const {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = ListView1->topLevelItem(i);
    rows.emplace_back(row->text(0).toStdString(), row->text(1).toStdString());
  }
  return rows;
}

}  // namespace zelv
