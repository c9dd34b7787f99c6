// Items and runs for the script tests: items made in memory, a run of the engine over them, and
// the run state read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/wait_hook.h"
#include "items/ren_info.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"
#include "test_support.h"

namespace zelv::test {

// The window gets its turn every 25 ms while a script runs, whatever it does: the engine runs in
// the worker, and the program's own loop calls the window's hook. The tests' bound sits well above
// that, so that a machine busy with other tests and their workers does not decide it, and below
// the shortest hold the tests make (a run of 0.6 s without a turn). The release figures are
// measured in bench/script_bench.cpp.
constexpr int64_t kWindowTurnMs = 500;

class ScriptTest : public testing::Test {
protected:
  void SetUp() override {
    Config.ScriptStrict = false;
    script_test_hooks::SetTimeoutMs(0);
    script_test_hooks::SetFailEngineStart(false);
    script_test_hooks::SetLogLimit(0);
    script_test_hooks::SetTickSource(nullptr);
    script_test_hooks::SetWorkerPath("");
    TBatchFileStore::Clear();
  }
  void TearDown() override { SetUp(); }

  TRenInfo& Add(const std::string& name, const std::string& folder = "/tmp/items/") {
    owned_.push_back(std::make_unique<TRenInfo>(folder + name, true));
    TRenInfo& item = *owned_.back();
    item.NewName = name;
    item.NewPath = item.Path;
    item.SetError(stOK);
    return item;
  }
  std::vector<TRenInfo*> List() const {
    std::vector<TRenInfo*> list;
    for (const auto& item : owned_) list.push_back(item.get());
    return list;
  }
  // Runs the scripts over every item; true when the run succeeded.
  bool RunScript(const std::string& script, const std::string& preScript = "", uint8_t applyTo = 0) {
    TBatchMethod_Script_QuickJS engine;
    engine.Items = List();
    engine.Script = script;
    engine.PreScript = preScript;
    engine.ApplyTo = applyTo;
    engine.Execute();
    return ScriptRunState().ScriptErrorText.empty();
  }
  // The value of an expression evaluated before the loop, as "type:text".
  std::string Eval(const std::string& expression) {
    RunScript("", "var __v = (" + expression +
                      "); appLog(-1, (__v === null ? 'null' : typeof __v) + ':' + String(__v));");
    if (!ScriptRunState().ScriptErrorText.empty()) return "error:" + ScriptRunState().ScriptErrorText;
    const auto& log = ScriptRunState().ScriptConsoleLog;
    return log.empty() ? std::string("nothing") : std::string(log.back());
  }
  std::string NewNames() const {
    std::string out;
    for (const auto& item : owned_) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  static std::vector<std::string> Log() { return ScriptRunState().ScriptConsoleLog.Lines(); }

  // A run watched as the window would: how long it took, the longest time the window's hook went
  // uncalled, and how soon a Cancel took effect. These are measured on the clock that leaves out
  // the time the thread waited for a processor, so that a busy machine does not decide them.
  struct TWatched {
    bool Ok = false;
    int64_t RunMs = 0;
    int64_t LongestGapMs = 0;  // between the start, the hook's calls and the end
    int64_t CancelToEndMs = -1;
    int64_t WallMs = 0;  // the run on the steady clock: what a lower bound is checked against
    // With WatchedSteps set: the most steps taken between two calls of the hook (or before the
    // first, or after the last), and those taken after the Cancel.
    int MostStepsBetweenTurns = 0;
    int StepsAfterCancel = -1;
  };
  // Slowed steps of the run counted so far, each lasting at least its wait (none: not counted).
  std::function<int()> WatchedSteps;
  // The hook's calls during the run being watched.
  std::atomic<int> WatchedTurns{0};
  // Runs a pre-batch script with the window's hook installed. cancelAfterMs >= 0 makes the hook
  // answer Cancel once that much time has passed.
  TWatched Watch(std::string preScript, int64_t cancelAfterMs = -1) {
    TBatchMethod_Script_QuickJS engine;
    engine.Items = List();
    engine.PreScript = std::move(preScript);
    return Watch(engine, cancelAfterMs);
  }
  // The same for a run made ready: only the run itself is timed.
  TWatched Watch(TBatchMethod_Script_QuickJS& engine, int64_t cancelAfterMs = -1) {
    using Clock = std::chrono::steady_clock;
    TWatched out;
    const Clock::time_point wallStart = Clock::now();
    const long long start = UnqueuedClockMs();
    long long last = start, cancelledAt = 0;
    bool cancelled = false;
    const auto steps = [&] { return WatchedSteps ? WatchedSteps() : 0; };
    int stepsAtTurn = steps(), stepsAtCancel = 0;
    const auto markSteps = [&] {
      const int now = steps();
      out.MostStepsBetweenTurns = std::max(out.MostStepsBetweenTurns, now - stepsAtTurn);
      stepsAtTurn = now;
    };
    WatchedTurns = 0;
    SetWaitHook([&](int64_t, int64_t) {
      ++WatchedTurns;
      markSteps();
      const long long now = UnqueuedClockMs();
      out.LongestGapMs = std::max<int64_t>(out.LongestGapMs, now - last);
      last = now;
      if (cancelAfterMs >= 0 && !cancelled && now - start >= cancelAfterMs) {
        cancelled = true;
        cancelledAt = now;
        stepsAtCancel = steps();
      }
      return !cancelled;
    });
    engine.Execute();
    out.Ok = Error().empty();
    SetWaitHook(nullptr);
    markSteps();
    if (cancelled) out.StepsAfterCancel = steps() - stepsAtCancel;
    const long long end = UnqueuedClockMs();
    out.WallMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wallStart).count();
    out.LongestGapMs = std::max<int64_t>(out.LongestGapMs, end - last);
    out.RunMs = end - start;
    if (cancelled) out.CancelToEndMs = end - cancelledAt;
    return out;
  }
  static const std::string& Error() { return ScriptRunState().ScriptErrorText; }

  std::vector<std::unique_ptr<TRenInfo>> owned_;
};

}  // namespace zelv::test
