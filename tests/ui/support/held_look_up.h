// The first look-up of one path, held by the disk until the test lets it go: for a test that acts
// while the look-up is surely still held (closes the window) and only then lets the answer come.
// Past its deadline the look-up goes on all the same, so that one made on the window's own thread
// fails its test instead of hanging it. Later look-ups of the path pass at once.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace zelv::test {

class THeldLookUp {
public:
  explicit THeldLookUp(std::string path, std::chrono::milliseconds deadline = std::chrono::seconds(5))
      : path_(std::move(path)), deadline_(deadline) {
    platform::SetPathLookupHookForTesting([this](const std::string& path) {
      if (path != path_) return;
      std::unique_lock<std::mutex> lock(lock_);
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onWindowThread_ = true;
      if (++lookUps_ > 1) return;
      holding_ = true;
      changed_.wait_for(lock, deadline_, [this] { return released_; });
      holding_ = false;
      released_ = true;
    });
  }
  ~THeldLookUp() {
    Release();
    platform::SetPathLookupHookForTesting(nullptr);
  }
  THeldLookUp(const THeldLookUp&) = delete;
  THeldLookUp& operator=(const THeldLookUp&) = delete;

  void Release() {
    const std::lock_guard<std::mutex> lock(lock_);
    released_ = true;
    changed_.notify_all();
  }
  bool Holding() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return holding_;
  }
  bool OnWindowThread() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return onWindowThread_;
  }

private:
  const std::string path_;
  const std::chrono::milliseconds deadline_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int lookUps_ = 0;
  bool holding_ = false;
  bool released_ = false;
  bool onWindowThread_ = false;
};

}  // namespace zelv::test
