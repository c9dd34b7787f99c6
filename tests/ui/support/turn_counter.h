// The window's turns counted while work held by a test hook runs on a worker: a test makes the
// hold seconds long unless the window turns meanwhile, and checks that it did.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "ui/base/window_gate.h"

namespace zelv::test {

// The window's turns, counted by a timer that fires on every turn of its event loop, with those
// taken while the gate was closed.
struct TTurnCounter {
  std::atomic<int> Turns{0};
  std::atomic<int> GatedTurns{0};
  QTimer Timer;
  TTurnCounter() {
    Timer.setInterval(0);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (TWindowGate::Instance().IsClosed()) ++GatedTurns;
      ++Turns;
    });
    Timer.start();
  }
};

// What a hook on a worker saw while it held: the hold ends once the window has turned often
// enough, or after seconds, which a read on the window's own thread would spend without a turn.
struct THeld {
  std::atomic<bool> Done{false};
  std::atomic<bool> OnWindowThread{false};
  int Turns = 0, GatedTurns = 0;
};
inline constexpr int kTurnsToSee = 20;
inline void HoldForTurns(TTurnCounter& counter, THeld& held) {
  held.OnWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  const int turns = counter.Turns, gated = counter.GatedTurns;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (counter.Turns < turns + kTurnsToSee && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  held.Turns = counter.Turns - turns;
  held.GatedTurns = counter.GatedTurns - gated;
  held.Done = true;
}

}  // namespace zelv::test
