/*
 * Starts programs through posix_spawn: left to themselves, watched to their end by a thread, run
 * while the caller waits, or kept alive for exchanges by line. The last two share Spawn, Drain and
 * TryReap and read both output pipes in one poll loop, so that a child filling one pipe is not
 * stuck while the other is read. A child is reaped either by such a loop or by a background
 * thread, and it must not be signalled after that. TChildProcess has no lock, so calls on one
 * object must not overlap.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace zelv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps changes of the system time from shortening or stretching a time-out.
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The value -1 stands for a closed stream throughout, so a second call does nothing and cannot
// close a number the system has since given to another file.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Drain reads until the pipe reports that it is empty; on a blocking descriptor that last read
// would hang.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits for the child on a thread of its own, so that a child stuck in the kernel never holds
// the caller and never stays a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// A child ended by a signal gets 128 plus the signal's number, as in shells: SIGKILL, number 9,
// gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// True when the child has ended; its exit code goes to `exitCode`.
bool TryReap(pid_t pid, int& exitCode) {
  int status = 0;
  pid_t rc;
  // With WNOHANG the call returns 0 at once while the child still runs, and the child's id when
  // this call has reaped it.
  while ((rc = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (rc == pid) {
    // From here on the system may give the id to another process, so the caller must neither
    // signal it nor wait for it again.
    exitCode = ExitCodeOf(status);
    return true;
  }
  if (rc < 0) {  // not our child any more (cannot happen unless someone else reaped it)
    exitCode = -1;
    return true;
  }
  return false;
}

// A negative id addresses the whole process group, so helpers the child started die with it unless
// they left the group. Call this before the child is reaped: until then its id cannot be reused.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // in case the group could not be set
}

// The argument vector of a child: the program, its arguments, and the closing null.
struct TArgv {
  TArgv(const std::string& executable, const std::vector<std::string>& arguments) : Args{executable} {
    Args.insert(Args.end(), arguments.begin(), arguments.end());
    // The pointers are taken once Args has its final size, because growth would move the strings
    // and leave them dangling. For the same reason a copy of this object would still point into
    // the original's strings.
    for (std::string& a : Args) Pointers.push_back(a.data());
    Pointers.push_back(nullptr);
  }
  char* const* Data() { return Pointers.data(); }

  std::vector<std::string> Args;
  std::vector<char*> Pointers;
};

// The child starts with no signal blocked and SIGPIPE at its default, whatever this process set
// (it ignores SIGPIPE); the caller adds POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF to its flags.
void ResetChildSignals(posix_spawnattr_t& attr) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
}

// Our side of a child: we write to In and read from Out and Err. A Pid of -1 means that no child
// was started.
struct TSpawned {
  pid_t Pid = -1;
  int In = -1, Out = -1, Err = -1;
};

// Starts the child in a process group of its own with pipes for stdout and stderr; stdin is a
// pipe when asked for, else /dev/null. Our pipe ends are close-on-exec and non-blocking.
bool Spawn(const std::string& executable, const std::vector<std::string>& arguments, bool withStdin,
           TSpawned& child) {
  // Starting at -1 lets closeAll run however many of the pipes have been made.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {out, err, in}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      (withStdin && ::pipe2(in, O_CLOEXEC) != 0)) {
    closeAll();
    return false;
  }
  TArgv argv(executable, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (withStdin)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps 0, 1 and 2 while the
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  ResetChildSignals(attr);
  // Group 0 asks for a new group numbered like the child itself, which is why KillGroup can derive
  // the group from the process id.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, executable.c_str(), &actions, &attr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed on our side. If we kept a write end open, reading would never
  // reach the end of the stream, even after the child has gone.
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(in[0]);
  if (rc != 0) {
    closeAll();
    return false;
  }
  child.Pid = pid;
  child.Out = out[0];
  child.Err = err[0];
  child.In = in[1];
  // In stays in blocking mode, because Write takes a write that fails for lack of room as final.
  SetNonBlocking(child.Out);
  SetNonBlocking(child.Err);
  return true;
}

// Reads what a non-blocking pipe holds (at most `budget` bytes); closes it at its end.
template <typename Sink>
void Drain(int& fd, size_t budget, Sink&& sink) {
  char buffer[65536];
  while (fd >= 0 && budget > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink(std::string_view(buffer, size_t(n)));
      // A read may return more than the budget has left, and plain subtraction would wrap the
      // unsigned value: with 1 left and 65536 read, the budget ends at 0. The budget makes sure
      // that a child writing without pause cannot keep the caller from its time-out and cancel
      // checks.
      budget -= std::min(budget, size_t(n));
    } else if (n == 0) {
      CloseFd(fd);
    } else if (errno == EINTR) {
      continue;
    } else {
      // An empty pipe stays open for the next visit. Any other error closes it, so the reading
      // loops treat it like a stream that has ended.
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseFd(fd);
      return;
    }
  }
}

void AppendCapped(std::string& target, std::string_view chunk, size_t limit) {
  // With a limit of 10 and 8 bytes held, a chunk of 5 adds its first 2. The size test also keeps
  // the subtraction from wrapping.
  if (target.size() < limit) target.append(chunk.substr(0, limit - target.size()));
}

}  // namespace

bool StartDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder) {
  TArgv argv(executable, arguments);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // A session of its own has no controlling terminal, so closing ours does not hang up the child.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  // The child changes folder before it runs the program, so a folder that cannot be entered makes
  // the start fail.
  int rc = workingFolder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  // Unlike posix_spawnp, this call does not search PATH, so executable has to be a path.
  if (rc == 0) rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  ReapInBackground(pid);
  return true;
}

// Works in two phases: it reads the pipes until they close or the child ends, then waits in short
// sleeps for a child that closed its output early. Both phases ask keepGoing, so time-out and
// cancel hold throughout. Leaving them without having reaped the child means killing its group.
TProcessResult RunProcess(const TProcessRequest& request) {
  TProcessResult result;
  TSpawned child;
  if (!Spawn(request.Executable, request.Arguments, false, child)) return result;
  result.Started = true;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastWait = start;
  bool ended = false;

  auto onOutput = [&](std::string_view chunk) {
    // OutputLimit ends a run just when output is collected here; chunks for OnOutput are not
    // counted.
    if (request.OnOutput) {
      request.OnOutput(chunk);
    } else if (!result.OutputTooLarge) {
      // The part that still fits is kept, so Output holds exactly OutputLimit bytes, and the flag
      // makes the next keepGoing stop the run.
      if (result.Output.size() + chunk.size() > request.OutputLimit) {
        result.OutputTooLarge = true;
        AppendCapped(result.Output, chunk, request.OutputLimit);
      } else {
        result.Output.append(chunk);
      }
    }
  };
  auto onError = [&](std::string_view chunk) { AppendCapped(result.Error, chunk, request.ErrorLimit); };
  // One step of waiting: false when the run must stop (time-out, cancel, too much output).
  auto keepGoing = [&] {
    if (result.OutputTooLarge) return false;
    if (request.TimeoutMs >= 0 && MsSince(start) > request.TimeoutMs) {
      result.TimedOut = true;
      return false;
    }
    if (request.OnWait && MsSince(lastWait) >= 20) {
      lastWait = Clock::now();
      if (!request.OnWait()) {
        result.Cancelled = true;
        return false;
      }
    }
    return true;
  };
  auto pollMs = [&] {
    int64_t ms = 100;
    // The extra millisecond makes poll wake just past the deadline, where keepGoing sees it: with
    // a limit of 250 and 200 passed, poll waits 51. The lower bound of 0 matters because a
    // negative value would make poll wait without end.
    if (request.TimeoutMs >= 0) ms = std::min<int64_t>(ms, std::max<int64_t>(0, request.TimeoutMs - MsSince(start) + 1));
    return int(ms);
  };

  bool stop = false;
  while (!stop && (child.Out >= 0 || child.Err >= 0)) {
    pollfd fds[2];
    nfds_t n = 0;
    if (child.Out >= 0) fds[n++] = {child.Out, POLLIN, 0};
    if (child.Err >= 0) fds[n++] = {child.Err, POLLIN, 0};
    const int rc = ::poll(fds, n, pollMs());
    if (rc < 0 && errno != EINTR) break;
    // Both pipes are tried without looking at what poll reported, since reading an empty one
    // returns at once.
    Drain(child.Out, size_t(1) << 20, onOutput);
    Drain(child.Err, size_t(1) << 20, onError);
    // This comes before the reaping, so a run found past its deadline counts as timed out even if
    // the child has just ended.
    if (!keepGoing()) {
      stop = true;
      break;
    }
    // A grandchild may keep the pipes open after the child has ended: the child's end is the end.
    if (TryReap(child.Pid, result.ExitCode)) {
      ended = true;
      // What the child left in the pipes; bounded, since a grandchild may still be writing.
      Drain(child.Out, request.OutputLimit + 1, onOutput);
      Drain(child.Err, size_t(1) << 20, onError);
      break;
    }
  }
  while (!stop && !ended) {
    if (TryReap(child.Pid, result.ExitCode)) {
      ended = true;
      break;
    }
    if (!keepGoing()) {
      stop = true;
      break;
    }
    ::poll(nullptr, 0, std::min(10, pollMs()));
  }
  CloseFd(child.Out);
  CloseFd(child.Err);
  if (!ended) {
    KillGroup(child.Pid);
    ReapInBackground(child.Pid);
    result.ExitCode = 255;
  }
  return result;
}

// ---- TChildProcess ----

struct TChildProcess::TState {
  TSpawned Child;
  // Set once the child is reaped or handed to a reaping thread; its id must not be used after
  // that.
  bool Ended = false;
  // Standard output that was read but not yet handed out. It survives a time-out or a cancel, and
  // the next read starts with it.
  std::string Pending;
  std::string Error;
};

TChildProcess::TChildProcess() : state_(std::make_unique<TState>()) {}

TChildProcess::~TChildProcess() {
  if (state_->Child.Pid < 0) return;
  // A child that reads its stdin now sees the end of its input, which is its cue to leave.
  CloseFd(state_->Child.In);
  if (!state_->Ended) {
    // The wait can hold the destroying thread for about a second before the child is killed.
    const Clock::time_point start = Clock::now();
    int code = 0;
    while (!(state_->Ended = TryReap(state_->Child.Pid, code)) && MsSince(start) < 1000) {
      // Output is read and thrown away here, because a child blocked on a full pipe could not get
      // to its exit.
      Drain(state_->Child.Out, size_t(1) << 20, [](std::string_view) {});
      Drain(state_->Child.Err, size_t(1) << 20, [](std::string_view) {});
      ::poll(nullptr, 0, 5);
    }
    if (!state_->Ended) {
      KillGroup(state_->Child.Pid);
      ReapInBackground(state_->Child.Pid);
    }
  }
  CloseFd(state_->Child.Out);
  CloseFd(state_->Child.Err);
}

bool TChildProcess::Start(const std::string& executable, const std::vector<std::string>& arguments) {
  // An object serves one child: Pid stays set after the child's end, so a second Start is refused.
  // A failed Start leaves it at -1 and can be repeated.
  if (state_->Child.Pid >= 0) return false;
  return Spawn(executable, arguments, true, state_->Child);
}

// Asking also reaps: the call that finds the child ended takes its exit code, drops it and sets
// Ended.
bool TChildProcess::Running() const {
  if (state_->Child.Pid < 0 || state_->Ended) return false;
  int code = 0;
  if (TryReap(state_->Child.Pid, code)) state_->Ended = true;
  return !state_->Ended;
}

bool TChildProcess::Write(std::string_view data) {
  if (!Running() || state_->Child.In < 0) return false;
  // A child that went away must not end us with SIGPIPE: hold the signal for this thread only.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  // A write may take just part of the data, so the loop goes on with the rest. It blocks while the
  // pipe is full.
  while (!data.empty()) {
    const ssize_t n = ::write(state_->Child.In, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
      break;
    }
  }
  if (!ok && errno == EPIPE) {
    const timespec zero{0, 0};
    // Writing to a broken pipe can leave SIGPIPE pending on this thread, and restoring the old
    // mask would then deliver it. It is taken out first; the zero time-out avoids waiting when
    // none is pending.
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

TChildProcess::TReadResult TChildProcess::ReadUntilLine(const std::function<bool(std::string_view line)>& isEnd,
                                                        int64_t timeoutMs, std::string& text, std::string& endLine,
                                                        const std::function<bool()>& onWait) {
  // Each round searches the buffer before it looks at the stream's end, the deadline or onWait, so
  // a line already held is found even with a time-out of 0 or after the child has gone. A time-out
  // or cancel leaves text and endLine untouched.
  TState& s = *state_;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastWait = start;
  size_t lineStart = 0;  // the buffer always begins at a line of its own
  auto onError = [&](std::string_view chunk) { AppendCapped(s.Error, chunk, size_t(64) << 10); };
  for (;;) {
    // lineStart outlives the round, so within one call a refused line is not offered to isEnd
    // again.
    for (size_t nl; (nl = s.Pending.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1) {
      const std::string_view line = std::string_view(s.Pending).substr(lineStart, nl - lineStart);
      if (!isEnd(line)) continue;
      // The line is a view into Pending and must be copied before the erase. With "a\nb\nOK\nc"
      // held and "OK" accepted, text gets "a\nb\n", endLine gets "OK" and "c" stays.
      endLine.assign(line);
      text.assign(s.Pending, 0, lineStart);
      s.Pending.erase(0, nl + 1);
      return TReadResult::Found;
    }
    // Ended speaks of standard output, not of the process. An unfinished last line comes back in
    // text; without a started child this is the immediate answer.
    if (s.Child.Out < 0) {
      text = std::move(s.Pending);
      s.Pending.clear();
      return TReadResult::Ended;
    }
    if (timeoutMs >= 0 && MsSince(start) > timeoutMs) return TReadResult::TimedOut;
    if (onWait && MsSince(lastWait) >= 20) {
      lastWait = Clock::now();
      if (!onWait()) return TReadResult::Cancelled;
    }
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {s.Child.Out, POLLIN, 0};
    if (s.Child.Err >= 0) fds[n++] = {s.Child.Err, POLLIN, 0};
    int64_t ms = 100;
    if (timeoutMs >= 0) ms = std::min<int64_t>(ms, std::max<int64_t>(0, timeoutMs - MsSince(start) + 1));
    ::poll(fds, n, int(ms));
    Drain(s.Child.Out, size_t(1) << 20, [&](std::string_view chunk) { s.Pending.append(chunk); });
    Drain(s.Child.Err, size_t(1) << 20, onError);
  }
}

TChildProcess::TReadResult TChildProcess::ReadUntil(std::string_view line, int64_t timeoutMs, std::string& text,
                                                    const std::function<bool()>& onWait) {
  std::string endLine;
  return ReadUntilLine([line](std::string_view got) { return got == line; }, timeoutMs, text, endLine, onWait);
}

std::string TChildProcess::TakeError() {
  // Picks up what has arrived by now without waiting for more.
  Drain(state_->Child.Err, size_t(1) << 20,
        [&](std::string_view chunk) { AppendCapped(state_->Error, chunk, size_t(64) << 10); });
  std::string e = std::move(state_->Error);
  // A moved-from string may hold anything, so it is emptied explicitly.
  state_->Error.clear();
  return e;
}

void TChildProcess::Kill() {
  if (!Running()) return;
  KillGroup(state_->Child.Pid);
  ReapInBackground(state_->Child.Pid);
  // Running and the destructor now leave the child to the background thread. With the pipes
  // closed, a later read reports Ended once it finds no accepted line in the buffer.
  state_->Ended = true;
  CloseFd(state_->Child.In);
  CloseFd(state_->Child.Out);
  CloseFd(state_->Child.Err);
}

bool StartWatched(const std::string& executable, const std::vector<std::string>& arguments,
                  std::function<void(int exitCode, const std::string& error)> onEnd) {
  const int errorFile = ::memfd_create("zelv-child-stderr", MFD_CLOEXEC);
  if (errorFile < 0) return false;
  TArgv argv(executable, arguments);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child writes to the same open file that errorFile refers to, so its text can be read here
  // after its end.
  posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
  ResetChildSignals(attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, executable.c_str(), &actions, &attr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(errorFile);
    return false;
  }
  // The thread takes over errorFile and onEnd. Whatever onEnd refers to must live until the child
  // ends, and an exception leaving it would end this process.
  std::thread([pid, errorFile, onEnd = std::move(onEnd)] {
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    const int exitCode = reaped == pid ? ExitCodeOf(status) : -1;
    std::string error(4096, '\0');
    ssize_t n;
    // The child's descriptor shares its file position with ours, and that stands behind the
    // written text. Reading at offset 0 ignores it and gets the first 4096 bytes at most.
    while ((n = ::pread(errorFile, error.data(), error.size(), 0)) < 0 && errno == EINTR) {
    }
    error.resize(n > 0 ? size_t(n) : 0);
    ::close(errorFile);
    if (onEnd) onEnd(exitCode, error);
  }).detach();
  return true;
}

}  // namespace zelv::platform
