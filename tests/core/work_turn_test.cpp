// The window's turns between the items of long work, and stopping that work from a turn, a key
// served in it or a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/wait_hook.h"
#include "core/work_turn.h"

namespace zelv {
namespace {

TEST(WorkTurnTest, WithoutAnOpenTurnWorkGoesOn) {
  EXPECT_TRUE(WorkTurn());
  EXPECT_FALSE(WorkStopped());
  StopWork();  // nothing to stop
  EXPECT_TRUE(WorkTurn());
}

TEST(WorkTurnTest, TheTurnComesOncePerIntervalAndCountsTheItems) {
  std::vector<uint64_t> seen;
  // A long interval: only the calls after it has passed get a turn, and none has passed yet.
  {
    TWorkTurn turn([&](uint64_t calls) { seen.push_back(calls); return true; }, std::chrono::hours(1));
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(WorkTurn());
    EXPECT_EQ(turn.Calls(), 1000u);
  }
  EXPECT_TRUE(seen.empty());
  // No interval: every item is a turn.
  TWorkTurn turn([&](uint64_t calls) { seen.push_back(calls); return true; }, std::chrono::nanoseconds(0));
  for (int i = 0; i < 3; ++i) WorkTurn();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(WorkTurnTest, AStopHoldsForTheRestOfTheWorkAndStopsItsWaits) {
  SetWaitHook([](int64_t, int64_t) { return true; });
  struct TCase {
    const char* what;
    bool byTurn;  // the turn says stop, or a key served meanwhile calls StopWork
  };
  for (const TCase& c : {TCase{"turn", true}, TCase{"key", false}}) {
    int turns = 0;
    TWorkTurn turn(
        [&](uint64_t) {
          ++turns;
          if (!c.byTurn) StopWork();
          return !c.byTurn;
        },
        std::chrono::nanoseconds(0));
    EXPECT_TRUE(CallWaitHook(0, 0)) << c.what;
    EXPECT_FALSE(WorkTurn()) << c.what;
    EXPECT_TRUE(WorkStopped()) << c.what;
    EXPECT_FALSE(WorkTurn()) << c.what;
    EXPECT_EQ(turns, 1) << c.what;
    // A script or a child program waited on now is told to stop.
    EXPECT_FALSE(CallWaitHook(0, 0)) << c.what;
  }
  EXPECT_TRUE(CallWaitHook(0, 0));
  SetWaitHook(nullptr);
}

TEST(WorkTurnTest, TurnsNestAndAFailingTurnLosesNoWork) {
  int outerTurns = 0;
  TWorkTurn outer([&](uint64_t) { ++outerTurns; return true; }, std::chrono::nanoseconds(0));
  {
    TWorkTurn inner([](uint64_t) -> bool { throw std::runtime_error("the window failed"); },
                    std::chrono::nanoseconds(0));
    EXPECT_TRUE(WorkTurn());
    StopWork();
    EXPECT_FALSE(WorkTurn());
  }
  // The outer work has its own turns again, and was not stopped by the inner one.
  EXPECT_FALSE(WorkStopped());
  EXPECT_TRUE(WorkTurn());
  EXPECT_EQ(outerTurns, 1);
}

TEST(WorkTurnTest, WorkThatMustFinishServesTheWindowAfterAStopToo) {
  std::vector<uint64_t> seen;
  TWorkTurn turn(
      [&](uint64_t calls) {
        seen.push_back(calls);
        return false;  // the first turn stops the work
      },
      std::chrono::nanoseconds(0));
  EXPECT_FALSE(WorkTurn());
  // What was begun (a file half written) goes on with its turns, which count no step.
  ServeWorkTurn();
  ServeWorkTurn();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(turn.Calls(), 1u);
  EXPECT_TRUE(WorkStopped());
  EXPECT_FALSE(WorkTurn());
}

// Pieces of look-ups grow while they end quickly, shrink to what a slow one allowed, and stay
// within their bounds.
TEST(WorkTurnTest, APieceGrowsWhileFastAndShrinksAfterASlowOne) {
  using std::chrono::milliseconds;
  TPieceSize piece(8, 100);
  piece.Took(milliseconds(1));
  EXPECT_EQ(piece.Get(), 16u);
  for (int i = 0; i < 10; ++i) piece.Took(milliseconds(0));
  EXPECT_EQ(piece.Get(), 100u);
  piece.Took(milliseconds(7));  // near the aim: kept
  EXPECT_EQ(piece.Get(), 100u);
  piece.Took(milliseconds(100));  // ten times the aim
  EXPECT_EQ(piece.Get(), 10u);
  piece.Took(std::chrono::seconds(30));  // one step alone took that long
  EXPECT_EQ(piece.Get(), 1u);
  EXPECT_EQ(TPieceSize(0, 10).Get(), 1u);
  EXPECT_EQ(TPieceSize(50, 10).Get(), 10u);
}

// A worker's pieces come in order, with the caller's turns while it waits for them; what the
// work raises comes after the pieces before it.
TEST(WorkerFeedTest, PiecesComeInOrderAndTheWorksErrorAfterThem) {
  TWorkerFeed<int> feed(
      [](TWorkerFeed<int>::TSink& sink) {
        for (int i = 0; i < 50; ++i) sink.Put(i);
        throw std::runtime_error("broken");
      },
      2);
  std::vector<int> got;
  EXPECT_THROW(
      {
        while (std::optional<int> piece = feed.Next()) got.push_back(*piece);
      },
      std::runtime_error);
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], i);
}

// A stop at the caller's turn ends its wait at once, while the worker is still held: the worker
// is told to stop and ends on its own, never joined.
TEST(WorkerFeedTest, AStopAtATurnDropsTheWorkerWithoutWaitingForIt) {
  struct THold {
    std::mutex Lock;
    std::condition_variable Changed;
    bool LetGo = false;
    bool Ended = false;
    bool SawStop = false;
  };
  const auto hold = std::make_shared<THold>();
  int turns = 0;
  {
    const TWorkTurn turn([&](uint64_t) { return ++turns < 3; }, std::chrono::milliseconds(1));
    TWorkerFeed<int> feed([hold](TWorkerFeed<int>::TSink& sink) {
      std::unique_lock<std::mutex> guard(hold->Lock);
      hold->Changed.wait_for(guard, std::chrono::seconds(10), [&] { return hold->LetGo; });
      hold->SawStop = sink.Stopped();
      hold->Ended = true;
      hold->Changed.notify_all();
    });
    EXPECT_FALSE(feed.Next().has_value());
    EXPECT_TRUE(feed.Stopped());
  }
  EXPECT_EQ(turns, 3);
  std::unique_lock<std::mutex> guard(hold->Lock);
  EXPECT_FALSE(hold->Ended);
  hold->LetGo = true;
  hold->Changed.notify_all();
  ASSERT_TRUE(hold->Changed.wait_for(guard, std::chrono::seconds(10), [&] { return hold->Ended; }));
  EXPECT_TRUE(hold->SawStop);
}

}  // namespace
}  // namespace zelv
