// TThumbnailWorkerPool: the program's side of the thumbnail workers. Every picture a thumbnail is
// made of (a cache entry, a preview inside a file, the file itself) is decoded and drawn by a
// worker process (zelvan-thumbnail-worker), fenced by the system, one picture at a time each. The
// program opens the file under its own rules and hands the worker the descriptor; it times each
// picture by the worker's processor time, kills a worker past its time or memory and starts
// another, and checks every answer. A picture is marked in the desktop's thumbnail cache (its fail
// folder), and not drawn again until the file changes, only for its own fault (its processor
// time, its memory, its decoder's fault or a broken answer) when a fresh worker failed on it the
// same way a second time. A worker that ended for any other reason (a signal from outside, the
// kernel's out-of-memory killer, a worker stopped and so killed by the program's clock) is
// replaced, the picture tried again, and nothing marked.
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
  // The worker's processor time one picture may take.
  int64_t TimeoutMs = 2000;
  // How long by the program's clock a worker may hold a picture without using any processor time
  // (stopped from outside, or waiting on a disk that does not answer) before it is replaced; 0: a
  // few times TimeoutMs. A worker that works, however slowly on a busy machine, is never stopped by
  // the clock.
  int64_t StalledMs = 0;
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

  // Tests: the hooks a request's pictures go to the worker with (thumbnail_wire::THook), asked
  // again for each try of a picture.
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
  // Fault: the picture's own (Why says which); Lost: the worker ended for another reason.
  enum class TOutcome { Picture, NoPicture, Stopped, Fault, Lost };
  enum class TFault { None, Time, Memory, Decoder, Answer };
  struct TDrawn {
    TOutcome Outcome = TOutcome::NoPicture;
    TFault Why = TFault::None;
    bool Transient = false;  // no picture for a reason not the file's (a worker that did not start)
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
