// Sorting file names in natural order against a plain byte-wise sort of the same names, which is
// the baseline: the ratio of the two tells what the natural order costs.
// Run: build/release/bench/bench_core (configure with -DZELV_BUILD_BENCH=ON).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/text_utils.h"

namespace {

std::vector<std::string> MakeNames(size_t count) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> number(0, 99999);
  const char* prefixes[] = {"IMG_", "DSC", "holiday ", "Scan-", "track"};
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i)
    names.push_back(std::string(prefixes[i % 5]) + std::to_string(number(rng)) + ".jpg");
  return names;
}

void BM_PlainSortBaseline(benchmark::State& state) {
  const auto names = MakeNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = names;
    std::stable_sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NaturalSort(benchmark::State& state) {
  const auto names = MakeNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = names;
    zelv::NaturalSortStrings(copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PlainSortBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSort)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
