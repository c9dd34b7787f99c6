#include "thumbnails/thumbnail_manager.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>
#include <chrono>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"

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

}  // namespace

TThumbnailManager::TThumbnailManager(TSource source, int threads, QObject* parent)
    : QObject(parent), source_(std::move(source)), pool_(std::make_unique<QThreadPool>()) {
  // One core stays with the window's thread, which paints while the workers decode.
  maxRunning_ = threads > 0 ? threads : std::max(1, QThread::idealThreadCount() - 1);
  pool_->setMaxThreadCount(maxRunning_);
}

TThumbnailManager::~TThumbnailManager() {
  pending_.clear();
  pool_->waitForDone();
}

TThumbnailManager& TThumbnailManager::Instance() {
  static TThumbnailManager manager;
  return manager;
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
    pool_->start([this, request = std::move(request)] {
      TThumbnailResult result;
      try {
        result = source_(request);
      } catch (...) {
        result = TThumbnailResult();
      }
      const int32_t id = request.Id;
      QMetaObject::invokeMethod(
          this, [this, id, result = std::move(result)]() mutable { Deliver(id, std::move(result)); },
          Qt::QueuedConnection);
    });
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
      if (!result.Unchanged) {
        entry.FailedSize = result.FileSize;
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
    pool_->waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
