#include "core/free_aside.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/loose_threads.h"
#include "platform/memory.h"
#include "platform/test_hook.h"

namespace zelv {

namespace {

struct TDrop {
  std::function<void()> Free;
  bool GiveBack = false;
};

struct TFreeing {
  std::mutex Lock;
  std::deque<TDrop> Waiting;
  bool Running = false;
  // What the drops freed since the last one that gave memory back let go of; only the thread
  // that frees touches it (one at a time).
  int64_t Freed = 0;
};

// Lives as long as the program: a freeing thread may still hold it at the end.
TFreeing& Freeing() {
  static auto* freeing = new TFreeing;
  return *freeing;
}

platform::TTestHook<>& FreeHook() {
  static auto* hook = new platform::TTestHook<>;
  return *hook;
}

void Free(TFreeing& freeing, TDrop& drop) {
  FreeHook()();
  const int64_t before = platform::HeapBytesInUse();
  drop.Free();
  drop.Free = nullptr;
  const int64_t after = platform::HeapBytesInUse();
  freeing.Freed += std::max<int64_t>(0, before - after);
  if (!drop.GiveBack) return;
  platform::GiveMemoryBackAfter(after + freeing.Freed);
  freeing.Freed = 0;
}

void Drain() {
  TFreeing& freeing = Freeing();
  std::unique_lock<std::mutex> lock(freeing.Lock);
  while (!freeing.Waiting.empty()) {
    TDrop next = std::move(freeing.Waiting.front());
    freeing.Waiting.pop_front();
    lock.unlock();
    Free(freeing, next);
    lock.lock();
  }
  freeing.Running = false;
}

}  // namespace

void FreeAsideRun(std::function<void()> free, bool giveBack) {
  TFreeing& freeing = Freeing();
  {
    const std::lock_guard<std::mutex> lock(freeing.Lock);
    freeing.Waiting.push_back({std::move(free), giveBack});
    if (freeing.Running) return;
    freeing.Running = true;
  }
  try {
    std::thread([counted = platform::TLooseThread()] { Drain(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: what is waiting is freed here.
    Drain();
  }
}

void SetFreeAsideHookForTesting(std::function<void()> hook) { FreeHook().Set(std::move(hook)); }

}  // namespace zelv
