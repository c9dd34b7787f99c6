// The process's memory as the system sees it, and giving back what the allocator keeps.
#pragma once

#include <cstdint>
#include <functional>

namespace zelv::platform {

// Hands the free pages the allocator keeps after large frees (a list cleared or replaced, a run
// ended) back to the system, so that the program's resident memory comes back near what it
// holds. Costs a walk of the heap: call it after large frees only.
void GiveMemoryBack();
// Gives the memory back when what the allocator hands out fell by a large amount (16 MiB) since
// heapBefore (a HeapBytesInUse reading taken before the frees): a project or list replaced by a
// small one.
void GiveMemoryBackAfter(int64_t heapBefore);
// Tests set a smaller amount; a negative one gives the 16 MiB back.
void SetLargeFreeBytesForTesting(int64_t bytes);
// Tests learn of each GiveMemoryBack: the hook runs after the pages went back. An empty function
// removes it.
void SetGiveMemoryBackHookForTesting(std::function<void()> hook);

// The program's resident memory in bytes (0 where the system does not say).
int64_t ResidentBytes();
// What the allocator has handed out and not taken back, in bytes.
int64_t HeapBytesInUse();

}  // namespace zelv::platform
