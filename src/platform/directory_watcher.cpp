#include "platform/directory_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/inotify_events.h"
#include "platform/served_calls.h"

namespace zelv::platform {

namespace {

constexpr size_t kDefaultPendingLimit = 200000;
std::atomic<size_t> gPendingLimit{kDefaultPendingLimit};

// Complete files (closed after writing, moved in), removals, new folders, and the end of the
// watched folder itself.
constexpr uint32_t kMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool IsHiddenName(const char* name) { return name[0] == '.'; }

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string WatchErrorMessage(int code) {
  if (code == ENOSPC)
    return "The system's limit of watched folders has been reached (fs.inotify.max_user_watches)";
  return SysErrorMessage(code);
}

}  // namespace

// One watch from Start to Stop. Its thread holds it too, and after Stop alone: the thread lets it
// go as it ends, so that its watches and what it collected are given up there.
struct TDirectoryWatcher::Impl {
  int inotifyFd = -1;
  int stopFd = -1;
  std::thread thread;
  // Set by Stop: a walk of a tree in progress ends at its next entry.
  std::atomic<bool> stopping{false};
  std::string root;  // with a trailing "/"
  bool subtree = false;
  int rootWd = -1;
  // Owned by the thread once it runs.
  std::unordered_map<int, std::string> folders;  // watch -> folder with a trailing "/"

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::pair<std::string, TWatchEvent>> pending;
  std::unordered_map<std::string, size_t> index;  // path -> position in pending
  bool overflow = false;
  bool running = false;
  bool ended = false;
  std::string endReason;

  ~Impl() { CloseHandles(); }

  void CloseHandles() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (stopFd >= 0) ::close(stopFd);
    inotifyFd = stopFd = -1;
  }

  // Called with the lock held.
  void Record(const std::string& path, TWatchEvent event) {
    if (overflow) return;  // a rescan covers everything anyway
    const auto it = index.find(path);
    if (it != index.end()) {
      pending[it->second].second = event;
      return;
    }
    if (pending.size() >= gPendingLimit.load()) {
      pending.clear();
      index.clear();
      overflow = true;
      return;
    }
    index.emplace(path, pending.size());
    pending.emplace_back(path, event);
  }

  void RecordAll(const std::vector<std::pair<std::string, TWatchEvent>>& events, bool lost) {
    if (events.empty() && !lost) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (lost) {
        pending.clear();
        index.clear();
        overflow = true;
      }
      for (const auto& [path, event] : events) Record(path, event);
    }
    changed.notify_all();
  }

  // Watches folder and, with subtree, every folder below it; files found inside are appended to
  // files (when given) as complete. False with the cause when a watch could not be added.
  bool AddTree(const std::string& folderIn, std::vector<std::pair<std::string, TWatchEvent>>* files, int& error) {
    const std::string folder = WithSlash(folderIn);
    const int wd = ::inotify_add_watch(inotifyFd, folder.c_str(), kMask | (folder == root ? IN_MOVE_SELF : 0));
    if (wd < 0) {
      error = errno;
      // A folder that went again before it could be watched is no failure of the watch.
      return error == ENOENT || error == ENOTDIR;
    }
    folders[wd] = folder;
    if (folder == root) rootWd = wd;
    if (!subtree && !files) return true;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return true;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
      if (stopping.load(std::memory_order_relaxed)) break;  // nobody needs the rest any more
      if (IsHiddenName(entry->d_name)) continue;  // ".", ".." and hidden entries
      const std::string path = folder + entry->d_name;
      PathLookupHook(path);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (subtree && !AddTree(path, files, error)) {
          ok = false;
          break;
        }
      } else if (files) {
        files->emplace_back(path, TWatchEvent::Written);
      }
    }
    ::closedir(dir);
    return ok;
  }

  // Forgets the watches of a folder that left the tree, and of everything below it.
  void RemoveTree(const std::string& folderIn) {
    const std::string folder = WithSlash(folderIn);
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second.compare(0, folder.size(), folder) == 0) {
        ::inotify_rm_watch(inotifyFd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void End(const std::string& reason) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      running = false;
      endReason = reason;
    }
    changed.notify_all();
  }

  // Parses one read of events; false when the watch has ended.
  bool Parse(const char* buffer, size_t length) {
    std::vector<std::pair<std::string, TWatchEvent>> events;
    bool lost = false;
    const bool going = ForEachInotifyEvent(buffer, length, [&](const inotify_event& event, const char* name) {
      if (event.mask & IN_Q_OVERFLOW) {
        lost = true;
        return true;
      }
      if (event.wd == rootWd && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        RecordAll(events, lost);
        End("The watched folder has been removed, moved or unmounted");
        return false;
      }
      if (event.mask & IN_IGNORED) {
        folders.erase(event.wd);
        return true;
      }
      const auto folder = folders.find(event.wd);
      if (folder == folders.end() || event.len == 0 || name[0] == '\0' || IsHiddenName(name)) return true;
      const std::string path = folder->second + std::string(name, ::strnlen(name, event.len));
      if (event.mask & IN_ISDIR) {
        if (!subtree) return true;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
          events.emplace_back(path, TWatchEvent::FolderAppeared);
          int error = 0;
          if (!AddTree(path, &events, error)) {
            RecordAll(events, lost);
            End(WatchErrorMessage(error));
            return false;
          }
        } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
          RemoveTree(path);
          events.emplace_back(path, TWatchEvent::FolderGone);
        }
        return true;
      }
      if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
        events.emplace_back(path, TWatchEvent::Written);
      else if (event.mask & IN_CREATE)
        events.emplace_back(path, TWatchEvent::Created);
      else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
        events.emplace_back(path, TWatchEvent::Removed);
      return true;
    });
    if (!going) return false;
    RecordAll(events, lost);
    return true;
  }

  // Reads events until Stop (true) or until the watch ends by itself (false).
  bool Loop() {
    std::vector<char> buffer(65536);
    for (;;) {
      pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        End(SysErrorMessage(errno));
        return false;
      }
      if (fds[1].revents) return true;  // Stop
      if (!(fds[0].revents & POLLIN)) {
        if (fds[0].revents) {
          End(SysErrorMessage(EIO));
          return false;
        }
        continue;
      }
      for (;;) {
        const ssize_t got = ::read(inotifyFd, buffer.data(), buffer.size());
        if (got < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) break;
          End(SysErrorMessage(errno));
          return false;
        }
        if (got == 0) break;
        if (!Parse(buffer.data(), static_cast<size_t>(got))) return false;
      }
    }
  }

  // The thread: it ends only once Stop signalled, also after the watch ended by itself, so that
  // it is the last to hold the watch (Stop lets go before it signals) and its descriptor is still
  // open when Stop writes to it.
  void Run() {
    if (Loop()) return;
    pollfd stop{stopFd, POLLIN, 0};
    while (::poll(&stop, 1, -1) <= 0) {
    }
  }
};

TDirectoryWatcher::TDirectoryWatcher() : impl_(std::make_shared<Impl>()) {}

TDirectoryWatcher::~TDirectoryWatcher() { LetGo(false); }

bool TDirectoryWatcher::Start(const std::string& folder, bool subtree, std::string& error) {
  Stop();
  Impl& d = *impl_;
  d.root = WithSlash(folder);
  d.subtree = subtree;
  d.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  d.stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.inotifyFd < 0 || d.stopFd < 0) {
    error = WatchErrorMessage(errno);
    d.CloseHandles();
    return false;
  }
  // The watches are in place before Start returns, so nothing that happens afterwards is missed.
  // With the subtree that looks up every entry below the folder, which takes as long as the disk
  // and the tree's size make it: the window's thread lends the walk to its server. A walk that
  // failed gives its watches up there too.
  int code = 0;
  bool added = false;
  MakeServedCall([&] {
    added = d.AddTree(d.root, nullptr, code) && d.rootWd >= 0;
    if (added) return;
    d.CloseHandles();
    d.folders.clear();
  });
  if (!added) {
    error = WatchErrorMessage(code != 0 ? code : ENOENT);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running = true;
  }
  d.thread = std::thread([impl = impl_] { impl->Run(); });
  return true;
}

void TDirectoryWatcher::Stop() { LetGo(true); }

void TDirectoryWatcher::LetGo(bool fresh) {
  // A watch whose thread runs is not waited for: its thread may be walking a folder that just
  // appeared, held by the disk. It is told to stop and given up to its thread, which ends with
  // it; what the watch collected is dropped with it.
  std::shared_ptr<Impl> old = std::move(impl_);
  if (fresh) impl_ = std::make_shared<Impl>();
  if (!old->thread.joinable()) return;
  old->stopping = true;
  old->thread.detach();
  const int stopFd = old->stopFd;
  old.reset();
  const uint64_t one = 1;
  // The thread holds the watch, and so keeps this descriptor open, until it has read this.
  while (::write(stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool TDirectoryWatcher::Running() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running;
}

bool TDirectoryWatcher::Ended(std::string* reason) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (reason) *reason = impl_->endReason;
  return impl_->ended;
}

bool TDirectoryWatcher::HasChanges() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return !impl_->pending.empty() || impl_->overflow;
}

bool TDirectoryWatcher::Overflowed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->overflow;
}

TWatchChanges TDirectoryWatcher::Take() {
  TWatchChanges changes;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  changes.Paths.swap(impl_->pending);
  changes.Overflow = impl_->overflow;
  impl_->index.clear();
  impl_->overflow = false;
  return changes;
}

bool TDirectoryWatcher::WaitForChanges(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    return !impl_->pending.empty() || impl_->overflow || impl_->ended;
  }) && (!impl_->pending.empty() || impl_->overflow);
}

void TDirectoryWatcher::SetPendingLimitForTest(size_t limit) {
  gPendingLimit = limit > 0 ? limit : kDefaultPendingLimit;
}

}  // namespace zelv::platform
