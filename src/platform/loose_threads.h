// Threads that nothing joins (a folder's listing, a watch's reader) are counted while they live,
// so that a test can wait until they have let go of what they held (their descriptors) before it
// uses up the process's descriptors itself.
#pragma once

#include <utility>

namespace zelv::platform {

// Counts a thread from the making of this, on the thread that starts it, until this goes: moved
// into the thread's function, it goes with it when the thread ends (or at once when the thread
// could not be made).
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
