#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zelv::platform {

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
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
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
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      reaped_ = true;
      return end_;
    }
  }
  reaped_ = true;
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

bool TWorkerProcess::IsRunnable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace zelv::platform
