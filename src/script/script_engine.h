// Runs the Script method's JavaScript over the items of a batch: a fresh engine per run, a
// generated prelude that gives scripts their objects, the user's pre-batch script, the item
// script as a function and a loop over the items. Nothing of a run survives in the engine but the
// run state below, which the script editor and the console read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelv {

class TRenInfo;

// The outcome of the last run (one for the program; each run overwrites it).
struct TScriptRunState {
  bool HasRun = false;
  std::string ScriptErrorText;   // empty after a successful run
  std::string ScriptStackText;   // the stack of the exception that ended the run
  std::vector<std::string> ScriptConsoleLog;
};

// Written by runs (and tests) only.
TScriptRunState& ScriptRunState();

class TBatchMethod_Script_QuickJS {
public:
  std::vector<TRenInfo*> Items;  // not owned, in list order
  std::string PreScript;
  std::string Script;   // the body of the item function
  uint8_t ApplyTo = 0;  // 0 name, 1 extension, 2 name and extension

  // Runs the four sources. A failing script raises nothing: ScriptRunState().ScriptErrorText is
  // then not empty.
  void Execute();

  // The editor's completion rows for the word before a dot ("app", "item", "" ...).
  static void GetCompletions(const std::string& word, std::vector<std::string>& list);

  // The run's time-out: 3 s and 10 ms per item.
  static int64_t TimeoutMs(size_t itemCount);
};

// The prelude of a run over count items (lines ended by CR LF).
std::string ScriptPrelude(size_t count);
// The generated loop that calls the item function for every item.
std::string ScriptMainLoop(uint8_t applyTo);
// A Date's toISOString() text to a local date-time; 0 when it does not read as one.
double ParseScriptDateTime(const std::string& text);
// A script's number text to an integer: decimal digits with an optional sign; anything else, and
// a value outside 64 bits, gives 0.
int64_t ScriptTextToInt(const std::string& text);

// ---- For tests ----
namespace script_test_hooks {
// A time-out in place of the computed one (0 restores it).
void SetTimeoutMs(int64_t ms);
// Makes the next runs fail to create their engine.
void SetFailEngineStart(bool fail);
// The log limit in bytes (0 restores 64 MiB).
void SetLogLimit(int64_t bytes);
// The millisecond clock of the time-out (nullptr restores the steady clock).
void SetTickSource(uint64_t (*tick)());
}  // namespace script_test_hooks

}  // namespace zelv
