#include "platform/folder_watch_set.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/file_system.h"
#include "platform/inotify_events.h"
#include "platform/loose_threads.h"

namespace zelv::platform {

namespace {

// Entries made, removed or moved; the end of a watch comes as IN_IGNORED.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

// Held by the owner and by the thread; the last to let go closes the descriptors.
struct TFolderWatchSet::Impl {
  int inotifyFd = -1;
  int wakeFd = -1;
  std::atomic<bool> files{false};

  std::mutex mutex;
  std::function<void()> notify;  // empty once stopped
  bool stopped = false;
  std::vector<int> removals;  // watches to give up, made on the thread
  std::vector<int> pending;
  std::unordered_set<int> pendingSet;
  bool overflow = false;
  // Counted from Stop until the watch is gone, with its descriptors: the thread ends by itself.
  std::optional<TLooseThread> ending;

  ~Impl() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void Wake() const {
    const uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // Whether an event of a watched folder changes what a tree shows.
  bool Counts(const inotify_event& event, const char* name) const {
    if (event.len == 0 || name[0] == '\0') return false;
    if (event.mask & IN_ISDIR) return true;
    return name[0] != '.' && files.load(std::memory_order_relaxed);
  }

  void Record(const std::vector<int>& changed, bool lost) {
    if (changed.empty() && !lost) return;
    // notify runs under the lock, so that once Stop has returned it runs no more.
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped) return;
    const bool before = !pending.empty() || overflow;
    if (lost) overflow = true;
    for (const int wd : changed)
      if (pendingSet.insert(wd).second) pending.push_back(wd);
    if (!before && notify) notify();
  }

  void Parse(const char* buffer, size_t length) {
    std::vector<int> changed;
    bool lost = false;
    ForEachInotifyEvent(buffer, length, [&](const inotify_event& event, const char* name) {
      if (event.mask & IN_Q_OVERFLOW)
        lost = true;
      else if (Counts(event, name))
        changed.push_back(event.wd);
      return true;
    });
    Record(changed, lost);
  }

  void Run() {
    std::vector<char> buffer(65536);
    for (;;) {
      pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) {
        uint64_t count = 0;
        while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::vector<int> gone;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (stopped) return;
          gone.swap(removals);
        }
        for (const int wd : gone) ::inotify_rm_watch(inotifyFd, wd);
      }
      if (!(fds[0].revents & POLLIN)) {
        if (fds[0].revents) return;  // the descriptor failed: nothing more comes
        continue;
      }
      for (;;) {
        const ssize_t got = ::read(inotifyFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        Parse(buffer.data(), static_cast<size_t>(got));
      }
    }
  }
};

TFolderWatchSet::TFolderWatchSet(std::function<void()> notify) : impl_(std::make_shared<Impl>()) {
  Impl& d = *impl_;
  d.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (d.inotifyFd < 0 || d.wakeFd < 0) {
    d.stopped = true;  // no watching to be had: the trees then follow nothing, as before
    return;
  }
  d.notify = std::move(notify);
  try {
    std::thread([impl = impl_] { impl->Run(); }).detach();
  } catch (const std::system_error&) {
    d.stopped = true;
    d.notify = nullptr;
  }
}

TFolderWatchSet::~TFolderWatchSet() { Stop(); }

void TFolderWatchSet::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->ending.emplace();
    impl_->notify = nullptr;
    impl_->pending.clear();
    impl_->pendingSet.clear();
  }
  impl_->Wake();
}

void TFolderWatchSet::SetFiles(bool on) { impl_->files = on; }

int TFolderWatchSet::Add(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopped) return -1;
  }
  PathLookupHook(folder);
  return ::inotify_add_watch(impl_->inotifyFd, folder.c_str(), kMask);
}

void TFolderWatchSet::Remove(int watch) {
  if (watch < 0) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->removals.push_back(watch);
  }
  impl_->Wake();
}

TFolderWatchSet::TChanges TFolderWatchSet::Take() {
  TChanges changes;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  changes.Watches.swap(impl_->pending);
  changes.Overflow = impl_->overflow;
  impl_->pendingSet.clear();
  impl_->overflow = false;
  return changes;
}

}  // namespace zelv::platform
