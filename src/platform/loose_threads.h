// Threads that nothing joins (a folder's listing, the reader of a watch that was stopped) are
// counted until they end, so that a test can wait until they have let go of what they held (their
// descriptors) before it uses up the process's descriptors itself. A thread its owner still uses
// (a live watch) is not counted.
#pragma once

#include <utility>

namespace zelv::platform {

// Counts a thread from the making of this until this goes: moved into the thread's function, it
// goes with it when the thread ends (or at once when the thread could not be made); kept by what
// the thread holds, it goes when the thread lets go of that.
class TLooseThread {
public:
  TLooseThread();
  TLooseThread(TLooseThread&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
  TLooseThread& operator=(TLooseThread&&) = delete;
  ~TLooseThread();

private:
  bool counted_ = true;
};

// Waits until no counted thread lives.
void WaitForLooseThreadsForTesting();

}  // namespace zelv::platform
