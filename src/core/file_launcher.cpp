/*
 * Runs child processes in two ways. Launch, Run and RunProcess go through RunChild, which blocks
 * until the child is done and hands back its output. OpenWithDesktop and OpenFound only start an
 * opener and return; a later failure arrives through a callback, worded by OpenerFailureReason,
 * which also turns file URLs in the opener's message back into paths.
 */
#include "core/file_launcher.h"

#include <string_view>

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
  // The callback holds a reference to this local, so it must not be called once RunChild has
  // returned. The count grows by 20 a call and is not read from a clock.
  int64_t waited = 0;
  request.OnWait = [&waited, timeoutMs] {
    waited += 20;
    // The hook is given 0 where there is no limit, while the request itself keeps the negative
    // value.
    return CallWaitHook(waited, timeoutMs < 0 ? 0 : timeoutMs);
  };
  TWaitScope wait;
  return platform::RunProcess(request);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A negative result keeps an invalid character apart from the digit 0.
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: "%20" becomes the byte 2 * 16 + 0 = 32, a blank, while "%4" at
    // the end or "%zz" is copied as it stands. Decoded bytes are not looked at again, so "%2541"
    // gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        result += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

// Openers name the file as a URL ("file:///tmp/a%20b.txt"); the user knows it by its path. A
// URL ends at a blank, and a colon right after it belongs to the message ("gio: <url>: reason").
std::string FileURLsAsPaths(const std::string& text) {
  static constexpr std::string_view kScheme = "file://";
  std::string result;
  size_t from = 0;
  while (true) {
    const size_t start = text.find(kScheme, from);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start + kScheme.size() && text[end - 1] == ':') --end;
    std::string_view url(text.data() + start + kScheme.size(), end - start - kScheme.size());
    // "file://localhost/path" names the same file as "file:///path".
    if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
    // What names another host, or has no path, is no local file and keeps its URL form.
    if (url.empty() || url.front() != '/') {
      result.append(text, from, end - from);
    } else {
      result.append(text, from, start - from);
      result += PercentDecoded(url);
    }
    // The end lies behind the scheme in both cases, so each round moves forward and the loop ends.
    from = end;
  }
  result.append(text, from, std::string::npos);
  return result;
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
  // The cast comes before the multiplication, so large second counts do not overflow 32 bits. A
  // negative time-out stays negative and means no limit.
  if (!RunProcess(executable, arguments, output, error, exitCode, int64_t(timeoutSeconds) * 1000) && !doNotRaise)
    throw EFileLauncherException("Failed to open: " + executable);
  return output;
}

bool TFileLauncher::RunProcess(const std::string& executable, const std::vector<std::string>& arguments,
                               std::string& output, std::string& error, int32_t& exitCode, int64_t timeoutMs) {
  platform::TProcessResult r = RunChild(executable, arguments, timeoutMs);
  // The results are handed over before success is judged, which lets Run return partial output
  // when it must not raise.
  output = std::move(r.Output);
  error = std::move(r.Error);
  exitCode = r.ExitCode;
  return r.Succeeded();
}

std::string TFileLauncher::OpenerFailureReason(const std::string& opener, int exitCode, const std::string& error) {
  // The opener's own last words say most; its exit code is the fallback.
  std::string text = error;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing line ends are gone by now, so this finds the break before the last line with text:
  // "warning\nfailed\n" gives "failed".
  const size_t lastLine = text.find_last_of('\n');
  if (lastLine != std::string::npos) text.erase(0, lastLine + 1);
  if (!text.empty()) return FileURLsAsPaths(text);
  switch (exitCode) {
    case 2: return "The file or folder does not exist";
    case 3: return "A program that " + opener + " needs is missing";
    case 4: return "No program opened it (" + opener + " found no program for it)";
    default: return opener + " ended with exit code " + std::to_string(exitCode);
  }
}

std::string TFileLauncher::OpenWithDesktop(const std::string& path, TOpenFailure onFailure) {
  // An opener that starts counts as success here, so a missing path is reported at once instead of
  // through onFailure.
  if (!platform::PathExists(path)) return "The file or folder does not exist";
  return OpenFound(path, std::move(onFailure));
}

std::string TFileLauncher::OpenFound(const std::string& path, TOpenFailure onFailure) {
  // Each callback owns copies of onFailure and the opener's name, because it can run after
  // OpenFound has returned.
  const auto watch = [onFailure](std::string opener) {
    return [onFailure, opener = std::move(opener)](int exitCode, const std::string& error) {
      if (exitCode != 0 && onFailure) onFailure(OpenerFailureReason(opener, exitCode, error));
    };
  };
  // The second opener is tried only when the first cannot be started; a failure after the start
  // goes to onFailure and does not lead to gio.
  if (platform::StartWatched("xdg-open", {path}, watch("xdg-open"))) return "";
  if (platform::StartWatched("gio", {"open", path}, watch("gio open"))) return "";
  return "No program that opens files for the desktop was found (xdg-open or gio)";
}

}  // namespace zelv
