// The start of the benchmark programs that open windows: a private data folder and Qt
// offscreen around the run of the benchmarks.
#pragma once

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/config.h"
#include "ratio_reporter.h"

namespace zelv::bench {

// A language and an answer about usage statistics, as a used program has: a main window asks its
// first-use questions otherwise, in a dialog that would wait for ever.
inline void AnswerFirstUseQuestions() {
  Config.Language = "en";
  Config.ProgramAnalytics = tsFalse;
}

// Runs the benchmarks the command line selects, then summary, then after (the application still
// alive). HOME and the XDG folders point into home first, so that nothing reads or writes the
// user's settings, caches or undo files; Qt draws offscreen unless QT_QPA_PLATFORM says otherwise.
inline void RunQtBenchmarks(int& argc, char** argv, const std::string& home,
                            std::function<void(const TRatioReporter&)> summary, const std::function<void()>& after = {}) {
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  std::filesystem::create_directories(home + "/run");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  AnswerFirstUseQuestions();
  // The figures are printed with a decimal point whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  RunWithRatios(argc, argv, std::move(summary));
  if (after) after();
}

}  // namespace zelv::bench
