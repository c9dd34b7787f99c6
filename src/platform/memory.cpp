#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/block_pool.h"
#include "platform/test_hook.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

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
  TTestHook<> Asking;  // tests: on the asking thread
  TTestHook<> Giving;  // tests: on the giving thread, before the walk

  void Loop() {
    std::unique_lock<std::mutex> lock(Lock);
    while (true) {
      Changed.wait(lock, [this] { return Given < Asked; });
      // The walk holds each arena's lock while it walks it, and the window's thread frees and
      // allocates in one of them: it starts once the asking command's burst of frees is over
      // (no new ask for a moment), so that the window is idle, not blocked, meanwhile.
      for (uint64_t seen = Asked; Changed.wait_for(lock, kSettle, [&] { return Asked != seen; });) seen = Asked;
      const uint64_t answering = Asked;
      lock.unlock();
      Giving();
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
  {
    const std::lock_guard<std::mutex> lock(giver.Lock);
    if (!giver.Started) {
      giver.Started = true;
      std::thread([&giver] { giver.Loop(); }).detach();
    }
    ++giver.Asked;
    giver.Changed.notify_all();
  }
  giver.Asking();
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
  Giver().Asking.Set(std::move(hook));
}

void SetGivingMemoryBackHookForTesting(std::function<void()> hook) {
  Giver().Giving.Set(std::move(hook));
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

namespace {

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void PreparePages(char* start, size_t bytes) {
  const size_t page = PageBytes();
  if (::madvise(start, bytes, MADV_POPULATE_WRITE) != 0) {
    for (size_t at = 0; at < bytes; at += page) static_cast<volatile char*>(start)[at] = 0;
    return;
  }
  for (size_t at = 0; at < bytes; at += page) (void)static_cast<volatile char*>(start)[at];
}

TPreparedMemory::TPreparedMemory(size_t bytes) {
  const size_t page = PageBytes();
  const size_t size = (bytes + page - 1) / page * page;
  if (size == 0) return;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  base_ = static_cast<char*>(mapped);
  size_ = size;
  try {
    // A few pages at a time, so that a Take that comes early stops it soon.
    thread_ = std::thread([this, page] {
      constexpr size_t kPagesAtOnce = 64;
      for (size_t at = 0; at < size_ && !stop_.load(std::memory_order_relaxed); at += kPagesAtOnce * page)
        PreparePages(base_ + at, std::min(kPagesAtOnce * page, size_ - at));
    });
  } catch (const std::system_error&) {
    // No thread to be had: the pages come on first touch.
  }
}

TPreparedMemory::~TPreparedMemory() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (base_) ::munmap(base_, size_);
}

void* TPreparedMemory::Take(size_t bytes, size_t align) {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (!base_) return nullptr;
  const size_t at = (used_ + align - 1) & ~(align - 1);
  if (at > size_ || bytes > size_ - at) return nullptr;
  used_ = at + bytes;
  return base_ + at;
}

bool TPreparedMemory::Holds(const void* p) const {
  const char* c = static_cast<const char*>(p);
  return base_ && c >= base_ && c < base_ + size_;
}

}  // namespace zelv::platform
