#include "ui/batch/batch_runner_gui.h"

#include <QCoreApplication>
#include <QLabel>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_host.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/progress_window.h"

namespace zelv {

namespace {

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace

TBatchRunnerGUI::TBatchRunnerGUI(TBatchProject* project, TBatchHost* mainWindow)
    : TBatchRunner(project), mainWindow_(mainWindow ? mainWindow : MainBatchHost) {}

TBatchRunnerGUI::~TBatchRunnerGUI() { DropUnfinishedProgress(); }

void TBatchRunnerGUI::DropUnfinishedProgress() {
  if (!progress_ || !progress_->IsRunning()) return;
  if (Progress == progress_) Progress = nullptr;
  delete progress_.data();
}

void TBatchRunnerGUI::BatchStart() {
  TBatchRunner::BatchStart();
  if (mainWindow_) mainWindow_->UpdateStatusBar();
  if (TestMode) {
    if (mainWindow_ && mainWindow_->StatusLabel())
      mainWindow_->StatusLabel()->setText(
          QString::fromStdString(Lang(TLangId::txtstatus) + ": " + Lang(TLangId::status_testingnames)));
  } else {
    FreeProgress();
    Progress = new TProgress(mainWindow_);
    Progress->AddBackAllowed = ShowResult;
    progress_ = Progress;
    Progress->BeginBatch(Items ? Items->Count() : 0);
  }
  ProcessPendingEvents();
}

void TBatchRunnerGUI::ItemDone(TRenInfo& item) {
  TBatchRunner::ItemDone(item);
  if (TestMode || !progress_) return;
  if (IsStatusOK(item.ErrorCode))
    progress_->AddSuccessful(item.GetNewFileName(), !item.IsChanged());
  else
    progress_->AddError(item.FileName, item.ErrorCode, item.GetErrorText());
  progress_->StepItem();
  ProcessPendingEvents();
}

bool TBatchRunnerGUI::ConfirmExtensionChange() {
  bool go = true;
  if (Config.ExtensionChangeWarning)
    go = AskYesNo(progress_ ? static_cast<QWidget*>(progress_.data()) : HostWidgetOf(mainWindow_),
                  Lang(TLangId::msg_confirm_extchanged));
  // No file is touched and the batch has no end: its window goes, the main window is usable.
  if (!go) DropUnfinishedProgress();
  return go;
}

bool TBatchRunnerGUI::ConfirmErrors() {
  TProgressError window(HostWidgetOf(mainWindow_));
  if (Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) {
      const TRenInfo& item = *Items->GetItem(i);
      if (!IsStatusOK(item.ErrorCode)) window.AddRow(item.FileName, item.ErrorCode, item.GetErrorText());
    }
  }
  window.SetCounts(Items ? Items->Count() : 0, FailedCount);
  const bool skip = window.Execute();
  if (!skip) {
    DropUnfinishedProgress();
    FreeProgress();
    if (mainWindow_) mainWindow_->HostWidget()->setEnabled(true);
  }
  return skip;
}

void TBatchRunnerGUI::ProgressStep() { TBatchRunner::ProgressStep(); }

void TBatchRunnerGUI::AnalyzeStart(int32_t count) {
  TBatchRunner::AnalyzeStart(count);
  if (!mainWindow_) return;
  mainWindow_->ClearCancel();
  if (count <= kAnalyzeWindowThreshold) return;
  TBatchHost* window = mainWindow_;
  if (!ProgressAdd) new TProgressAdd(window->HostWidget(), [window] { window->CancelAdding(); });
  ProgressAdd->SetMaximum(count);
  ProgressAdd->SetLabel(Lang(TLangId::txtanalyzingfiles));
  ProgressAdd->show();
}

void TBatchRunnerGUI::AnalyzeEnd() {
  TBatchRunner::AnalyzeEnd();
  if (ProgressAdd && ProgressAdd->isVisible()) ProgressAdd->close();
}

void TBatchRunnerGUI::AnalyzeProgress(int32_t position, bool& cancel) {
  TBatchRunner::AnalyzeProgress(position, cancel);
  if (!ProgressAdd || !ProgressAdd->isVisible()) return;
  ProgressAdd->SetPosition(position);
  // Cancel must be able to reach the pass.
  ProcessPendingEvents();
  if (mainWindow_) cancel = mainWindow_->CancelRequested();
}

void TBatchRunnerGUI::BatchEnd() {
  TBatchRunner::BatchEnd();
  if (!mainWindow_) return;
  mainWindow_->SetLastStatusCounts(StatusCounts);
  if (!TestMode) {
    if (ShowResult) {
      mainWindow_->RemoveMarkedItems();
      mainWindow_->UpdateItemRows(true, false, -1, -1);
      mainWindow_->SetErrorsFrameVisible(false);
      if (progress_)
        mainWindow_->ShowBatchResult(progress_->SuccessfulItems, progress_->ErrorItems, progress_->AllItems,
                                     progress_->UnchangedItems);
    }
    if (progress_) {
      progress_->FinishBatch();
      if (ShowResult)
        progress_->EnterDoneState();
      else
        progress_->close();
    }
  } else if (ShowResult) {
    mainWindow_->RefreshItemViews();
    mainWindow_->SetErrorsFrameVisible(Project->FileMode && StatusCounts[stFileExists - stOK] > 0);
    mainWindow_->RefreshMethodStates();
  }
  mainWindow_->UpdateStatusBar();
}

}  // namespace zelv
