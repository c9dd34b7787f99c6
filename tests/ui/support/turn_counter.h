// The window's turns while a command runs, counted rather than timed: a timer of 0 ms runs once
// at every turn of the event loop. With the command's steps slowed by a test hook, the most steps
// taken between two turns says whether the window got its turns among them: for steps on the
// window's thread a count that a busy machine can only make smaller (each slowed step lasts at
// least its wait, so a turn due by time comes after fewer of them), while work that gives no turn
// puts every step between the same two. Steps on other threads are paced (Pace), since there a
// starved window would let them pile up.
#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zelv::test {

class TTurnCounter {
public:
  // Runs at each turn.
  std::function<void()> OnTurn;

  // steps gives the slowed steps taken so far (none: only the turns are counted).
  void Start(std::function<int()> steps = nullptr) {
    steps_ = std::move(steps);
    turns_ = 0;
    most_ = 0;
    stepsAtTurn_ = steps_ ? steps_() : 0;
    windowThread_ = std::this_thread::get_id();
    pacing_ = true;
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      ++turns_;
      Mark();
      if (OnTurn) OnTurn();
    });
    tick_.start();
  }
  // The turns counted; the steps since the last turn count as a stretch too.
  int Stop() {
    tick_.stop();
    QObject::disconnect(&tick_, nullptr, nullptr, nullptr);
    Mark();
    {
      const std::lock_guard<std::mutex> lock(paceLock_);
      pacing_ = false;
    }
    paceChanged_.notify_all();
    return turns_;
  }
  // For steps made on threads other than the window's, whose count a window starved by a busy
  // machine would let pile up between two of its turns: called by the step's hook before the
  // step, it holds the step while most steps went by since the window's last turn, until the next
  // turn. A window that takes no turn at all lets the steps go after kPaceDeadline, once, so that
  // they count against it. On the window's own thread it holds nothing.
  void Pace(int most) {
    if (std::this_thread::get_id() == windowThread_) return;
    std::unique_lock<std::mutex> lock(paceLock_);
    const bool turned = paceChanged_.wait_for(
        lock, kPaceDeadline, [&] { return !pacing_ || steps_() - stepsAtTurn_.load() < most; });
    if (!turned) pacing_ = false;
  }
  int Turns() const { return turns_; }
  // The most slowed steps taken between two turns (or before the first, or after the last).
  int MostStepsBetweenTurns() const { return most_; }
  // The most steps taken between two turns while action ran.
  static int MostStepsBetweenTurnsDuring(std::function<int()> steps, const std::function<void()>& action) {
    TTurnCounter counter;
    counter.Start(std::move(steps));
    action();
    counter.Stop();
    return counter.MostStepsBetweenTurns();
  }

private:
  static constexpr std::chrono::seconds kPaceDeadline{2};

  void Mark() {
    if (!steps_) return;
    const int now = steps_();
    most_ = std::max(most_, now - stepsAtTurn_.load());
    {
      const std::lock_guard<std::mutex> lock(paceLock_);
      stepsAtTurn_ = now;
    }
    paceChanged_.notify_all();
  }

  std::function<int()> steps_;
  QTimer tick_;
  int turns_ = 0;
  int most_ = 0;
  std::atomic<int> stepsAtTurn_{0};
  std::thread::id windowThread_;
  std::mutex paceLock_;
  std::condition_variable paceChanged_;
  bool pacing_ = false;
};

}  // namespace zelv::test
