// A call that a test hook holds, and the window's turns counted while it is held. The hook holds
// its thread until the window has turned often enough meanwhile: a command that makes the call on
// a worker lets it go after a few of the window's turns. One that makes it on the window's thread
// gets no turn while it is held, so the hold lasts until its deadline (seconds), counts no turn,
// and fails its test then instead of hanging; later holds of the same holder pass at once.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelv::test {

class THeldTurns {
public:
  // How many of the window's turns a hold waits for; how long it waits at most.
  explicit THeldTurns(int turns = 5, std::chrono::milliseconds deadline = std::chrono::seconds(4))
      : wanted_(turns), deadline_(deadline) {
    // Every turn of the window's event loop runs a timer of 0 ms once.
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const std::lock_guard<std::mutex> lock(lock_);
      if (holding_ == 0) return;
      ++turnsWhileHeld_;
      changed_.notify_all();
    });
    tick_.start();
  }
  THeldTurns(const THeldTurns&) = delete;
  THeldTurns& operator=(const THeldTurns&) = delete;

  // Called by the hook, on whatever thread makes the call.
  void Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    ++holds_;
    if (released_) return;
    ++holding_;
    const auto until = std::chrono::steady_clock::now() + deadline_;
    changed_.wait_until(lock, until, [this] { return turnsWhileHeld_ >= wanted_; });
    --holding_;
    released_ = true;
  }
  // The window's turns counted while a call was held.
  int TurnsWhileHeld() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return turnsWhileHeld_;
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

private:
  const int wanted_;
  const std::chrono::milliseconds deadline_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int holding_ = 0;
  int holds_ = 0;
  int turnsWhileHeld_ = 0;
  bool released_ = false;
  QTimer tick_;
};

}  // namespace zelv::test
