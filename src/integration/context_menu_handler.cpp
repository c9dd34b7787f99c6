/*
 * Sends the selected paths over a socket to the running program and starts the program when nobody
 * listens. Execute sets aside names it cannot send, settles the socket, tries once, and after a
 * start tries again at intervals. ExitStatus is set to 1 first and to 0 only at the very end, so
 * each early return counts as failure.
 */
#include "integration/context_menu_handler.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "core/utf8.h"
#include "integration/context_menu.h"
#include "integration/path_list_client.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace zelv {

namespace {

// With 25 refused names the message lists 20 and ends with a line of dots.
constexpr size_t kNamedRefusals = 20;

// A refused name as the user can read it: invalid bytes as U+FFFD, a carriage return as "\r".
std::string Printable(const std::string& path) {
  std::string out;
  // There is no step in the loop head because NextCodePoint moves i on.
  for (size_t i = 0; i < path.size();) {
    const char32_t c = NextCodePoint(path, i);
    if (c == U'\r')
      out += "\\r";
    else
      AppendCodePoint(out, c);
  }
  return out;
}

}  // namespace

std::string TZelvContextMenuHandler::GetCaption() const { return kContextMenuCaption; }

std::string TZelvContextMenuHandler::GetHelpText() const { return kContextMenuHelpText; }

void TZelvContextMenuHandler::Execute(const std::vector<std::string>& fileList) {
  ExitStatus = 1;
  const auto error = [this](const std::string& text) {
    if (ShowError) ShowError(text);
  };
  std::vector<std::string> paths, refused;
  for (const std::string& item : fileList) {
    // An empty item is neither sent nor refused, so it does not spoil the status; a selection of
    // nothing else ends with status 1 and no message.
    if (item.empty()) continue;
    if (item.find('\r') != std::string::npos || !IsValidUtf8(item))
      refused.push_back(item);
    else
      paths.push_back(platform::ExpandFileName(item));
  }
  if (!refused.empty()) {
    std::string text = "These items cannot be handed to Zelvan Studio:";
    for (size_t i = 0; i < refused.size() && i < kNamedRefusals; ++i) text += "\n" + Printable(refused[i]);
    if (refused.size() > kNamedRefusals) text += "\n...";
    error(text);
  }
  if (paths.empty()) return;
  std::string socket = SocketName;
  if (socket.empty()) {
    // A socket in a folder someone else controls could hand the paths to them: nothing is sent
    // and no window is started.
    try {
      socket = PathListSocketName();
    } catch (const std::exception& e) {
      error(std::string("Error\n") + e.what());
      return;
    }
  }
  std::string reason;
  TPathListSend sent = SendPathListMessage(paths, 1000, -1, &reason, socket);
  if (sent == TPathListSend::NoListener) {
    // A missing value becomes an empty path and gets the same message as a program file that is
    // gone.
    const std::string program =
        platform::TRegistry(platform::TRegistryRoot::LocalMachine).ReadString(kProgramKey, "path").value_or("");
    if (program.empty() || !platform::FileExists(program)) {
      error("Error\nZelvan Studio not found");
      return;
    }
    const bool started = StartProgram ? StartProgram(program) : platform::StartDetached(program, {});
    // The defaults make 40 pauses of 50 ms, about 2 seconds besides the time spent sending. An
    // answer other than NoListener ends the loop, so delivered paths are not sent again. A failed
    // start skips it and ends in the error below.
    for (int i = 0; started && i < PollCount && sent == TPathListSend::NoListener; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
      sent = SendPathListMessage(paths, 1000, -1, &reason, socket);
    }
    if (sent == TPathListSend::NoListener) {
      error("Error\nCould not open Zelvan Studio");
      return;
    }
  }
  if (sent != TPathListSend::Delivered) {
    error("Error\n" + reason);
    return;
  }
  if (refused.empty()) ExitStatus = 0;
}

int RunContextMenuHelper(const std::vector<std::string>& arguments,
                         const std::function<void(const std::string&)>& showError) {
  // StartProgram and SocketName stay empty here, so the program is really started and the user's
  // own socket is used.
  TZelvContextMenuHandler handler;
  handler.ShowError = showError;
  handler.Execute(arguments);
  return handler.ExitStatus;
}

}  // namespace zelv
