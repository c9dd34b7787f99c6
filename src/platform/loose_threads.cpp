/*
 * Keeps one process-wide count under a lock and wakes waiters when it falls to zero.
 */
#include "platform/loose_threads.h"

#include <condition_variable>
#include <mutex>

namespace zelv::platform {

namespace {

std::mutex gLock;
std::condition_variable gEnded;
int gRunning = 0;

}  // namespace

TLooseThread::TLooseThread() {
  const std::lock_guard<std::mutex> lock(gLock);
  ++gRunning;
}

TLooseThread::~TLooseThread() {
  // A moved-from object has handed its count on; subtracting here too would reach zero early.
  if (!counted_) return;
  const std::lock_guard<std::mutex> lock(gLock);
  if (--gRunning == 0) gEnded.notify_all();
}

void WaitForLooseThreadsForTesting() {
  std::unique_lock<std::mutex> lock(gLock);
  // Returns at once when nothing is counted.
  gEnded.wait(lock, [] { return gRunning == 0; });
}

}  // namespace zelv::platform
