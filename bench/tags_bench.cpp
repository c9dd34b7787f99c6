// Evaluating templates over 100,000 items, against a baseline that builds the same kind of text
// by hand (name, counter and date concatenated) in the same process. Counter: us_per_item.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/date_utils.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"

namespace {

// Compares prepared templates with plain string concatenation over one list of items, built on
// first use and shared by the benchmarks. Building it also fills the global batch context with the
// item pointers, the count and a fixed start time, so Items() has to run before a template is
// applied or BatchStartTime is read. Each benchmark overwrites one output string per item, and
// Report turns the total into a time per item.
constexpr int kItems = 100000;

std::vector<std::unique_ptr<zelv::TRenInfo>>& Items() {
  static std::vector<std::unique_ptr<zelv::TRenInfo>> items = [] {
    std::vector<std::unique_ptr<zelv::TRenInfo>> out;
    for (int i = 0; i < kItems; ++i)
      out.push_back(std::make_unique<zelv::TRenInfo>("/photos/2024/holiday photo " + std::to_string(i) + ".jpg", true));
    // These pointers stay good after out is returned: moving the vector moves the unique_ptrs, not
    // the objects they own.
    std::vector<zelv::TRenInfo*> raw;
    for (auto& p : out) raw.push_back(p.get());
    zelv::BatchContext().SetBatchItems(raw);
    zelv::BatchContext().BatchItemCount = kItems;
    zelv::BatchContext().BatchStartTime = zelv::EncodeDateTime(2024, 3, 7, 9, 5, 0);
    return out;
  }();
  return items;
}

// Seconds per item, shown in microseconds by the counter's scale.
void Report(benchmark::State& state) {
  // Three iterations give 0.3 million items; if they took 0.15 s, the inverted rate is 0.15 / 0.3
  // = 0.5 microseconds per item.
  state.counters["us_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems / 1e6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HandBuiltBaseline(benchmark::State& state) {
  auto& items = Items();
  std::string out;
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) {
      char number[16];
      // Counts from 1, so item 0 gets 000001 and the last one 100000.
      std::snprintf(number, sizeof number, "%06d", i + 1);
      out = items[static_cast<size_t>(i)]->Name + "_" + number + "_" +
            zelv::DateToCompactText(zelv::BatchContext().BatchStartTime);
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state);
}

void RunTemplate(benchmark::State& state, const std::string& text) {
  auto& items = Items();
  // Prepared before the loop, so that the time holds Apply alone.
  const zelv::TPreparedTagsPtr compiled = zelv::GetPreparedTags(text);
  std::string out;
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) {
      compiled->Apply(out, *items[static_cast<size_t>(i)], i);
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state);
}

void BM_NameCounterDate(benchmark::State& state) { RunTemplate(state, "<Name>_<Inc Nr:001>_<Date:yyyymmdd>"); }
void BM_ModifierChain(benchmark::State& state) {
  RunTemplate(state, "<name:upper:replace:PHOTO:pic:substr:1:12:prepend:x_>");
}

BENCHMARK(BM_HandBuiltBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NameCounterDate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModifierChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
