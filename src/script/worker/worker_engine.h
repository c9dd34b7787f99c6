// The script worker's engine: a fresh QuickJS runtime per run, a generated prelude that gives
// scripts their objects, the user's pre-batch script, the item script as a function and a loop
// over the items. What only the program has (metadata, CSV columns, ExifTool values, tags, file
// reads, date formats) it asks the program for over its channel; item changes and log lines go
// back the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_wire.h"
#include "script/worker/worker_channel.h"
#include "script/worker/worker_items.h"

namespace zelv::worker {

struct TRunOptions {
  int64_t ItemCount = 0;
  uint8_t ApplyTo = 0;  // 0 name, 1 extension, 2 name and extension
  bool Strict = false;
  int64_t LogLimit = 0;
  int64_t TimeoutMs = 0;
  int64_t ItemBytes = 0;
  int64_t MemoryLimit = 0;  // the engine's; 0: its own
  std::string PreScript, Script;
};

// Runs the four sources and sends Done. False when the program's end broke off.
bool RunScripts(TWorkerChannel& channel, const TRunOptions& options, TScriptItems& items);

// Makes the running script stop at its next interrupt check; safe in a signal handler.
void RequestStop();

// The prelude of a run over count items (lines ended by CR LF).
std::string ScriptPrelude(size_t count);
// The generated loop that calls the item function for every item.
std::string ScriptMainLoop(uint8_t applyTo);

}  // namespace zelv::worker
