// The first write of one file, held by the disk until the test lets it go. Past its deadline the
// write goes on all the same, so that a write made on the window's own thread fails its test
// instead of hanging it. Later writes of the file pass at once.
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

class THeldWrites {
public:
  explicit THeldWrites(std::string file, std::chrono::milliseconds deadline = std::chrono::seconds(5))
      : file_(std::move(file)), deadline_(deadline) {
    platform::SetFileWriteHookForTesting([this](const std::string& path) {
      if (path != file_) return;
      std::unique_lock<std::mutex> lock(lock_);
      ++writes_;
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onWindowThread_ = true;
      if (writes_ > 1) return;
      changed_.wait_for(lock, deadline_, [this] { return released_; });
      released_ = true;
    });
  }
  ~THeldWrites() {
    Release();
    platform::SetFileWriteHookForTesting(nullptr);
  }
  THeldWrites(const THeldWrites&) = delete;
  THeldWrites& operator=(const THeldWrites&) = delete;

  void Release() {
    const std::lock_guard<std::mutex> lock(lock_);
    released_ = true;
    changed_.notify_all();
  }
  // The writes of the file begun so far; the first is held.
  int Writes() {
    const std::lock_guard<std::mutex> lock(lock_);
    return writes_;
  }
  bool Holding() {
    const std::lock_guard<std::mutex> lock(lock_);
    return writes_ > 0 && !released_;
  }
  bool OnWindowThread() {
    const std::lock_guard<std::mutex> lock(lock_);
    return onWindowThread_;
  }

private:
  const std::string file_;
  const std::chrono::milliseconds deadline_;
  std::mutex lock_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool onWindowThread_ = false;
  bool released_ = false;
};

}  // namespace zelv::test
