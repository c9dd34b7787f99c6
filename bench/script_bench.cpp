// Script method batches, each beside a baseline measured in the same process:
// - BM_ScriptBatch: a test batch over 100,000 items with one Script method
//   "return item.name.toUpperCase();", against BM_NewCaseBatch, the same batch with a New Case
//   method (upper case, applied to the name). Goal: at most 2x. BM_ScriptEngineOnly shows the
//   engine's own part of it (one run over the same items, no runner).
// - BM_ScriptReadFile: 10,000 items each returning app.readFileText(F).length + '_' + index
//   over a 10 MB text file F, against BM_ScriptReadFileBaseline, one read of F through the file
//   store and the same batch returning index + ''. Goal: at most 1.3x.
// - BM_ScriptWorkerStart: one run over one item that does nothing: what starting the worker
//   process and handing it a run costs. Goal: under 20 ms.
// - BM_LongNativeLoop/i: endless loops whose every step is one long call into the engine's C
//   code (string, array, typed-array, BigInt, JSON and regular-expression natives), each run
//   once over one item with the real time-out and the window's hook installed. Counters: the
//   longest time the hook went uncalled while the script ran (GapMs, and GapToTimeout as a
//   ratio to the time-out; goal at most 0.5 s), the same in the thread's CPU time (GapCpuMs:
//   on a loaded machine the wall clock also counts the time the thread waited for a core), the
//   time from the last call to the run's end, the engine's teardown included (EndMs), and the
//   run's length (RunToTimeout; goal at most the time-out plus one second).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "methods/new_case_method.h"
#include "methods/script_method.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"
#include "tags/text_case.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

std::string BenchRoot() {
  return fs::temp_directory_path().string() + "/zelv-bench-script-" + std::to_string(getpid()) + "/";
}

std::unique_ptr<zelv::TBatchList> MakeList(int count) {
  auto list = std::make_unique<zelv::TBatchList>();
  const std::string folder = BenchRoot() + "items/";
  for (int i = 0; i < count; ++i) {
    char name[48];
    snprintf(name, sizeof name, "img_%06d.jpg", i);
    list->Add(std::make_unique<zelv::TRenInfo>(folder + name, true));
  }
  return list;
}

const std::string& TextFile() {
  static const std::string path = [] {
    fs::create_directories(BenchRoot());
    const std::string file = BenchRoot() + "big.txt";
    std::ofstream out(file, std::ios::binary);
    const std::string line(99, 'a');
    for (int i = 0; i < 100000; ++i) out << line << '\n';
    return file;
  }();
  return path;
}

void RunBatch(benchmark::State& state, zelv::TBatchProject& project, zelv::TBatchList& list) {
  zelv::TBatchRunner runner(&project);
  runner.Items = &list;
  runner.Run(true);
  if (runner.FailedCount != 0) state.SkipWithError("items failed");
}

void BM_NewCaseBatch(benchmark::State& state) {
  auto list = MakeList(static_cast<int>(state.range(0)));
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodNewCase>();
  method->NewCaseType = zelv::ctUpper;
  method->ApplyTo = zelv::atName;
  project.Methods.push_back(std::move(method));
  for (auto _ : state) RunBatch(state, project, *list);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScriptBatch(benchmark::State& state) {
  auto list = MakeList(static_cast<int>(state.range(0)));
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodScript>();
  method->Script = "return item.name.toUpperCase();";
  project.Methods.push_back(std::move(method));
  for (auto _ : state) RunBatch(state, project, *list);
  if (list->GetItem(1)->NewName != "IMG_000001.jpg") state.SkipWithError("wrong names");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The engine's own part of BM_ScriptBatch: one run over the items, without the runner.
void BM_ScriptEngineOnly(benchmark::State& state) {
  auto list = MakeList(static_cast<int>(state.range(0)));
  std::vector<zelv::TRenInfo*> items;
  for (int32_t i = 0; i < list->Count(); ++i) {
    zelv::TRenInfo* item = list->GetItem(i);
    item->NewName = item->Name + item->Ext;
    items.push_back(item);
  }
  for (auto _ : state) {
    zelv::TBatchMethod_Script_QuickJS engine;
    engine.Items = items;
    engine.Script = "return item.name.toUpperCase();";
    engine.Execute();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A run that does nothing: starting the worker, the engine and the prelude, and the end.
void BM_ScriptWorkerStart(benchmark::State& state) {
  auto list = MakeList(1);
  std::vector<zelv::TRenInfo*> items{list->GetItem(0)};
  for (auto _ : state) {
    zelv::TBatchMethod_Script_QuickJS engine;
    engine.Items = items;
    engine.Script = "return undefined;";
    engine.Execute();
  }
  if (!zelv::ScriptRunState().ScriptErrorText.empty()) state.SkipWithError("the run failed");
}

void BM_ScriptReadFileBaseline(benchmark::State& state) {
  auto list = MakeList(static_cast<int>(state.range(0)));
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodScript>();
  method->Script = "return index + '';";
  project.Methods.push_back(std::move(method));
  for (auto _ : state) {
    zelv::TBatchFileStore::Clear();
    benchmark::DoNotOptimize(zelv::TBatchFileStore::ReadText(TextFile(), 0, 0).size());
    RunBatch(state, project, *list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScriptReadFile(benchmark::State& state) {
  auto list = MakeList(static_cast<int>(state.range(0)));
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodScript>();
  method->Script = "return app.readFileText('" + TextFile() + "').length + '_' + index;";
  project.Methods.push_back(std::move(method));
  for (auto _ : state) {
    zelv::TBatchFileStore::Clear();
    RunBatch(state, project, *list);
  }
  if (list->GetItem(1)->NewName != "10000000_1.jpg") state.SkipWithError("wrong names");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

const char* const kLongNativeLoops[] = {
    "var a = 1n << 1048575n; for (;;) a.toString();",
    "var s = 'x'.repeat(1 << 26); for (;;) s.indexOf('y');",
    "var a = new Array(1 << 22).fill('x'); for (;;) a.join('');",
    "var s = 'x'.repeat(1 << 25); for (;;) JSON.stringify(s);",
    "var s = 'x'.repeat(1 << 25), t = 'x'.repeat(1 << 20) + 'y'; for (;;) s.indexOf(t);",
    "var s = 'x,'.repeat(1 << 22); for (;;) s.split(',');",
    "for (;;) ''.padStart(1 << 27, 'ab');",
    "var s = 'X'.repeat(1 << 27); for (;;) s.toLowerCase();",
    "var s = 'x'.repeat(1 << 26); for (;;) { var t = `${s}${s}`; }",
    "var a = 'x'.repeat(1 << 26), b = 'x'.repeat(1 << 26); for (;;) a === b;",
    "var a = new Array(1 << 22).fill(1); for (;;) a.includes(2);",
    "var a = Array.from({length: 1 << 20}, (_, i) => (i * 7919) % 1000003); for (;;) a.slice().sort();",
    "for (;;) Array.prototype.join.call({length: 1e9});",
    "var t = new Uint8Array(1 << 24); for (;;) t.fill(1);",
    "var p = new Int32Array(4096).map((_, i) => (i * 2654435761) | 0), t = new Int32Array(1 << 22);"
    " for (var k = 0; k < t.length; k += 4096) t.set(p, k); for (;;) t.slice().sort();",
    "var a = (1n << 1048575n) - 1n, b = (1n << 524287n) - 3n; for (;;) a / b;",
    "var j = JSON.stringify('x'.repeat(1 << 26)); for (;;) JSON.parse(j);",
    "var s = 'x'.repeat(1 << 26); for (;;) s.replace(/x/g, '');",
};

void BM_LongNativeLoop(benchmark::State& state) {
  const char* script = kLongNativeLoops[state.range(0)];
  auto list = MakeList(1);
  std::vector<zelv::TRenInfo*> items{list->GetItem(0)};
  const int64_t timeoutMs = zelv::TBatchMethod_Script_QuickJS::TimeoutMs(1);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double longestGap = 0, longestCpuGap = 0, endGap = 0, run = 0;
  for (auto _ : state) {
    zelv::TBatchMethod_Script_QuickJS engine;
    engine.Items = items;
    engine.PreScript = script;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    double lastCpu = cpuMs();
    zelv::SetWaitHook([&](int64_t, int64_t) {
      const Clock::time_point now = Clock::now();
      const double nowCpu = cpuMs();
      longestGap = std::max(longestGap, ms(last, now));
      longestCpuGap = std::max(longestCpuGap, nowCpu - lastCpu);
      last = now;
      lastCpu = nowCpu;
      return true;
    });
    engine.Execute();
    zelv::SetWaitHook(nullptr);
    const Clock::time_point end = Clock::now();
    endGap = std::max(endGap, ms(last, end));
    run = std::max(run, ms(start, end));
    if (zelv::ScriptRunState().ScriptErrorText.rfind("Script timed out", 0) != 0)
      state.SkipWithError(zelv::ScriptRunState().ScriptErrorText.c_str());
  }
  state.counters["GapMs"] = longestGap;
  state.counters["GapCpuMs"] = longestCpuGap;
  state.counters["EndMs"] = endGap;
  state.counters["GapToTimeout"] = longestGap / static_cast<double>(timeoutMs);
  state.counters["RunToTimeout"] = run / static_cast<double>(timeoutMs);
}

BENCHMARK(BM_NewCaseBatch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptBatch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptEngineOnly)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWorkerStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptReadFileBaseline)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptReadFile)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNativeLoop)
    ->DenseRange(0, static_cast<int64_t>(std::size(kLongNativeLoops)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zelv::bench::TRatioReporter reporter([](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ScriptBatch/100000", "BM_NewCaseBatch/100000");
    r.Ratio("BM_ScriptReadFile/10000", "BM_ScriptReadFileBaseline/10000");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(BenchRoot());
  return 0;
}
