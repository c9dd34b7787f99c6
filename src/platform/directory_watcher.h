// TDirectoryWatcher: watches a folder (and, on request, every folder below it) with inotify on a
// thread of its own. The thread never waits for anyone: it keeps reading the kernel's events and
// merges them per path into a set that the owner takes whenever it is ready, so a slow owner
// loses nothing to the kernel's queue. When events were lost all the same (the kernel's queue or
// the set overflowed), the changes say so and the owner compares the folders with what it knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelv::platform {

// The last thing that happened to a path; the last event decides.
enum class TWatchEvent : uint8_t {
  Written,        // a file was closed after writing, or moved in: it is complete
  Created,        // a file was created and may still be being written
  Removed,        // a file was deleted or moved away
  FolderAppeared, // a folder was created or moved in (its files are reported as Written)
  FolderGone,     // a folder was deleted or moved away, with everything in it
};

struct TWatchChanges {
  // In the order the paths first changed since the last take.
  std::vector<std::pair<std::string, TWatchEvent>> Paths;
  // Events were lost: what is on disk must be compared with what the owner knows.
  bool Overflow = false;
};

class TDirectoryWatcher {
public:
  TDirectoryWatcher();
  ~TDirectoryWatcher();  // stops the thread without waiting for it
  TDirectoryWatcher(const TDirectoryWatcher&) = delete;
  TDirectoryWatcher& operator=(const TDirectoryWatcher&) = delete;

  // Watches folder (with subtree, every folder below it that is not hidden) and starts the
  // thread. False with a message when the folder cannot be watched; nothing runs then. A running
  // watch is stopped first. The walk of the subtree, which looks up every entry in it, goes
  // through the calling thread's server (served_calls.h). Every walk (this one, and the thread's
  // of a folder that appears) runs the path look-up hook (file_system.h) before each look-up.
  bool Start(const std::string& folder, bool subtree, std::string& error);
  // Tells the thread to stop and returns at once: the thread ends by itself, with what it held,
  // and nothing of it reaches this watcher any more. The collected changes are dropped.
  void Stop();
  // From Start until Stop, and until the watch ended by itself.
  bool Running() const;
  // The watch ended by itself (the folder was removed or unmounted, or no further folder could be
  // watched); the reason is a message for the user.
  bool Ended(std::string* reason = nullptr) const;
  // Whether changes wait to be taken.
  bool HasChanges() const;
  // Whether events were lost since the last take (the next take asks for a rescan).
  bool Overflowed() const;
  // Hands the collected changes over and starts a new collection.
  TWatchChanges Take();
  // Waits up to timeoutMs for changes (or the end of the watch); true when there are some.
  bool WaitForChanges(int timeoutMs) const;

  // The most paths kept between two takes before the watcher gives them up for an overflow (and
  // so a rescan); 0 restores the default.
  static void SetPendingLimitForTest(size_t limit);

private:
  struct Impl;
  // Gives the running watch up to its thread; with fresh, a new one stands in its place.
  void LetGo(bool fresh);
  std::shared_ptr<Impl> impl_;
};

}  // namespace zelv::platform
