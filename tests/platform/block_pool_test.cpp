#include "platform/block_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace zelv::platform {
namespace {

// Whether every page of the 1 MiB slab holding block is backed by the system.
bool SlabResident(const void* block) {
  const auto slab = reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{TBlockPool::kSlabBytes} - 1);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(TBlockPool::kSlabBytes / page);
  if (::mincore(reinterpret_cast<void*>(slab), TBlockPool::kSlabBytes, in.data()) != 0) return false;
  for (const unsigned char bit : in)
    if ((bit & 1) == 0) return false;
  return true;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Blocks are distinct, aligned and whole; freed ones are handed out again, a slab whose blocks
// all went is kept as spare and goes back to the system when memory is given back.
TEST(BlockPool, BlocksAreReusedAndEmptySlabsGoBackWithTheMemory) {
  auto* pool = new TBlockPool(464);  // lives as long as the process, as the program's pools
  const size_t many = pool->BlocksPerSlab() * 2 + 5;
  std::vector<void*> blocks;
  for (size_t i = 0; i < many; ++i) {
    void* block = pool->Allocate();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, static_cast<int>(i & 0xff), 464);
    blocks.push_back(block);
  }
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), many);
  for (size_t i = 0; i < many; ++i)
    ASSERT_EQ(static_cast<unsigned char*>(blocks[i])[463], static_cast<unsigned char>(i & 0xff)) << i;
  EXPECT_EQ(pool->BytesInUse(), static_cast<int64_t>(many * 464));
  EXPECT_EQ(pool->SlabCount(), 3u);

  // A freed block comes back first.
  void* again = blocks[7];
  pool->Free(again);
  EXPECT_EQ(pool->Allocate(), again);

  const int64_t heapBefore = HeapBytesInUse();
  for (void* block : blocks) pool->Free(block);
  EXPECT_EQ(pool->BytesInUse(), 0);
  EXPECT_LE(HeapBytesInUse(), heapBefore - static_cast<int64_t>(many * 464) + (int64_t{1} << 20));
  // Kept for reuse until memory is given back.
  EXPECT_EQ(pool->SlabCount(), 3u);
  GiveMemoryBack();
  WaitMemoryGivenBack();
  EXPECT_EQ(pool->SlabCount(), 0u);
  // And the pool goes on.
  void* fresh = pool->Allocate();
  std::memset(fresh, 1, 464);
  pool->Free(fresh);
}

// A block is its size rounded up to the pool's alignment and no further: items that need only a
// pointer's alignment cost no padding to sixteen.
TEST(BlockPool, BlocksAreTheirSizeRoundedToTheAlignmentAsked) {
  struct TCase {
    size_t Bytes, Alignment, Block;
  };
  for (const TCase& c : {TCase{464, 16, 464}, TCase{472, 16, 480}, TCase{472, 8, 472}, TCase{3, 8, 8}, TCase{3, 1, 8}}) {
    SCOPED_TRACE(std::to_string(c.Bytes) + " bytes aligned to " + std::to_string(c.Alignment));
    auto* pool = new TBlockPool(c.Bytes, c.Alignment);  // lives as long as the process
    EXPECT_EQ(pool->BlockBytes(), c.Block);
    void* first = pool->Allocate();
    void* second = pool->Allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % std::max<size_t>(c.Alignment, alignof(void*)), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % std::max<size_t>(c.Alignment, alignof(void*)), 0u);
    std::memset(first, 1, c.Bytes);
    std::memset(second, 2, c.Bytes);
    EXPECT_EQ(static_cast<unsigned char*>(first)[c.Bytes - 1], 1);
    EXPECT_EQ(pool->BytesInUse(), static_cast<int64_t>(2 * c.Block));
    pool->Free(first);
    pool->Free(second);
  }
}

// Room asked for is prepared by the pool's thread: the asking thread never waits for it (the
// preparing is held here), makes its blocks meanwhile from slabs of its own, and once the room
// is there it finds every page of a prepared slab backed before it touches one.
TEST(BlockPool, RoomIsPreparedOffTheAskingThreadWithItsPagesBacked) {
  auto* pool = new TBlockPool(464);
  std::mutex lock;
  std::condition_variable changed;
  bool letGo = false;
  int prepared = 0;
  pool->SetPrepareHookForTesting([&] {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return letGo; });
    ++prepared;
  });
  pool->Prepare(pool->BlocksPerSlab() * 3);
  // Held: nothing prepared, yet blocks come.
  void* early = pool->Allocate();
  EXPECT_EQ(pool->PreparedSlabs(), 0u);
  {
    std::lock_guard<std::mutex> guard(lock);
    letGo = true;
    changed.notify_all();
  }
  // The three slabs asked for are made, the early block's own slab aside.
  ASSERT_TRUE(WaitFor([&] { return pool->PreparedSlabs() == 3u; }));
  EXPECT_EQ(prepared, 3);

  // Use up the early slab, then the first block of a prepared one lies on backed pages.
  std::vector<void*> blocks{early};
  for (size_t i = 1; i <= pool->BlocksPerSlab(); ++i) blocks.push_back(pool->Allocate());
  EXPECT_EQ(pool->PreparedSlabs(), 2u);
  EXPECT_TRUE(SlabResident(blocks.back()));

  // The rest goes to the spare when the preparing ends, and back to the system with the memory.
  pool->EndPrepare();
  EXPECT_EQ(pool->PreparedSlabs(), 0u);
  for (void* block : blocks) pool->Free(block);
  GiveMemoryBack();
  WaitMemoryGivenBack();
  EXPECT_EQ(pool->SlabCount(), 0u);
  pool->SetPrepareHookForTesting({});
}

// A thread's reserve is set apart at once: the thread gets its blocks one after another in the
// slab, another thread meanwhile gets none of them, and what the reserve did not hand out goes
// back, so that the slabs are whole again and go back to the system with the memory.
TEST(BlockPool, AReserveIsTheThreadsOwnAndGivesBackWhatItDidNotHandOut) {
  auto* pool = new TBlockPool(464);
  const size_t reserved = 100, used = 60;
  std::vector<void*> mine, theirs;
  {
    const TBlockPool::TReserve reserve(*pool, reserved);
    EXPECT_EQ(pool->BytesInUse(), 0);  // set apart is not in use
    for (size_t i = 0; i < used; ++i) {
      mine.push_back(pool->Allocate());
      std::memset(mine.back(), 7, 464);
    }
    std::thread other([&] {
      for (size_t i = 0; i < reserved; ++i) theirs.push_back(pool->Allocate());
    });
    other.join();
    EXPECT_EQ(pool->BytesInUse(), static_cast<int64_t>((used + reserved) * 464));
  }
  for (size_t i = 1; i < mine.size(); ++i)
    EXPECT_EQ(static_cast<char*>(mine[i]) - static_cast<char*>(mine[i - 1]), 464) << i;
  const std::set<void*> own(mine.begin(), mine.end());
  const char* first = static_cast<char*>(mine.front());
  for (void* block : theirs) {
    EXPECT_EQ(own.count(block), 0u);
    // Nor any of the forty set apart and not handed out.
    const auto offset = static_cast<char*>(block) - first;
    EXPECT_FALSE(offset >= 0 && offset < static_cast<std::ptrdiff_t>(reserved * 464)) << offset;
  }
  // The forty come back to whoever asks next.
  std::vector<void*> again;
  for (size_t i = 0; i < reserved - used; ++i) again.push_back(pool->Allocate());
  for (void* block : again) {
    const auto offset = static_cast<char*>(block) - first;
    EXPECT_TRUE(offset >= static_cast<std::ptrdiff_t>(used * 464) && offset < static_cast<std::ptrdiff_t>(reserved * 464))
        << offset;
  }
  for (auto* list : {&mine, &theirs, &again})
    for (void* block : *list) pool->Free(block);
  EXPECT_EQ(pool->BytesInUse(), 0);
  GiveMemoryBack();
  WaitMemoryGivenBack();
  EXPECT_EQ(pool->SlabCount(), 0u);
}

// A reserve of one pool leaves another pool's blocks to that pool, and one inside another
// hands out its own first, then the outer one's again once it ended.
TEST(BlockPool, AReserveServesOnlyItsOwnPoolAndNests) {
  auto* pool = new TBlockPool(464);
  auto* other = new TBlockPool(64);
  const TBlockPool::TReserve outer(*pool, 4);
  void* a = pool->Allocate();
  void* b = other->Allocate();  // not from the reserve of the other size
  EXPECT_NE(reinterpret_cast<uintptr_t>(a) & ~(uintptr_t{TBlockPool::kSlabBytes} - 1),
            reinterpret_cast<uintptr_t>(b) & ~(uintptr_t{TBlockPool::kSlabBytes} - 1));
  void* inner1 = nullptr;
  {
    const TBlockPool::TReserve inner(*pool, 2);
    inner1 = pool->Allocate();
  }
  void* c = pool->Allocate();
  EXPECT_EQ(static_cast<char*>(c) - static_cast<char*>(a), 464);  // the outer reserve's second
  EXPECT_NE(inner1, c);
  for (void* block : {a, inner1, c}) pool->Free(block);
  other->Free(b);
}

// Blocks made and freed on several threads at once stay each its own.
TEST(BlockPool, ThreadsShareAPool) {
  auto* pool = new TBlockPool(48);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<unsigned char*> mine;
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 2000; ++i) {
          auto* block = static_cast<unsigned char*>(pool->Allocate());
          std::memset(block, t + 1, 48);
          mine.push_back(block);
        }
        for (unsigned char* block : mine)
          if (block[0] != t + 1 || block[47] != t + 1) ++wrong;
        for (size_t i = 0; i < mine.size(); i += 2) pool->Free(mine[i]);
        std::vector<unsigned char*> kept;
        for (size_t i = 1; i < mine.size(); i += 2) kept.push_back(mine[i]);
        mine.swap(kept);
      }
      for (unsigned char* block : mine) pool->Free(block);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(pool->BytesInUse(), 0);
}

}  // namespace
}  // namespace zelv::platform
