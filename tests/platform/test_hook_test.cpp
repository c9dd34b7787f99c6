#include "platform/test_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zelv::platform {
namespace {

// A worker that its command dropped (a read job's, a close aside's) may still be in the hook when
// the test removes it; the test's locals that the hook uses go right after. The removal returns
// only once that call has ended, whether the worker is inside the hook or holds it to call later.
TEST(TestHookTest, ARemovalWaitsForTheCallsOfTheHookItRemoves) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held to call later" : "inside the call");
    TTestHook<int> hook;
    std::atomic<bool> go{false}, entered{false}, removed{false}, removedDuringCall{false};
    std::atomic<int> seen{0};
    hook.Set([&](int value) {
      entered = true;
      // Until the removal below has either returned or waits for this call.
      while (!removed && !hook.RemovalWaiting()) std::this_thread::yield();
      removedDuringCall = removed.load();
      seen = value;
    });
    // The worker has the hook before the removal starts: in hand, or by being inside it.
    std::thread worker;
    if (held) {
      worker = std::thread([call = hook.Current(), &go] {
        while (!go) std::this_thread::yield();
        (*call)(7);
      });
    } else {
      worker = std::thread([&] { hook(7); });
      while (!entered) std::this_thread::yield();
    }
    std::thread remover([&] {
      hook.Set(nullptr);
      removed = true;
    });
    go = true;
    remover.join();
    worker.join();
    EXPECT_FALSE(removedDuringCall);
    EXPECT_EQ(seen, 7);
    EXPECT_FALSE(hook.Current());
  }
}

// A hook that removes or replaces itself, and a call made after the removal, wait for nothing.
TEST(TestHookTest, AHookMayRemoveItselfAndARemovedHookIsNotCalled) {
  TTestHook<> hook;
  int calls = 0;
  hook.Set([&] {
    ++calls;
    hook.Set([&] { calls += 10; });
  });
  hook();
  hook();
  hook.Set(nullptr);
  hook();
  EXPECT_EQ(calls, 11);
  EXPECT_FALSE(hook.RemovalWaiting());
}

}  // namespace
}  // namespace zelv::platform
