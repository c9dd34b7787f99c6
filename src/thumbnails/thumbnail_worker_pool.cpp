#include "thumbnails/thumbnail_worker_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <chrono>
#include <cstdio>
#include <utility>
#include <zlib.h>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/worker_process.h"
#include "thumbnails/thumbnail_wire.h"

namespace zelv {

namespace wire = thumbnail_wire;

namespace {

constexpr const char* kWorkerName = "zelvan-thumbnail-worker";
// The folder of this program's marks in the cache's fail folder.
constexpr const char* kFailFolderName = "zelvan-studio";
// Exit codes of the worker.
constexpr int kWorkerOutOfMemory = 3;
constexpr int kWorkerDecoderFault = 5;
// How often a picture is tried again in a fresh worker after its worker ended for a reason not
// its own, and how many tries its own faults may take in all (marked after two alike).
constexpr int kLostRetries = 2;
constexpr int kFaultTries = 3;
// A request is a few dozen bytes; the socket takes it at once unless the worker is gone.
constexpr int kSendTimeoutMs = 1000;
// A worker loads the toolkit, its decoders and the font index before its fences go up; on a busy
// machine that may take a while, and it is not counted against any picture.
constexpr int64_t kReadyTimeoutMs = 20000;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A file opened for the worker: only a regular file, and never a wait on a pipe or a device.
int OpenPicture(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string SecondsText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), ms % 1000 == 0 ? "%.0f" : "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace

struct TThumbnailWorkerPool::TSlot {
  std::unique_ptr<platform::TWorkerProcess> Process;
  bool Busy = false;
  // The worker's process id while it may be killed; guarded by PidMutex, cleared before it is
  // reaped so that Stop never signals a process id the system has given to another.
  std::mutex PidMutex;
  pid_t LivePid = 0;
  bool Drawing = false;  // the worker holds a picture now (guarded by PidMutex)
  bool Ready = false;
};

const std::string& ThumbnailWorkerPath() {
  static const std::string path = [] {
    const std::string executable = platform::ExecutablePath();
    const size_t slash = executable.rfind('/');
    if (slash != std::string::npos) {
      const std::string beside = executable.substr(0, slash + 1) + kWorkerName;
      if (platform::TWorkerProcess::IsRunnable(beside)) return beside;
    }
    return std::string(ZELV_THUMBNAIL_WORKER_BUILD_PATH);
  }();
  return path;
}

std::string ThumbnailFailMarkPath(const std::string& path) {
  return ThumbnailCacheFolder() + "fail/" + kFailFolderName + "/" + ThumbnailCacheName(path);
}

bool ReadThumbnailFailMark(const std::string& path, int64_t mtime, std::string& reason) {
  const std::map<std::string, std::string> keys = ReadThumbnailPngKeys(ThumbnailFailMarkPath(path));
  if (!ThumbnailEntryMatches(keys, path, mtime)) return false;
  auto description = keys.find("Description");
  reason = description == keys.end() ? std::string() : description->second.substr(0, wire::kMaxWhyBytes);
  return true;
}

bool WriteThumbnailFailMark(const std::string& path, int64_t mtime, const std::string& reason) {
  try {
    const std::string target = ThumbnailFailMarkPath(path);
    const std::string root = ThumbnailCacheFolder();
    // The cache's folders are the user's alone, as the desktop's thumbnail rules ask.
    const size_t parent = root.find_last_of('/', root.size() - 2);
    if (parent != std::string::npos && parent > 0) platform::ForceDirectories(root.substr(0, parent));
    for (const std::string& folder : {root, root + "fail/", root + "fail/" + kFailFolderName + "/"}) {
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(mark)) return false;
    // The keys go as plain text chunks right after the header, where every reader of the cache
    // looks (the toolkit would pack long ones).
    std::string png = buffer.data().toStdString();
    constexpr size_t kHeaderEnd = 8 + 25;  // the signature and the IHDR chunk
    if (png.size() < kHeaderEnd || png.compare(12, 4, "IHDR") != 0) return false;
    std::string keys;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Thumb::URI", ThumbnailUri(path)},
                                     {"Thumb::MTime", std::to_string(mtime)},
                                     {"Software", "Zelvan Studio"},
                                     {"Description", reason.substr(0, wire::kMaxWhyBytes)}}) {
      const std::string body = "tEXt" + key + std::string(1, '\0') + value;
      const uint32_t length = static_cast<uint32_t>(body.size() - 4);
      const uint32_t crc = static_cast<uint32_t>(
          ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
      for (int shift = 24; shift >= 0; shift -= 8) keys.push_back(static_cast<char>(length >> shift));
      keys += body;
      for (int shift = 24; shift >= 0; shift -= 8) keys.push_back(static_cast<char>(crc >> shift));
    }
    png.insert(kHeaderEnd, keys);
    // Like the cache's pictures, a mark tells of the user's files: the user's alone.
    platform::WriteFileAtomic(target, png, 0600);
    return true;
  } catch (...) {
    return false;
  }
}

TThumbnailWorkerPool::TThumbnailWorkerPool(int workers, TThumbnailWorkerLimits limits) : limits_(limits) {
  for (int i = 0; i < std::max(workers, 1); ++i) slots_.push_back(std::make_unique<TSlot>());
}

TThumbnailWorkerPool::~TThumbnailWorkerPool() { Stop(); }

void TThumbnailWorkerPool::StartAll() {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) {
    std::string error;
    if (!slot->Busy) EnsureRunning(*slot, error);
  }
}

std::vector<pid_t> TThumbnailWorkerPool::WorkerPids() {
  std::vector<pid_t> pids;
  for (auto& slot : slots_) {
    std::lock_guard lock(slot->PidMutex);
    pids.push_back(slot->Drawing ? slot->LivePid : 0);
  }
  return pids;
}

void TThumbnailWorkerPool::Stop() {
  stopped_ = true;
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
      {
        std::lock_guard pidLock(slot->PidMutex);
        if (slot->LivePid > 0) ::kill(slot->LivePid, SIGKILL);
      }
      // A busy slot's caller sees its worker gone and retires it itself.
      if (!slot->Busy) Retire(*slot);
    }
  }
  freed_.notify_all();
}

TThumbnailWorkerPool::TSlot& TThumbnailWorkerPool::Acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    for (auto& slot : slots_) {
      if (!slot->Busy) {
        slot->Busy = true;
        return *slot;
      }
    }
    freed_.wait(lock);
  }
}

void TThumbnailWorkerPool::Release(TSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    slot.Busy = false;
    // Stop ran while the slot was out: its worker goes now.
    if (stopped_) Retire(slot);
  }
  freed_.notify_one();
}

bool TThumbnailWorkerPool::EnsureRunning(TSlot& slot, std::string& error) {
  if (stopped_) return false;
  if (slot.Process) return true;
  auto process = std::make_unique<platform::TWorkerProcess>();
  // The worker draws without a window system, with one small arena of memory.
  if (!process->Start(ThumbnailWorkerPath(), {}, error, {"QT_QPA_PLATFORM=offscreen", "MALLOC_ARENA_MAX=2"}))
    return false;
  wire::TStart start;
  start.MemoryBytes = limits_.MemoryBytes;
  start.CpuSeconds = limits_.LifeCpuSeconds + 2;
  {
    std::lock_guard lock(slot.PidMutex);
    slot.LivePid = process->Pid();
  }
  slot.Process = std::move(process);
  ++started_;
  if (!slot.Process->SendWithDescriptor(wire::EncodeStart(start), -1, kSendTimeoutMs)) {
    error = "the thumbnail worker did not take its start";
    Retire(slot);
    return false;
  }
  if (stopped_) {  // Stop may have run before the process id was known
    Retire(slot);
    return false;
  }
  return true;
}

void TThumbnailWorkerPool::Retire(TSlot& slot) {
  if (!slot.Process) return;
  {
    std::lock_guard lock(slot.PidMutex);
    slot.LivePid = 0;
  }
  slot.Process->Kill();
  slot.Process->Abandon();
  slot.Process.reset();
  slot.Ready = false;
}

TThumbnailWorkerPool::TDrawn TThumbnailWorkerPool::Draw(int fd, const std::string& format, int64_t offset,
                                                       int64_t length, QSize box, uint8_t hooks) {
  TDrawn drawn;
  if (stopped_) {
    drawn.Outcome = TOutcome::Stopped;
    return drawn;
  }
  wire::TDraw request;
  request.BoxWidth = box.width();
  request.BoxHeight = box.height();
  request.Offset = offset;
  request.Length = length;
  request.Hooks = hooks;
  request.Format = format;
  const std::string message = wire::EncodeDraw(request);
  TSlot& slot = Acquire();
  struct TRelease {
    TThumbnailWorkerPool* Pool;
    TSlot* Slot;
    ~TRelease() { Pool->Release(*Slot); }
  } release{this, &slot};
  // A worker that ended while idle, or is near the end of its processor time, is replaced first;
  // one that cannot take the request gets one more chance in a new worker.
  for (int attempt = 0;; ++attempt) {
    std::string error;
    if (!EnsureRunning(slot, error)) {
      drawn.Outcome = stopped_ ? TOutcome::Stopped : TOutcome::NoPicture;
      if (!stopped_) drawn.Reason = "The thumbnail worker could not be started: " + error;
      drawn.Transient = true;
      return drawn;
    }
    if (!slot.Ready && !AwaitReady(slot)) {
      if (stopped_ || attempt >= 1) {
        drawn.Outcome = stopped_ ? TOutcome::Stopped : TOutcome::NoPicture;
        if (!stopped_) drawn.Reason = "The thumbnail worker did not start.";
        drawn.Transient = true;
        return drawn;
      }
      continue;
    }
    const int64_t used = slot.Process->CpuMs();
    if (attempt < 2 && used >= 0 && used + limits_.TimeoutMs + 1000 > limits_.LifeCpuSeconds * 1000) {
      Retire(slot);
      continue;
    }
    if (slot.Process->SendWithDescriptor(message, fd, kSendTimeoutMs)) break;
    Retire(slot);
    if (attempt >= 1) {
      drawn.Reason = "The thumbnail worker did not take the picture.";
      drawn.Transient = true;
      return drawn;
    }
  }
  return Await(slot, box);
}

bool TThumbnailWorkerPool::AwaitReady(TSlot& slot) {
  const int64_t wallStart = SteadyMs();
  std::string in;
  size_t nothing = 0;
  while (!stopped_ && SteadyMs() - wallStart < kReadyTimeoutMs) {
    const platform::TWorkerProcess::TIo io = slot.Process->Exchange(in, 64, {}, nothing, 20);
    wire::TMsg type{};
    std::string_view payload;
    size_t size = 0;
    const wire::TSplit split = wire::SplitMessage(in, &wire::WorkerMessageLimit, type, payload, size);
    if (split == wire::TSplit::Whole) {
      bool filtered = false;
      if (type != wire::TMsg::Ready || size != in.size() || !wire::ReadReady(payload, filtered)) break;
      filtered_ = filtered;
      slot.Ready = true;
      return true;
    }
    if (split == wire::TSplit::Refused || io == platform::TWorkerProcess::TIo::Closed) break;
  }
  Retire(slot);
  return false;
}

TThumbnailWorkerPool::TDrawn TThumbnailWorkerPool::Await(TSlot& slot, QSize box) {
  TDrawn drawn;
  platform::TWorkerProcess& process = *slot.Process;
  struct TDrawing {
    TSlot& Slot;
    explicit TDrawing(TSlot& slot) : Slot(slot) {
      std::lock_guard lock(Slot.PidMutex);
      Slot.Drawing = true;
    }
    ~TDrawing() {
      std::lock_guard lock(Slot.PidMutex);
      Slot.Drawing = false;
    }
  } drawing(slot);
  const int64_t cpuStart = process.CpuMs();
  const int64_t stalledLimit = limits_.StalledMs > 0 ? limits_.StalledMs : 4 * limits_.TimeoutMs + 1000;
  int64_t cpuSeen = cpuStart;
  int64_t lastProgress = SteadyMs();
  const auto ended = [&](TOutcome outcome, TFault why, std::string reason) {
    Retire(slot);
    drawn.Outcome = outcome;
    drawn.Why = why;
    drawn.Reason = std::move(reason);
    return drawn;
  };
  const auto fault = [&](TFault why) {
    switch (why) {
      case TFault::Time:
        return ended(TOutcome::Fault, why, "Drawing the picture took more than " + SecondsText(limits_.TimeoutMs) +
                                               " s of processor time; it was stopped.");
      case TFault::Memory:
        return ended(TOutcome::Fault, why, "Drawing the picture needed more than " +
                                               std::to_string(limits_.MemoryBytes >> 20) +
                                               " MB of memory; it was stopped.");
      case TFault::Decoder:
        return ended(TOutcome::Fault, why, "The picture's decoder failed on it.");
      case TFault::Answer:
      case TFault::None:
        break;
    }
    return ended(TOutcome::Fault, TFault::Answer, "The thumbnail worker's answer was refused.");
  };
  std::string in;
  size_t nothing = 0;
  for (;;) {
    if (stopped_) return ended(TOutcome::Stopped, TFault::None, {});
    const platform::TWorkerProcess::TIo io = process.Exchange(in, size_t{256} << 10, {}, nothing, 20);
    wire::TMsg type{};
    std::string_view payload;
    size_t size = 0;
    switch (wire::SplitMessage(in, &wire::WorkerMessageLimit, type, payload, size)) {
      case wire::TSplit::Whole: {
        // One answer a request: anything after it is no answer of this worker's.
        if (size != in.size()) return fault(TFault::Answer);
        if (type == wire::TMsg::Picture) {
          drawn.Image = wire::ReadPicture(payload, box);
          if (drawn.Image.isNull()) return fault(TFault::Answer);
          drawn.Outcome = TOutcome::Picture;
          return drawn;
        }
        wire::TFailure failure{};
        std::string why;
        if (!wire::ReadFailed(payload, failure, why)) return fault(TFault::Answer);
        drawn.Outcome = TOutcome::NoPicture;
        return drawn;
      }
      case wire::TSplit::Refused:
        return fault(TFault::Answer);
      case wire::TSplit::Partial:
      case wire::TSplit::Empty:
        break;
    }
    if (io == platform::TWorkerProcess::TIo::Closed) {
      {
        std::lock_guard lock(slot.PidMutex);
        slot.LivePid = 0;
      }
      // A worker that closed its end without ending is ended now; one that is ending keeps the
      // way it ended. It is not reaped yet, so its process id names no other process.
      process.Kill();
      const platform::TWorkerProcess::TEnd end = process.Wait();
      if (stopped_) return ended(TOutcome::Stopped, TFault::None, {});
      if (end.Exited && end.Code == kWorkerOutOfMemory) return fault(TFault::Memory);
      if (end.Exited && end.Code == kWorkerDecoderFault) return fault(TFault::Decoder);
      // The kernel's own limit of processor time ends it with these; whether the picture used
      // its time is told by what it used, not by the signal (the same SIGKILL comes from a user or
      // the out-of-memory killer).
      const int64_t used = end.CpuMs >= 0 && cpuStart >= 0 ? end.CpuMs - cpuStart : -1;
      if ((end.Signal == SIGXCPU || end.Signal == SIGKILL) && used > limits_.TimeoutMs) return fault(TFault::Time);
      return ended(TOutcome::Lost, TFault::None,
                   end.Exited ? "The thumbnail worker ended unexpectedly (exit code " + std::to_string(end.Code) +
                                    "); the picture is tried again later."
                              : "The thumbnail worker was ended from outside (signal " + std::to_string(end.Signal) +
                                    "); the picture is tried again later.");
    }
    const int64_t cpu = process.CpuMs();
    if (cpu > cpuSeen) {
      cpuSeen = cpu;
      lastProgress = SteadyMs();
    }
    if (cpuStart >= 0 && cpu >= 0 && cpu - cpuStart > limits_.TimeoutMs) return fault(TFault::Time);
    // The clock only ends a worker that does not go on at all; the picture is not to blame.
    if (SteadyMs() - lastProgress > stalledLimit) {
      const bool halted = process.IsStopped();
      return ended(TOutcome::Lost, TFault::None,
                   halted ? "The thumbnail worker was stopped from outside; the picture is tried again later."
                          : "The thumbnail worker did not go on for " + SecondsText(stalledLimit) +
                                " s; the picture is tried again later.");
    }
  }
}

TThumbnailResult TThumbnailWorkerPool::Make(const TThumbnailRequest& request) {
  TThumbnailResult result;
  try {
    const TThumbnailFileFacts facts = StatThumbnailFile(request.Path);
    result.FileSize = facts.Size;
    result.FileMTime = facts.MTime;
    if (request.Retry && facts.Size == request.FailedSize && facts.MTime == request.FailedMTime) {
      result.Unchanged = true;
      return result;
    }
    if (!facts.Exists || request.Box.isEmpty() || stopped_) return result;
    const QSize box(std::min(request.Box.width(), wire::kMaxBoxSide), std::min(request.Box.height(), wire::kMaxBoxSide));
    // A picture that failed on its own before is not drawn again until the file changes.
    std::string reason;
    if (ReadThumbnailFailMark(request.Path, facts.MTime, reason)) {
      result.Reason = reason.empty() ? "Drawing the picture failed before; it is tried again when the file changes."
                                     : reason;
      return result;
    }
    // Each source in turn; the first picture wins, and a picture that failed for its own fault
    // ends the search (the next source is the same stranger's file). A desktop cache entry is
    // another program's file, not the picture: whatever it does in a worker (its time, its
    // memory, its decoder) marks nothing against the picture, and the next source is tried.
    const auto attempt = [&](const std::string& path, const std::string& format, int64_t offset, int64_t length,
                             bool ownFile) -> bool {
      int lost = 0;
      TFault lastFault = TFault::None;
      for (int faults = 0;;) {
        const uint8_t hooks = hooks_ ? hooks_(request) : 0;
        const int fd = OpenPicture(path);
        if (fd < 0) return false;
        TDrawn drawn = Draw(fd, format, offset, length, box, hooks);
        ::close(fd);
        switch (drawn.Outcome) {
          case TOutcome::Picture:
            result.Image = std::move(drawn.Image);
            return true;
          case TOutcome::Stopped:
            return true;
          case TOutcome::NoPicture:
            if (!drawn.Reason.empty()) result.Reason = drawn.Reason;
            if (drawn.Transient) result.Transient = true;
            return false;
          case TOutcome::Lost:
            // Not the picture's doing: a fresh worker tries it again, and what is told at the end
            // is not remembered against the file.
            if (++lost <= kLostRetries) continue;
            result.Reason = drawn.Reason;
            result.Transient = true;
            return true;
          case TOutcome::Fault:
            if (!ownFile) return false;
            // Marked only when a fresh worker failed on it the same way again.
            if (drawn.Why == lastFault) {
              result.Reason = drawn.Reason;
              WriteThumbnailFailMark(request.Path, facts.MTime, drawn.Reason);
              return true;
            }
            if (++faults >= kFaultTries) {
              result.Reason = drawn.Reason;
              return true;
            }
            lastFault = drawn.Why;
            continue;
        }
        return false;
      }
    };
    for (const std::string& entry : PlatformThumbnailEntries(request.Path, box, facts.MTime))
      if (attempt(entry, "png", 0, 0, false)) return result;
    if (request.EmbeddedLength > 0 && request.EmbeddedOffset > 0 && request.EmbeddedLength <= kMaxEmbeddedPreviewBytes &&
        request.EmbeddedOffset <= facts.Size - request.EmbeddedLength &&
        attempt(request.Path, {}, request.EmbeddedOffset, request.EmbeddedLength, true))
      return result;
    if (request.IsImage) attempt(request.Path, IsRawExtension(request.ExtLower) ? "tiff" : "", 0, 0, true);
  } catch (...) {
    result.Image = QImage();
  }
  return result;
}

}  // namespace zelv
