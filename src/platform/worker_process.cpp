#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace zelv::platform {

namespace {

// Every worker is started from this one thread, which lives as long as the program. A worker ends
// itself when the thread that started it ends (the kernel's parent-death signal speaks of that
// thread, not of the process), so a worker started straight from a pool thread that ends when idle
// would die under a picture. This thread is never ended: it goes only with the process (its end, a
// crash, a kill), and so do the workers.
class TSpawnThread {
public:
  static TSpawnThread& Instance() {
    // Never freed: the thread waits on it until the process ends, after static objects are gone.
    static TSpawnThread* const spawner = new TSpawnThread;
    return *spawner;
  }

  // Runs job on the thread and waits for it.
  void Run(const std::function<void()>& job) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    const std::function<void()> wrapped = [&] {
      job();
      done.set_value();
    };
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&wrapped);
    }
    wake_.notify_one();
    finished.wait();
  }

private:
  TSpawnThread() {
    std::thread([this] {
      // Signals meant for the process go to the threads that handle them, never to this one.
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      for (;;) {
        const std::function<void()>* job = nullptr;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return !jobs_.empty(); });
          job = jobs_.front();
          jobs_.pop_front();
        }
        (*job)();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<const std::function<void()>*> jobs_;
};

}  // namespace

TWorkerProcess::~TWorkerProcess() {
  if (pid_ > 0 && !reaped_) {
    Kill();
    Wait();
  }
  if (fd_ >= 0) ::close(fd_);
}

bool TWorkerProcess::Start(const std::string& executable, const std::vector<std::string>& arguments,
                           std::string& error, const std::vector<std::string>& environment) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The worker's end becomes its standard input; every other descriptor it inherits it closes
  // itself before it reads anything.
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
  // Signals this process ignores or blocks (a GUI may ignore SIGPIPE) would stay so in the
  // worker; it starts with the defaults.
  // Its request to stop waits until the worker can take it.
  sigset_t blocked, defaults;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGUSR1, SIGINT, SIGTERM, SIGXCPU, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& own : environment)
      replaced = replaced || (own.size() > name.size() && own.compare(0, name.size(), name) == 0 && own[name.size()] == '=');
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& own : environment) envp.push_back(const_cast<char*>(own.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = 0;
  TSpawnThread::Instance().Run(
      [&] { rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data()); });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(sockets[1]);
  if (rc != 0) {
    ::close(sockets[0]);
    error = std::strerror(rc);
    return false;
  }
  pid_ = pid;
  fd_ = sockets[0];
  reaped_ = false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  return true;
}

void TWorkerProcess::Interrupt() {
  // The worker is not reaped before Wait, so its process id names no other process.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGUSR1);
}

void TWorkerProcess::Kill() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

TWorkerProcess::TIo TWorkerProcess::Exchange(std::string& in, size_t maxRead, std::string_view out,
                                             size_t& outPos, int timeoutMs) {
  if (fd_ < 0) return TIo::Closed;
  pollfd p{};
  p.fd = fd_;
  p.events = POLLIN;
  if (outPos < out.size()) p.events |= POLLOUT;
  int rc;
  while ((rc = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs)) < 0 && errno == EINTR) {
  }
  if (rc <= 0) return TIo::Open;
  if ((p.revents & POLLOUT) && outPos < out.size()) {
    const ssize_t n = ::send(fd_, out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
      outPos += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return TIo::Closed;
  }
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
    // Read through a buffer of its own: growing `in` by the most that might come would clear
    // that much memory for every read, however little came.
    if (scratch_.empty()) scratch_.resize(kScratchBytes);
    const size_t room = std::clamp<size_t>(maxRead, 1, scratch_.size());
    const ssize_t n = ::recv(fd_, scratch_.data(), room, MSG_DONTWAIT);
    if (n > 0) in.append(scratch_.data(), static_cast<size_t>(n));
    if (n == 0) return TIo::Closed;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return TIo::Closed;
  }
  return TIo::Open;
}

TWorkerProcess::TEnd TWorkerProcess::Wait() {
  if (pid_ <= 0 || reaped_) return end_;
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      reaped_ = true;
      return end_;
    }
  }
  reaped_ = true;
  end_.CpuMs = (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000 +
               (int64_t{usage.ru_utime.tv_usec} + usage.ru_stime.tv_usec) / 1000;
  if (WIFEXITED(status)) {
    end_.Exited = true;
    end_.Code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end_.Signal = WTERMSIG(status);
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return end_;
}

}  // namespace zelv::platform

namespace zelv::platform {

void TWorkerProcess::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0 || reaped_) return;
  reaped_ = true;
  const pid_t pid = pid_;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool TWorkerProcess::SendWithDescriptor(std::string_view data, int fd, int timeoutMs) {
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  size_t sent = 0;
  bool descriptorSent = fd < 0;
  while (sent < data.size()) {
    iovec part{const_cast<char*>(data.data() + sent), data.size() - sent};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (!descriptorSent) {
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      cmsghdr* head = CMSG_FIRSTHDR(&message);
      head->cmsg_level = SOL_SOCKET;
      head->cmsg_type = SCM_RIGHTS;
      head->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(head), &fd, sizeof(int));
    }
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      descriptorSent = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{};
    p.fd = fd_;
    p.events = POLLOUT;
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return true;
}

namespace {

// The fields of /proc/<pid>/stat after the process's name (from its state on); empty when the
// process has gone.
std::string StatFields(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return {};
  text[n] = 0;
  // The name in parentheses may hold blanks; the fields are counted after its last ')'.
  const char* at = std::strrchr(text, ')');
  return at ? std::string(at + 1) : std::string();
}

}  // namespace

bool TWorkerProcess::IsStopped() const {
  if (pid_ <= 0 || reaped_) return false;
  const std::string fields = StatFields(pid_);
  char state = 0;
  return std::sscanf(fields.c_str(), " %c", &state) == 1 && (state == 'T' || state == 't');
}

int64_t TWorkerProcess::CpuMs() const {
  if (pid_ <= 0 || reaped_) return -1;
  const std::string fields = StatFields(pid_);
  if (fields.empty()) return -1;
  const char* at = fields.c_str();
  unsigned long long user = 0, system = 0;
  // After the name: state (3), then fields 4..13, utime (14), stime (15).
  if (std::sscanf(at, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return -1;
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  return static_cast<int64_t>((user + system) * 1000 / static_cast<unsigned long long>(ticks > 0 ? ticks : 100));
}

bool TWorkerProcess::IsRunnable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace zelv::platform
