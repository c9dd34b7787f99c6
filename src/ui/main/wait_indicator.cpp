#include "ui/main/wait_indicator.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "core/wait_hook.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"

namespace zelv {

TWaitIndicator::TWaitIndicator(QWidget* mainWindow, std::function<bool()> hostCancel)
    : QObject(mainWindow), mainWindow_(mainWindow), hostCancel_(std::move(hostCancel)) {}

TWaitIndicator::~TWaitIndicator() {
  if (installed_) {
    SetWaitHook(nullptr);
    SetWaitEndHook(nullptr);
  }
  if (waiting_) TWindowGate::Instance().Release();
  if (window_) window_->close();
}

TProgressAdd* TWaitIndicator::Window() const { return window_.data(); }

void TWaitIndicator::Install() {
  SetWaitHook([this](int64_t done, int64_t total) { return OnWait(done, total); });
  SetWaitEndHook([this] { OnWaitEnd(); });
  installed_ = true;
}

bool TWaitIndicator::OnWait(int64_t, int64_t) {
  if (!waiting_) {
    // The wait serves the window's events: nothing may change what the waiting work uses.
    TWindowGate::Instance().Hold();
    waiting_ = true;
    cancel_ = false;
    since_.start();
  }
  // A batch shows its own progress window; a wait inside it keeps that one painted instead.
  const bool otherWindow = ProgressAdd && ProgressAdd != window_ && ProgressAdd->isVisible();
  if (!window_ && !otherWindow && since_.elapsed() >= kShowAfterMs && mainWindow_) {
    // A modal window (a real batch's progress) would block one that belongs to the main window.
    QWidget* owner = QApplication::activeModalWidget();
    // The window active now gets the focus back when the wait window goes, whatever the window
    // manager does.
    activeBefore_ = QApplication::activeWindow();
    window_ = new TProgressAdd(owner ? owner : mainWindow_.data(), [this] { cancel_ = true; });
    window_->show();
  }
  if (window_ && !CurrentWaitLabel().empty() && CurrentWaitLabel() != shownLabel_) {
    shownLabel_ = CurrentWaitLabel();
    window_->SetLabel(shownLabel_);
  }
  if (window_) {
    // Work that knows how far it is (a script's items) moves the bar; any other wait keeps the
    // busy bar.
    const TWaitProgress progress = CurrentWaitProgress();
    const int maximum = static_cast<int>(std::clamp<int64_t>(progress.Total, 0, INT32_MAX));
    window_->SetMaximum(maximum);
    if (maximum > 0) window_->SetPosition(static_cast<int>(std::clamp<int64_t>(progress.Done, 0, maximum)));
  }
  // Until a progress window takes the input, only painting and timers run: a click must not
  // start something else in the middle of the wait.
  QApplication::processEvents(window_ || otherWindow ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents,
                              20);
  if (otherWindow && hostCancel_ && hostCancel_()) cancel_ = true;
  return !cancel_;
}

void TWaitIndicator::OnWaitEnd() {
  if (waiting_) TWindowGate::Instance().Release();
  waiting_ = false;
  cancel_ = false;
  shownLabel_.clear();
  if (window_) {
    const QWidget* closing = window_.data();
    window_->close();
    const QWidget* active = QApplication::activeWindow();
    if (activeBefore_ && activeBefore_->isVisible() && (!active || active == closing)) activeBefore_->activateWindow();
  }
  activeBefore_ = nullptr;
}

}  // namespace zelv
