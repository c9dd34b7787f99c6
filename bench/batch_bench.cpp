// Batch runs, each beside a baseline measured in the same process:
// - BM_TestBatch: a test batch of New Name "<Name>_<Inc Nr:000001>" over N items of one folder,
//   against BM_TestBatchBaseline, the least such a batch must do per item (make the name, file
//   it under its lower-cased path, stat the target).
// - BM_RealBatch: renaming 20,000 files with the undo journal, against BM_RenameBaseline, a
//   plain rename(2) loop over the same names.
// - BM_ShiftRenames (n -> n+1 for every n, in the order that frees each target) and
//   BM_CollisionRule (N items wanting one name, resolved by "append number"), at two sizes each,
//   so that a quadratic pass shows as a 16x step instead of 4x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/app_paths.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "methods/new_name_method.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

std::string BenchFolder(const std::string& name) {
  const std::string folder = fs::temp_directory_path().string() + "/zelv-bench-batch-" + std::to_string(getpid()) + "/" + name + "/";
  fs::create_directories(folder);
  return folder;
}

void RemoveBenchFolders() { fs::remove_all(fs::temp_directory_path().string() + "/zelv-bench-batch-" + std::to_string(getpid())); }

void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
}

std::string Numbered(const char* prefix, int i) {
  char name[48];
  snprintf(name, sizeof name, "%s%06d.jpg", prefix, i);
  return name;
}

std::unique_ptr<zelv::TBatchList> MakeList(const std::string& folder, int count) {
  auto list = std::make_unique<zelv::TBatchList>();
  for (int i = 0; i < count; ++i) list->Add(std::make_unique<zelv::TRenInfo>(folder + Numbered("IMG_", i), true));
  return list;
}

void BM_TestBatchBaseline(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = BenchFolder("test");
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(Numbered("IMG_", i));
  for (auto _ : state) {
    std::unordered_map<std::string, int> keys;
    keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      char counter[16];
      snprintf(counter, sizeof counter, "%06d", i + 1);
      const std::string base = names[static_cast<size_t>(i)].substr(0, names[static_cast<size_t>(i)].size() - 4);
      const std::string path = folder + base + "_" + counter + ".jpg";
      keys.emplace(zelv::Utf8LowerCase(path), i);
      struct stat st;
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_TestBatch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = BenchFolder("test");
  auto list = MakeList(folder, count);
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodNewName>();
  method->Mask = "<Name>_<Inc Nr:000001>";
  project.Methods.push_back(std::move(method));
  for (auto _ : state) {
    zelv::TBatchRunner runner(&project);
    runner.Items = list.get();
    runner.Run(true);
    if (runner.FailedCount != 0) state.SkipWithError("items failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

constexpr int kRealFiles = 20000;

void BM_RenameBaseline(benchmark::State& state) {
  const std::string folder = BenchFolder("rename-baseline");
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kRealFiles; ++i) Touch(folder + Numbered("IMG_", i));
    state.ResumeTiming();
    for (int i = 0; i < kRealFiles; ++i)
      ::rename((folder + Numbered("IMG_", i)).c_str(), (folder + Numbered("holiday_", i)).c_str());
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRealFiles);
}

void BM_RealBatch(benchmark::State& state) {
  const std::string folder = BenchFolder("real");
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodNewName>();
  method->Mask = "holiday_<Inc Nr:000000>";
  project.Methods.push_back(std::move(method));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kRealFiles; ++i) Touch(folder + Numbered("IMG_", i));
    auto list = MakeList(folder, kRealFiles);
    state.ResumeTiming();
    zelv::TBatchRunner runner(&project);
    runner.Items = list.get();
    runner.Run(false);
    state.PauseTiming();
    if (runner.FailedCount != 0) state.SkipWithError("items failed");
    fs::remove(runner.UndoFileName);
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRealFiles);
}

void BM_ShiftRenames(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = BenchFolder("shift-" + std::to_string(count));
  for (int i = 0; i < count; ++i) Touch(folder + Numbered("n", i));
  // n -> n+1, highest first, so that every target is freed by the item before it.
  auto list = std::make_unique<zelv::TBatchList>();
  for (int i = count - 1; i >= 0; --i)
    list->Add(std::make_unique<zelv::TRenInfo>(folder + Numbered("n", i), true))->NameOverride = Numbered("n", i + 1);
  zelv::TBatchProject project;
  project.PairRename = false;
  for (auto _ : state) {
    zelv::TBatchRunner runner(&project);
    runner.Items = list.get();
    runner.Run(true);
    if (runner.FailedCount != 0) state.SkipWithError("items failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_CollisionRule(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto list = MakeList(BenchFolder("collision"), count);
  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodNewName>();
  method->Mask = "same";
  project.Methods.push_back(std::move(method));
  project.RuleManager->Separator = "_";
  project.SetNameCollisionRule(project.RuleManager->CreateRule(2));  // append number
  for (auto _ : state) {
    zelv::TBatchRunner runner(&project);
    runner.Items = list.get();
    runner.Run(true);
    if (runner.FailedCount != 0) state.SkipWithError("items failed");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_TestBatchBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestBatch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftRenames)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollisionRule)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Undo files of the real batches go to a data folder of the run's own, not the user's.
  const std::string data = fs::temp_directory_path().string() + "/zelv-bench-batch-" + std::to_string(getpid()) + "/data";
  fs::create_directories(data);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  zelv::bench::TRatioReporter reporter([](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_TestBatch/100000", "BM_TestBatchBaseline/100000");
    r.Ratio("BM_RealBatch", "BM_RenameBaseline");
    r.Ratio("BM_ShiftRenames/100000", "BM_ShiftRenames/25000");
    r.Ratio("BM_CollisionRule/100000", "BM_CollisionRule/25000");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  RemoveBenchFolders();
  return 0;
}
