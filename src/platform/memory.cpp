#include "platform/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace zelv::platform {
namespace {

std::function<void()>& GiveBackHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void GiveMemoryBack() {
  ::malloc_trim(0);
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
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace zelv::platform
