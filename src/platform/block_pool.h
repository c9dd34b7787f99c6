// Blocks of one size for objects a program makes by the hundred thousand (the list's items).
//
// The blocks come from slabs of 1 MiB mapped from the system. A caller about to make many blocks
// at once asks the pool to prepare room for them: a thread of the pool's own maps the slabs and
// has the system back their pages before the caller reaches them, so that the first touch of
// fresh memory (a fault per page, which costs microseconds in a virtual machine) is not paid on
// the caller's thread. Slabs whose blocks were all freed are kept for reuse and go back to the
// system with the rest of the freed memory (GiveMemoryBack), on the giving thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zelv::platform {

class TBlockPool {
public:
  static constexpr size_t kSlabBytes = size_t{1} << 20;

  // A pool lives as long as the process: its preparing thread and its slabs may outlive any
  // object that holds blocks. Make it with `new` and never delete it. Blocks are aligned to
  // alignment (a power of two, at least a pointer's); their size is blockBytes rounded up to it.
  explicit TBlockPool(size_t blockBytes, size_t alignment = 16);
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // A block of the pool's size; throws std::bad_alloc when the system gives no memory.
  void* Allocate();

  // A block this pool handed out.
  void Free(void* block);

  // Blocks set apart for the thread that made it, taken from the pool under one lock: while it
  // lives, that thread's Allocate hands them out first without taking the pool's lock, which
  // threads making blocks side by side would otherwise pass back and forth for each block. The
  // ones not handed out go back to the pool when it ends. Make it and end it on one thread.
  class TReserve {
  public:
    TReserve(TBlockPool& pool, size_t count);
    ~TReserve();
    TReserve(const TReserve&) = delete;
    TReserve& operator=(const TReserve&) = delete;

  private:
    friend class TBlockPool;
    TBlockPool& pool_;
    std::vector<void*> blocks_;  // set apart, not handed out yet
    TReserve* outer_;
  };

  // Prepares room for `count` more blocks on the pool's thread, beyond the free blocks the pool
  // holds already; it goes on until the room is there or EndPrepare is called. Room prepared and
  // not used stays with the pool as spare.
  void Prepare(size_t count);
  void EndPrepare();

  // Bytes in the blocks handed out and not freed.
  int64_t BytesInUse() const;
  // Slabs mapped: holding blocks, spare, or prepared and not reached yet.
  size_t SlabCount() const;
  // Prepared slabs not reached yet (tests).
  size_t PreparedSlabs() const;
  size_t BlocksPerSlab() const { return blocksPerSlab_; }
  size_t BlockBytes() const { return blockBytes_; }
  // Hands the spare slabs back to the system. Runs where giving memory back runs.
  void ReleaseSpare();

  // Tests hold the preparing thread before each slab it prepares; an empty function removes it.
  void SetPrepareHookForTesting(std::function<void()> hook);

private:
  struct TImpl;
  void* TakeLocked();
  void ReturnLocked(void* block);
  size_t blockBytes_;
  size_t blocksPerSlab_;
  TImpl* impl_;  // never freed, as the pool
};

// Every pool's blocks in use, for the heap's figure of what the program holds.
int64_t BlockPoolsBytesInUse();
// Every pool's spare slabs back to the system.
void ReleaseBlockPoolsSpare();

}  // namespace zelv::platform
