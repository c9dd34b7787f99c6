// TFolderWatchSet: watches many single folders (not their subtrees) with one inotify instance and
// one thread, for the folder trees, which follow what they show. Add looks the folder up and so
// may wait on a disk: the trees call it on the worker that lists the folder, right before the
// listing, so that nothing changes unseen between the two. The thread never waits for anyone: it
// reads the kernel's events and merges them per watch into a set the owner takes when told there
// is something to take, so a burst of events in one folder is one change of its watch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelv::platform {

class TFolderWatchSet {
public:
  // notify runs on the watcher's thread when changes wait and none waited before (after a Take,
  // the next change notifies again). It must return quickly and may not call back in.
  explicit TFolderWatchSet(std::function<void()> notify);
  ~TFolderWatchSet();  // stops the thread without waiting for it
  TFolderWatchSet(const TFolderWatchSet&) = delete;
  TFolderWatchSet& operator=(const TFolderWatchSet&) = delete;

  // Tells the thread to stop and returns at once: notify is not called any more, Add watches
  // nothing and Take is empty. The thread ends by itself.
  void Stop();
  // Whether changes of files count; otherwise only folders made, removed or moved inside a
  // watched folder do. Names that start with a dot count only for folders.
  void SetFiles(bool on);
  // Watches folder (any thread; it looks the folder up, after the path look-up hook of
  // file_system.h). The watch's number, the same for the same folder however reached, or -1 when
  // it cannot be watched or the set has stopped.
  int Add(const std::string& folder);
  // Gives a watch up (its removal is made on the thread).
  void Remove(int watch);
  // The watches whose folders changed since the last take, in the order they first changed; with
  // Overflow, events were lost and every watched folder may have changed.
  struct TChanges {
    std::vector<int> Watches;
    bool Overflow = false;
  };
  TChanges Take();

private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zelv::platform
