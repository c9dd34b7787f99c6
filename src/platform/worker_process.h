// A helper program that this one talks to over a socket of its own (the script worker). It is
// started with exec, never as a fork of this process without one (the window's other threads
// hold locks that would come along), with the socket as its standard input and nothing else
// set up for it; it is killed and reaped when the object goes. Every worker is started from one
// thread that lives as long as the program, so a worker ends with the program and never because
// the thread that asked for it ended.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelv::platform {

class TWorkerProcess {
public:
  TWorkerProcess() = default;
  ~TWorkerProcess();
  TWorkerProcess(const TWorkerProcess&) = delete;
  TWorkerProcess& operator=(const TWorkerProcess&) = delete;

  // False with the reason when the program could not be started. It gets this process's
  // environment, with the NAME=value entries of `environment` in place of those of the same name.
  bool Start(const std::string& executable, const std::vector<std::string>& arguments, std::string& error,
             const std::vector<std::string>& environment = {});
  pid_t Pid() const { return pid_; }

  // Asks the worker to stop what it is doing (SIGUSR1); it answers when it has.
  void Interrupt();
  // Ends it at once (SIGKILL).
  void Kill();

  // Sends all of data, with the descriptor fd (-1: none) going beside its first byte, waiting at
  // most timeoutMs in all for room. False when the worker's end is gone or it took no more.
  bool SendWithDescriptor(std::string_view data, int fd, int timeoutMs);
  // The processor time the worker has used so far (user and system) in ms; -1 when the system
  // does not say (it has ended).
  int64_t CpuMs() const;
  // True while the worker is stopped (by a signal or a debugger) and so cannot go on.
  bool IsStopped() const;

  enum class TIo { Open, Closed };
  // Waits at most timeoutMs until the worker has written something or can take more, then reads
  // what is there (at most maxRead bytes) onto `in` and writes what the socket takes of `out`
  // from outPos on, moving outPos. Closed: the worker's end is gone (it ended or broke).
  TIo Exchange(std::string& in, size_t maxRead, std::string_view out, size_t& outPos, int timeoutMs);

  struct TEnd {
    bool Exited = false;  // ended by itself with Code
    int Code = 0;
    int Signal = 0;       // killed by this signal
    int64_t CpuMs = -1;   // the processor time it used in all (user and system), -1 when unknown
  };
  // Waits for the worker to end (after Closed or Kill) and tells how it ended.
  TEnd Wait();
  // Leaves the worker, which has ended or been killed, to be reaped on a thread of its own: a
  // process that held much memory takes a moment to go, and nobody needs to wait for it.
  void Abandon();

  // True when path names a program this user may start.
  static bool IsRunnable(const std::string& path);

private:
  static constexpr size_t kScratchBytes = size_t{256} << 10;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  TEnd end_;
  std::vector<char> scratch_;
};

}  // namespace zelv::platform
