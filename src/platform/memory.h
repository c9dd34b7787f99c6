// The process's memory as the system sees it, and giving back what the allocator keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Work about to make many small blocks on the calling thread (the items of a large add): while
// an object of this class lives, the heap grows in large steps, and the pages it grew by are
// advised for 2 MiB mappings (Advise), each of whose first touches the system serves at once
// instead of 512 faults of 4 KiB, which take most of the time of making such blocks. The usual
// growth is back once the last one ends, and so is the advice: the system would otherwise later
// fill each 2 MiB page of the heap that holds a single block again whole. Only the window's thread (the heap of the process's
// first thread) makes them; in the checked build, whose allocator has no such heap, they do
// nothing.
class THeapGrowth {
public:
  // expectedBytes: about how much the work will hold once done.
  explicit THeapGrowth(size_t expectedBytes);
  ~THeapGrowth();
  THeapGrowth(const THeapGrowth&) = delete;
  THeapGrowth& operator=(const THeapGrowth&) = delete;
  // After each block or few: advises what the heap grew by since the last call (a test of one
  // number when it did not grow).
  void Advise();

private:
  void AdviseRange(uintptr_t first, uintptr_t last);
  bool active_ = false;
  uintptr_t seenEnd_ = 0;
  // The huge pages advised so far, from first to last.
  uintptr_t advisedFirst_ = 0;
  uintptr_t advisedLast_ = 0;
};

// The program's resident memory in bytes (0 where the system does not say).
int64_t ResidentBytes();
// What the allocator has handed out and not taken back, in bytes.
int64_t HeapBytesInUse();

}  // namespace zelv::platform
