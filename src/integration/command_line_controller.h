// The administration words: "registercontextmenu", "unregistercontextmenu",
// "addfileassociation", "removefileassociation" and "clearsettings". The program consults this
// before anything else; when its one parameter was a word it ends without a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelv {

struct TCommandLineActions {
  std::function<void()> RegisterContextMenu, UnregisterContextMenu, AddFileAssociation, RemoveFileAssociation,
      ClearSettings;
};

// "clearsettings" waits for this process (the instance that asked) to end before it deletes.
constexpr const char* kClearAfterPidVariable = "ZELVAN_CLEAR_AFTER_PID";

class TCommandLineController {
 public:
  TCommandLineController();  // the real actions
  explicit TCommandLineController(TCommandLineActions actions);

  // Performs the word when it is the one and only parameter (exactly, case and all) and names
  // nothing that exists in the current folder, and answers true then; any other parameter list
  // is a list of paths and answers false without doing anything. An action's exception passes.
  bool HandleParameters(const std::vector<std::string>& parameters);
  // The same for the program's start: -1 when a parameter was no word (a window follows), 0 when
  // all were words and done, 1 when an action failed (its message went to stderr).
  int Run(const std::vector<std::string>& parameters);

  static void RegisterContextMenu();
  static void UnregisterContextMenu();
  static void AddFileAssociation();
  static void RemoveFileAssociation();
  static void ClearSettings();

 private:
  TCommandLineActions actions_;
};

// Waits until the process ends, at most timeoutMs; true when it ended (or never existed).
bool WaitForProcessEnd(int pid, int timeoutMs);

// Tests: the wait without the variable, the cap of the wait for the asking process, and the
// program that is started afresh (empty: the running one).
void SetClearSettingsTimingForTesting(int plainWaitMs, int pidWaitCapMs);
void SetClearSettingsProgramForTesting(const std::string& program);

}  // namespace zelv
