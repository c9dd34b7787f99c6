// The event loop's turns while a command runs: a timer that would tick every 10 ms records the
// longest stretch without one, less the time the thread waited for a processor meanwhile.
#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "test_support.h"

namespace zelv::test {

// The longest stretch the window's thread may go without a turn in a test (the goal is 0.2 s; a
// busy machine and the sanitizers get room).
constexpr long long kTurnBoundMs = std::max(500LL, kLongestStretchMs);

class TStretchMeter {
public:
  // Runs at each turn with the time since the start.
  std::function<void(qint64 now)> OnTick;

  void Start() {
    longest_ = 0;
    last_ = UnqueuedClockMs();
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const long long now = UnqueuedClockMs();
      longest_ = std::max<qint64>(longest_, now - last_);
      last_ = now;
      if (OnTick) OnTick(clock_.elapsed());
    });
    clock_.start();
    tick_.start();
  }
  // The longest stretch, the one up to now included.
  qint64 Stop() {
    tick_.stop();
    QObject::disconnect(&tick_, nullptr, nullptr, nullptr);
    longest_ = std::max<qint64>(longest_, UnqueuedClockMs() - last_);
    return longest_;
  }
  qint64 Elapsed() const { return clock_.elapsed(); }

private:
  UnqueuedTimer clock_;
  QTimer tick_;
  long long last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace zelv::test
