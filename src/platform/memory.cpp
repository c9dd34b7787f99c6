#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/block_pool.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own call; not every compiler ships the header that declares it.
extern "C" void __sanitizer_purge_allocator(void);
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace zelv::platform {
namespace {

// The giving back runs on a thread of its own: a walk of the heap costs what the heap's size
// decides, which the window's thread may never wait on. Asks that come while one is pending are
// one walk. The state and its thread live as long as the process (never destroyed, so that
// nothing the thread uses is freed under it at the program's end); the thread only waits
// between asks.
struct TGiver {
  static constexpr std::chrono::milliseconds kSettle{250};
  std::mutex Lock;
  std::condition_variable Changed;
  uint64_t Asked = 0;  // asks so far
  uint64_t Given = 0;  // asks answered by a finished walk
  bool Started = false;
  std::shared_ptr<const std::function<void()>> Asking;  // tests: on the asking thread
  std::shared_ptr<const std::function<void()>> Giving;  // tests: on the giving thread, before the walk

  void Loop() {
    std::unique_lock<std::mutex> lock(Lock);
    while (true) {
      Changed.wait(lock, [this] { return Given < Asked; });
      // The walk holds each arena's lock while it walks it, and the window's thread frees and
      // allocates in one of them: it starts once the asking command's burst of frees is over
      // (no new ask for a moment), so that the window is idle, not blocked, meanwhile.
      for (uint64_t seen = Asked; Changed.wait_for(lock, kSettle, [&] { return Asked != seen; });) seen = Asked;
      const uint64_t answering = Asked;
      const auto giving = Giving;
      lock.unlock();
      if (giving) (*giving)();
      ReleaseBlockPoolsSpare();
#if defined(__SANITIZE_ADDRESS__)
      // The checked build has an allocator of its own, which keeps freed blocks aside for a
      // while: they go back to the system the same way.
      __sanitizer_purge_allocator();
#else
      ::malloc_trim(0);
#endif
      lock.lock();
      Given = answering;
      Changed.notify_all();
    }
  }
};

TGiver& Giver() {
  static TGiver* giver = new TGiver;  // never destroyed: see TGiver
  return *giver;
}

int64_t& LargeFreeBytes() {
  static int64_t bytes = -1;
  return bytes;
}

}  // namespace

void GiveMemoryBack() {
  TGiver& giver = Giver();
  std::shared_ptr<const std::function<void()>> asking;
  {
    const std::lock_guard<std::mutex> lock(giver.Lock);
    if (!giver.Started) {
      giver.Started = true;
      std::thread([&giver] { giver.Loop(); }).detach();
    }
    ++giver.Asked;
    giver.Changed.notify_all();
    asking = giver.Asking;
  }
  if (asking) (*asking)();
}

bool MemoryGivenBack() {
  TGiver& giver = Giver();
  const std::lock_guard<std::mutex> lock(giver.Lock);
  return giver.Given == giver.Asked;
}

void WaitMemoryGivenBack() {
  TGiver& giver = Giver();
  std::unique_lock<std::mutex> lock(giver.Lock);
  const uint64_t asked = giver.Asked;
  giver.Changed.wait(lock, [&] { return giver.Given >= asked; });
}

void SetGiveMemoryBackHookForTesting(std::function<void()> hook) {
  TGiver& giver = Giver();
  const std::lock_guard<std::mutex> lock(giver.Lock);
  giver.Asking = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

void SetGivingMemoryBackHookForTesting(std::function<void()> hook) {
  TGiver& giver = Giver();
  const std::lock_guard<std::mutex> lock(giver.Lock);
  giver.Giving = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

int64_t ResidentBytes() {
  FILE* file = std::fopen("/proc/self/statm", "re");
  if (!file) return 0;
  long long total = 0, resident = 0;
  const int read = std::fscanf(file, "%lld %lld", &total, &resident);
  std::fclose(file);
  if (read != 2 || resident < 0) return 0;
  return static_cast<int64_t>(resident) * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

int64_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()) + BlockPoolsBytesInUse();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd) + BlockPoolsBytesInUse();
#endif
}

void GiveMemoryBackAfter(int64_t heapBefore) {
  const int64_t large = LargeFreeBytes() >= 0 ? LargeFreeBytes() : int64_t{16} << 20;
  if (heapBefore - HeapBytesInUse() >= large) GiveMemoryBack();
}

void SetLargeFreeBytesForTesting(int64_t bytes) { LargeFreeBytes() = bytes; }

}  // namespace zelv::platform
