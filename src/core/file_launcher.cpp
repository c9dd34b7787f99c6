#include "core/file_launcher.h"

#include "core/wait_hook.h"
#include "platform/file_system.h"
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

std::string TFileLauncher::OpenerFailureReason(const std::string& opener, int exitCode, const std::string& error) {
  // The opener's own last words say most; its exit code is the fallback.
  std::string text = error;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t lastLine = text.find_last_of('\n');
  if (lastLine != std::string::npos) text.erase(0, lastLine + 1);
  if (!text.empty()) return text;
  switch (exitCode) {
    case 2: return "The file or folder does not exist";
    case 3: return "A program that " + opener + " needs is missing";
    case 4: return "No program opened it (" + opener + " found no program for it)";
    default: return opener + " ended with exit code " + std::to_string(exitCode);
  }
}

std::string TFileLauncher::OpenWithDesktop(const std::string& path, TOpenFailure onFailure) {
  if (!platform::PathExists(path)) return "The file or folder does not exist";
  const auto watch = [onFailure](std::string opener) {
    return [onFailure, opener = std::move(opener)](int exitCode, const std::string& error) {
      if (exitCode != 0 && onFailure) onFailure(OpenerFailureReason(opener, exitCode, error));
    };
  };
  if (platform::StartWatched("xdg-open", {path}, watch("xdg-open"))) return "";
  if (platform::StartWatched("gio", {"open", path}, watch("gio open"))) return "";
  return "No program that opens files for the desktop was found (xdg-open or gio)";
}

}  // namespace zelv
