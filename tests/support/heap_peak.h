// The most the heap held above a starting point while some work ran, in every thread, counted
// from each allocation and release as the address sanitizer reports them (never sampled, so no
// short peak is missed). Without the sanitizer it samples the allocator's own count.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace zelv::test {

class HeapPeak {
public:
  HeapPeak() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    (void)installed;
    Now().store(0);
    Top().store(0);
    Counting().store(true);
#else
    before_ = Live();
    top_ = before_;
    watcher_ = std::thread([this] {
      while (!done_) {
        top_ = std::max<int64_t>(top_, Live());
        std::this_thread::yield();
      }
    });
#endif
  }
  ~HeapPeak() { Stop(); }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  // Ends the count; Peak keeps its value.
  void Stop() {
#if defined(__SANITIZE_ADDRESS__)
    Counting().store(false);
#else
    if (watcher_.joinable()) {
      done_ = true;
      watcher_.join();
      top_ = std::max<int64_t>(top_, Live());
    }
#endif
  }
  // The most held above the start at any moment.
  int64_t Peak() const {
#if defined(__SANITIZE_ADDRESS__)
    return Top().load();
#else
    return top_ - before_;
#endif
  }
  // What is held above the start now.
  int64_t Held() const {
#if defined(__SANITIZE_ADDRESS__)
    return Now().load();
#else
    return Live() - before_;
#endif
  }

private:
#if defined(__SANITIZE_ADDRESS__)
  static std::atomic<bool>& Counting() {
    static std::atomic<bool> counting{false};
    return counting;
  }
  static std::atomic<int64_t>& Now() {
    static std::atomic<int64_t> now{0};
    return now;
  }
  static std::atomic<int64_t>& Top() {
    static std::atomic<int64_t> top{0};
    return top;
  }
  static void OnMalloc(const volatile void*, size_t size) {
    if (!Counting().load(std::memory_order_relaxed)) return;
    const int64_t now = Now().fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
    int64_t top = Top().load(std::memory_order_relaxed);
    while (now > top && !Top().compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (!p || !Counting().load(std::memory_order_relaxed)) return;
    Now().fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
  }
#else
  static int64_t Live() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  }
  int64_t before_ = 0;
  std::atomic<int64_t> top_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;
#endif
};

}  // namespace zelv::test
