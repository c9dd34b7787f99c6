#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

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
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

void GiveMemoryBackAfter(int64_t heapBefore) {
  const int64_t large = LargeFreeBytes() >= 0 ? LargeFreeBytes() : int64_t{16} << 20;
  if (heapBefore - HeapBytesInUse() >= large) GiveMemoryBack();
}

void SetLargeFreeBytesForTesting(int64_t bytes) { LargeFreeBytes() = bytes; }

namespace {

std::atomic<int> gHeapGrowths{0};

#if !defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The allocator's own padding when nobody asked for another (its documented default, or what
// the environment set for it).
int UsualTopPad() {
  const char* set = std::getenv("MALLOC_TOP_PAD_");
  return set && *set ? std::atoi(set) : 128 * 1024;
}
#endif

}  // namespace

THeapGrowth::THeapGrowth(size_t expectedBytes) {
#if !defined(__SANITIZE_ADDRESS__)
  // Below a few huge pages there is nothing to gain.
  if (expectedBytes < 4 * kHugePage) return;
  active_ = true;
  if (gHeapGrowths.fetch_add(1) == 0) {
    // A step is a few huge pages: the heap's untouched top stays virtual until used, so a larger
    // step costs no resident memory, only fewer, larger growths.
    const size_t step = std::min<size_t>(expectedBytes / 4, 32 * kHugePage);
    ::mallopt(M_TOP_PAD, static_cast<int>(std::max<size_t>(step, 4 * kHugePage)));
  }
  // What the heap holds unused at its top now is advised once; what it grows by, as it grows.
  const struct mallinfo2 info = ::mallinfo2();
  seenEnd_ = reinterpret_cast<uintptr_t>(::sbrk(0));
  if (seenEnd_ != static_cast<uintptr_t>(-1) && info.keepcost < seenEnd_) AdviseRange(seenEnd_ - info.keepcost, seenEnd_);
#else
  (void)expectedBytes;
#endif
}

THeapGrowth::~THeapGrowth() {
#if !defined(__SANITIZE_ADDRESS__)
  if (!active_) return;
  if (gHeapGrowths.fetch_sub(1) == 1) ::mallopt(M_TOP_PAD, UsualTopPad());
  // The pages keep their 2 MiB mappings while in use; what is freed and given back later is not
  // gathered into 2 MiB again. A part no longer in the heap only makes the call say so.
  if (advisedFirst_ < advisedLast_)
    ::madvise(reinterpret_cast<void*>(advisedFirst_), advisedLast_ - advisedFirst_, MADV_NOHUGEPAGE);
#endif
}

void THeapGrowth::Advise() {
#if !defined(__SANITIZE_ADDRESS__)
  if (!active_) return;
  const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
  if (end == static_cast<uintptr_t>(-1) || end == seenEnd_) return;
  // A heap that was trimmed and grew again is advised from where it ends now.
  if (end > seenEnd_) AdviseRange(seenEnd_, end);
  seenEnd_ = end;
#endif
}

void THeapGrowth::AdviseRange(uintptr_t first, uintptr_t last) {
#if !defined(__SANITIZE_ADDRESS__)
  // Whole huge pages only. Advising a range again changes nothing, and a kernel without the
  // advice answers with an error that leaves the pages as they were.
  first = (first + kHugePage - 1) & ~(kHugePage - 1);
  last &= ~(kHugePage - 1);
  if (first >= last || ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) return;
  if (advisedFirst_ == advisedLast_ || first < advisedFirst_) advisedFirst_ = first;
  advisedLast_ = std::max(advisedLast_, last);
#else
  (void)first;
  (void)last;
#endif
}

}  // namespace zelv::platform
