#include "ui/batch/batch_runner_gui.h"

#include <QCoreApplication>
#include <QLabel>
#include <chrono>

#include "batch/batch_project.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "ui/base/window_gate.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_host.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/progress_window.h"

namespace zelv {

namespace {

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

// Between the items of a real batch the window is kept responsive, but a pass over the event
// queue after every one of thousands of quick renames would cost more than the renames: pending
// events are processed once a frame's time has passed.
void ProcessPendingEventsBetweenItems() {
  static std::chrono::steady_clock::time_point last;
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(15)) return;
  QCoreApplication::processEvents();
  last = std::chrono::steady_clock::now();
}

}  // namespace

TBatchRunnerGUI::TBatchRunnerGUI(TBatchProject* project, TBatchHost* mainWindow)
    : TBatchRunner(project), mainWindow_(mainWindow ? mainWindow : MainBatchHost) {}

TBatchRunnerGUI::~TBatchRunnerGUI() {
  EndServing();
  DropUnfinishedProgress();
  // A batch without result display keeps its progress window to itself: nothing shows it again.
  if (!ShowResult && progress_ && Progress != progress_) delete progress_.data();
}

void TBatchRunnerGUI::DropUnfinishedProgress() {
  if (!progress_ || !progress_->IsRunning()) return;
  if (Progress == progress_) Progress = nullptr;
  delete progress_.data();
}

QWidget* TBatchRunnerGUI::OwnerWidget() const { return WindowOwner ? WindowOwner : HostWidgetOf(mainWindow_); }

void TBatchRunnerGUI::BatchStart() {
  TBatchRunner::BatchStart();
  refused_ = false;
  since_.start();
  // A batch without result display (a dialog's own) leaves the main window's status bar alone.
  if (mainWindow_ && ShowResult) mainWindow_->UpdateStatusBar();
  if (TestMode) {
    if (mainWindow_ && ShowResult && mainWindow_->StatusLabel())
      mainWindow_->StatusLabel()->setText(
          QString::fromStdString(Lang(TLangId::txtstatus) + ": " + Lang(TLangId::status_testingnames)));
  } else if (ShowResult) {
    FreeProgress();
    Progress = new TProgress(mainWindow_, WindowOwner);
    progress_ = Progress;
    Progress->BeginBatch(Items ? Items->Count() : 0);
  } else {
    // The main window's last progress window stays: its result frame may still show it.
    if (progress_) delete progress_.data();
    progress_ = new TProgress(mainWindow_, WindowOwner);
    progress_->AddBackAllowed = false;
    progress_->BeginBatch(Items ? Items->Count() : 0);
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
  ProcessPendingEventsBetweenItems();
}

bool TBatchRunnerGUI::ConfirmExtensionChange() {
  bool go = true;
  if (Config.ExtensionChangeWarning)
    go = AskYesNo(progress_ ? static_cast<QWidget*>(progress_.data()) : OwnerWidget(),
                  Lang(TLangId::msg_confirm_extchanged));
  // No file is touched and the batch has no end: its window goes, the main window is usable.
  if (!go) {
    refused_ = true;
    DropUnfinishedProgress();
  }
  return go;
}

bool TBatchRunnerGUI::ConfirmErrors() {
  // The items carry their checked statuses now: the status bar shows them, not the reset ones.
  if (mainWindow_ && ShowResult) mainWindow_->UpdateStatusBar();
  if (AcceptedFailures >= 0 && FailedCount <= AcceptedFailures) return true;
  TProgressError window(OwnerWidget());
  if (Items) {
    for (int32_t i = 0; i < Items->Count(); ++i) {
      const TRenInfo& item = *Items->GetItem(i);
      if (!IsStatusOK(item.ErrorCode)) window.AddRow(item.FileName, item.ErrorCode, item.GetErrorText());
    }
  }
  window.SetCounts(Items ? Items->Count() : 0, FailedCount);
  const bool skip = window.Execute();
  if (!skip) {
    refused_ = true;
    DropUnfinishedProgress();
    if (ShowResult) FreeProgress();
    if (QWidget* owner = OwnerWidget()) owner->setEnabled(true);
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

bool TBatchRunnerGUI::Turn(const TRunProgress& progress) {
  if (!TestMode) {
    // The progress window stays painted while the methods run; a real batch is not stopped here.
    if (progress_) ProcessPendingEvents();
    return true;
  }
  if (!since_.isValid() || since_.elapsed() < kServeTestAfterMs) {
    // Most tests end before anybody notices; until then the window only paints, and what the
    // user gives meanwhile waits for the gate's judgement.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
  }
  const bool statusBar = mainWindow_ && ShowResult;
  // The step's own progress: a slow method moves it as much as a quick one.
  const std::string step = progress.Method > 0 ? FormatText(TLang::Translate("method %d of %d"), progress.Method,
                                                            progress.Methods)
                                               : TLang::Translate("checking the new names");
  if (!serving_) {
    serving_ = true;
    QWidget* stopButton = statusBar ? mainWindow_->ShowTestProgress(progress.PerMille, step) : nullptr;
    TWindowGate::Instance().SetStop([] { StopWork(); }, stopButton, this);
  } else if (statusBar) {
    mainWindow_->ShowTestProgress(progress.PerMille, step);
  }
  // The gate is closed for the whole batch: the window paints and takes Esc, nothing else acts.
  ProcessPendingEvents();
  return true;
}

void TBatchRunnerGUI::ServeWindow() {
  // Also after the batch was refused and its progress window went.
  ProcessPendingEvents();
}

void TBatchRunnerGUI::EndServing() {
  if (!serving_) return;
  serving_ = false;
  TWindowGate::Instance().ClearStop(this);
  if (mainWindow_ && ShowResult) mainWindow_->EndTestProgress();
}

void TBatchRunnerGUI::BatchEnd() {
  EndServing();
  TBatchRunner::BatchEnd();
  if (!ShowResult) {
    // A dialog's own batch: the main window's counts and status bar belong to its own batches.
    if (!TestMode && progress_) {
      progress_->FinishBatch();
      progress_->close();
    }
    return;
  }
  if (!mainWindow_) return;
  // A test stopped because the user edits (it runs again once the edit has acted) found nothing
  // wrong: its items show no status and none counts as an error, instead of "Test stopped".
  const bool gaveWay = TestMode && Stopped() && TWindowGate::Instance().HasGivenWay();
  if (gaveWay) {
    if (Items)
      for (int32_t i = 0; i < Items->Count(); ++i) {
        TRenInfo* item = Items->GetItem(i);
        item->SetError(0);
        item->ErrorMessage.clear();
      }
    StatusCounts.fill(0);
  }
  mainWindow_->SetLastStatusCounts(StatusCounts);
  if (!TestMode) {
    if (ShowResult) {
      mainWindow_->RemoveMarkedItems();
      mainWindow_->UpdateItemRows(true, false, -1, -1);
      mainWindow_->SetErrorsFrameVisible(false);
      if (progress_)
        mainWindow_->ShowBatchResult(progress_->SuccessfulItems, progress_->ErrorItems, progress_->AllItems,
                                     progress_->UnchangedItems, UndoFileName);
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
  if (gaveWay && mainWindow_->StatusLabel())
    mainWindow_->StatusLabel()->setText(
        QString::fromStdString(Lang(TLangId::txtstatus) + ": " + Lang(TLangId::status_testingnames)));
}

}  // namespace zelv
