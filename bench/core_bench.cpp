// Sorting file names in natural order against a plain byte-wise sort of the same names, which is
// the baseline: the ratio of the two tells what the natural order costs. Reading coordinate texts
// with 64 KB fields against one plain pass over the same texts: the parse should stay a small
// multiple of it whatever the field holds.
// Run: build/release/bench/bench_core (configure with -DZELV_BUILD_BENCH=ON).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/gps_utils.h"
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

// Long runs of each part of the degree form, a long run of near misses, and the real value after.
std::vector<std::string> LongGpsTexts() {
  const std::string tail = " 51 deg 30' 26.46\" N";
  std::string nearMisses;
  while (nearMisses.size() < 65536) nearMisses += "1 deg 2' 3\" -";
  return {std::string(65536, '7') + "x" + tail, std::string(65536, '7') + tail.substr(3),
          "1 deg " + std::string(65536, '|') + tail, "1 deg 2' " + std::string(65536, '.') + tail,
          nearMisses + tail};
}

void BM_GpsTextsReadOnceBaseline(benchmark::State& state) {
  const auto texts = LongGpsTexts();
  for (auto _ : state)
    for (const std::string& text : texts) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '"'));
}

void BM_ParseGPSTextLongFields(benchmark::State& state) {
  const auto texts = LongGpsTexts();
  for (auto _ : state)
    for (const std::string& text : texts) {
      double degrees = 0, minutes = 0, seconds = 0;
      std::string reference;
      zelv::ParseGPSText(text, degrees, minutes, seconds, reference);
      benchmark::DoNotOptimize(seconds);
    }
}

BENCHMARK(BM_PlainSortBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSort)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpsTextsReadOnceBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseGPSTextLongFields)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
