/*
 * Reads what the disk holds about many items on a few worker threads and hands the results to the
 * owner in the order of the subjects, whichever finishes first. Each worker claims the next index,
 * waits until it is less than kAhead beyond the owner's position, reads without the lock and
 * stores into that index's slot. Take empties the slots in order and so lets the workers go on.
 * Mutex guards Results, Taken, Told and Counts, while Next and Stopped are atomic.
 */
#include "items/item_read_job.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "platform/file_times.h"
#include "platform/system.h"

namespace zelv {

struct TItemReadJob::TShared {
  explicit TShared(std::vector<TItemReadSubject> subjects)
      : Subjects(std::move(subjects)), Results(Subjects.size()) {}

  const std::vector<TItemReadSubject> Subjects;
  std::atomic<bool> Stopped{false};
  std::atomic<size_t> Next{0};
  std::function<void()> OnReady;

  std::mutex Mutex;
  std::condition_variable Room;  // the owner took results: the workers may read further ahead
  std::condition_variable Ready;  // a result was stored
  std::vector<std::optional<TItemReadResult>> Results;
  size_t Taken = 0;
  bool Told = false;  // the owner was woken and has not taken since
  // The folders counted so far: the items of one folder count it once.
  std::map<std::string, TItemCount> Counts;

  // Reads subjects until none is left or the job stops.
  void Work() {
    for (;;) {
      const size_t at = Next.fetch_add(1);
      if (at >= Subjects.size() || Stopped) return;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        // Bounds the results held in memory. The worker at index Taken always passes, so the
        // result the owner needs next is never held back.
        Room.wait(lock, [&] { return Stopped || at < Taken + kAhead; });
        if (Stopped) return;
      }
      TItemReadResult result = Read(Subjects[at]);
      bool tell = false;
      {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (Stopped) return;
        Results[at] = std::move(result);
        // Only the result the owner needs next wakes it, and once until it takes. With Taken at 2,
        // storing 3 tells nothing; storing 2 does, and Take then returns both.
        if (at == Taken && !Told) tell = Told = true;
      }
      Ready.notify_all();
      // Called on the worker's thread with the lock released, so the callback may call Take
      // itself.
      if (tell && OnReady) OnReady();
    }
  }

  TItemReadResult Read(const TItemReadSubject& subject) {
    TItemReadResult result;
    RunMetadataReadHook(subject.MetadataPath.empty() ? subject.FileName : subject.MetadataPath);
    if (!subject.FileName.empty()) result.Found = platform::StatPath(subject.FileName, result.Info);
    std::string metadataPath = subject.MetadataPath;
    if (subject.FindFirstFile) {
      // A folder item's first file is looked for here, beside its values: never by the owner.
      result.FirstFileSought = true;
      result.FirstFile = FirstFileInFolder(subject.FileName, &result.FirstFileError);
      metadataPath = result.FirstFile;
    }
    if (!subject.CountFolder.empty()) {
      std::optional<TItemCount> known;
      {
        const std::lock_guard<std::mutex> lock(Mutex);
        if (const auto it = Counts.find(subject.CountFolder); it != Counts.end()) known = it->second;
      }
      // The count runs unlocked so that a slow folder does not hold up the others. Two workers may
      // both miss and count the same folder; emplace keeps the first count.
      if (!known) {
        known.emplace();
        CountFolderItems(subject.CountFolder, known->Files, known->Folders);
        const std::lock_guard<std::mutex> lock(Mutex);
        Counts.emplace(subject.CountFolder, *known);
      }
      result.Counted = true;
      result.Count = *known;
    }
    if (!metadataPath.empty()) {
      result.Reader = TMetaFileFactory::CreateReader(metadataPath);
      // ExifTool's values are read on the owner's thread.
      if (subject.FindFirstFile && result.Reader && typeid(*result.Reader) == typeid(TExifToolMeta)) result.Reader.reset();
      if (result.Reader) {
        try {
          result.Reader->LoadFromFile(metadataPath);
        } catch (...) {
          // A damaged or vanished file keeps what was read before the damage.
        }
      }
    }
    return result;
  }
};

TItemReadJob::TItemReadJob(std::vector<TItemReadSubject> subjects, size_t threads)
    : shared_(std::make_shared<TShared>(std::move(subjects))) {
  // Zero means one thread per processor, from 1 to 4: 16 processors give 4. The next line allows
  // no more threads than subjects, but at least one.
  if (threads == 0) threads = std::clamp<size_t>(platform::ProcessorCount(), 1, 4);
  threads_ = std::min(threads, std::max<size_t>(shared_->Subjects.size(), 1));
}

TItemReadJob::~TItemReadJob() { Stop(); }

void TItemReadJob::SetOnReady(std::function<void()> onReady) {
  // The workers read OnReady without the lock, so it is fixed once they run; a later call is
  // ignored.
  if (!started_) shared_->OnReady = std::move(onReady);
}

void TItemReadJob::Start() {
  if (started_) return;
  started_ = true;
  // The workers share the job's state, not the job: they end on their own once told to stop.
  for (size_t i = 0; i < threads_; ++i) std::thread([shared = shared_] { shared->Work(); }).detach();
}

std::vector<std::pair<size_t, TItemReadResult>> TItemReadJob::Take(size_t max) {
  std::vector<std::pair<size_t, TItemReadResult>> taken;
  {
    const std::lock_guard<std::mutex> lock(shared_->Mutex);
    auto& results = shared_->Results;
    // Stops at the first gap: with 0, 1 and 3 stored, Take(10) returns 0 and 1. Results left
    // behind because of max cause no new wake, so the owner has to call again for them.
    while (taken.size() < max && shared_->Taken < results.size() && results[shared_->Taken]) {
      taken.emplace_back(shared_->Taken, std::move(*results[shared_->Taken]));
      results[shared_->Taken].reset();
      ++shared_->Taken;
    }
    shared_->Told = false;
  }
  if (!taken.empty()) shared_->Room.notify_all();
  return taken;
}

size_t TItemReadJob::Count() const { return shared_->Subjects.size(); }

size_t TItemReadJob::Taken() const {
  const std::lock_guard<std::mutex> lock(shared_->Mutex);
  return shared_->Taken;
}

// Does not wait for the workers: one in the middle of a read finishes it and drops the result.
void TItemReadJob::Stop() {
  {
    // Under the lock, the flag cannot change between a waiter's check and its sleep, which would
    // lose the wake.
    const std::lock_guard<std::mutex> lock(shared_->Mutex);
    shared_->Stopped = true;
  }
  shared_->Room.notify_all();
  shared_->Ready.notify_all();
}

void TItemReadJob::WaitReady(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(shared_->Mutex);
  // Also ends when the job is stopped or everything is taken, and after the time limit, so the
  // caller learns from Take whether a result is there.
  shared_->Ready.wait_for(lock, most, [&] {
    return shared_->Stopped || shared_->Taken >= shared_->Results.size() || shared_->Results[shared_->Taken].has_value();
  });
}

TItemReadSubject TItemReadJob::SubjectOf(const TRenInfo& item) {
  TItemReadSubject subject;
  subject.FileName = item.FileName;
  // A file counts the folder in its Path, a folder item counts itself.
  subject.CountFolder = item.IsFile ? item.Path.str() : item.FileName;
  if (item.ReadsOwnValues()) subject.MetadataPath = item.MetadataPath.str();
  subject.FindFirstFile = item.FirstFileUnsought();
  return subject;
}

// FileName and CountFolder stay empty, so Read skips the look-up and the count.
TItemReadSubject TItemReadJob::ValuesOf(const TRenInfo& item) {
  TItemReadSubject subject;
  subject.MetadataPath = item.MetadataPath.str();
  return subject;
}

}  // namespace zelv
