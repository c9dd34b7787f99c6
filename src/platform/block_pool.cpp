/*
 * Serves equal-sized blocks from 1 MiB slabs, each aligned to its own size and starting with a
 * header that tracks its blocks. Allocate takes from the calling thread's reserve if that belongs
 * to this pool; otherwise, under the pool's lock, from a partly used slab, then a spare one, a
 * prepared one or a new mapping. Freeing masks the block's address to reach its slab, which
 * changes lists as it fills and empties. A detached thread maps slabs ahead on request, and a
 * process-wide list of pools serves the totals and the release of spare slabs.
 */
#include "platform/block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/test_hook.h"

#if defined(__SANITIZE_ADDRESS__)
// The checked build's runtime: blocks freed here are poisoned as the runtime's own are, and the
// slabs are searched for pointers when leaks are looked for.
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
extern "C" void __lsan_register_root_region(const void* p, size_t size);
extern "C" void __lsan_unregister_root_region(const void* p, size_t size);
#endif

namespace zelv::platform {
namespace {

constexpr size_t kSlab = TBlockPool::kSlabBytes;
constexpr size_t kHeaderBytes = 64;

void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_poison_memory_region(p, size);
#endif
}

void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_unpoison_memory_region(p, size);
#endif
}

// A slab of 1 MiB aligned to its size, so that a block finds its slab by its address.
char* MapSlab() {
  // Twice the size holds an aligned slab wherever the mapping starts. One starting 768 KiB past a
  // 1 MiB boundary loses 256 KiB in front and 768 KiB behind.
  const size_t length = 2 * kSlab;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(mapped);
  char* slab = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kSlab - 1) & ~(uintptr_t{kSlab} - 1));
  if (slab > start) ::munmap(start, static_cast<size_t>(slab - start));
  const size_t tail = length - static_cast<size_t>(slab - start) - kSlab;
  if (tail > 0) ::munmap(slab + kSlab, tail);
  // Small pages only: a huge page would be gathered by compacting memory on whichever thread
  // touches the slab first.
  (void)::madvise(slab, kSlab, MADV_NOHUGEPAGE);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_register_root_region(slab, kSlab);
#endif
  return slab;
}

void UnmapSlab(char* slab) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_unpoison_memory_region(slab, kSlab);
  __lsan_unregister_root_region(slab, kSlab);
#endif
  ::munmap(slab, kSlab);
}

// Lives at the start of its own slab. In names the list the slab is on; None means a full slab or
// one just made. Live also counts blocks held in a reserve.
struct TSlab {
  enum TList : uint8_t { None, Partial, Spare, Ready };
  TSlab* Prev = nullptr;
  TSlab* Next = nullptr;
  void* Free = nullptr;  // freed blocks, each holding the next
  char* Bump = nullptr;  // the first block never handed out
  char* End = nullptr;
  uint32_t Live = 0;
  TList In = None;
};
static_assert(sizeof(TSlab) <= kHeaderBytes);

struct TSlabList {
  TSlab* Head = nullptr;
  size_t Count = 0;
  void Push(TSlab* slab, TSlab::TList which) {
    slab->Prev = nullptr;
    slab->Next = Head;
    if (Head) Head->Prev = slab;
    Head = slab;
    slab->In = which;
    ++Count;
  }
  void Remove(TSlab* slab) {
    if (slab->Prev) slab->Prev->Next = slab->Next;
    else Head = slab->Next;
    if (slab->Next) slab->Next->Prev = slab->Prev;
    slab->Prev = slab->Next = nullptr;
    slab->In = TSlab::None;
    --Count;
  }
};

// Made with new and never deleted, like the list below, so that both can still be used while
// static objects are destroyed at exit.
std::mutex& PoolsLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::vector<TBlockPool*>& Pools() {
  static auto* pools = new std::vector<TBlockPool*>;
  return *pools;
}

}  // namespace

// Lock guards the lists, the slabs and the counts; InUse is atomic and changes outside it.
// ToPrepare counts the slabs still owed, including one being mapped.
struct TBlockPool::TImpl {
  mutable std::mutex Lock;
  std::condition_variable Wake;
  TSlabList PartialSlabs, SpareSlabs, ReadySlabs;
  size_t Slabs = 0;
  size_t ToPrepare = 0;
  bool Preparing = false;  // the thread started
  std::atomic<int64_t> InUse{0};
  TTestHook<> PrepareHook;

  TSlab* NewSlab(char* memory, size_t blockBytes) const {
    auto* slab = new (memory) TSlab;
    slab->Bump = memory + kHeaderBytes;
    // Cut to whole blocks: with 112-byte blocks, 9361 fit behind the header and the last 80 bytes
    // stay unused. Blocks are carved off at Bump when first needed, so no free list is built here.
    slab->End = memory + kHeaderBytes + (kSlab - kHeaderBytes) / blockBytes * blockBytes;
    Poison(slab->Bump, static_cast<size_t>(memory + kSlab - slab->Bump));
    return slab;
  }

  void Loop(size_t blockBytes) {
    std::unique_lock<std::mutex> lock(Lock);
    while (true) {
      Wake.wait(lock, [this] { return ToPrepare > 0; });
      lock.unlock();
      PrepareHook();
      char* memory = MapSlab();
      if (memory) PreparePages(memory, kSlab);
      lock.lock();
      if (!memory) {
        // The system gives no more: the caller's own allocations tell the user.
        ToPrepare = 0;
        continue;
      }
      ++Slabs;
      TSlab* slab = NewSlab(memory, blockBytes);
      // EndPrepare may have dropped the request while the lock was open; the slab is then kept as
      // spare.
      if (ToPrepare > 0) {
        --ToPrepare;
        ReadySlabs.Push(slab, TSlab::Ready);
      } else {
        SpareSlabs.Push(slab, TSlab::Spare);
      }
    }
  }
};

namespace {
// A freed block holds the next free one's address.
size_t BlockSize(size_t bytes, size_t alignment) {
  // Rounds up to a multiple of the alignment: 100 bytes aligned to 16 become 112.
  alignment = std::max(alignment, alignof(void*));
  return (std::max(bytes, sizeof(void*)) + alignment - 1) / alignment * alignment;
}
}  // namespace

TBlockPool::TBlockPool(size_t blockBytes, size_t alignment)
    : blockBytes_(BlockSize(blockBytes, alignment)),
      blocksPerSlab_((kSlab - kHeaderBytes) / blockBytes_),
      impl_(new TImpl) {
  const std::lock_guard<std::mutex> lock(PoolsLock());
  Pools().push_back(this);
}

namespace {
thread_local TBlockPool::TReserve* gReserve = nullptr;
}  // namespace

// A block out of the slabs, counted live in its slab but not in use yet; the lock is held.
void* TBlockPool::TakeLocked() {
  TSlab* slab = impl_->PartialSlabs.Head;
  if (!slab) {
    if ((slab = impl_->SpareSlabs.Head) != nullptr) {
      impl_->SpareSlabs.Remove(slab);
    } else if ((slab = impl_->ReadySlabs.Head) != nullptr) {
      impl_->ReadySlabs.Remove(slab);
    } else {
      char* memory = MapSlab();
      if (!memory) throw std::bad_alloc();
      ++impl_->Slabs;
      slab = impl_->NewSlab(memory, blockBytes_);
    }
    // Pushed even if this one block will fill the slab, because the removal at the end expects it
    // on this list.
    impl_->PartialSlabs.Push(slab, TSlab::Partial);
  }
  void* block;
  if (slab->Free) {
    block = slab->Free;
    // Opened just to read the link; the block stays poisoned until Allocate hands it out, so a
    // reserved one is guarded too.
    Unpoison(block, sizeof(void*));
    slab->Free = *static_cast<void**>(block);
    Poison(block, sizeof(void*));
  } else {
    block = slab->Bump;
    slab->Bump += blockBytes_;
  }
  ++slab->Live;
  if (!slab->Free && slab->Bump >= slab->End) impl_->PartialSlabs.Remove(slab);
  return block;
}

// A block back on its slab's free list; the lock is held.
void TBlockPool::ReturnLocked(void* block) {
  // Clearing the low 20 bits gives the slab: block 0x7f0000512340 lies in slab 0x7f0000500000.
  auto* slab = reinterpret_cast<TSlab*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlab} - 1));
  Unpoison(block, sizeof(void*));
  *static_cast<void**>(block) = slab->Free;
  slab->Free = block;
  Poison(block, blockBytes_);
  --slab->Live;
  // An emptied slab becomes spare and keeps its free list for reuse. It is on no list yet if it
  // was full, as a slab of a single block is. A full slab that gets one of several blocks back
  // becomes partial again.
  if (slab->Live == 0) {
    if (slab->In == TSlab::Partial) impl_->PartialSlabs.Remove(slab);
    impl_->SpareSlabs.Push(slab, TSlab::Spare);
  } else if (slab->In == TSlab::None) {
    impl_->PartialSlabs.Push(slab, TSlab::Partial);
  }
}

void* TBlockPool::Allocate() {
  void* block;
  // Looks at the innermost reserve alone: if that one is empty or of another pool, the call takes
  // the locked path.
  if (gReserve && &gReserve->pool_ == this && !gReserve->blocks_.empty()) {
    block = gReserve->blocks_.back();
    gReserve->blocks_.pop_back();
  } else {
    const std::lock_guard<std::mutex> lock(impl_->Lock);
    block = TakeLocked();
  }
  Unpoison(block, blockBytes_);
  impl_->InUse.fetch_add(static_cast<int64_t>(blockBytes_), std::memory_order_relaxed);
  return block;
}

void TBlockPool::Free(void* block) {
  if (!block) return;
  {
    const std::lock_guard<std::mutex> lock(impl_->Lock);
    ReturnLocked(block);
  }
  impl_->InUse.fetch_sub(static_cast<int64_t>(blockBytes_), std::memory_order_relaxed);
}

TBlockPool::TReserve::TReserve(TBlockPool& pool, size_t count) : pool_(pool), outer_(gReserve) {
  try {
    blocks_.reserve(count);
  } catch (const std::bad_alloc&) {
    count = 0;  // nothing set apart: every block is asked for one by one
  }
  {
    const std::lock_guard<std::mutex> lock(pool.impl_->Lock);
    try {
      while (blocks_.size() < count) blocks_.push_back(pool.TakeLocked());
    } catch (const std::bad_alloc&) {
      // Fewer set apart: the rest is asked for one by one, and fails there if it must.
    }
  }
  // Handed out from the back: the first taken go first.
  std::reverse(blocks_.begin(), blocks_.end());
  // Allocate on this thread uses it from here on. The destructor puts outer_ back, so nested
  // reserves must end in reverse order.
  gReserve = this;
}

TBlockPool::TReserve::~TReserve() {
  gReserve = outer_;
  if (blocks_.empty()) return;
  const std::lock_guard<std::mutex> lock(pool_.impl_->Lock);
  for (void* block : blocks_) pool_.ReturnLocked(block);
}

void TBlockPool::Prepare(size_t count) {
  // Whole slabs, rounded up: 10000 blocks at 9361 a slab want 2. Spare, ready and owed slabs count
  // towards that, so repeating a call does not pile up requests; room in partial slabs is not
  // counted.
  const size_t wanted = (count + blocksPerSlab_ - 1) / blocksPerSlab_;
  const std::lock_guard<std::mutex> lock(impl_->Lock);
  const size_t have = impl_->SpareSlabs.Count + impl_->ReadySlabs.Count + impl_->ToPrepare;
  if (wanted <= have) return;
  impl_->ToPrepare += wanted - have;
  if (!impl_->Preparing) {
    impl_->Preparing = true;
    TImpl* impl = impl_;
    const size_t bytes = blockBytes_;
    // The thread loops for the rest of the process on its copy of the pointer, so impl_ must never
    // be freed.
    std::thread([impl, bytes] { impl->Loop(bytes); }).detach();
  }
  impl_->Wake.notify_all();
}

void TBlockPool::EndPrepare() {
  const std::lock_guard<std::mutex> lock(impl_->Lock);
  // A slab being mapped right now still arrives, as spare. The ready ones become spare too, since
  // ReleaseSpare takes from that list alone.
  impl_->ToPrepare = 0;
  while (TSlab* slab = impl_->ReadySlabs.Head) {
    impl_->ReadySlabs.Remove(slab);
    impl_->SpareSlabs.Push(slab, TSlab::Spare);
  }
}

int64_t TBlockPool::BytesInUse() const { return impl_->InUse.load(std::memory_order_relaxed); }

size_t TBlockPool::SlabCount() const {
  const std::lock_guard<std::mutex> lock(impl_->Lock);
  return impl_->Slabs;
}

size_t TBlockPool::PreparedSlabs() const {
  const std::lock_guard<std::mutex> lock(impl_->Lock);
  return impl_->ReadySlabs.Count;
}

void TBlockPool::ReleaseSpare() {
  std::vector<char*> released;
  {
    const std::lock_guard<std::mutex> lock(impl_->Lock);
    while (TSlab* slab = impl_->SpareSlabs.Head) {
      impl_->SpareSlabs.Remove(slab);
      released.push_back(reinterpret_cast<char*>(slab));
    }
    impl_->Slabs -= released.size();
  }
  // Already off the lists, these slabs are unmapped without the lock, so allocating threads do not
  // wait for the system.
  for (char* slab : released) UnmapSlab(slab);
}

void TBlockPool::SetPrepareHookForTesting(std::function<void()> hook) {
  impl_->PrepareHook.Set(std::move(hook));
}

int64_t BlockPoolsBytesInUse() {
  const std::lock_guard<std::mutex> lock(PoolsLock());
  int64_t bytes = 0;
  for (const TBlockPool* pool : Pools()) bytes += pool->BytesInUse();
  return bytes;
}

// Copies the list so that PoolsLock is not held during unmapping; the pointers stay valid because
// pools are never deleted.
void ReleaseBlockPoolsSpare() {
  std::vector<TBlockPool*> pools;
  {
    const std::lock_guard<std::mutex> lock(PoolsLock());
    pools = Pools();
  }
  for (TBlockPool* pool : pools) pool->ReleaseSpare();
}

}  // namespace zelv::platform
