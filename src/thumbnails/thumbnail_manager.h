// TThumbnailManager: the small pictures of the items. A look-up never blocks: it gives the cached
// picture or nothing and queues the work, which threads of its own hand to the thumbnail workers
// from plain request data (they never see an item). ThumbnailReady names the id whose picture
// arrived, so that a view repaints that cell alone. The cache is bounded by what it holds; a failure
// is remembered with the file's size and time and tried again when either changes.
//
// The program's one manager is owned by the program's run (made after the application object,
// destroyed before it). Its end tells the threads and the workers to stop and waits for none of
// them: a thread still busy finds its worker killed, and its result goes nowhere.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "thumbnails/thumbnail_sources.h"

class QPainter;

namespace zelv {

class TRenInfo;
class TThumbnailWorkerPool;
struct TThumbnailWorkerLimits;

class TThumbnailManager : public QObject {
  Q_OBJECT

public:
  // Makes the picture of one request on a worker thread; tests give doubles.
  using TSource = std::function<TThumbnailResult(const TThumbnailRequest&)>;

  // The cache's bound counts each picture's pixels and a fixed part for the picture's head, its
  // entry and its place in the recency list, so that many tiny pictures fill it as surely as a
  // few large ones.
  static constexpr int64_t kDefaultCacheBytes = 256LL * 1024 * 1024;
  static constexpr int64_t kEntryOverheadBytes = 256;
  // Older queued requests beyond this many are dropped: the newest are the cells on screen.
  static constexpr size_t kMaxPending = 512;
  // A failed file is looked at again at most this often.
  static constexpr int64_t kRetryIntervalMs = 2000;

  // Without a source, the pictures are made by a pool of thumbnail workers, one a thread.
  explicit TThumbnailManager(TSource source = {}, int threads = 0, QObject* parent = nullptr);
  // Worker-made pictures within these limits (tests give short ones).
  TThumbnailManager(const TThumbnailWorkerLimits& limits, int threads, QObject* parent = nullptr);
  ~TThumbnailManager() override;

  // The program's manager: the one the program's run set, else one made on first use that goes
  // with the application object.
  static TThumbnailManager& Instance();
  static void SetInstance(TThumbnailManager* manager);
  // The workers of a manager without a source of its own; null otherwise.
  TThumbnailWorkerPool* WorkerPool() const { return pool_.get(); }
  // The same for a user that may outlive the manager (a preview drawn on a thread of its own).
  std::shared_ptr<TThumbnailWorkerPool> SharedWorkerPool() const { return pool_; }
  // A source that draws through the program's workers (taken now, on the window's thread), for a
  // view that makes pictures of its own; it never runs a decoder in this process.
  static TSource WorkerSource();
  // Why the id has no picture, when that is worth telling ("" otherwise).
  std::string FailureReason(int32_t id) const;

  int32_t BoxWidth() const { return box_.width(); }
  int32_t BoxHeight() const { return box_.height(); }
  // Pictures made before keep their size.
  void SetBox(int32_t width, int32_t height) { box_ = QSize(width, height); }
  QSize FitSize(int32_t width, int32_t height) const;

  // The item's picture, or a null image when it is not made yet (the work is queued) or no
  // source has one. Gives the item its id on the first call.
  QImage GetThumbnail(TRenInfo& item);
  // The picture centred in rect, unscaled where it fits and else made smaller to fit, its aspect
  // kept; nothing while there is none. True when drawn.
  bool DrawThumbnail(TRenInfo& item, QPainter& painter, const QRect& rect);
  // Forgets the item's picture; a late result for it is dropped. Harmless when repeated.
  void RemoveThumbnail(TRenInfo& item);
  // Drops every queued request (not yet started) whose id is not in wanted: the cells that
  // asked for them have left the screen.
  void KeepOnlyRequests(const std::unordered_set<int32_t>& wanted);
  // Waits until no worker runs and delivers what arrived, starting what is queued even while
  // paused (tests and benchmarks).
  void WaitForIdle();
  // Drops every queued request (leaving the thumbnail view).
  void CancelQueued() { KeepOnlyRequests({}); }
  // While paused, requests are queued (and dropped as usual) but no new work starts; what runs
  // finishes. A view pauses while the user scrolls fast, so that decoding does not take the
  // processor from its painting, and resumes when the scrolling settles.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  void SetRetryInterval(int64_t ms) { retryIntervalMs_ = ms; }
  void SetCacheLimit(int64_t bytes);
  int64_t CacheLimit() const { return cacheLimit_; }
  int64_t CacheBytes() const { return cacheBytes_; }
  int32_t NextId() const { return nextId_; }
  size_t PendingCount() const { return pending_.size(); }
  int RunningCount() const { return running_; }
  int ThreadCount() const { return maxRunning_; }
  // Whether id holds a remembered failure.
  bool HasFailed(int32_t id) const;

signals:
  void ThumbnailReady(int32_t id);

private:
  enum class TState { Queued, Running, Done, Failed, Evicted };
  struct TShared;
  struct TEntry {
    TState State = TState::Queued;
    QImage Image;
    std::string Reason;
    int64_t FailedSize = -1;
    int64_t FailedMTime = 0;
    int64_t LastRetry = 0;  // ms of the steady clock
    std::list<int32_t>::iterator Lru;
    bool InLru = false;
  };

  TThumbnailRequest MakeRequest(TRenInfo& item) const;
  void Enqueue(TRenInfo& item, TEntry& entry, bool retry);
  void Dispatch();
  void Deliver(int32_t id, TThumbnailResult result);
  void Touch(int32_t id, TEntry& entry);
  void Evict();

  void StartThreads();

  std::shared_ptr<TThumbnailWorkerPool> pool_;
  // What the threads share with the manager; they hold it, so it outlives the manager.
  std::shared_ptr<TShared> shared_;
  int maxRunning_ = 1;
  int running_ = 0;
  bool paused_ = false;
  QSize box_;
  int32_t nextId_ = 1;
  int64_t cacheLimit_ = kDefaultCacheBytes;
  int64_t cacheBytes_ = 0;
  int64_t retryIntervalMs_ = kRetryIntervalMs;
  std::unordered_map<int32_t, TEntry> entries_;
  std::deque<TThumbnailRequest> pending_;  // newest at the back, which is served first
  std::list<int32_t> lru_;        // most recent at the front
};

}  // namespace zelv
