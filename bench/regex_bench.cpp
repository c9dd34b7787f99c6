// What the limits on every regular-expression search cost a real Replace. The baseline replaces
// every match over 100,000 names with the engine directly and no match context, as searches ran
// before the limits; against it:
//   - the same loop with the program's match context (depth and heap limits, a match limit per
//     search from the subject's length and the time left, the coarse clock read before and after
//     every search to charge the item's allowance), which is the limits' cost;
//   - TRegex.ReplaceEx with a $-template, one object per name, which is what the Replace method
//     does for each item.
// Run: build/bench/bench/bench_regex (configure with -DZELV_BUILD_BENCH=ON).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/regex.h"
#include "platform/system.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kExpression = "(\\d{4})-(\\d{2})-(\\d{2})";

std::vector<std::string> MakeNames(size_t count) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> number(0, 9999), month(1, 12), day(1, 28);
  const char* kinds[] = {"IMG_", "Scan ", "holiday photo ", "Invoice-", "track "};
  std::vector<std::string> names;
  names.reserve(count);
  char date[32];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + number(rng) % 25, month(rng), day(rng));
    // Some names hold a date, some do not: both paths of a search are taken.
    std::string name = std::string(kinds[i % 5]) + std::to_string(number(rng));
    if (i % 3 != 0) name += std::string(" ") + date;
    names.push_back(name + " final version");
  }
  return names;
}

struct TCode {
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  TCode() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kExpression), PCRE2_ZERO_TERMINATED,
                         PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_CASELESS, &error, &offset, nullptr);
    pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    Data = pcre2_match_data_create_from_pattern(Code, nullptr);
  }
  ~TCode() {
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
};

// Every match replaced by "x", as the program's ReplaceEx walks the matches; context may be null.
size_t ReplaceAll(const TCode& code, const std::string& name, pcre2_match_context* context, std::string& out) {
  out.clear();
  size_t at = 0, copied = 0, count = 0;
  int64_t leftNs = std::chrono::nanoseconds(zelv::kRegexItemBudget).count();
  while (at <= name.size()) {
    int64_t start = 0;
    if (context) {
      // As the program does per search: the clock, a match limit from the length and the time
      // left (what the slowest steps could do within 2 ms).
      start = zelv::platform::CoarseClockNs();
      const size_t positions = name.size() - at + 1;
      const size_t share = zelv::kRegexSearchBudget / positions;
      const int64_t steps =
          std::min<int64_t>(2'000'000, leftNs) / ((10 + 2 * static_cast<int64_t>(name.size())) * positions);
      pcre2_set_match_limit(context, static_cast<uint32_t>(std::clamp<int64_t>(
                                         steps, 1, std::clamp<size_t>(share, zelv::kRegexMinMatchLimit,
                                                                      zelv::kRegexSearchBudget))));
    }
    const int rc = pcre2_match(code.Code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), at, 0, code.Data,
                               context);
    if (context) leftNs -= zelv::platform::CoarseClockNs() - start;
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(code.Data);
    out.append(name, copied, ov[0] - copied);
    out += 'x';
    copied = ov[1];
    ++count;
    at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  out.append(name, copied, std::string::npos);
  return count;
}

void RunRaw(benchmark::State& state, bool withContext) {
  const auto names = MakeNames(static_cast<size_t>(state.range(0)));
  TCode code;
  pcre2_match_context* context = nullptr;
  if (withContext) {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_depth_limit(context, zelv::kRegexDepthLimit);
    pcre2_set_heap_limit(context, zelv::kRegexHeapLimitKiB);
  }
  std::string out;
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& name : names) total += ReplaceAll(code, name, context, out);
    benchmark::DoNotOptimize(total);
  }
  pcre2_match_context_free(context);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EngineWithoutContext(benchmark::State& state) { RunRaw(state, false); }
void BM_EngineWithContext(benchmark::State& state) { RunRaw(state, true); }

void BM_TRegexReplaceEx(benchmark::State& state) {
  const auto names = MakeNames(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& name : names) {
      zelv::TRegex regex(kExpression, true);  // as the method makes one per item
      total += regex.ReplaceEx(name, "$3.$2.$1", true, 0).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same inside a batch run: each name draws on its own allowance for the run.
void BM_TRegexReplaceExInRun(benchmark::State& state) {
  const auto names = MakeNames(static_cast<size_t>(state.range(0)));
  std::vector<zelv::TRegexAllowance> allowances(names.size());
  for (auto _ : state) {
    const zelv::TRegexRun run;
    size_t total = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const zelv::TRegexItemScope scope(allowances[i]);
      zelv::TRegex regex(kExpression, true);
      total += regex.ReplaceEx(names[i], "$3.$2.$1", true, 0).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EngineWithoutContext)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWithContext)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TRegexReplaceEx)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TRegexReplaceExInRun)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunWithRatios(argc, argv, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_EngineWithContext/100000", "BM_EngineWithoutContext/100000", "the limits' own cost");
    r.Ratio("BM_TRegexReplaceEx/100000", "BM_EngineWithoutContext/100000");
    r.Ratio("BM_TRegexReplaceExInRun/100000", "BM_TRegexReplaceEx/100000", "an item's allowance in a run");
  });
  return 0;
}
