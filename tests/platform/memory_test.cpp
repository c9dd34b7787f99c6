#include "platform/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelv::platform {
namespace {

// Giving memory back only asks: the walk runs on a thread of its own, so an ask returns while a
// walk is held, and the asks made meanwhile are answered together by one more walk.
TEST(GiveMemoryBack, AsksReturnAtOnceAndCoalesceWhileAWalkRuns) {
  WaitMemoryGivenBack();
  std::mutex lock;
  std::condition_variable changed;
  bool letGo = false;
  int walks = 0;
  int asked = 0;
  SetGiveMemoryBackHookForTesting([&] { ++asked; });
  SetGivingMemoryBackHookForTesting([&] {
    std::unique_lock<std::mutex> guard(lock);
    ++walks;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return letGo; });
  });
  GiveMemoryBack();
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return walks == 1; }));
  }
  // The first walk is held: these return at once and wait for one walk of their own.
  for (int i = 0; i < 5; ++i) GiveMemoryBack();
  EXPECT_EQ(asked, 6);
  EXPECT_FALSE(MemoryGivenBack());
  {
    const std::lock_guard<std::mutex> guard(lock);
    letGo = true;
  }
  changed.notify_all();
  WaitMemoryGivenBack();
  EXPECT_TRUE(MemoryGivenBack());
  {
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(walks, 2);
  }
  SetGiveMemoryBackHookForTesting(nullptr);
  SetGivingMemoryBackHookForTesting(nullptr);
}

// Prepared memory hands out room in order, aligned, zeroed and no more than it has, whether it is
// asked at once (its preparing then ends where it stands) or after the preparing is through.
TEST(PreparedMemory, HandsOutZeroedRoomInOrderAndNoMoreThanItHas) {
  for (const bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "asked at once" : "asked later");
    TPreparedMemory memory(3 * 4096 + 100);  // whole pages: four
    if (!atOnce) {
      // Preparing four pages takes a moment; a later ask finds them prepared or ends the rest.
      std::this_thread::yield();
    }
    auto* first = static_cast<unsigned char*>(memory.Take(100, 8));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(memory.Holds(first));
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(first[i], 0) << i;
    first[99] = 1;
    auto* aligned = static_cast<unsigned char*>(memory.Take(10, 64));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_GE(aligned, first + 100);
    // The first room is at the start, so what is left is the rest of the four pages.
    const size_t left = 4 * 4096 - static_cast<size_t>(aligned + 10 - first);
    EXPECT_EQ(memory.Take(left + 1, 1), nullptr);
    EXPECT_NE(memory.Take(left, 1), nullptr);
    EXPECT_EQ(memory.Take(1, 1), nullptr);
    int outside = 0;
    EXPECT_FALSE(memory.Holds(&outside));
  }
  TPreparedMemory none(0);
  EXPECT_EQ(none.Take(1, 1), nullptr);
}

}  // namespace
}  // namespace zelv::platform
