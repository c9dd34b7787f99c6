// The helper behind "Add to Zelvan Studio": hands the selected paths to the running window, or
// starts the program and hands them over once it listens.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelv {

// What every file-manager entry is: a caption, a help text and the action on the selection.
class TContextMenuEntry {
 public:
  virtual ~TContextMenuEntry() = default;
  virtual std::string GetCaption() const = 0;
  virtual std::string GetHelpText() const = 0;
  virtual void Execute(const std::vector<std::string>& fileList) = 0;
};

class TZelvContextMenuHandler : public TContextMenuEntry {
 public:
  std::string GetCaption() const override;
  std::string GetHelpText() const override;
  // Paths are taken against the working folder; one that holds a carriage return or is not
  // UTF-8 cannot be carried and is named in the error box, the others are sent.
  void Execute(const std::vector<std::string>& fileList) override;

  // 0 when every path was delivered, 1 otherwise.
  int ExitStatus = 1;

  // The error box (tests record it).
  std::function<void(const std::string& text)> ShowError;
  // Starts the program without parameters in a session of its own; false when it cannot.
  std::function<bool(const std::string& program)> StartProgram;
  std::string SocketName;  // empty: the user's socket
  int PollIntervalMs = 50;
  int PollCount = 40;
};

// The helper's main: the arguments after the program name; the exit status.
int RunContextMenuHelper(const std::vector<std::string>& arguments,
                         const std::function<void(const std::string&)>& showError);

}  // namespace zelv
