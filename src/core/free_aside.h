// What the window lets go of in bulk (a cleared list's items, a closed project and its methods)
// is freed on a thread of its own: freeing takes as long as the allocator makes it, and the
// window's thread does not wait for it. The drops are freed one after the other in the order they
// were given. A drop that ends a command (a project closed) gives the memory back to the system
// once it is freed, when the drops freed since the last such one let go of a large amount
// (platform::GiveMemoryBackAfter).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zelv {

// Runs free on the freeing thread after the drops given before, then gives memory back as above
// when giveBack says so. When no thread can be had, free runs here.
void FreeAsideRun(std::function<void()> free, bool giveBack = false);

// Takes dropped over and frees it aside. What it holds must not be used by anyone any more, and
// its destruction must touch nothing the window's thread owns.
template <typename T>
void FreeAside(T&& dropped, bool giveBack = false) {
  auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(dropped));
  FreeAsideRun([held = std::move(held)]() mutable { held.reset(); }, giveBack);
}

// Tests hold or watch the freeing: the hook runs before each drop is freed, on the thread that
// frees it. An empty function removes it.
void SetFreeAsideHookForTesting(std::function<void()> hook);

}  // namespace zelv
