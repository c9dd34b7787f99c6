#include "core/file_launcher.h"

#include "core/wait_hook.h"
#include "platform/process.h"

namespace zelv {

namespace {

platform::TProcessResult RunChild(const std::string& executable, const std::vector<std::string>& arguments,
                                  int64_t timeoutMs) {
  platform::TProcessRequest request;
  request.Executable = executable;
  request.Arguments = arguments;
  request.TimeoutMs = timeoutMs;
  int64_t waited = 0;
  request.OnWait = [&waited, timeoutMs] {
    waited += 20;
    return CallWaitHook(waited, timeoutMs < 0 ? 0 : timeoutMs);
  };
  TWaitScope wait;
  return platform::RunProcess(request);
}

}  // namespace

std::string TFileLauncher::Launch(const std::string& executable, const std::string& argument) {
  platform::TProcessResult r = RunChild(executable, {argument}, -1);
  if (!r.Succeeded()) throw EFileLauncherException("Failed to open: " + executable);
  return std::move(r.Output);
}

std::string TFileLauncher::Run(const std::string& executable, const std::vector<std::string>& arguments,
                               int32_t timeoutSeconds, bool doNotRaise) {
  std::string output, error;
  int32_t exitCode = -1;
  if (!RunProcess(executable, arguments, output, error, exitCode, int64_t(timeoutSeconds) * 1000) && !doNotRaise)
    throw EFileLauncherException("Failed to open: " + executable);
  return output;
}

bool TFileLauncher::RunProcess(const std::string& executable, const std::vector<std::string>& arguments,
                               std::string& output, std::string& error, int32_t& exitCode, int64_t timeoutMs) {
  platform::TProcessResult r = RunChild(executable, arguments, timeoutMs);
  output = std::move(r.Output);
  error = std::move(r.Error);
  exitCode = r.ExitCode;
  return r.Succeeded();
}

}  // namespace zelv
