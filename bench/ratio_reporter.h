// The console report of a benchmark program, followed by the figures that matter: times of the
// same run set against each other, so that a slower or faster machine does not change them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zelv::bench {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // summary runs once the console report is done; it reads the times through TimeOf and Ratio.
  explicit TRatioReporter(std::function<void(const TRatioReporter&)> summary) : summary_(std::move(summary)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (summary_) summary_(*this);
  }

  // The time of the benchmark called name, options such as "/min_time:2.000" aside; 0 when it
  // did not run.
  double TimeOf(const std::string& name) const {
    for (const auto& [runName, time] : times_)
      if (runName.compare(0, name.size(), name) == 0 && (runName.size() == name.size() || runName[name.size()] == '/'))
        return time;
    return 0;
  }
  // Prints "ratio name / baseline = x" when both ran.
  void Ratio(const std::string& name, const std::string& baseline, const char* goal = nullptr) const {
    const double a = TimeOf(name), b = TimeOf(baseline);
    if (a <= 0 || b <= 0) return;
    printf("ratio %s / %s = %.2f%s%s%s\n", name.c_str(), baseline.c_str(), a / b, goal ? " (" : "", goal ? goal : "",
           goal ? ")" : "");
  }

private:
  std::function<void(const TRatioReporter&)> summary_;
  std::map<std::string, double> times_;
};

// Runs the benchmarks the command line selects (argv as the benchmark library takes it), then
// summary.
inline void RunWithRatios(int& argc, char** argv, std::function<void(const TRatioReporter&)> summary) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter(std::move(summary));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

// The same for the arguments TakeFlags leaves.
inline void RunWithRatios(std::vector<char*>& args, std::function<void(const TRatioReporter&)> summary) {
  int count = static_cast<int>(args.size());
  RunWithRatios(count, args.data(), std::move(summary));
}

}  // namespace zelv::bench
