/*
 * Runs real shell commands to check how child processes are started, read, limited and cleaned up.
 * RunProcess comes first, with its limits on time and output and its cancelling callback;
 * TFileLauncher follows, which turns failures into exceptions or partial text; TChildProcess comes
 * last, which keeps one child for several requests. The wait hook belongs to the whole process, so
 * a test that sets it must clear it before its captured variables go away. The zombie check sees
 * every child of the test process, not just those of the current test.
 */
#include "core/file_launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/wait_hook.h"
#include "platform/process.h"
#include "test_support.h"

namespace zelv {
namespace {

using platform::RunProcess;
using platform::TProcessRequest;
using Clock = std::chrono::steady_clock;

// The script travels as one argument after -c, so only the shell interprets it. The default limit
// keeps a hanging script from hanging the whole run.
TProcessRequest Shell(const std::string& script, int64_t timeoutMs = 10000) {
  TProcessRequest r;
  r.Executable = "/bin/sh";
  r.Arguments = {"-c", script};
  r.TimeoutMs = timeoutMs;
  return r;
}

// The time since t on the clock that leaves out the thread's wait for a processor.
int64_t MsSince(long long t) { return test::UnqueuedClockMs() - t; }

// Children of this process that have ended and were not reaped.
int CountZombieChildren() {
  int count = 0;
  DIR* dir = opendir("/proc");
  // Without /proc the count is zero, so the zombie checks pass without having looked.
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // Entries that are not processes have no such file, and a process may end between the listing
    // and the read.
    if (!std::getline(in, line)) continue;
    // The program name stands in parentheses and may itself hold spaces or parentheses. In "12 (a)
    // b) Z 7" only the last one ends the name, and the state letter follows two characters on.
    const size_t close = line.rfind(')');
    // The entry "." leads to /proc/stat, whose first line has no parenthesis.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state == 'Z') ++count;
  }
  closedir(dir);
  return count;
}

// Killed children are reaped on a background thread; give it a moment.
bool NoZombiesLeft() {
  const long long start = test::UnqueuedClockMs();
  while (CountZombieChildren() > 0) {
    if (MsSince(start) > 3000) return false;
    std::this_thread::yield();
    usleep(10000);
  }
  return true;
}

TEST(ProcessRun, ReadsBigOutputOnBothPipesToTheEnd) {
  // A megabyte on each pipe is far more than a pipe holds. A reader that emptied one before
  // turning to the other would leave the child blocked on the second, and both would wait for each
  // other. The final wait keeps the shell alive until the background writer is done.
  auto r = RunProcess(Shell("head -c 1048576 /dev/zero >&2 & head -c 1048576 /dev/zero | tr '\\0' a; wait"));
  // Cutting standard error at its cap is no failure, unlike an overflow of the collected output.
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.Output.size(), 1048576u);
  EXPECT_EQ(r.Output.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(r.Error.size(), 65536u);  // standard error is kept only up to its cap
}

TEST(ProcessRun, ExitCodeOneWithOutputIsAFailure) {
  auto r = RunProcess(Shell("echo partial; exit 1"));
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output, "partial\n");
  EXPECT_FALSE(r.Succeeded());
}

TEST(ProcessRun, SilentChildIsKilledAtItsLimitWithTheOutputSoFar) {
  const Clock::time_point wallStart = Clock::now();
  // With exec the sleep takes the place of the shell, so one process is the whole tree to kill.
  TProcessRequest req = Shell("echo early; exec sleep 20", 300);
  // The wait is told at most every 20 ms: a time-out kept comes after at most 300 / 20 turns, the
  // child's own 20 s after hundreds.
  int turns = 0;
  // The callback answers true, so it counts turns without cancelling.
  req.OnWait = [&] { return ++turns > 0; };
  auto r = RunProcess(req);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_EQ(r.Output, "early\n");
  // A lower bound only: it proves the child was not killed early. Lateness is judged by turns,
  // because the wall clock also runs while a busy machine keeps the test waiting.
  EXPECT_GE(Clock::now() - wallStart, std::chrono::milliseconds(300));
  EXPECT_LE(turns, 300 / 20 + 2) << "the wait's turns before the child was killed";
  EXPECT_TRUE(NoZombiesLeft());
}

TEST(ProcessRun, ChildThatPrintsWithoutEndIsStoppedAtItsLimit) {
  // The pipe has data all the time, so a limit looked at only when a read comes back empty would
  // never strike.
  TProcessRequest req = Shell("yes", 300);
  size_t seen = 0;
  req.OnOutput = [&](std::string_view chunk) { seen += chunk.size(); };
  auto r = RunProcess(req);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(NoZombiesLeft());
}

TEST(ProcessRun, CollectedOutputOverItsCapIsAFailure) {
  TProcessRequest req = Shell("head -c 300000 /dev/zero");
  req.OutputLimit = 100000;
  auto r = RunProcess(req);
  EXPECT_TRUE(r.OutputTooLarge);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.Output.size(), 100000u);
}

TEST(ProcessRun, GrandchildHoldingThePipeDoesNotHoldTheCaller) {
  test::TempDir dir;
  // The background sleep inherits the output pipe and keeps it open after the shell has ended.
  // Waiting for the end of the pipe would therefore last 30 s; the caller has to go by the end of
  // its direct child.
  const std::string pidFile = dir / "grandchild.pid";
  // The grandchild outlives the time-out: a caller held by it would end by the time-out.
  auto r = RunProcess(Shell("sleep 30 & echo $! > '" + pidFile + "'; echo done", 20000));
  EXPECT_FALSE(r.TimedOut);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.Output, "done\n");
  const std::string pid = test::ReadFile(pidFile);
  // The run does not end the grandchild, so the test has to, or it would live on after it.
  if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
}

TEST(ProcessRun, GrandchildThatKeepsPrintingDoesNotHoldTheCaller) {
  test::TempDir dir;
  const std::string pidFile = dir / "printer.pid";
  // Harder than a silent holder of the pipe: reading on until the pipe is empty would not end
  // either.
  TProcessRequest req = Shell("yes & echo $! > '" + pidFile + "'; exit 0", 20000);
  size_t seen = 0;
  req.OnOutput = [&](std::string_view chunk) { seen += chunk.size(); };
  // The grandchild never ends by itself: a caller held by it would end by the time-out.
  auto r = RunProcess(req);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_TRUE(r.Succeeded());
  const std::string pid = test::ReadFile(pidFile);
  if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
}

TEST(ProcessRun, MissingProgramDoesNotStart) {
  TProcessRequest req;
  req.Executable = "/nonexistent/zelv-no-such-program";
  auto r = RunProcess(req);
  EXPECT_FALSE(r.Started);
  EXPECT_FALSE(r.Succeeded());
}

TEST(ProcessRun, StdinIsNullSoAReaderDoesNotWait) {
  // With an inherited input, cat could wait for a terminal until the limit; with the null device
  // it ends at once.
  auto r = RunProcess(Shell("cat; echo end", 5000));
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.Output, "end\n");
}

TEST(ProcessRun, WaitCallbackCancelsAndKillsTheGroup) {
  // One sleep runs in the background and one in front, so killing the shell alone would leave both
  // running.
  TProcessRequest req = Shell("sleep 20 & sleep 20; wait", 20000);
  int calls = 0;
  req.OnWait = [&] { return ++calls < 3; };
  auto r = RunProcess(req);
  EXPECT_EQ(calls, 3) << "the wait went on after the call that cancelled";
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_TRUE(NoZombiesLeft());
}

TEST(FileLauncher, RunRaisesOrReturnsWhatWasRead) {
  // The last argument decides what a failure does: false throws, true gives back what was read,
  // which is an empty text when the program could not start.
  EXPECT_EQ(TFileLauncher::Run("/bin/sh", {"-c", "printf 'a b'"}, 15, false), "a b");
  try {
    TFileLauncher::Run("/bin/sh", {"-c", "echo part; exit 2"}, 15, false);
    FAIL();
  } catch (const EFileLauncherException& e) {
    EXPECT_STREQ(e.what(), "Failed to open: /bin/sh");
  }
  EXPECT_EQ(TFileLauncher::Run("/bin/sh", {"-c", "echo part; exit 2"}, 15, true), "part\n");
  EXPECT_THROW(TFileLauncher::Run("/nonexistent/prog", {}, 15, false), EFileLauncherException);
  EXPECT_EQ(TFileLauncher::Run("/nonexistent/prog", {}, 15, true), "");
}

TEST(FileLauncher, EachArgumentStaysOneParameter) {
  // The shell takes "sh" as $0, and printf repeats its format for each parameter after it. The
  // brackets show that spaces do not split, * and $HOME are not expanded, and an empty argument is
  // kept.
  EXPECT_EQ(TFileLauncher::Run("/bin/sh", {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "*", "$HOME", ""}, 15, false),
            "[a b][*][$HOME][]");
}

TEST(FileLauncher, LaunchWithExitZeroAndExitThree) {
  test::TempDir dir;
  const std::string script = dir / "prog.sh";
  test::WriteFile(script, "#!/bin/sh\necho \"got $1\"\n[ \"$1\" = fail ] && exit 3\nexit 0\n");
  // The script is started by its own path, so it needs the execute bit.
  chmod(script.c_str(), 0700);
  EXPECT_EQ(TFileLauncher::Launch(script, "one arg"), "got one arg\n");
  try {
    TFileLauncher::Launch(script, "fail");
    FAIL();
  } catch (const EFileLauncherException& e) {
    EXPECT_EQ(e.Message(), "Failed to open: " + script);
  }
}

TEST(FileLauncher, AnOpenersFailureNamesThePathAsItIs) {
  // Escapes are decoded exactly once: in the second row %25 becomes % and %2520 becomes %20, not a
  // space.
  const struct {
    const char* Error;
    const char* Reason;
  } cases[] = {
      {"gio: file:///tmp/a%20b.txt: No application is registered as handling this file\n",
       "gio: /tmp/a b.txt: No application is registered as handling this file"},
      {"gio: file:///home/u/caf%C3%A9%20%25%2520.jpg: Unable to find terminal required for application",
       "gio: /home/u/caf\xC3\xA9 %%20.jpg: Unable to find terminal required for application"},
      // A colon that belongs to the name stays; only the one before the message goes.
      {"gio: file:///tmp/x%3A: failed", "gio: /tmp/x:: failed"},
      {"gio: file:///tmp/t:: failed", "gio: /tmp/t:: failed"},
      {"error: file://localhost/srv/a%20b: gone", "error: /srv/a b: gone"},
      // Only whole escapes are decoded; other URLs and plain paths are left alone.
      {"gio: file:///tmp/100%: x", "gio: /tmp/100%: x"},
      {"see https://example.invalid/a%20b", "see https://example.invalid/a%20b"},
      {"xdg-open: file '/tmp/a b' does not exist", "xdg-open: file '/tmp/a b' does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFileLauncher::OpenerFailureReason("gio open", 4, c.Error), c.Reason) << c.Error;
  EXPECT_EQ(TFileLauncher::OpenerFailureReason("gio open", 4, ""), "No program opened it (gio open found no program for it)");
}

TEST(FileLauncher, WaitHookKeepsBeingCalledAndCanCancel) {
  int calls = 0;
  SetWaitHook([&](int64_t, int64_t) { return ++calls < 5; });
  std::string out, err;
  int32_t code = 0;
  const bool ok = TFileLauncher::RunProcess("/bin/sh", {"-c", "echo x; exec sleep 20"}, out, err, code, 20000);
  // Cleared before the checks, because the hook refers to the local counter.
  SetWaitHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out, "x\n");
  EXPECT_TRUE(NoZombiesLeft());
}

TEST(FileLauncher, WaitHookIsNotCalledFromAnotherThread) {
  int calls = 0;
  // Returning false would cancel the run, so the text "ok" proves on its own that the hook was
  // left alone. The counter needs no lock, as it is read after the join.
  SetWaitHook([&](int64_t, int64_t) { ++calls; return false; });
  std::string out;
  std::thread worker([&] { out = TFileLauncher::Run("/bin/sh", {"-c", "sleep 0.2; echo ok"}, 15, false); });
  worker.join();
  SetWaitHook(nullptr);
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(calls, 0);
}

TEST(ChildProcess, ServesSeveralRequestsAndEndsCleanly) {
  {
    platform::TChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "while read l; do echo \"got $l\"; echo '{ready}'; done"}));
    std::string text;
    ASSERT_TRUE(child.Write("one\n"));
    EXPECT_EQ(child.ReadUntil("{ready}", 5000, text), platform::TChildProcess::TReadResult::Found);
    // The text holds the answer without its marker line, and each read starts it afresh instead of
    // adding to it.
    EXPECT_EQ(text, "got one\n");
    // The marker inside a line of the answer is not its end.
    ASSERT_TRUE(child.Write("{ready}\n"));
    EXPECT_EQ(child.ReadUntil("{ready}", 5000, text), platform::TChildProcess::TReadResult::Found);
    EXPECT_EQ(text, "got {ready}\n");
    ASSERT_TRUE(child.Write("two\n"));
    std::string endLine;
    // The test function sees a line without its line break, and the line that ended the answer
    // comes back separately.
    EXPECT_EQ(child.ReadUntilLine([](std::string_view line) { return line.substr(0, 1) == "{"; }, 5000, text, endLine),
              platform::TChildProcess::TReadResult::Found);
    EXPECT_EQ(text, "got two\n");
    EXPECT_EQ(endLine, "{ready}");
  }
  {
    platform::TChildProcess stuck;
    ASSERT_TRUE(stuck.Start("/bin/sh", {"-c", "exec sleep 20"}));
    std::string text;
    EXPECT_EQ(stuck.ReadUntil("{ready}", 200, text), platform::TChildProcess::TReadResult::TimedOut);
  }
  // Both children went out of scope above, the second while still asleep, so this checks that
  // destroying the object ends and reaps its child.
  EXPECT_TRUE(NoZombiesLeft());
}

}  // namespace
}  // namespace zelv
