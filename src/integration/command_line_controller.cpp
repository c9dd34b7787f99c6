/*
 * Turns a single administration word on the command line into one of five actions and an exit
 * status. Run calls HandleParameters, which picks the action from a table of functions, so the
 * constructor decides whether the static methods or a caller's substitutes are run. An action
 * signals failure by throwing, and Run turns that into status 1. Clearing the settings waits for a
 * given process or a fixed delay, deletes two files and then starts a program; its delays and that
 * program come from one static record shared with the test setters.
 */
#include "integration/command_line_controller.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/app_paths.h"
#include "core/file_launcher.h"
#include "integration/context_menu.h"
#include "platform/exception.h"
#include "platform/file_association.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv {

namespace {

struct TClearTiming {
  int PlainWaitMs = 3000;
  int PidWaitCapMs = 60000;
  std::string Program;
};

// The record is built on first use, and what the two setters put into it holds until the process
// ends.
TClearTiming& ClearTiming() {
  static TClearTiming timing;
  return timing;
}

void ReportProblems(const TContextMenuResult& result) {
  for (const std::string& problem : result.Problems) std::cerr << problem << '\n';
}

// Signal 0 delivers nothing and only tests the pid. kill also fails with EPERM when the process
// exists but belongs to someone else, so ESRCH alone counts as gone.
bool ProcessGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

bool WaitForProcessEnd(int pid, int timeoutMs) {
  // kill takes 0 as the caller's own process group and negative values as groups, so these must
  // not get further.
  if (pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
#ifdef SYS_pidfd_open
  // A pidfd turns readable when the process ends, so poll wakes at once instead of asking every 50
  // ms, and it keeps meaning this process even if the number is reused.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    bool ended = false;
    for (;;) {
      // Worked out again on each pass, so an interrupted poll does not lengthen the wait: with a
      // limit of 3000 ms and a signal after 1000, the next poll gets at most 2000.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(left));
      if (rc > 0) {
        ended = true;
        break;
      }
      if (rc < 0 && errno != EINTR) break;
    }
    ::close(fd);
    // A child of ours that ended stays a zombie until reaped; kill(0) would still find it.
    return ended || ProcessGone(pid);
  }
  // The process had already gone. Other errors, such as ENOSYS from a kernel without this call,
  // lead on to the loop below.
  if (errno == ESRCH) return true;
#endif
  // The process is tested before the deadline, so one that is already gone gives true even with a
  // timeout of 0.
  while (!ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void SetClearSettingsTimingForTesting(int plainWaitMs, int pidWaitCapMs) {
  ClearTiming().PlainWaitMs = plainWaitMs;
  ClearTiming().PidWaitCapMs = pidWaitCapMs;
}

void SetClearSettingsProgramForTesting(const std::string& program) { ClearTiming().Program = program; }

TCommandLineController::TCommandLineController()
    : actions_{&RegisterContextMenu, &UnregisterContextMenu, &AddFileAssociation, &RemoveFileAssociation,
               &ClearSettings} {}

TCommandLineController::TCommandLineController(TCommandLineActions actions) : actions_(std::move(actions)) {}

bool TCommandLineController::HandleParameters(const std::vector<std::string>& parameters) {
  // The settings window and the file managers give a word as the one and only argument. Any
  // other list is a list of paths ("zelvan-studio *" in a folder holding a file named like a
  // word), and so is a name of something that exists here.
  if (parameters.size() != 1 || platform::PathExists(parameters.front())) return false;
  const std::string& word = parameters.front();
  if (word == "registercontextmenu")
    actions_.RegisterContextMenu();
  else if (word == "unregistercontextmenu")
    actions_.UnregisterContextMenu();
  else if (word == "addfileassociation")
    actions_.AddFileAssociation();
  else if (word == "removefileassociation")
    actions_.RemoveFileAssociation();
  else if (word == "clearsettings")
    actions_.ClearSettings();
  else
    return false;
  return true;
}

int TCommandLineController::Run(const std::vector<std::string>& parameters) {
  try {
    return HandleParameters(parameters) ? 0 : -1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Unknown error" << std::endl;
  }
  return 1;
}

// The single problems reach stderr before the exception's general message does. Entries already
// written stay, as nothing is rolled back. The zelv:: prefix is needed because the bare name would
// find this method itself.
void TCommandLineController::RegisterContextMenu() {
  const TContextMenuResult result = zelv::RegisterContextMenu(platform::ExecutablePath(), ContextMenuHelperPath());
  ReportProblems(result);
  if (!result.Problems.empty()) throw Exception("The context menu was registered only in part");
}

void TCommandLineController::UnregisterContextMenu() {
  const TContextMenuResult result = zelv::UnregisterContextMenu();
  ReportProblems(result);
  if (!result.Problems.empty()) throw Exception("The context menu was removed only in part");
}

void TCommandLineController::AddFileAssociation() { TFileAssociation().Add(); }

void TCommandLineController::RemoveFileAssociation() { TFileAssociation().Remove(); }

void TCommandLineController::ClearSettings() {
  const TClearTiming timing = ClearTiming();
  const char* pidText = std::getenv(kClearAfterPidVariable);
  if (pidText && *pidText) {
    char* end = nullptr;
    const long pid = std::strtol(pidText, &end, 10);
    // Text left after the digits, as in "12x", is refused, and so is a number too big for strtol,
    // which returns the largest long. The upper bound also keeps the cast to int exact.
    if (*end != '\0' || pid <= 0 || pid > 0x3FFFFFFF) throw Exception(std::string("Invalid ") + kClearAfterPidVariable);
    // Deleting while the asking window still runs would be undone when it saves on closing.
    if (!WaitForProcessEnd(static_cast<int>(pid), timing.PidWaitCapMs))
      throw Exception("The settings were not cleared: Zelvan Studio is still running");
  } else {
    // With no pid there is nothing to watch, so this gives another instance a fixed time to close
    // without checking that it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(timing.PlainWaitMs));
  }
  platform::DeleteFile(GetAppPath(apConfigFile));
  platform::DeleteFile(GetAppPath(apMethodsFile));
  ::unsetenv(kClearAfterPidVariable);
  const std::string program = timing.Program.empty() ? platform::ExecutablePath() : timing.Program;
  TFileLauncher::Run(program, {}, -1, false);
}

}  // namespace zelv
