// Adding 100,000 files of one folder to an item list (create, add, LoadFileInfo; no metadata) and
// sorting them by name. The baseline is a bare stat of the same files in the same process: the
// ratio of the two is what the item model costs on top of asking the file system.
// Counters: items_per_second, and heap_bytes_per_item (heap memory the list adds per item,
// beyond the bytes of its path texts).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/columns.h"
#include "core/file_utils.h"
#include "items/batch_list.h"
#include "platform/file_times.h"

namespace {

constexpr int kItems = 100000;

std::string Folder() {
  return std::filesystem::temp_directory_path().string() + "/zelv-bench-items-" + std::to_string(getpid());
}

// Made once; main removes the folder after the benchmarks, while the names still exist.
const std::vector<std::string>& Files() {
  static std::vector<std::string> files = [] {
    const std::string folder = Folder();
    std::filesystem::create_directories(folder);
    std::vector<std::string> out;
    out.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
      out.push_back(folder + "/holiday photo " + std::to_string((i * 7919) % kItems) + ".txt");
      const int fd = ::open(out.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
    }
    return out;
  }();
  return files;
}

// Heap bytes in use: unlike the resident size, it drops again when a list is freed, so every
// iteration measures its own list.
long HeapBytesInUse() { return static_cast<long>(mallinfo2().uordblks); }

void BM_StatBaseline(benchmark::State& state) {
  const auto& files = Files();
  for (auto _ : state) {
    zelv::platform::TFileStat info;
    for (const auto& f : files) benchmark::DoNotOptimize(zelv::platform::StatPath(f, info));
  }
  state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems, benchmark::Counter::kIsRate);
}

void BM_AddAndLoad(benchmark::State& state) {
  const auto& files = Files();
  size_t pathBytes = 0;
  long rssDelta = 0;
  for (auto _ : state) {
    zelv::ClearFolderCounts();
    const long before = HeapBytesInUse();
    auto list = std::make_unique<zelv::TBatchList>();
    for (const auto& f : files) list->Add(std::make_unique<zelv::TRenInfo>(f, true))->LoadFileInfo();
    state.PauseTiming();
    rssDelta = HeapBytesInUse() - before;
    pathBytes = 0;
    for (const auto& item : list->Items)
      // Texts beyond the in-place buffer; the folder is shared by the items of a folder and the
      // lowered extension is most often the extension itself.
      for (const std::string* s : {&item->FileName, &item->Name, &item->Ext})
        if (s->size() > 15) pathBytes += s->capacity() + 1;
    list.reset();
    state.ResumeTiming();
  }
  state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems, benchmark::Counter::kIsRate);
  state.counters["heap_bytes_per_item"] = static_cast<double>(rssDelta - static_cast<long>(pathBytes)) / kItems;
  state.counters["sizeof_item"] = sizeof(zelv::TRenInfo);
}

void BM_SortByName(benchmark::State& state) {
  const auto& files = Files();
  zelv::TBatchList list;
  for (const auto& f : files) list.Add(std::make_unique<zelv::TRenInfo>(f, true));
  auto column = zelv::TColumn::CreateTyped(zelv::ctFileName);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<zelv::TRenInfo>> items;
    for (auto& p : list.Items) items.push_back(std::move(p));
    state.ResumeTiming();
    zelv::SortItemsByColumn(items, *column, false);
    state.PauseTiming();
    list.Items = std::move(items);
    state.ResumeTiming();
  }
  state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StatBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
