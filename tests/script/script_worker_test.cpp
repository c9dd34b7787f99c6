// Scripts run in a worker process: whatever a script does (crash the engine, run a native for a
// minute, fill its memory), the program stays up, keeps its turn and ends the run in time; and
// the worker cannot reach files, programs or the network however it is asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/wait_hook.h"
#include "items/ren_info.h"
#include "platform/worker_process.h"
#include "script/script_host.h"
#include "script/script_wire.h"
#include "script_test_items.h"
#include "test_support.h"

namespace zelv {
namespace {

using Clock = std::chrono::steady_clock;
using script_wire::TMsg;
using script_wire::TWriter;

// Resident memory of a process in KiB (0 when it cannot be read). Read without the heap: the
// hook calls it often, and the sanitizers' allocator keeps what is freed for a while.
int64_t ResidentKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, pid == 0 ? "/proc/self/status" : "/proc/%d/status", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* line = std::strstr(text, "VmRSS:");
  return line ? std::strtoll(line + 6, nullptr, 10) : 0;
}

class ScriptWorkerTest : public test::ScriptTest {};

// Made the engine's collector walk an object it could not walk yet, and took the program along.
constexpr const char* kCrashScript = "var s = 'x'.repeat(1 << 25); for (;;) for (var k in s) break;";

TEST_F(ScriptWorkerTest, AScriptThatBreaksTheEngineFailsTheRunAndTheProgramStays) {
  Add("a.jpg").NewName = "kept.jpg";
  // The engine takes some seconds to reach its fault; the time-out must not come first.
  script_test_hooks::SetTimeoutMs(180000);
  const std::string preScript = "items[0].newName = 'changed.jpg'; " + std::string(kCrashScript);
  EXPECT_FALSE(RunScript("item.newName = 'changed.jpg';", preScript));
  EXPECT_EQ(Error().rfind("The script engine stopped: ", 0), 0u) << Error();
  EXPECT_EQ(NewNames(), "kept.jpg");
  // The next run has a worker of its own.
  script_test_hooks::SetTimeoutMs(0);
  ASSERT_TRUE(RunScript("return 'next';")) << Error();
  EXPECT_EQ(NewNames(), "next.jpg");
}

// Natives and engine work that run in one piece for seconds or minutes.
const char* const kLongWork[] = {
    // date and number parsing
    "var s = ' '.repeat(1 << 28); for (;;) Date.parse(s);",
    "var s = ' '.repeat(1 << 28); for (;;) new Date(s);",
    "var s = '1'.repeat(1 << 28); for (;;) +s;",
    "var s = ' '.repeat(1 << 27); for (;;) s.trim();",
    // object walks
    "var o = {}; for (var i = 0; i < 2e6; i++) o['k' + i] = i; for (;;) for (var k in o) {}",
    "var o = {}; for (var i = 0; i < 2e6; i++) o['k' + i] = i; for (;;) Object.assign({}, o);",
    "var o = {}; for (var i = 0; i < 2e6; i++) o['k' + i] = i; for (;;) Object.freeze(Object.assign({}, o));",
    "var s = 'x'.repeat(1 << 24); for (;;) Object.keys(s);",
    "var s = 'x'.repeat(1 << 24); for (;;) Object.getOwnPropertyNames(s);",
    "var s = new String('x'.repeat(1 << 24)); for (;;) Object.isFrozen(s);",
    // array moves
    "var a = new Array(1 << 24).fill(0); for (;;) { a.shift(); a.unshift(1); }",
    "var a = []; for (var i = 0; i < 1 << 22; i++) a.push(i); for (;;) a.reverse();",
    // patterns: a case-insensitive back reference on a long subject, a large class to compile
    "var s = 'a'.repeat(1 << 20); for (;;) /(a*)\\1b/i.exec(s);",
    "for (;;) new RegExp('[\\\\p{L}\\\\p{N}]+', 'u').exec('x');",
    // the collector: many live objects in cycles
    "var a = []; for (;;) { var o = {}; o.self = o; a.push(o); }",
    // the crash above
    "var s = 'x'.repeat(1 << 25); for (;;) for (var k in s) break;",
};

class ScriptLongWorkTest : public ScriptWorkerTest, public testing::WithParamInterface<const char*> {};

// However long a native runs, the run ends by the kill after the stop's grace at the latest, and
// the program's wait hook is called all along (the program no longer runs the engine).
TEST_P(ScriptLongWorkTest, EndsInTimeAndTheWindowKeepsItsTurn) {
  Add("a.jpg");
  constexpr int64_t kTimeoutMs = 1000;
  script_test_hooks::SetTimeoutMs(kTimeoutMs);
  PacedByTurns = true;
  const TWatched run = Watch(GetParam());
  EXPECT_FALSE(run.Ok);
  EXPECT_FALSE(Error().empty());
  EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << Error() << ": the window's turns after the time-out";
  EXPECT_GE(run.Turns, TurnsBeforeTimeout(kTimeoutMs, run)) << Error();
  EXPECT_EQ(NewNames(), "a.jpg");
}

INSTANTIATE_TEST_SUITE_P(Natives, ScriptLongWorkTest, testing::ValuesIn(kLongWork));

// A script text of 21 MB: its compilation alone takes seconds.
TEST_F(ScriptWorkerTest, ALargeScriptCompilesWhileTheWindowKeepsItsTurn) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(1000);
  TBatchMethod_Script_QuickJS engine;
  engine.Items = List();
  while (engine.PreScript.size() < (size_t{21} << 20))
    engine.PreScript += "var a = [1, 2, 3].map(function (x) { return x * 2; });\n";
  engine.PreScript += "for (;;) {}";
  PacedByTurns = true;
  const TWatched run = Watch(engine);
  EXPECT_FALSE(run.Ok);
  EXPECT_EQ(Error(), "Script timed out after 1 s (pre-batch script)");
  EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << "the window's turns after the time-out";
  EXPECT_GE(run.Turns, TurnsBeforeTimeout(1000, run)) << Error();
}

// Cancel ends the run at the turn it is given, a dozen turns in (0.3 s at the window's pace),
// without waiting for what the script does.
TEST_F(ScriptWorkerTest, CancelEndsTheRunAtOnceWhateverTheScriptDoes) {
  Add("a.jpg").NewName = "kept.jpg";
  PacedByTurns = true;
  CancelWhen = [this] { return WatchedTurns >= 12; };
  for (const char* script : {"for (;;) {}", "var s = 'x'.repeat(1 << 24); Object.keys(s);",
                             "var o = {}; for (var i = 0; i < 2e6; i++) o['k' + i] = i; Object.assign({}, o);",
                             "items[0].newName = 'changed.jpg'; for (;;) {}"}) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_EQ(Error(), "Cancelled") << script;
    ASSERT_GE(run.TurnsAfterCancel, 0) << script;
    EXPECT_EQ(run.TurnsAfterCancel, 0) << script << ": the window's turns after the one that cancelled";
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().rfind("Script cancelled: Running time: ", 0), 0u);
    // Nothing a cancelled run sent holds.
    EXPECT_EQ(NewNames(), "kept.jpg") << script;
  }
}

// A run out of time that does not stop when asked is killed half a second later: within the
// turns of the stop's grace on the run's clock, where the call itself goes on for seconds.
TEST_F(ScriptWorkerTest, AWorkerThatDoesNotStopAtTheTimeoutIsKilled) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(300);
  PacedByTurns = true;
  // Object.keys of a long string runs for seconds in one piece.
  const TWatched run = Watch("var s = 'x'.repeat(1 << 24); Object.keys(s);");
  EXPECT_FALSE(run.Ok);
  EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << "the window's turns after the time-out";
  EXPECT_EQ(Error(), "Script timed out after 0.3 s (pre-batch script)");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Script timeout: Running time: ", 0), 0u);
}

// The script's memory is the worker's: the program's own does not grow with it.
TEST_F(ScriptWorkerTest, TheProgramsMemoryDoesNotGrowWithTheScripts) {
  Add("a.jpg");
  // The hook cancels once the worker holds the memory; a loaded machine may take a while.
  script_test_hooks::SetTimeoutMs(300000);
  const int64_t before = ResidentKiB(0);
  int64_t programPeak = before, workerPeak = 0;
  SetWaitHook([&](int64_t, int64_t) {
    programPeak = std::max(programPeak, ResidentKiB(0));
    workerPeak = std::max(workerPeak, ResidentKiB(script_test_hooks::RunningWorker()));
    return workerPeak < 850 * 1024;  // cancel once the worker holds the memory
  });
  const bool ok = RunScript("", "var a = []; for (var i = 0; i < 900; i++) a.push(new Uint8Array(1 << 20).fill(1));"
                                " for (;;) {}");
  SetWaitHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_GE(workerPeak, 850 * 1024);
  EXPECT_LE(programPeak - before, 16 * 1024);
}

// Programs put in the worker's place show how each end of a worker is reported.
TEST_F(ScriptWorkerTest, AWorkerThatDiesOrSendsWhatCannotBeReadFailsTheRun) {
  test::TempDir dir;
  Add("a.jpg").NewName = "kept.jpg";
  const struct {
    const char* body;
    const char* error;
  } cases[] = {
      {"kill -SEGV $$", "The script engine stopped: killed by signal 11"},
      {"exit 7", "The script engine stopped: it ended with code 7"},
      {"exit 3", "The script engine stopped: out of memory"},
      // the start of a message, then the end
      {"printf '\\020\\000\\000\\000\\026' >&0", "The script engine stopped: it ended with code 0"},
      {"printf '\\377\\377\\377\\377x' >&0; exec sleep 600", "The script engine sent a message of an unknown kind"},
      // messages over the bound of their kind, refused before they are read: a log line, an item
      // change
      {"printf '\\000\\000\\040\\000\\024' >&0; exec sleep 600", "The script engine sent a log line over 1 MB"},
      {"printf '\\000\\000\\002\\000\\026' >&0; exec sleep 600", "The script engine sent an item change over 64 KB"},
      // the worker names the program's message it refused
      {"printf '\\003\\000\\000\\000\\033\\002\\001' >&0; exec sleep 600",
       "The script engine refused an item message over 4 MB"},
      {"printf '\\003\\000\\000\\000\\033\\004\\002' >&0; exec sleep 600",
       "The script engine refused an answer that cannot be read"},
      {"exit 4", "The script engine stopped: it could not read what the program sent"},
      // a message of a kind the program does not know
      {"printf '\\001\\000\\000\\000\\177' >&0; exec sleep 600", "The script engine sent a message of an unknown kind"},
  };
  // The workers that stay after what they sent would stay for minutes, and the run's time-out is
  // far off: a run that waited for them would end only when the window's Cancel, answered after
  // ten seconds of turns, ends it.
  script_test_hooks::SetTimeoutMs(600000);
  constexpr int kTurnsToCancel = 400;
  int turns = 0;
  SetWaitHook([&](int64_t, int64_t) { return ++turns < kTurnsToCancel; });
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("worker" + std::to_string(n++));
    test::WriteFile(path, std::string("#!/bin/sh\n") + c.body + "\n");
    ::chmod(path.c_str(), 0755);
    script_test_hooks::SetWorkerPath(path);
    turns = 0;
    EXPECT_FALSE(RunScript("return 'x';")) << c.body;
    EXPECT_EQ(Error(), c.error) << c.body;
    EXPECT_LT(turns, kTurnsToCancel) << c.body << ": the run waited for the worker";
    EXPECT_EQ(NewNames(), "kept.jpg") << c.body;
  }
  SetWaitHook(nullptr);
}

// The counts a worker sends are added without overflow: two counts of dropped lines near the
// largest number still give the line that says the log limit was reached.
TEST_F(ScriptWorkerTest, CountsOfDroppedLinesNearTheLargestNumberDoNotOverflow) {
  test::TempDir dir;
  Add("a.jpg");
  const std::string path = dir / "worker";
  // Two counts of 2^63 - 2 lines, then the end of a run that went well.
  const std::string dropped = "\\011\\000\\000\\000\\025\\376\\377\\377\\377\\377\\377\\377\\177";
  const std::string done = "\\013\\000\\000\\000\\030\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000";
  test::WriteFile(path, "#!/bin/sh\nprintf '" + dropped + dropped + done + "' >&0; exec sleep 5\n");
  ::chmod(path.c_str(), 0755);
  script_test_hooks::SetWorkerPath(path);
  EXPECT_TRUE(RunScript("return 'x';")) << Error();
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), "Log limit reached: " + std::to_string(INT64_MAX) + " lines not kept");
}

// ---- The fences ----

// Talks to a worker directly, as a crafted program would.
class TRawWorker {
public:
  bool Start() {
    std::string error;
    return process.Start(ScriptWorkerPath(), {}, error);
  }
  void Send(const std::string& message) {
    size_t pos = 0;
    std::string in;
    while (pos < message.size())
      if (process.Exchange(in, 0, message, pos, 1000) == platform::TWorkerProcess::TIo::Closed) return;
    buffer += in;
  }
  // The next message, or false when the worker ended first.
  bool Receive(TMsg& type, std::string& payload) {
    const std::string none;
    size_t pos = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      std::string_view view;
      size_t size = 0;
      if (script_wire::SplitMessage(buffer, script_wire::kMaxWorkerMessage, type, view, size) ==
          script_wire::TSplit::Whole) {
        payload = std::string(view);
        buffer.erase(0, size);
        return true;
      }
      if (process.Exchange(buffer, 1 << 16, none, pos, 100) == platform::TWorkerProcess::TIo::Closed) return false;
    }
    return false;
  }
  platform::TWorkerProcess process;
  std::string buffer;
};

TEST(ScriptWorkerFenceTest, TheWorkerCannotOpenFilesStartProgramsOrReachTheNetwork) {
  TRawWorker worker;
  ASSERT_TRUE(worker.Start());
  std::string message;
  TWriter(message, TMsg::Start).I64(0).U8(0).U8(0).I64(1 << 20).I64(3000).I64(0).I64(0);
  const struct {
    script_wire::TProbe what;
    const char* path;
  } probes[] = {
      {script_wire::TProbe::OpenFile, "/etc/passwd"},
      {script_wire::TProbe::OpenFile, "/proc/self/status"},
      {script_wire::TProbe::OpenSocket, ""},
      {script_wire::TProbe::StartProgram, "/bin/true"},
  };
  for (const auto& probe : probes) TWriter(message, TMsg::Probe).U8(static_cast<uint8_t>(probe.what)).Text(probe.path);
  worker.Send(message);
  for (const auto& probe : probes) {
    TMsg type{};
    std::string payload;
    ASSERT_TRUE(worker.Receive(type, payload)) << probe.path;
    ASSERT_EQ(type, TMsg::ProbeResult);
    script_wire::TReader reader(payload);
    const bool filtered = reader.U8() != 0;
    const int result = reader.I32();
    if (!filtered) GTEST_SKIP() << "this kernel refuses the system-call filter";
    EXPECT_EQ(result, EPERM) << probe.path;
  }
}

// A worker lives as long as the program, not as long as the thread that started it: started from a
// thread that has ended (after the worker answered it, so that it had settled in), it still
// answers.
TEST(ScriptWorkerLifeTest, AWorkerStartedFromAThreadThatEndedRunsOn) {
  TRawWorker worker;
  const auto probe = [&] {
    std::string message;
    TWriter(message, TMsg::Probe).U8(static_cast<uint8_t>(script_wire::TProbe::OpenSocket)).Text("");
    worker.Send(message);
    TMsg type{};
    std::string payload;
    return worker.Receive(type, payload) && type == TMsg::ProbeResult;
  };
  int tid = 0;
  bool answered = false;
  std::thread([&] {
    tid = static_cast<int>(::gettid());
    if (!worker.Start()) return;
    std::string start;
    TWriter(start, TMsg::Start).I64(0).U8(0).U8(0).I64(1 << 20).I64(3000).I64(0).I64(0);
    worker.Send(start);
    answered = probe();
  }).join();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(test::WaitUntilThreadGone(tid));
  EXPECT_TRUE(probe()) << "the worker ended with the thread that started it";
}

// The worker refuses an item message over its bound from its head alone, and says so.
TEST(ScriptWorkerRefusalTest, TheWorkerNamesTheMessageItRefuses) {
  TRawWorker worker;
  ASSERT_TRUE(worker.Start());
  std::string message;
  TWriter(message, TMsg::Start).I64(1).U8(0).U8(0).I64(1 << 20).I64(3000).I64(0).I64(0);
  const uint32_t count = script_wire::kMaxItemMessage + 2;
  std::string head(4, '\0');
  std::memcpy(head.data(), &count, 4);
  head += static_cast<char>(TMsg::Items);
  worker.Send(message + head);
  TMsg type{};
  std::string payload;
  ASSERT_TRUE(worker.Receive(type, payload));
  EXPECT_EQ(type, TMsg::Refused);
  EXPECT_EQ(payload, (std::string{static_cast<char>(TMsg::Items), static_cast<char>(script_wire::TRefusal::TooLarge)}));
}

// ---- How far the loop is ----

class ScriptProgressTest : public test::ScriptTest {
protected:
  struct TTold {
    std::vector<int64_t> Progress;  // the reports, in order
    std::vector<int64_t> AtRequest; // for each request, the last report before it (0: none)
    bool Done = false;
  };
  // Runs the scripts over count items in a worker of its own, answering every request with an
  // empty text, and gives what the worker told of its progress.
  TTold Run(int count, const std::string& script, const std::string& preScript = "") {
    for (int i = 0; i < count; ++i) Add("i" + std::to_string(i) + ".jpg");
    TTold told;
    TRawWorker worker;
    EXPECT_TRUE(worker.Start());
    std::string message;
    TWriter(message, TMsg::Start).I64(count).U8(0).U8(0).I64(1 << 20).I64(600000).I64(0).I64(0);
    message += script_wire::TextMessageHead(TMsg::PreScript, preScript.size()) + preScript;
    message += script_wire::TextMessageHead(TMsg::ItemScript, script.size()) + script;
    for (size_t first = 0; first < owned_.size(); first += script_wire::kItemsPerMessage) {
      const size_t n = std::min(script_wire::kItemsPerMessage, owned_.size() - first);
      TWriter writer(message, TMsg::Items);
      writer.U32(static_cast<uint32_t>(first)).U32(static_cast<uint32_t>(n));
      for (size_t i = first; i < first + n; ++i) TScriptHost::WriteItem(writer, *owned_[i]);
    }
    TWriter(message, TMsg::Run);
    worker.Send(message);
    TMsg type{};
    std::string payload;
    while (worker.Receive(type, payload)) {
      script_wire::TReader reader(payload);
      if (type == TMsg::Progress) {
        told.Progress.push_back(reader.I64());
        EXPECT_TRUE(reader.Finished());
      } else if (type == TMsg::Call) {
        told.AtRequest.push_back(told.Progress.empty() ? 0 : told.Progress.back());
        std::string reply;
        TWriter(reply, TMsg::Reply).U8(0).U8(static_cast<uint8_t>(script_wire::TReplyKind::Text)).Text("");
        worker.Send(reply);
      } else if (type == TMsg::Done) {
        told.Done = reader.U8() == 0;
        break;
      }
    }
    return told;
  }
};

// Before it waits on the program the worker says how many items its loop has done; reports rise
// and stay within the list.
TEST_F(ScriptProgressTest, TheWorkerSaysHowManyItemsItHasDoneBeforeEachRequest) {
  const TTold told = Run(10, "return item.metadata('x') + 'y';");
  EXPECT_TRUE(told.Done);
  EXPECT_EQ(told.Progress, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(told.AtRequest, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A report goes only when another thousandth of the list is done: a run sends fewer than a
// thousand, however many items it has and however quick or slow they are.
TEST_F(ScriptProgressTest, ReportsGoOncePerThousandthOfTheList) {
  const TTold told = Run(3000, "return item.metadata('x') + 'y';");
  EXPECT_TRUE(told.Done);
  std::vector<int64_t> expected;
  for (int64_t done = 3; done < 3000; done += 3) expected.push_back(done);
  EXPECT_EQ(told.Progress, expected);
  ASSERT_EQ(told.AtRequest.size(), 3000u);
  EXPECT_EQ(told.AtRequest[1500], 1500);
  EXPECT_EQ(told.AtRequest[1501], 1500);

  // A loop that never waits on the program reports as it goes, within the same bounds.
  owned_.clear();
  const TTold quick = Run(20000, "return item.name + 'y';");
  EXPECT_TRUE(quick.Done);
  EXPECT_LT(quick.Progress.size(), 1000u);
  for (size_t i = 0; i < quick.Progress.size(); ++i) {
    EXPECT_GT(quick.Progress[i], i == 0 ? 0 : quick.Progress[i - 1]);
    EXPECT_LE(quick.Progress[i], 20000);
  }
}

// A script that asks nothing of the program, slow by its own loop, still shows the window how far
// it is while it runs: its last item never ends, so only a report that reached the window ends
// the run (by the window's Cancel) before the time-out does.
TEST_F(ScriptWorkerTest, TheProgressOfAScriptThatAsksNothingReachesTheWindowWhileItRuns) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) Add(name);
  // Before any report reaches it, only the time-out ends the run.
  script_test_hooks::SetTimeoutMs(10000);
  int64_t seen = 0;
  SetWaitHook([&](int64_t, int64_t) {
    const TWaitProgress progress = CurrentWaitProgress();
    EXPECT_EQ(progress.Total, 4);
    seen = std::max(seen, progress.Done);
    return seen == 0;
  });
  const bool ok = RunScript("var t = Date.now(); while (Date.now() - t < 50) {}\n"
                            "if (index == 3) for (;;) {}\n"
                            "return item.newBasename + '_s';");
  SetWaitHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_GE(seen, 1);
  EXPECT_LE(seen, 3);
}

// A script may write anything into the loop's variable: the worker tells nothing outside the
// list, and reads the variable as data, so a getter put there tells nothing (and is not run).
TEST_F(ScriptProgressTest, WhatAScriptPutsInTheLoopsVariableIsToldWithinTheList) {
  const TTold moved = Run(4, "if (index == 1) { globalThis.index = 1e9; item.metadata('x'); } return 'y';");
  EXPECT_TRUE(moved.Done);
  EXPECT_EQ(moved.Progress, (std::vector<int64_t>{4}));

  owned_.clear();
  const TTold getter = Run(4, "item.metadata('x'); return 'y';",
                           "var i = 0; Object.defineProperty(globalThis, 'index', "
                           "{get: function () { return i; }, set: function (v) { i = v; }, configurable: true});");
  EXPECT_TRUE(getter.Done);
  EXPECT_EQ(getter.AtRequest.size(), 4u);
  EXPECT_EQ(getter.Progress, (std::vector<int64_t>{}));
}

// ---- What the worker sends ----

class ScriptHostTest : public test::ScriptTest {
protected:
  TScriptHost::TStatus Handle(TScriptHost& host, const std::string& message) {
    TMsg type{};
    std::string_view payload;
    size_t size = 0;
    if (script_wire::SplitMessage(message, script_wire::kMaxWorkerMessage, type, payload, size) !=
        script_wire::TSplit::Whole)
      return TScriptHost::TStatus::Malformed;
    std::string out;
    return host.Handle(type, payload, out, false);
  }
  static uint64_t Zero() { return 0; }
};

// A count of dropped lines stays at the largest number, whatever is added to it after.
TEST_F(ScriptHostTest, TheCountOfDroppedLinesStaysAtTheLargestNumber) {
  Add("a.jpg");
  TScriptHost host(List(), 64, &Zero);
  std::string dropped;
  TWriter(dropped, TMsg::LogDropped).I64(INT64_MAX);
  std::string line;
  TWriter(line, TMsg::Log).I32(-1).Text(std::string(100, 'l'));  // over the log limit: dropped
  for (const std::string& message : {line, dropped, dropped, line}) {
    EXPECT_EQ(Handle(host, message), TScriptHost::TStatus::Going);
    EXPECT_GT(host.DroppedLines(), 0);
  }
  EXPECT_EQ(host.DroppedLines(), INT64_MAX);
}

TEST_F(ScriptHostTest, EveryMessageIsCheckedAndAFaultyOneEndsTheRun) {
  Add("a.jpg");
  Add("b.jpg");
  auto set = [](int32_t index, const std::string& name, const std::string& value) {
    std::string m;
    TWriter(m, TMsg::Set).I32(index).Text(name).Text(value);
    return m;
  };
  auto log = [](int32_t index, const std::string& line) {
    std::string m;
    TWriter(m, TMsg::Log).I32(index).Text(line);
    return m;
  };
  auto call = [](uint8_t kind, int32_t index) {
    std::string m;
    TWriter(m, TMsg::Call).U8(kind).I32(index).Text("x").I64(0).I64(0).F64(0);
    return m;
  };
  std::string truncated = set(0, "newname", "x.jpg");
  truncated.resize(truncated.size() - 2);
  std::memcpy(truncated.data(), "\x0d\x00\x00\x00", 4);
  std::string unknown;
  TWriter(unknown, static_cast<TMsg>(99));
  std::string longCall;
  TWriter(longCall, TMsg::Call).U8(3).I32(0).Text(std::string(65537, 'f')).I64(0).I64(0).F64(0);
  auto progress = [](int64_t done) {
    std::string m;
    TWriter(m, TMsg::Progress).I64(done);
    return m;
  };
  std::string shortProgress;
  TWriter(shortProgress, TMsg::Progress).I32(1);
  const struct {
    std::string message;
    const char* problem;
  } refused[] = {
      {set(2, "newname", "x.jpg"), "a change of no item"},
      {set(-1, "newname", "x.jpg"), "a change of no item"},
      {set(0, "size", "1"), "a change of an unknown property"},
      {set(0, "newname", std::string("x\0y", 3)), "an item change that cannot be read"},
      {set(0, "newname", "\xC3("), "an item change that cannot be read"},
      {truncated, "an item change that cannot be read"},
      {log(5, "line"), "a log line for no item"},
      {log(-1, "\xFF"), "a log line that cannot be read"},
      {call(1, 7), "a request about no item"},
      {call(42, -1), "a request of an unknown kind"},
      {unknown, "a message of an unknown kind"},
      // the bounds the worker keeps, checked again
      {set(0, "newname", std::string(65537, 'n')), "a new name over 64 KB"},
      {set(0, "newpath", std::string(65537, 'd')), "a new folder over 64 KB"},
      {set(0, "newcreateddate", std::string(257, '2')), "a date text over 256 bytes"},
      {log(-1, std::string((1 << 20) + 1, 'l')), "a log line over 1 MB"},
      {longCall, "a request over 64 KB"},
      // a progress report is a count of the items
      {progress(3), "a progress report beyond the items"},
      {progress(-1), "a progress report beyond the items"},
      {shortProgress, "a progress report that cannot be read"},
  };
  for (const auto& c : refused) {
    TScriptHost host(List(), 1 << 20, &Zero);
    EXPECT_EQ(Handle(host, set(0, "newname", "first.jpg")), TScriptHost::TStatus::Going);
    EXPECT_EQ(Handle(host, c.message), TScriptHost::TStatus::Malformed) << c.problem;
    EXPECT_EQ(host.Problem(), c.problem);
    // What the run changed before goes back.
    EXPECT_EQ(owned_[0]->NewName, "first.jpg");
    host.RestoreItems();
    EXPECT_EQ(NewNames(), "a.jpg|b.jpg") << c.problem;
  }
  // Reports rise: the same count again is taken, a smaller one is refused.
  {
    TScriptHost host(List(), 1 << 20, &Zero);
    EXPECT_EQ(host.ItemsDone(), 0);
    for (const int64_t done : {0, 1, 1, 2}) EXPECT_EQ(Handle(host, progress(done)), TScriptHost::TStatus::Going);
    EXPECT_EQ(host.ItemsDone(), 2);
    EXPECT_EQ(Handle(host, progress(1)), TScriptHost::TStatus::Malformed);
    EXPECT_EQ(host.Problem(), "a progress report that goes back");
  }
  // A message longer than the bound is refused before anything is read of it.
  std::string huge(8, '\0');
  const uint32_t count = script_wire::kMaxWorkerMessage + 1;
  std::memcpy(huge.data(), &count, 4);
  TMsg type{};
  std::string_view payload;
  size_t size = 0;
  EXPECT_EQ(script_wire::SplitMessage(huge, script_wire::kMaxWorkerMessage, type, payload, size),
            script_wire::TSplit::TooLarge);
}

}  // namespace
}  // namespace zelv
