// What the process has taken from malloc, now and at its peak while a command runs.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace zelv::bench {

// The bytes the process has taken from malloc: the heap's blocks and the large ones it maps on
// their own (a vector of hundreds of thousands of rows is one of those).
inline size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The heap's highest size from its making to Stop(), taken by a watcher thread every interval:
// asking the allocator takes its lock, so it is kept out of timed runs.
class THeapPeak {
public:
  explicit THeapPeak(std::chrono::microseconds interval)
      : Before(HeapInUse()), top_(Before), watcher_([this, interval] {
          while (!done_) {
            top_ = std::max<size_t>(top_, HeapInUse());
            std::this_thread::sleep_for(interval);
          }
        }) {}
  ~THeapPeak() { Stop(); }
  THeapPeak(const THeapPeak&) = delete;
  THeapPeak& operator=(const THeapPeak&) = delete;

  // The peak so far, the present size included; the watcher ends.
  size_t Stop() {
    if (watcher_.joinable()) {
      done_ = true;
      watcher_.join();
    }
    top_ = std::max<size_t>(top_, HeapInUse());
    return top_;
  }

  const size_t Before;

private:
  std::atomic<bool> done_{false};
  std::atomic<size_t> top_;
  std::thread watcher_;
};

}  // namespace zelv::bench
