// The process's memory as the system sees it, and giving back what the allocator keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace zelv::platform {

// Hands the free pages the allocator keeps after large frees (a list cleared or replaced, a run
// ended) back to the system, so that the program's resident memory comes back near what it
// holds. The walk of the heap this costs runs on a thread of its own, never on the caller's:
// this only asks for it, and asks made while one waits are answered by one walk. Call it after
// large frees only.
void GiveMemoryBack();
// Gives the memory back when what the allocator hands out fell by a large amount (16 MiB) since
// heapBefore (a HeapBytesInUse reading taken before the frees): a project or list replaced by a
// small one.
void GiveMemoryBackAfter(int64_t heapBefore);
// Tests set a smaller amount; a negative one gives the 16 MiB back.
void SetLargeFreeBytesForTesting(int64_t bytes);
// Whether every ask so far was answered.
bool MemoryGivenBack();
// Waits until the asks made so far were answered: for tests and benchmarks that measure what
// went back, never for the window's thread.
void WaitMemoryGivenBack();
// Tests learn of each GiveMemoryBack: the hook runs on the asking thread as it asks. An empty
// function removes it.
void SetGiveMemoryBackHookForTesting(std::function<void()> hook);
// Tests slow the walk itself: the hook runs on the giving thread before each walk. An empty
// function removes it.
void SetGivingMemoryBackHookForTesting(std::function<void()> hook);

// The program's resident memory in bytes (0 where the system does not say).
int64_t ResidentBytes();
// What the allocator has handed out and not taken back, in bytes.
int64_t HeapBytesInUse();

// Has the system back the pages of [start, start + bytes) now, start and bytes whole pages, and
// touches each once: a virtual machine may map a page for the program only when the program
// itself first touches it, which costs several microseconds a page more.
void PreparePages(char* start, size_t bytes);

// Memory of a fixed size for the tables a large piece of work fills soon after it starts (a batch
// run's clash table): a thread of its own has the system back each page and touches it while
// the work goes on, so that the work does not pay the first touch of fresh memory page by page
// (some microseconds each in a virtual machine). Its bytes start at zero.
class TPreparedMemory {
public:
  // Nothing is prepared when the system gives no memory or no thread: Take then gives nothing,
  // or room whose pages are had on first touch.
  explicit TPreparedMemory(size_t bytes);
  ~TPreparedMemory();
  TPreparedMemory(const TPreparedMemory&) = delete;
  TPreparedMemory& operator=(const TPreparedMemory&) = delete;

  // Room of bytes aligned to align (a power of two), in order from the start; nullptr when not
  // enough is left. The first call ends the preparing where it stands (at most a few pages on).
  void* Take(size_t bytes, size_t align);
  bool Holds(const void* p) const;

private:
  char* base_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zelv::platform
