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
  const uint64_t serial = ++serial_;
  answer_ = std::move(answer);
  const size_t count = paths.size();
  try {
    std::thread([post = post_, serial, paths = std::move(paths), counted = platform::TLooseThread()] {
      const std::vector<TKind> kinds = LookUp(paths);
      const std::lock_guard<std::mutex> lock(post->Lock);
      if (TPathLookUp* owner = post->Owner)
        QMetaObject::invokeMethod(owner, [owner, serial, kinds] { owner->Take(serial, kinds); }, Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: nothing could be looked at.
    const std::vector<TKind> none(count, kNone);
    QMetaObject::invokeMethod(this, [this, serial, none] { Take(serial, none); }, Qt::QueuedConnection);
  }
}

void TPathLookUp::Cancel() {
  ++serial_;
  answer_ = nullptr;
}

void TPathLookUp::Take(uint64_t serial, const std::vector<TKind>& kinds) {
  if (serial != serial_ || !answer_) return;
  const TAnswer answer = std::move(answer_);
  answer_ = nullptr;
  answer(kinds);
}

}  // namespace zelv
