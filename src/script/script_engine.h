// Runs the Script method's JavaScript over the items of a batch. The engine never runs in this
// process: each run starts a worker of its own (zelvan-script-worker), fenced by the system,
// hands it the scripts and the items' plain values, answers what it asks (metadata, CSV columns,
// ExifTool values, tags, file reads) and applies the changes it sends. The run's time-out is
// kept by this process's clock; the window keeps its turn whatever the script does. Nothing of a
// run survives but the run state below, which the script editor and the console read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_pieces.h"
#include "script/script_wire.h"

namespace zelv {

class TRenInfo;

// The console lines of a run: their texts in chunks and, per line, where it lies. Adding a line
// never copies the lines before it (a run's log of 64 MiB grows while the window waits for its
// next turn), and a line costs its bytes and a small fixed record, so the log limit bounds what
// the log holds.
class TScriptConsoleLog {
public:
  TScriptConsoleLog() = default;
  TScriptConsoleLog(std::initializer_list<std::string_view> lines) { Assign(lines.begin(), lines.end()); }
  TScriptConsoleLog(const std::vector<std::string>& lines) { Assign(lines.begin(), lines.end()); }

  void push_back(std::string_view line);
  void clear();
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // Valid until the next push_back or clear.
  std::string_view operator[](size_t index) const;
  std::string_view back() const { return (*this)[size() - 1]; }
  // The memory the log holds.
  size_t HeldBytes() const;
  std::vector<std::string> Lines() const;
  // Every line followed by a line break, in chunks: a copy shares them.
  const TTextPieces& Text() const { return text_; }
  bool operator==(const std::vector<std::string>& lines) const { return Lines() == lines; }

  class const_iterator {
  public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    const_iterator(const TScriptConsoleLog* log, size_t index) : log_(log), index_(index) {}
    std::string_view operator*() const { return (*log_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

  private:
    const TScriptConsoleLog* log_;
    size_t index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

private:
  template <typename It>
  void Assign(It first, It last) {
    clear();
    for (; first != last; ++first) push_back(*first);
  }
  struct TLine {
    TTextPieces::TPlace Place;
    uint64_t Size;
  };
  TTextPieces text_;
  // A deque grows by blocks: the records of earlier lines stay where they are.
  std::deque<TLine> lines_;
};

// The outcome of the last run (one for the program; each run overwrites it).
struct TScriptRunState {
  bool HasRun = false;
  std::string ScriptErrorText;   // empty after a successful run
  std::string ScriptStackText;   // the stack of the exception that ended the run
  TScriptConsoleLog ScriptConsoleLog;
};

// Written by runs (and tests) only.
TScriptRunState& ScriptRunState();

class TBatchMethod_Script_QuickJS {
public:
  std::vector<TRenInfo*> Items;  // not owned, in list order
  std::string PreScript;
  std::string Script;   // the body of the item function
  uint8_t ApplyTo = 0;  // 0 name, 1 extension, 2 name and extension

  // Runs the four sources (the prelude, the pre-batch script, the item function and the loop
  // over the items). A failing script raises nothing: ScriptRunState().ScriptErrorText is then
  // not empty. A run that did not end with the worker's own account (Cancel, a worker that died,
  // was killed at the time-out or sent what cannot be read) leaves every item as it was.
  void Execute();

  // The editor's completion rows for the word before a dot ("app", "item", "" ...).
  static void GetCompletions(const std::string& word, std::vector<std::string>& list);

  // The run's time-out: 3 s and 10 ms per item.
  static int64_t TimeoutMs(size_t itemCount);
};

// The worker program: beside this program's executable, else where the build made it.
const std::string& ScriptWorkerPath();

// A Date's toISOString() text to a local date-time; 0 when it does not read as one.
double ParseScriptDateTime(const std::string& text);

// ---- For tests ----
namespace script_test_hooks {
// A time-out in place of the computed one (0 restores it).
void SetTimeoutMs(int64_t ms);
// Makes the next runs fail to start their worker.
void SetFailEngineStart(bool fail);
// The log limit in bytes (0 restores 64 MiB).
void SetLogLimit(int64_t bytes);
// The engine's memory limit in bytes (0 restores 1 GiB).
void SetEngineMemoryLimit(int64_t bytes);
// The millisecond clock of the time-out (nullptr restores the steady clock).
void SetTickSource(uint64_t (*tick)());
// How often, on that clock, the window is given its turn while a script runs.
uint64_t TurnPeriodMs();
// How long, on that clock, a worker told to stop at the time-out has before it is killed.
uint64_t StopGraceMs();
// Runs before each whole message of the worker is handled, on the window's thread (nullptr:
// none).
void SetMessageHook(std::function<void()> hook);
// The worker of the run in progress (0 when none), for tests that end it from outside.
pid_t RunningWorker();
// A program started in place of the worker (empty restores it).
void SetWorkerPath(const std::string& path);
// While hold() says true, the worker's next request waits unanswered, as for a slow answer: the
// run's clock and the window's turns go on (nullptr: requests are answered at once).
void SetRequestHold(std::function<bool()> hold);
}  // namespace script_test_hooks

}  // namespace zelv
