// ExifTool as a child program: the list-wide read (paths in, name/value blocks out), the write of
// one tag through a kept-open ExifTool, and the cached lists of what the installed ExifTool reads
// and writes. Nothing here knows the item list; the item side stores the blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/exception.h"

namespace zelv {

namespace platform {
class TChildProcess;
}

// "ExifTool not found (%s)".
class EExifToolNotFound : public Exception {
 public:
  using Exception::Exception;
};

using TExifToolValues = std::vector<std::pair<std::string, std::string>>;

// How ExifTool prints a name in its -FileName= and -Directory= lines: every byte 0x00-0x1F and
// 0x7F as ".", trailing blanks dropped.
std::string ExifToolPrintedName(std::string_view text);

// Reads ExifTool's "-args" output as it arrives and hands each file's block to the file it names
// (by its -Directory= and -FileName= lines), never by position alone.
class TExifToolArgsParser {
 public:
  using TBlockSink = std::function<void(size_t index, TExifToolValues&& values)>;
  // paths: the absolute paths of the run, in the order given to ExifTool.
  TExifToolArgsParser(const std::vector<std::string>& paths, TBlockSink onBlock);
  void Feed(std::string_view chunk);
  // The output ended: its last block is handed on when whole is set (ExifTool ended well, so that
  // block is complete). A run cut short (timed out, stopped, killed, its output cut) may have
  // printed only the start of its last block, even of its last line: that block is dropped, and
  // its file is left without an answer instead of with some of its values.
  void Finish(bool whole = true);
  // Which files got a block.
  const std::vector<bool>& Matched() const { return matched_; }

 private:
  void Line(std::string_view line);
  void EndBlock();

  TBlockSink onBlock_;
  std::unordered_map<std::string, size_t> byPath_;
  std::vector<bool> matched_;
  size_t cursor_ = 0;
  bool inBlock_ = false;
  TExifToolValues block_;
  std::string directory_, fileName_;
  bool hasDirectory_ = false, hasFileName_ = false;
  std::string partial_;
};

struct TExifToolFileResult {
  bool Read = false;
  std::string Detail;  // why a file got no values
  // ExifTool gave no answer for the file (its run timed out, was stopped or ended, or could not be
  // handed the file): the file may well have values. Not set where ExifTool answered with none.
  bool Unanswered = false;
};

struct TExifToolWriteOutcome {
  bool Ran = false;
  int ExitCode = -1;
  std::string Message;
  // ExifTool's own count of what it did names anything but this one file (a folder scanned,
  // several files updated, a file that failed the path check, or no count at all).
  bool CountMismatch = false;
  // Written, but the value read back is not the value sent (shortened, normalised...); Message
  // gives both lengths: "ExifTool stored another value (65533 bytes; 100000 sent)".
  bool ValueDiffers = false;
  bool Written() const { return Ran && ExitCode == 0 && !CountMismatch; }
};

// Checks ExifTool's answer to a one-file write (its count lines, "    1 image files updated"):
// the empty text when it names that one file alone, else what it names instead.
std::string CheckExifToolWriteCount(std::string_view answer);

// The value of `tag` (its group prefix ignored, letter case too) in ExifTool's "-j" answer for one
// file: a string decoded ("base64:" ones give their bytes), a number or true/false as printed.
// found is false when the answer has no such member; false when the answer is not such JSON.
bool ExifToolJsonValue(std::string_view json, std::string_view tag, std::string& value, bool& found);

// The capability lists as stored in the cache.
struct TExifToolCapabilities {
  std::vector<std::string> ReadableExtensions;  // sorted, ".jpg"
  std::vector<std::string> WritableExtensions;
  std::vector<std::string> WritableTags;        // sorted, as ExifTool prints them
  bool Global = false;
  int32_t CacheVersion = 0;
};

// Adds the words of "-listf -listwf -listw" output to the lists (kept sorted, no duplicates).
// False when the output holds no more than two lines (nothing to learn).
bool ParseExifToolCapabilities(std::string_view output, TExifToolCapabilities& lists);

class TExifToolUtil {
 public:
  TExifToolUtil();
  ~TExifToolUtil();
  TExifToolUtil(const TExifToolUtil&) = delete;
  TExifToolUtil& operator=(const TExifToolUtil&) = delete;

  // Time-out of the next write; reads compute their own (7 s + 0.75 s per file).
  int64_t WriteTimeoutMs = 5000LL * 1000;
  // The program run; made without looking at the disk, so empty until the path is first needed
  // when no search has found it yet (the first use then searches, on the thread that uses it).
  std::string ExePath;

  // <program folder>/ExifTool/exiftool when it is there and executable, else "exiftool" on PATH,
  // else /usr/bin/exiftool. Looks at the disk each time.
  static std::string FindExePath();
  // What FindExePath found, searched once and kept for the program run.
  static std::string KeptExePath();
  // Tests point the program elsewhere (a stand-in, or a path that does not exist); an empty text
  // restores the search.
  static void SetExePathOverride(const std::string& path);
  // Looks at the disk (and searches when ExePath is not known yet).
  bool ExeExists();

  // Reads every path (absolute) in one ExifTool run, or a few when names print alike; each file's
  // values go to onBlock as they arrive. One result per path. Raises EExifToolNotFound.
  std::vector<TExifToolFileResult> ReadFiles(const std::vector<std::string>& paths,
                                             const TExifToolArgsParser::TBlockSink& onBlock);

  // Writes one tag in place through a kept-open ExifTool (started on first use, ended with this
  // object). Names that move, link or rename files are refused without running anything.
  // Raises EExifToolNotFound.
  TExifToolWriteOutcome WriteTag(const std::string& path, const std::string& tag, const std::string& value);

  // ---- The program-wide capability lists ----
  // Reads exiftool.json and refreshes it from ExifTool when stale (never raises). Safe to run on a
  // worker while the main thread goes on; readers below wait for it.
  static void LoadCapabilities();
  // The same on a thread of its own, once per program run; the first reader of the lists waits
  // for it.
  static void LoadCapabilitiesInBackground();
  static bool CapabilitiesStarted();
  static void WaitForCapabilities();
  // Whether the lists can be read without waiting: no load runs now. When one runs, false, and
  // whenReady (when given) is called once it has ended, on the thread that loaded; a thread that
  // must not wait asks this first and comes back then.
  static bool CapabilitiesReady(std::function<void()> whenReady = nullptr);
  static bool IsReadableExtension(const std::string& lowerExtWithDot);
  static bool IsWritableExtension(const std::string& extWithDot);
  static std::vector<std::string> GetWritableTags();
  // A tag name WriteTag accepts: [A-Za-z0-9:_-]+, its last part writable, and not a name that
  // renames, moves or links the file or reads another file.
  static bool IsWritableTagName(const std::string& tag);
  static TExifToolCapabilities Capabilities();
  static void SetCapabilitiesForTesting(const TExifToolCapabilities& lists);

 private:
  void ReadRun(const std::vector<std::string>& paths, const std::vector<size_t>& indices,
               const TExifToolArgsParser::TBlockSink& onBlock, std::vector<TExifToolFileResult>& results);

  static void LoadCapabilitiesNow();
  // The override, or the path a search found before; empty when neither is known.
  static std::string KnownExePath();
  // ExePath, searched for when not known yet.
  const std::string& Exe();
  // Sends one command (its argument lines) to the kept-open ExifTool under a number of its own
  // and reads the answer up to the line "{ready<number>}". Any other ready line, a time-out, a
  // cancel or an ended process ends the process: the empty text on success, else why it failed.
  std::string SessionCommand(const std::string& arguments, int64_t timeoutMs, std::string& text);

  // Starts the kept-open ExifTool when it is not running and waits until it has answered once;
  // the empty text when it is ready, else why not.
  std::string ReadySession();

  std::unique_ptr<platform::TChildProcess> session_;
  bool sessionReady_ = false;  // session_ has answered a command
  uint64_t commandNumber_ = 0;
  std::string lastError_;  // standard error of the last command
};

// One argument as a line of an ExifTool argument file: the text itself, or a "#[CSTR]" line for
// text holding a line break. False when ExifTool cannot be given the text that way.
bool ExifToolArgumentLine(const std::string& argument, std::string& line);
// "-<tag>=<value>" as a line of an argument file that gives ExifTool the value byte for byte.
// False when it cannot (a line break together with "$" or "@").
bool ExifToolAssignmentLine(const std::string& tag, const std::string& value, std::string& line);

}  // namespace zelv
