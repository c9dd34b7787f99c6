// A call that a test hook holds, and the window's turns counted while it is held. The hook holds
// its thread until the window has turned often enough meanwhile: a command that makes the call on
// a worker lets it go after a few of the window's turns. One that makes it on the window's thread
// gets no turn while it is held, so the hold lasts until its deadline (seconds), counts no turn,
// and fails its test then instead of hanging; later holds of the same holder pass at once.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ui/base/window_gate.h"

namespace zelv::test {

// What a hold of a single slow call asks for: many turns, so that a window that turned only by
// chance cannot pass, within seconds.
inline constexpr int kTurnsToSee = 20;
inline constexpr std::chrono::seconds kHoldDeadline{5};

class THeldTurns {
public:
  // How many of the window's turns a hold waits for; how long it waits at most.
  explicit THeldTurns(int turns = 5, std::chrono::milliseconds deadline = std::chrono::seconds(4))
      : wanted_(turns), deadline_(deadline) {
    // Every turn of the window's event loop runs a timer of 0 ms once.
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const bool gated = TWindowGate::Instance().IsClosed();
      const std::lock_guard<std::mutex> lock(lock_);
      if (holding_ == 0) return;
      ++turnsWhileHeld_;
      if (gated) ++gatedTurnsWhileHeld_;
      changed_.notify_all();
    });
    tick_.start();
  }
  THeldTurns(const THeldTurns&) = delete;
  THeldTurns& operator=(const THeldTurns&) = delete;

  // Called by the hook, on whatever thread makes the call.
  void Hold() {
    const bool onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    std::unique_lock<std::mutex> lock(lock_);
    ++holds_;
    if (onWindowThread) heldOnWindowThread_ = true;
    if (released_) return;
    ++holding_;
    const auto until = std::chrono::steady_clock::now() + deadline_;
    changed_.wait_until(lock, until, [this] { return turnsWhileHeld_ >= wanted_; });
    --holding_;
    released_ = true;
  }
  // The window's turns counted while a call was held, and those of them taken behind the closed
  // gate.
  int TurnsWhileHeld() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return turnsWhileHeld_;
  }
  int GatedTurnsWhileHeld() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return gatedTurnsWhileHeld_;
  }
  bool Enough() const { return TurnsWhileHeld() >= wanted_; }
  int Holds() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return holds_;
  }
  bool Holding() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return holding_ > 0;
  }
  // A hold has come and ended.
  bool Done() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return released_ && holding_ == 0;
  }
  // Some call was held on the window's own thread.
  bool HeldOnWindowThread() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return heldOnWindowThread_;
  }

private:
  const int wanted_;
  const std::chrono::milliseconds deadline_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int holding_ = 0;
  int holds_ = 0;
  int turnsWhileHeld_ = 0;
  int gatedTurnsWhileHeld_ = 0;
  bool heldOnWindowThread_ = false;
  bool released_ = false;
  QTimer tick_;
};

}  // namespace zelv::test
