// Work run aside: it runs on a thread of its own while the calling thread keeps taking its turns,
// a stop reaches it, and what it throws comes back.
#include "core/work_aside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/work_turn.h"

namespace zelv {
namespace {

using namespace std::chrono_literals;

// How long a held work waits at most: far past what the test needs when the work runs aside,
// and what the test would wait (with no turn) if it ran on the caller's thread.
constexpr auto kHoldBound = 5s;

// Holds until until() is true or the bound has passed.
template <class F>
void HoldUntil(F until) {
  const auto end = std::chrono::steady_clock::now() + kHoldBound;
  while (!until() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
}

TEST(WorkAsideTest, TheCallerTakesItsTurnsWhileTheWorkHolds) {
  std::atomic<int> turns{0};
  TWorkTurn turn([&](uint64_t) { return ++turns, true; }, 0ns);
  std::thread::id workThread;
  int turnsWhileHeld = -1;
  RunAside([&] {
    workThread = std::this_thread::get_id();
    const int before = turns;
    HoldUntil([&] { return turns >= before + 20; });
    turnsWhileHeld = turns - before;
  });
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_GE(turnsWhileHeld, 20);
}

TEST(WorkAsideTest, WhatTheWorkDeliversIsAttachedOnTheCallersThreadAsProgress) {
  std::atomic<int> delivered{0};
  std::atomic<int> attached{0};
  uint64_t progress = 0;
  const std::thread::id caller = std::this_thread::get_id();
  TWorkTurn turn([&](uint64_t calls) { return progress = calls, true; }, 0ns);
  RunAside(
      [&] {
        for (int i = 0; i < 5; ++i) {
          ++delivered;
          HoldUntil([&] { return attached == i + 1; });
        }
      },
      [&]() -> uint64_t {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        const int now = delivered;
        const uint64_t points = static_cast<uint64_t>(now - attached);
        attached = now;
        return points;
      });
  EXPECT_EQ(attached, 5);
  EXPECT_EQ(turn.Calls(), 5u);
}

TEST(WorkAsideTest, AStopReachesTheWorkWhoseTurnsThenSayStop) {
  std::atomic<int> steps{0};
  TWorkTurn turn([&](uint64_t) { return steps < 3; }, 0ns);
  RunAside([&] {
    while (WorkTurn() && steps < 10000) {
      ++steps;
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_GE(steps, 3);
  EXPECT_LT(steps, 10000);
  EXPECT_TRUE(turn.Stopped());
}

TEST(WorkAsideTest, LeftOnStopTheCallReturnsWhileTheWorkStillHolds) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    int turns = 0;
    TWorkTurn turn([&](uint64_t) { return ++turns < 5; }, 0ns);
    EXPECT_THROW(RunAside(
                     [release, ended] {
                       HoldUntil([&] { return release->load(); });
                       *ended = true;
                     },
                     {}, true),
                 EWorkStopped);
  }
  EXPECT_FALSE(*ended);
  *release = true;
  HoldUntil([&] { return ended->load(); });
  EXPECT_TRUE(*ended);
}

TEST(WorkAsideTest, WhatTheWorkThrowsComesBack) {
  EXPECT_THROW(RunAside([] { throw std::runtime_error("broken"); }), std::runtime_error);
  // Also after the attaching is done.
  int attached = 0;
  EXPECT_THROW(RunAside([] { throw EWorkStopped(); }, [&]() -> uint64_t { return ++attached, 0; }), EWorkStopped);
  EXPECT_GE(attached, 1);
}

// Waited for a moment first, the work takes none of the caller's turns meanwhile: one that ended
// is simply finished (what it threw comes back), and one still held is then waited for with them.
TEST(WorkAsideTest, AWaitOfAMomentTakesNoTurnAndTheRestIsWaitedForWithThem) {
  std::atomic<int> turns{0};
  TWorkTurn turn([&](uint64_t) { return ++turns, true; }, 0ns);
  {
    TAside ended([] { throw std::runtime_error("broken"); });
    EXPECT_TRUE(ended.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kHoldBound)));
    EXPECT_THROW(ended.Finish(), std::runtime_error);
  }
  EXPECT_EQ(turns, 0);
  std::atomic<bool> release{false};
  int turnsWhileHeld = -1;
  TAside held([&] {
    HoldUntil([&] { return release.load(); });
    turnsWhileHeld = turns;
  });
  EXPECT_FALSE(held.WaitFor(1ms));
  EXPECT_EQ(turns, 0);
  // The turns let the work go once they come.
  TWorkTurn releasing([&](uint64_t) { return release = ++turns >= 5, true; }, 0ns);
  held.Finish();
  EXPECT_GE(turnsWhileHeld, 5);
}

}  // namespace
}  // namespace zelv
