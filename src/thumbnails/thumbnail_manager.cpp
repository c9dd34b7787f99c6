#include "thumbnails/thumbnail_manager.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "thumbnails/thumbnail_worker_pool.h"

namespace zelv {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a picture kept in the cache costs: its pixels and the fixed part of its entry.
int64_t HeldBytes(const QImage& image) {
  return TThumbnailManager::kEntryOverheadBytes + (image.isNull() ? 0 : static_cast<int64_t>(image.sizeInBytes()));
}

QPointer<TThumbnailManager>& ProgramManager() {
  static QPointer<TThumbnailManager> manager;
  return manager;
}

}  // namespace

// The queue the threads take from and the way back to the manager. The manager's end sets Gone
// under the lock; from then on nothing is handed back to it.
struct TThumbnailManager::TShared {
  TSource Source;
  std::mutex Mutex;
  std::condition_variable Work;
  std::condition_variable Finished;
  std::deque<TThumbnailRequest> Jobs;
  TThumbnailManager* Manager = nullptr;
  bool Gone = false;
  int Threads = 0;
  uint64_t Done = 0;  // results handed back, for WaitForIdle
};

TThumbnailManager::TThumbnailManager(TSource source, int threads, QObject* parent)
    : QObject(parent), shared_(std::make_shared<TShared>()) {
  // One core stays with the window's thread, which paints while the workers draw.
  maxRunning_ = threads > 0 ? threads : std::max(1, QThread::idealThreadCount() - 1);
  if (!source) {
    pool_ = std::make_shared<TThumbnailWorkerPool>(maxRunning_);
    source = [pool = pool_](const TThumbnailRequest& request) { return pool->Make(request); };
  }
  shared_->Source = std::move(source);
  shared_->Manager = this;
}

TThumbnailManager::TThumbnailManager(const TThumbnailWorkerLimits& limits, int threads, QObject* parent)
    : TThumbnailManager(TSource([](const TThumbnailRequest&) { return TThumbnailResult(); }), threads, parent) {
  pool_ = std::make_shared<TThumbnailWorkerPool>(maxRunning_, limits);
  shared_->Source = [pool = pool_](const TThumbnailRequest& request) { return pool->Make(request); };
}

TThumbnailManager::~TThumbnailManager() {
  {
    std::lock_guard lock(shared_->Mutex);
    shared_->Gone = true;
    shared_->Manager = nullptr;
    shared_->Jobs.clear();
  }
  shared_->Work.notify_all();
  shared_->Finished.notify_all();
  // The workers are killed; a thread that waits on one returns at once and ends. None is joined.
  if (pool_) pool_->Stop();
  pending_.clear();
}

TThumbnailManager& TThumbnailManager::Instance() {
  QPointer<TThumbnailManager>& manager = ProgramManager();
  if (!manager) {
    // Goes with the application object (windows of tests made without the program's run).
    manager = new TThumbnailManager(TSource(), 0, QCoreApplication::instance());
  }
  return *manager;
}

void TThumbnailManager::SetInstance(TThumbnailManager* manager) { ProgramManager() = manager; }

TThumbnailManager::TSource TThumbnailManager::WorkerSource() {
  return [pool = Instance().SharedWorkerPool()](const TThumbnailRequest& request) {
    return pool ? pool->Make(request) : TThumbnailResult();
  };
}

std::string TThumbnailManager::FailureReason(int32_t id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.State == TState::Failed ? it->second.Reason : std::string();
}

void TThumbnailManager::StartThreads() {
  std::lock_guard lock(shared_->Mutex);
  while (shared_->Threads < maxRunning_) {
    ++shared_->Threads;
    std::thread([shared = shared_] {
      std::unique_lock lock(shared->Mutex);
      for (;;) {
        shared->Work.wait(lock, [&] { return shared->Gone || !shared->Jobs.empty(); });
        if (shared->Gone) return;
        TThumbnailRequest request = std::move(shared->Jobs.front());
        shared->Jobs.pop_front();
        lock.unlock();
        TThumbnailResult result;
        try {
          result = shared->Source(request);
        } catch (...) {
          result = TThumbnailResult();
        }
        lock.lock();
        if (shared->Gone) return;
        const int32_t id = request.Id;
        TThumbnailManager* manager = shared->Manager;
        // Posted under the lock: the manager cannot go between the test and the post, and its
        // end drops what is still posted to it.
        QMetaObject::invokeMethod(
            manager, [manager, id, result = std::move(result)]() mutable { manager->Deliver(id, std::move(result)); },
            Qt::QueuedConnection);
        ++shared->Done;
        shared->Finished.notify_all();
      }
    }).detach();
  }
}

QSize TThumbnailManager::FitSize(int32_t width, int32_t height) const {
  return FitSizeInto(box_.width(), box_.height(), width, height);
}

TThumbnailRequest TThumbnailManager::MakeRequest(TRenInfo& item) const {
  TThumbnailRequest request;
  request.Id = item.ThumbnailId;
  request.Path = item.FileName;
  request.ExtLower = item.ExtLower.str();
  request.IsImage = item.IsImage;
  request.Box = box_;
  // Only a reader that is already loaded: reading one here would be file work on this thread.
  const TMetaData* reader = item.MetaReader.get();
  if (reader && item.MetadataPath.str() == item.FileName) {
    const TMetaData* found = reader->HasEmbeddedImage() ? reader : nullptr;
    for (size_t i = 0; !found && i < reader->Children.Count(); ++i) {
      if (reader->Children[i].HasEmbeddedImage()) found = &reader->Children[i];
    }
    if (found) {
      request.EmbeddedOffset = found->EmbeddedOffset;
      request.EmbeddedLength = found->EmbeddedLength;
    }
  }
  return request;
}

void TThumbnailManager::Enqueue(TRenInfo& item, TEntry& entry, bool retry) {
  TThumbnailRequest request = MakeRequest(item);
  request.Retry = retry;
  request.FailedSize = entry.FailedSize;
  request.FailedMTime = entry.FailedMTime;
  entry.State = TState::Queued;
  pending_.push_back(std::move(request));
  while (pending_.size() > kMaxPending) {
    auto it = entries_.find(pending_.front().Id);
    if (it != entries_.end() && it->second.State == TState::Queued) {
      it->second.State = pending_.front().Retry ? TState::Failed : TState::Evicted;
    }
    pending_.pop_front();
  }
  Dispatch();
}

void TThumbnailManager::Dispatch() {
  if (paused_) return;
  while (running_ < maxRunning_ && !pending_.empty()) {
    TThumbnailRequest request = std::move(pending_.back());
    pending_.pop_back();
    auto it = entries_.find(request.Id);
    if (it == entries_.end() || it->second.State != TState::Queued) continue;
    it->second.State = TState::Running;
    ++running_;
    if (shared_->Threads < maxRunning_) StartThreads();
    {
      std::lock_guard lock(shared_->Mutex);
      shared_->Jobs.push_back(std::move(request));
    }
    shared_->Work.notify_one();
  }
}

void TThumbnailManager::Deliver(int32_t id, TThumbnailResult result) {
  --running_;
  auto it = entries_.find(id);
  // The item left the list while its picture was being made.
  if (it != entries_.end() && it->second.State == TState::Running) {
    TEntry& entry = it->second;
    if (result.Image.isNull()) {
      entry.State = TState::Failed;
      if (!result.Unchanged) entry.Reason = std::move(result.Reason);
      if (!result.Unchanged) {
        entry.FailedSize = result.Transient ? -1 : result.FileSize;
        entry.FailedMTime = result.FileMTime;
      }
      entry.LastRetry = NowMs();
    } else {
      entry.State = TState::Done;
      entry.Image = std::move(result.Image);
      cacheBytes_ += HeldBytes(entry.Image);
      Touch(id, entry);
      Evict();  // may take this very entry, when the picture alone is past the bound
      if (entries_.count(id)) emit ThumbnailReady(id);
    }
  }
  Dispatch();
}

void TThumbnailManager::Touch(int32_t id, TEntry& entry) {
  if (entry.InLru) lru_.erase(entry.Lru);
  lru_.push_front(id);
  entry.Lru = lru_.begin();
  entry.InLru = true;
}

void TThumbnailManager::Evict() {
  while (cacheBytes_ > cacheLimit_ && !lru_.empty()) {
    const int32_t id = lru_.back();
    lru_.pop_back();
    auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    // The entry goes whole: a later look-up of its id starts over, as for an evicted picture.
    cacheBytes_ -= HeldBytes(it->second.Image);
    entries_.erase(it);
  }
}

QImage TThumbnailManager::GetThumbnail(TRenInfo& item) {
  if (box_.isEmpty()) return {};
  if (item.ThumbnailId <= 0) {
    item.ThumbnailId = nextId_++;
    Enqueue(item, entries_[item.ThumbnailId], false);
    return {};
  }
  auto it = entries_.find(item.ThumbnailId);
  if (it == entries_.end()) {
    // Known id without an entry: made by another manager or forgotten; start over.
    Enqueue(item, entries_[item.ThumbnailId], false);
    return {};
  }
  TEntry& entry = it->second;
  switch (entry.State) {
    case TState::Done:
      Touch(item.ThumbnailId, entry);
      return entry.Image;
    case TState::Evicted:
      Enqueue(item, entry, false);
      return {};
    case TState::Failed:
      if (NowMs() - entry.LastRetry >= retryIntervalMs_) {
        entry.LastRetry = NowMs();
        Enqueue(item, entry, true);
      }
      return {};
    case TState::Queued:
    case TState::Running:
      return {};
  }
  return {};
}

bool TThumbnailManager::DrawThumbnail(TRenInfo& item, QPainter& painter, const QRect& rect) {
  const QImage image = GetThumbnail(item);
  if (image.isNull()) return false;
  if (image.width() <= rect.width() && image.height() <= rect.height()) {
    painter.drawImage(rect.left() + (rect.width() - image.width()) / 2,
                      rect.top() + (rect.height() - image.height()) / 2, image);
    return true;
  }
  // A room smaller than the picture (a cell a grid line shorter, a narrowed column) shows it
  // whole, smaller, with its aspect kept.
  const QSize fitted = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
  if (fitted.isEmpty()) return false;
  const QRect target(rect.left() + (rect.width() - fitted.width()) / 2,
                     rect.top() + (rect.height() - fitted.height()) / 2, fitted.width(), fitted.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  painter.restore();
  return true;
}

void TThumbnailManager::RemoveThumbnail(TRenInfo& item) {
  if (item.ThumbnailId <= 0) return;
  auto it = entries_.find(item.ThumbnailId);
  if (it != entries_.end()) {
    if (it->second.InLru) {
      lru_.erase(it->second.Lru);
      cacheBytes_ -= HeldBytes(it->second.Image);
    }
    entries_.erase(it);
  }
  item.ThumbnailId = 0;
}

void TThumbnailManager::KeepOnlyRequests(const std::unordered_set<int32_t>& wanted) {
  std::deque<TThumbnailRequest> kept;
  for (TThumbnailRequest& request : pending_) {
    if (wanted.count(request.Id)) {
      kept.push_back(std::move(request));
      continue;
    }
    auto it = entries_.find(request.Id);
    if (it != entries_.end() && it->second.State == TState::Queued) {
      it->second.State = request.Retry ? TState::Failed : TState::Evicted;
    }
  }
  pending_.swap(kept);
}

void TThumbnailManager::WaitForIdle() {
  const bool paused = paused_;
  paused_ = false;
  Dispatch();
  while (running_ > 0 || !pending_.empty()) {
    {
      std::unique_lock lock(shared_->Mutex);
      const uint64_t done = shared_->Done;
      shared_->Finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return shared_->Done != done; });
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    Dispatch();
  }
  paused_ = paused;
}

void TThumbnailManager::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  Dispatch();
}

void TThumbnailManager::SetCacheLimit(int64_t bytes) {
  cacheLimit_ = bytes;
  Evict();
}

bool TThumbnailManager::HasFailed(int32_t id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.State == TState::Failed;
}

}  // namespace zelv
