// A hook that tests set to hold, watch or interfere with a call the program makes, possibly on
// worker threads: each call takes the hook that is set at that moment and holds it while it runs.
// Workers that their command dropped (a read job, a close aside) may still be in a call when the
// test removes its hook; the removal waits for them, so that what the hook uses (a test's locals)
// may go once it returns. Until a hook was first set, a call costs one relaxed load, not the
// shared pointer's atomic load, which takes a lock that the threads of one add's look-ups would
// all contend for.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zelv::platform {

namespace test_hook_detail {

// The hooks whose calls the calling thread is inside, innermost last.
inline std::vector<const void*>& CallsHere() {
  thread_local std::vector<const void*> calls;
  return calls;
}

// Told when the last holder of a hook let it go.
struct TLetGo {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;
};

}  // namespace test_hook_detail

template <typename... TArgs>
class TTestHook {
public:
  using TFunction = std::function<void(TArgs...)>;

  // An empty function removes the hook. Returns once every call of the hook it replaces has ended
  // and every holder of it (Current) let it go, so that nothing runs in it afterwards; a call of
  // that hook on this same thread (a hook that removes itself) is not waited for.
  void Set(TFunction hook) {
    std::shared_ptr<const TEntry> next;
    if (hook) {
      everSet_.store(true, std::memory_order_relaxed);
      auto letGo = std::make_shared<test_hook_detail::TLetGo>();
      next = std::shared_ptr<const TEntry>(new TEntry{std::move(hook), letGo}, [](const TEntry* entry) {
        const auto told = entry->LetGo;
        delete entry;
        const std::lock_guard<std::mutex> lock(told->Lock);
        told->Done = true;
        told->Changed.notify_all();
      });
    }
    std::shared_ptr<const TEntry> old = std::atomic_exchange(&hook_, std::move(next));
    if (!old) return;
    const auto letGo = old->LetGo;
    const auto& here = test_hook_detail::CallsHere();
    const bool inside = std::find(here.begin(), here.end(), old.get()) != here.end();
    old.reset();
    if (inside) return;
    std::unique_lock<std::mutex> lock(letGo->Lock);
    if (letGo->Done) return;
    removalsWaiting_.fetch_add(1);
    letGo->Changed.wait(lock, [&] { return letGo->Done; });
    removalsWaiting_.fetch_sub(1);
  }
  // Whether a removal (Set) waits for calls of the hook it replaced: for the tests of this type.
  bool RemovalWaiting() const { return removalsWaiting_.load() > 0; }
  // The hook set now (empty when none), for a caller that calls it several times or elsewhere:
  // a removal waits until the pointer is let go.
  std::shared_ptr<const TFunction> Current() const {
    if (!everSet_.load(std::memory_order_relaxed)) return {};
    std::shared_ptr<const TEntry> entry = std::atomic_load(&hook_);
    if (!entry) return {};
    return std::shared_ptr<const TFunction>(entry, &entry->Function);
  }
  // Runs the hook when one is set.
  void operator()(TArgs... args) const {
    if (!everSet_.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const TEntry> entry = std::atomic_load(&hook_);
    if (!entry) return;
    auto& here = test_hook_detail::CallsHere();
    here.push_back(entry.get());
    struct TLeave {
      std::vector<const void*>& Here;
      ~TLeave() { Here.pop_back(); }
    } leave{here};
    entry->Function(std::forward<TArgs>(args)...);
  }

private:
  struct TEntry {
    TFunction Function;
    std::shared_ptr<test_hook_detail::TLetGo> LetGo;
  };
  std::shared_ptr<const TEntry> hook_;
  std::atomic<bool> everSet_{false};
  std::atomic<int> removalsWaiting_{0};
};

}  // namespace zelv::platform
