// The window's turns while a command runs, counted rather than timed: a timer of 0 ms runs once
// at every turn of the event loop. With the command's steps slowed by a test hook, the most steps
// taken between two turns says whether the window got its turns among them: a count that a busy
// machine can only make smaller (each slowed step lasts at least its wait, so a turn due by time
// comes after fewer of them), while work that gives no turn puts every step between the same two.
#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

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
    return turns_;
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
  void Mark() {
    if (!steps_) return;
    const int now = steps_();
    most_ = std::max(most_, now - stepsAtTurn_);
    stepsAtTurn_ = now;
  }

  std::function<int()> steps_;
  QTimer tick_;
  int turns_ = 0;
  int most_ = 0;
  int stepsAtTurn_ = 0;
};

}  // namespace zelv::test
