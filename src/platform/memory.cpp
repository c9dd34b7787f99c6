#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own call; not every compiler ships the header that declares it.
extern "C" void __sanitizer_purge_allocator(void);
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace zelv::platform {
namespace {

std::function<void()>& GiveBackHook() {
  static std::function<void()> hook;
  return hook;
}

int64_t& LargeFreeBytes() {
  static int64_t bytes = -1;
  return bytes;
}

}  // namespace

void GiveMemoryBack() {
#if defined(__SANITIZE_ADDRESS__)
  // The checked build has an allocator of its own, which keeps freed blocks aside for a while:
  // they go back to the system the same way.
  __sanitizer_purge_allocator();
#else
  ::malloc_trim(0);
#endif
  if (GiveBackHook()) GiveBackHook()();
}

void SetGiveMemoryBackHookForTesting(std::function<void()> hook) { GiveBackHook() = std::move(hook); }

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

}  // namespace zelv::platform
