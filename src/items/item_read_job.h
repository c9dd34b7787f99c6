// TItemReadJob: what items' files hold (size and dates, the counts of their folders, their own
// readers' values) read on worker threads, for the window's thread to attach to the items in
// pieces: the window never waits on a disk or on a stranger's file. The workers read into results
// of their own and never touch an item; the job's owner takes the results in the items' order.
// Dropping the job tells the workers to stop and never waits for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_utils.h"
#include "metadata/base/meta_data.h"
#include "platform/file_times.h"

namespace zelv {

class TRenInfo;

// One item's file as the job reads it.
struct TItemReadSubject {
  std::string FileName;      // the item's path: looked up for its size and dates; "" when not
  std::string MetadataPath;  // the file the values come from; "" when not read here
  std::string CountFolder;   // the folder whose entries the item counts; "" when not
  // A folder item whose first file is not known yet: the worker finds it, and reads its values
  // unless its reader is ExifTool's (MetadataPath is "" then).
  bool FindFirstFile = false;
};

// What the job read of one subject.
struct TItemReadResult {
  bool Found = false;
  platform::TFileStat Info;
  bool Counted = false;
  TItemCount Count;
  std::unique_ptr<TMetaData> Reader;  // loaded; nullptr when the values were not read here
  bool FirstFileSought = false;  // FirstFile is the folder's first file ("" when it has none)
  std::string FirstFile;
  int FirstFileError = 0;  // the system's error when the folder could not be listed (FirstFile says nothing)
};

class TItemReadJob {
public:
  // How many results the workers read ahead of the ones taken, at most: what a stopped or slow
  // owner leaves waiting stays small.
  static constexpr size_t kAhead = 2048;

  // threads 0 picks a number that suits the machine.
  explicit TItemReadJob(std::vector<TItemReadSubject> subjects, size_t threads = 0);
  ~TItemReadJob();
  TItemReadJob(const TItemReadJob&) = delete;
  TItemReadJob& operator=(const TItemReadJob&) = delete;

  // Called on a worker when a result is ready to be taken and the owner was not told so since it
  // last took results; it must only wake the owner. Set before Start.
  void SetOnReady(std::function<void()> onReady);
  void Start();
  // The ready results from the first not taken on, in order, at most max, with their positions.
  std::vector<std::pair<size_t, TItemReadResult>> Take(size_t max);
  size_t Count() const;
  size_t Taken() const;
  bool AllTaken() const { return Taken() >= Count(); }
  // Waits at most for the given time until the first result not taken is ready (or the job
  // stopped): for an owner that serves its turns between such waits.
  void WaitReady(std::chrono::milliseconds most);
  // Tells the workers to stop; what they read on is dropped.
  void Stop();

  // The subject of an item as its own LoadFileInfo would read it; values that only the window's
  // thread may read (ExifTool's, a kind switched off) are left to it.
  static TItemReadSubject SubjectOf(const TRenInfo& item);
  // The subject of an item whose own values were let go: only those are read again.
  static TItemReadSubject ValuesOf(const TRenInfo& item);

private:
  struct TShared;
  std::shared_ptr<TShared> shared_;
  size_t threads_;
  bool started_ = false;
};

}  // namespace zelv
