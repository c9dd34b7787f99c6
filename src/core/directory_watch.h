// TDirectoryWatch: the watch folder's view of a TDirectoryWatcher. The watcher's thread only
// collects paths; here, on the main thread and at the moment of delivery, each path is checked
// against the disk and against the file-name mask and the regular expression, and becomes an
// arrival (a complete file now there) or a departure (nothing there any more).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/directory_watcher.h"

namespace zelv {

class TFileMask;
class TRegex;

class TDirectoryWatch {
public:
  TDirectoryWatch();
  ~TDirectoryWatch();  // stops the thread without waiting for it
  TDirectoryWatch(const TDirectoryWatch&) = delete;
  TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

  std::string Path;       // the folder to watch
  std::string Mask;       // wildcard mask of file names; empty: every name
  std::string RegexText;  // expression a file name must contain a match of; empty: no test
  bool Subfolders = false;

  // Compiles the expression (throwing ERegExpr when it is invalid, before anything runs) and
  // starts watching; throws EInOutError with the system's message when the folder cannot be
  // watched. A running watch is stopped first.
  void Start();
  // Tells the thread to stop without waiting for it; nothing of it is delivered afterwards.
  void Stop();
  // From Start until Stop or until the watch ended by itself.
  bool Running() const;
  // The watch ended by itself, with the reason for the user.
  bool Ended(std::string* reason = nullptr) const;
  bool HasChanges() const { return watcher_.HasChanges(); }
  platform::TDirectoryWatcher& Watcher() { return watcher_; }

  struct TDelivery {
    std::vector<std::string> Added;        // complete files that match, in natural order
    std::vector<std::string> Deleted;      // files that are gone
    std::vector<std::string> GoneFolders;  // folders that went with everything in them
    bool Rescan = false;                   // events were lost: compare the folders with the list
  };
  // Takes what the watcher collected; false when there was nothing. The names are searched on one
  // allowance (TRegexOperation): a name the expression is given up on throws ERegExprGivenUp, and
  // the delivery is empty.
  bool TakeChanges(TDelivery& delivery);
  // What TakeChanges does with changes already taken from the watcher (Watcher().Take()): on any
  // thread, while no other thread uses this watch's filters.
  bool SortChanges(platform::TWatchChanges changes, TDelivery& delivery);
  // Whether a file name passes the mask and the expression (a name without "." is tested with
  // one appended, so the mask "*." takes names without extension).
  bool Matches(const std::string& fileName);
  // Every file in the watched folders that passes the filters (hidden ones left out); throws
  // ERegExprGivenUp as TakeChanges does.
  std::vector<std::string> ScanFiles();
  // Whether path lies in the watched folders (directly, or anywhere below with Subfolders).
  bool IsWatchedPath(const std::string& path) const;

private:
  platform::TDirectoryWatcher watcher_;
  std::unique_ptr<TFileMask> mask_;
  std::unique_ptr<TRegex> regex_;
  std::string root_;  // Path with a trailing "/", as it was at Start
};

}  // namespace zelv
