// A script run's clock for tests that click Cancel while the script runs: the steady clock until
// the click, and from then on the run's time-out comes once the window has turned kTurnsToTimeout
// times more. A Cancel heard at once ends the run within a turn or two; one not heard leaves the
// run to its time-out, kTurnsToTimeout turns after the click, however fast or slow the machine.
// Before the click the time-out is far off, so that nothing but the Cancel ends a run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "script/script_engine.h"

namespace zelv::test {

class TCancelPacedClock {
public:
  static constexpr int kTurnsToTimeout = 40;
  // A heard Cancel ends the wait after the pass of the window's events it was clicked in (20 ms
  // at most): a timer of 10 ms or more turns a few times at most meanwhile.
  static constexpr int kMostTurnsAfterClick = 4;
  static constexpr int64_t kTimeoutMs = 600000;

  TCancelPacedClock() {
    TurnsAfterCancel() = -1;
    script_test_hooks::SetTimeoutMs(kTimeoutMs);
    script_test_hooks::SetTickSource(&Tick);
  }
  ~TCancelPacedClock() {
    script_test_hooks::SetTickSource(nullptr);
    script_test_hooks::SetTimeoutMs(0);
  }
  TCancelPacedClock(const TCancelPacedClock&) = delete;
  TCancelPacedClock& operator=(const TCancelPacedClock&) = delete;

  // The test clicked Cancel.
  void Cancelled() { TurnsAfterCancel() = 0; }
  bool WasCancelled() const { return TurnsAfterCancel() >= 0; }
  // One of the window's turns while the run still waits (counted after the click only).
  void Turn() {
    if (TurnsAfterCancel() >= 0) ++TurnsAfterCancel();
  }
  // The turns counted after the click (-1: no click).
  int Turns() const { return TurnsAfterCancel(); }

private:
  static std::atomic<int>& TurnsAfterCancel() {
    static std::atomic<int> turns{-1};
    return turns;
  }
  static uint64_t Tick() {
    const auto now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    return TurnsAfterCancel() >= kTurnsToTimeout ? now + 2 * kTimeoutMs : now;
  }
};

}  // namespace zelv::test
