// Starting other programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelv::platform {

// Starts a program in a session of its own and returns at once; a background thread reaps it
// when it ends, so no zombie stays behind. It runs in workingFolder when one is given, else in
// this process's. False when it could not be started.
bool StartDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingFolder = "");

// The same, for a program whose outcome matters but whose end nobody waits for (a desktop
// opener that may run the opened program in its foreground). When it ends, onEnd runs on a
// background thread with its exit code and the start of what it wrote to standard error.
// Whatever the program leaves running keeps working after this process is gone: its standard
// error is an anonymous file, not a pipe that could break. False when it could not be started;
// onEnd then never runs.
bool StartWatched(const std::string& executable, const std::vector<std::string>& arguments,
                  std::function<void(int exitCode, const std::string& error)> onEnd);

// One run of a child that the caller waits for. The child gets stdin from /dev/null and its own
// process group; a time-out or a cancel kills the whole group and the caller returns at once,
// leaving the reaping to a background thread.
struct TProcessRequest {
  std::string Executable;  // a path, or a name looked up on PATH
  std::vector<std::string> Arguments;
  int64_t TimeoutMs = -1;  // below 0: no limit
  // Standard output as it arrives; when not set it is collected into the result, up to OutputLimit.
  std::function<void(std::string_view chunk)> OnOutput;
  size_t OutputLimit = size_t(64) << 20;
  size_t ErrorLimit = size_t(64) << 10;  // standard error beyond this is read and dropped
  // Called at least every 100 ms while the child runs (and at most every 20 ms); false cancels.
  std::function<bool()> OnWait;
};

struct TProcessResult {
  bool Started = false;
  int ExitCode = -1;  // 255 after a kill
  bool TimedOut = false;
  bool Cancelled = false;
  bool OutputTooLarge = false;
  std::string Output;  // when no OnOutput was given
  std::string Error;   // at most ErrorLimit bytes
  bool Succeeded() const { return Started && !TimedOut && !Cancelled && !OutputTooLarge && ExitCode == 0; }
};

TProcessResult RunProcess(const TProcessRequest& request);

// A child that stays alive between requests (a server speaking over its stdin and stdout).
class TChildProcess {
 public:
  TChildProcess();
  ~TChildProcess();  // closes stdin, gives the child a moment to end, then kills its group
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Start(const std::string& executable, const std::vector<std::string>& arguments);
  bool Running() const;
  bool Write(std::string_view data);
  enum class TReadResult { Found, TimedOut, Cancelled, Ended };
  // Reads standard output up to the first whole line (the text before a "\n") that isEnd accepts,
  // up to the deadline: text gets what came before that line, endLine the line without its "\n";
  // both leave the buffer. The same characters inside a longer line never end the read.
  TReadResult ReadUntilLine(const std::function<bool(std::string_view line)>& isEnd, int64_t timeoutMs,
                            std::string& text, std::string& endLine, const std::function<bool()>& onWait = nullptr);
  // Up to the first whole line equal to `line`.
  TReadResult ReadUntil(std::string_view line, int64_t timeoutMs, std::string& text,
                        const std::function<bool()>& onWait = nullptr);
  // Standard error gathered since the last call (at most 64 KiB).
  std::string TakeError();
  void Kill();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace zelv::platform
