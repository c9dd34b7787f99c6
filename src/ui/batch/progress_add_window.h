// The small "Please Wait" window shown while many items are added or analysed. While it is
// shown the main window is disabled, so that only its Cancel button acts; closing it enables
// the main window again and releases the window.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "core/work_turn.h"
#include "ui/base/window_gate.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QHideEvent;
class QShowEvent;

namespace zelv {

class TProgressAdd : public QDialog {
  Q_OBJECT

public:
  // onCancel is called when the user asks to cancel (the Cancel button, Esc in any of the
  // program's windows while the window is shown, the window's close button); the window stays
  // until its owner closes it.
  TProgressAdd(QWidget* mainWindow, std::function<void()> onCancel);
  ~TProgressAdd() override;

  void SetLabel(const std::string& text);
  void SetMaximum(int maximum);
  void SetPosition(int position);

  void reject() override;

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void btnCancelClick();
  void ReleaseMainWindow();

  QPointer<QWidget> mainWindow_;
  std::function<void()> onCancel_;
  bool mainWindowDisabled_ = false;
  bool leavesKeyboard_ = false;  // shown over a test that gives way to edits
  QLabel* lblAddingFiles_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// The progress window while one exists, else nullptr.
extern TProgressAdd* ProgressAdd;

// Long work of a command on the window's thread that may stop halfway (an undo, checking many
// paths). While it lives the gate is held and the work's WorkTurn calls hand the window its
// turns: it paints, and work still running after a moment shows a "Please Wait" window over owner
// with how far it is (its WorkTurn calls out of steps), whose Cancel (and Esc) stop the work at
// its next WorkTurn. Work of 0 steps shows a busy bar.
class TServedWork {
public:
  TServedWork(QWidget* owner, std::string label, int64_t steps);
  ~TServedWork();
  TServedWork(const TServedWork&) = delete;
  TServedWork& operator=(const TServedWork&) = delete;

  bool Stopped() const { return turn_.Stopped(); }

  // How long the work runs before its window shows.
  static constexpr int kShowAfterMs = 300;

private:
  bool Turn(uint64_t calls);

  QPointer<QWidget> owner_;
  std::string label_;
  int64_t steps_;
  bool cancel_ = false;
  QElapsedTimer since_;
  QPointer<TProgressAdd> window_;
  TGateHold gate_;
  TWorkTurn turn_;
};

}  // namespace zelv
