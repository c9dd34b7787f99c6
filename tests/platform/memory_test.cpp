#include "platform/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace zelv::platform
