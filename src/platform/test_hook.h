// A hook that tests set to hold, watch or interfere with a call the program makes, possibly on
// worker threads: each call takes the hook that is set at that moment and holds it while it runs,
// so that a test may remove it while a call dropped by its command still runs. Until a hook was
// first set, a call costs one relaxed load, not the shared pointer's atomic load, which takes a
// lock that the threads of one add's look-ups would all contend for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace zelv::platform {

template <typename... TArgs>
class TTestHook {
public:
  using TFunction = std::function<void(TArgs...)>;

  // An empty function removes the hook.
  void Set(TFunction hook) {
    if (hook) everSet_.store(true, std::memory_order_relaxed);
    std::atomic_store(&hook_,
                      hook ? std::make_shared<const TFunction>(std::move(hook)) : std::shared_ptr<const TFunction>());
  }
  // The hook set now (empty when none), for a caller that calls it several times or elsewhere.
  std::shared_ptr<const TFunction> Current() const {
    if (!everSet_.load(std::memory_order_relaxed)) return {};
    return std::atomic_load(&hook_);
  }
  // Runs the hook when one is set.
  void operator()(TArgs... args) const {
    if (const auto hook = Current()) (*hook)(std::forward<TArgs>(args)...);
  }

private:
  std::shared_ptr<const TFunction> hook_;
  std::atomic<bool> everSet_{false};
};

}  // namespace zelv::platform
