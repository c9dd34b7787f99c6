// Running outside programs as child processes and returning what they print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace zelv {

// "Failed to open: " followed by the program's path.
class EFileLauncherException : public Exception {
 public:
  using Exception::Exception;
};

class TFileLauncher {
 public:
  // Runs the program with one argument and waits for it without a limit; its standard output.
  // Raises when it cannot start or ends with an exit code other than 0.
  static std::string Launch(const std::string& executable, const std::string& argument);
  // Runs the program with the arguments, killing it after the time-out; its standard output.
  // On failure raises, or with doNotRaise returns what was read so far.
  static std::string Run(const std::string& executable, const std::vector<std::string>& arguments,
                         int32_t timeoutSeconds, bool doNotRaise);
  // True when the child ran to its end with exit code 0 and was not killed. Waits call the
  // program's wait hook; a cancel there ends the run like a time-out. timeoutMs below 0: none.
  static bool RunProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         std::string& output, std::string& error, int32_t& exitCode, int64_t timeoutMs);
};

}  // namespace zelv
