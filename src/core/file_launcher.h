// Running outside programs as child processes and returning what they print.
#pragma once

#include <cstdint>
#include <functional>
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

  // Opens a file or folder with the desktop's default program (xdg-open, else "gio open") and
  // returns at once. The reason it could not start (no such path, no opener installed) is
  // returned; "" when the opener runs. When the opener ends with a failure, onFailure gets the
  // reason on a background thread; success says nothing.
  using TOpenFailure = std::function<void(const std::string& reason)>;
  static std::string OpenWithDesktop(const std::string& path, TOpenFailure onFailure);
  // The same for a path already known to be there: nothing is looked up.
  static std::string OpenFound(const std::string& path, TOpenFailure onFailure);
  // The reason an opener that ended with exitCode gives, from what it wrote to standard error.
  static std::string OpenerFailureReason(const std::string& opener, int exitCode, const std::string& error);
};

}  // namespace zelv
