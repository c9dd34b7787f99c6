// TThumbnailWorkerPool: the program's side of the thumbnail workers. Every picture a thumbnail is
// made of (a cache entry, a preview inside a file, the file itself) is decoded and drawn by a
// worker process (zelvan-thumbnail-worker), fenced by the system, one picture at a time each. The
// program opens the file under its own rules and hands the worker the descriptor; it times each
// picture by the worker's processor time and by its own clock, kills a worker past its time or
// memory and starts another, and checks every answer. A picture that was stopped is marked in the
// desktop's thumbnail cache (its fail folder) and not drawn again until the file changes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "thumbnails/thumbnail_sources.h"

namespace zelv {

namespace platform {
class TWorkerProcess;
}

struct TThumbnailWorkerLimits {
  // The worker's processor time one picture may take; the program's own clock allows a few times
  // that (a worker may wait for a processor), never less than a second more.
  int64_t TimeoutMs = 2000;
  // The memory a picture may take in the worker, beyond what the worker holds at rest.
  int64_t MemoryBytes = int64_t{512} << 20;
  // A worker that has used this much processor time in all is replaced before its next picture
  // (its system limit ends it a little later).
  int64_t LifeCpuSeconds = 300;
};

// Where the worker program is: beside the running program, else where the build put it.
const std::string& ThumbnailWorkerPath();

// The desktop cache's mark of a picture that could not be drawn by this program, for this state of
// the file: its path (the fail folder, then the program's name, then the entry's name), reading it
// (true and its reason when it speaks of this state) and writing it.
std::string ThumbnailFailMarkPath(const std::string& path);
bool ReadThumbnailFailMark(const std::string& path, int64_t mtime, std::string& reason);
bool WriteThumbnailFailMark(const std::string& path, int64_t mtime, const std::string& reason);

class TThumbnailWorkerPool {
public:
  explicit TThumbnailWorkerPool(int workers, TThumbnailWorkerLimits limits = {});
  ~TThumbnailWorkerPool();
  TThumbnailWorkerPool(const TThumbnailWorkerPool&) = delete;
  TThumbnailWorkerPool& operator=(const TThumbnailWorkerPool&) = delete;

  // Starts the workers that do not run yet, so that the first pictures do not wait for them.
  void StartAll();
  // The picture of one request, through a free worker; waits while every worker is busy. Safe
  // on any thread; never throws.
  TThumbnailResult Make(const TThumbnailRequest& request);
  // Kills every worker; Make returns at once from now on, without a picture.
  void Stop();

  // Tests: the hooks a request's pictures go to the worker with (thumbnail_wire::THook).
  void SetTestHooks(std::function<uint8_t(const TThumbnailRequest&)> hooks) { hooks_ = std::move(hooks); }
  // Tests: the process ids of the workers that hold a picture now (0 for the others), and how
  // many workers were started in all.
  std::vector<pid_t> WorkerPids();
  int StartedCount() const { return started_; }
  // Tests: whether the last worker that became ready runs under its system-call filter.
  bool LastWorkerFiltered() const { return filtered_; }
  const TThumbnailWorkerLimits& Limits() const { return limits_; }

private:
  struct TSlot;
  enum class TOutcome { Picture, NoPicture, Stopped, Killed };
  struct TDrawn {
    TOutcome Outcome = TOutcome::NoPicture;
    QImage Image;
    std::string Reason;
  };

  TSlot& Acquire();
  void Release(TSlot& slot);
  bool EnsureRunning(TSlot& slot, std::string& error);
  // Kills the slot's worker (when it runs) and leaves it to be reaped elsewhere.
  void Retire(TSlot& slot);
  TDrawn Draw(int fd, const std::string& format, int64_t offset, int64_t length, QSize box, uint8_t hooks);
  TDrawn Await(TSlot& slot, QSize box);
  // Waits until a new worker's fences are up (its start is not counted against a picture).
  bool AwaitReady(TSlot& slot);

  const TThumbnailWorkerLimits limits_;
  std::function<uint8_t(const TThumbnailRequest&)> hooks_;
  std::vector<std::unique_ptr<TSlot>> slots_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> started_{0};
  std::atomic<bool> filtered_{false};
};

}  // namespace zelv
