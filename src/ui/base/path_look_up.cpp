#include "ui/base/path_look_up.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_system.h"
#include "platform/loose_threads.h"

namespace zelv {

// What a look-up's thread knows of the object that asked: the object while it lives. The thread
// posts its answer only under the lock while the object is set, and Qt drops what was posted to
// an object that then goes.
struct TPathLookUp::TPost {
  std::mutex Lock;
  TPathLookUp* Owner = nullptr;
};

namespace {

std::vector<TPathLookUp::TKind> LookUp(const std::vector<std::string>& paths) {
  std::vector<TPathLookUp::TKind> kinds;
  kinds.reserve(paths.size());
  for (const std::string& path : paths) {
    TPathLookUp::TKind kind = TPathLookUp::kNone;
    try {
      if (platform::DirectoryExists(path))
        kind = TPathLookUp::kFolder;
      else if (platform::FileExists(path))
        kind = TPathLookUp::kFile;
    } catch (...) {
      kind = TPathLookUp::kNone;
    }
    kinds.push_back(kind);
  }
  return kinds;
}

}  // namespace

TPathLookUp::TPathLookUp(QObject* parent) : QObject(parent), post_(std::make_shared<TPost>()) {
  post_->Owner = this;
}

TPathLookUp::~TPathLookUp() {
  const std::lock_guard<std::mutex> lock(post_->Lock);
  post_->Owner = nullptr;
}

void TPathLookUp::Start(std::vector<std::string> paths, TAnswer answer) {
  // Nothing could be looked at until the thread says otherwise.
  auto kinds = std::make_shared<std::vector<TKind>>(paths.size(), kNone);
  Run([kinds, paths = std::move(paths)] { *kinds = LookUp(paths); },
      [kinds, answer = std::move(answer)] { answer(*kinds); });
}

void TPathLookUp::Run(std::function<void()> work, std::function<void()> done) {
  Post(std::move(work), std::move(done), false);
}

void TPathLookUp::RunOrHere(std::function<void()> work, std::function<void()> done) {
  Post(std::move(work), std::move(done), true);
}

void TPathLookUp::Post(std::function<void()> work, std::function<void()> done, bool orHere) {
  const uint64_t serial = ++serial_;
  answer_ = std::move(done);
  try {
    std::thread([post = post_, serial, work, counted = platform::TLooseThread()] {
      try {
        work();
      } catch (...) {
        // What work did not fill keeps its first value.
      }
      const std::lock_guard<std::mutex> lock(post->Lock);
      if (TPathLookUp* owner = post->Owner)
        QMetaObject::invokeMethod(owner, [owner, serial] { owner->Take(serial); }, Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the answer comes with what work would have filled untouched, or
    // after work has run here.
    if (orHere) {
      try {
        work();
      } catch (...) {
      }
    }
    QMetaObject::invokeMethod(this, [this, serial] { Take(serial); }, Qt::QueuedConnection);
  }
}

void TPathLookUp::Cancel() {
  ++serial_;
  answer_ = nullptr;
}

void TPathLookUp::Take(uint64_t serial) {
  if (serial != serial_ || !answer_) return;
  const std::function<void()> answer = std::move(answer_);
  answer_ = nullptr;
  answer();
}

}  // namespace zelv
