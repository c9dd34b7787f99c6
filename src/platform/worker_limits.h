// What every worker process does to itself, whatever it works on: it keeps no descriptor of the
// program's but its socket, dies with the program, dumps no core, and takes limits the kernel
// holds it to. Header-only, so that a worker links no more than it needs.
#pragma once

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace zelv::platform {

// Sets a limit the worker can never raise again (soft and hard alike).
inline void SetHardLimit(int resource, uint64_t value) {
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(value);
  limit.rlim_max = static_cast<rlim_t>(value);
  ::setrlimit(resource, &limit);
}

// The CPU time a worker may take: a signal at seconds, the kill one second later. A last stop,
// should the program's own clock fail to end the worker.
inline void SetCpuLimit(uint64_t seconds) {
  rlimit cpu{};
  cpu.rlim_cur = static_cast<rlim_t>(seconds);
  cpu.rlim_max = static_cast<rlim_t>(seconds + 1);
  ::setrlimit(RLIMIT_CPU, &cpu);
}

// First thing at a worker's start: closes every descriptor but standard input (its socket),
// makes it die with the program and keeps it from dumping core. The program starts its workers
// from a thread that lives as long as it does (TWorkerProcess), so the parent-death signal comes
// with the program's end, a crash or a kill, never with the end of some other thread. A program
// that ended before the signal was asked for has closed its end of the socket: the worker ends
// at once.
inline void DetachWorkerProcess() {
  if (::close_range(1, ~0U, 0) != 0) {
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 1; fd < (last > 0 ? last : 1024); ++fd) ::close(static_cast<int>(fd));
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd socket{};
  socket.fd = 0;
  socket.events = POLLRDHUP;
  if (::poll(&socket, 1, 0) == 1 && (socket.revents & (POLLHUP | POLLRDHUP | POLLNVAL))) ::_exit(0);
  SetHardLimit(RLIMIT_CORE, 0);
  ::prctl(PR_SET_DUMPABLE, 0);
}

}  // namespace zelv::platform
