// The window front end of the batch runner: a test batch shows its state in the main window's
// status bar and refreshes the views; a real batch shows the progress window, asks about failed
// items and changed extensions, and hands its counts and result lists to the main window.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>

class QWidget;

#include "batch/batch_runner.h"

namespace zelv {

class TBatchProject;
class TProgress;
class TBatchHost;

class TBatchRunnerGUI : public TBatchRunner {
public:
  // mainWindow is the window whose status bar, lists and result frames the batch reports to
  // (the program's main window unless another is given). Throws like TBatchRunner for a null
  // project.
  explicit TBatchRunnerGUI(TBatchProject* project, TBatchHost* mainWindow = nullptr);
  // A progress window that this runner opened and that never reached its end (the batch was
  // refused or failed) is freed, so that the main window is usable again.
  ~TBatchRunnerGUI() override;

  void BatchStart() override;
  void BatchEnd() override;
  void ItemDone(TRenInfo& item) override;
  bool ConfirmExtensionChange() override;
  bool ConfirmErrors() override;
  void ProgressStep() override;
  void AnalyzeStart(int32_t count) override;
  void AnalyzeEnd() override;
  void AnalyzeProgress(int32_t position, bool& cancel) override;
  // A test batch keeps the window painted; one still running after kServeTestAfterMs serves it
  // under the gate from then on: the status bar says how far the test is, and Esc or the status
  // bar's stop button stops it. A real batch keeps its progress window painted.
  bool Turn(const TRunProgress& progress) override;
  void ServeWindow() override;

  static constexpr int kServeTestAfterMs = 500;

  TBatchHost* MainWindow() const { return mainWindow_; }

  // The widget the progress and error windows belong to; the main window when none is set. A
  // modal dialog that runs a batch of its own must own them, or they could take no input.
  QWidget* WindowOwner = nullptr;
  // Failed items the user already agreed to go on with before the batch (the summary's
  // question); -1 when nobody asked. A real batch that fails on no more items than that skips
  // them without asking a second time.
  int32_t AcceptedFailures = -1;
  // The last real run was refused at one of its confirmations, before any file was touched.
  bool Refused() const { return refused_; }

private:
  void DropUnfinishedProgress();
  QWidget* OwnerWidget() const;
  void EndServing();

  TBatchHost* mainWindow_;
  bool refused_ = false;
  bool serving_ = false;  // a long test serves the window
  QElapsedTimer since_;   // from BatchStart
  QPointer<TProgress> progress_;  // the progress window of this runner's real batch
};

// Above this many items an analysis pass shows its own small progress window.
constexpr int32_t kAnalyzeWindowThreshold = 10;

}  // namespace zelv
