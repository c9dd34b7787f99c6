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
// the worker, and the program's own loop calls the window's hook. The tests count those turns on
// a clock paced by them rather than time the stretches between them; the release figures are
// measured in bench/script_bench.cpp.

// A clock for a run's time-out and turns (script_test_hooks::SetTickSource) that goes with the
// steady clock but never more than two turn periods ahead of the window's turns counted so far,
// so that a time-out of T ms comes only after T / period - 2 turns however busy the machine. Each
// step taken (a message handled) moves it on by a whole period, as if the step had been slow:
// the window's turn is then due before the next. A run that gives the window no turn meets its
// time-out only after kTurnPacedDeadline, when the clock stops waiting for turns, with too few.
struct TTurnPacedClock {
  static constexpr std::chrono::seconds kTurnPacedDeadline{10};
  static inline std::atomic<int64_t> StartMs{0};
  static inline std::atomic<int> Turns{0};
  static inline std::atomic<int> Steps{0};

  static int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static void Start() {
    StartMs = SteadyMs();
    Turns = 0;
    Steps = 0;
  }
  static uint64_t Tick() {
    const auto period = static_cast<int64_t>(script_test_hooks::TurnPeriodMs());
    const int64_t real = SteadyMs() - StartMs.load();
    const int64_t paced =
        real >= std::chrono::milliseconds(kTurnPacedDeadline).count() ? real : std::min<int64_t>(real, (Turns + 2) * period);
    return static_cast<uint64_t>(paced + Steps * period);
  }
};

class ScriptTest : public testing::Test {
protected:
  void SetUp() override {
    Config.ScriptStrict = false;
    script_test_hooks::SetTimeoutMs(0);
    script_test_hooks::SetFailEngineStart(false);
    script_test_hooks::SetLogLimit(0);
    script_test_hooks::SetTickSource(nullptr);
    script_test_hooks::SetWorkerPath("");
    script_test_hooks::SetMessageHook(nullptr);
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
    // The hook's calls, and those after the one that answered Cancel.
    int Turns = 0;
    int TurnsAfterCancel = -1;
    // The hook's calls once the run's clock had passed its time-out (the run told so): a worker
    // that stops when asked ends the run within a turn or two, one that does not is killed after
    // the stop's grace (TurnsInStopGrace()).
    int TurnsAfterTimeout = 0;
    // With PacedByTurns set: the steps the run took, each of which moved its clock on a period.
    int Steps = 0;
  };
  // The turns the window is given before a time-out of timeoutMs on the clock paced by the turns
  // (TTurnPacedClock): at least the time-out's periods less the two the clock runs ahead and the
  // one each step of the run moved it on. A run that gives none comes short.
  static int TurnsBeforeTimeout(int64_t timeoutMs, const TWatched& run) {
    return static_cast<int>(timeoutMs / static_cast<int64_t>(script_test_hooks::TurnPeriodMs())) - 2 - run.Steps;
  }
  // The most turns the window is given between a run's time-out and its end, on any clock: the
  // turns come a period apart, and a worker that has not stopped within the grace is killed.
  static int TurnsInStopGrace() {
    return static_cast<int>(script_test_hooks::StopGraceMs() / script_test_hooks::TurnPeriodMs()) + 1;
  }
  // Slowed steps of the run counted so far, each lasting at least its wait (none: not counted).
  std::function<int()> WatchedSteps;
  // The hook's calls during the run being watched.
  std::atomic<int> WatchedTurns{0};
  // With PacedByTurns set, the run's clock is a TTurnPacedClock whose steps are the messages the
  // program handles (they count as WatchedSteps unless those are set).
  bool PacedByTurns = false;
  // Looked at by the hook at each turn: true answers Cancel (none: only cancelAfterMs cancels).
  std::function<bool()> CancelWhen;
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
    const auto steps = [&] {
      if (WatchedSteps) return WatchedSteps();
      return PacedByTurns ? TTurnPacedClock::Steps.load() : 0;
    };
    if (PacedByTurns) {
      TTurnPacedClock::Start();
      script_test_hooks::SetTickSource(&TTurnPacedClock::Tick);
      script_test_hooks::SetMessageHook([] { ++TTurnPacedClock::Steps; });
    }
    int turnsAtCancel = 0;
    int stepsAtTurn = steps(), stepsAtCancel = 0;
    const auto markSteps = [&] {
      const int now = steps();
      out.MostStepsBetweenTurns = std::max(out.MostStepsBetweenTurns, now - stepsAtTurn);
      stepsAtTurn = now;
    };
    WatchedTurns = 0;
    SetWaitHook([&](int64_t done, int64_t total) {
      ++WatchedTurns;
      if (total > 0 && done >= total) ++out.TurnsAfterTimeout;
      ++TTurnPacedClock::Turns;
      markSteps();
      const long long now = UnqueuedClockMs();
      out.LongestGapMs = std::max<int64_t>(out.LongestGapMs, now - last);
      last = now;
      if (!cancelled && ((cancelAfterMs >= 0 && now - start >= cancelAfterMs) || (CancelWhen && CancelWhen()))) {
        cancelled = true;
        cancelledAt = now;
        stepsAtCancel = steps();
        turnsAtCancel = WatchedTurns;
      }
      return !cancelled;
    });
    engine.Execute();
    out.Ok = Error().empty();
    SetWaitHook(nullptr);
    if (PacedByTurns) {
      script_test_hooks::SetTickSource(nullptr);
      script_test_hooks::SetMessageHook(nullptr);
    }
    markSteps();
    out.Turns = WatchedTurns;
    if (PacedByTurns) out.Steps = TTurnPacedClock::Steps.load();
    if (cancelled) out.StepsAfterCancel = steps() - stepsAtCancel;
    if (cancelled) out.TurnsAfterCancel = WatchedTurns - turnsAtCancel;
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
