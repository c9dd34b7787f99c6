// The automatic test batch of the main window over a large list, beside a baseline measured in
// the same process: BM_RunnerTestBatch is the bare runner over the same items and methods, so the
// ratio of the two is what the window adds (numbering the method headers, the status text, the
// repaint of the visible rows). A ratio near 1 keeps typing in a method editor responsive at
// 100,000 items.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "ui/main/main_window.h"
#include "ui/views/items_list_helper.h"

namespace {

namespace fs = std::filesystem;

std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-ui-" + std::to_string(getpid()) + "/"; }

void Fill(zelv::TBatchList& list, int count) {
  const std::string folder = Folder();
  for (int i = 0; i < count; ++i)
    list.Add(std::make_unique<zelv::TRenInfo>(folder + "IMG_" + std::to_string(100000 + i) + ".jpg", true));
}

void AddReplace(zelv::TBatchProject& project) {
  auto method = zelv::CreateMethodById("replace");
  zelv::TJSONObject settings = method->SaveToJSON();
  settings["replace"] = "IMG_";
  settings["replacewith"] = "Holiday ";
  method->LoadFromJSON(settings);
  project.Methods.push_back(std::move(method));
}

void BM_RunnerTestBatch(benchmark::State& state) {
  zelv::TBatchProject project;
  AddReplace(project);
  zelv::TBatchList list;
  Fill(list, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zelv::TBatchRunner runner(&project);
    runner.Items = &list;
    runner.Run(true);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WindowTestBatch(benchmark::State& state) {
  zelv::TZelvMain window;
  window.resize(1200, 800);
  window.show();
  QApplication::processEvents();
  window.AddMethodOfClass("replace", true, nullptr);
  zelv::TBatchMethod& method = *window.Project().Methods.front();
  zelv::TJSONObject settings = method.SaveToJSON();
  settings["replace"] = "IMG_";
  settings["replacewith"] = "Holiday ";
  method.LoadFromJSON(settings);
  Fill(window.FileList(), static_cast<int>(state.range(0)));
  window.ListView().UpdateRowCount();
  QApplication::processEvents();
  for (auto _ : state) {
    window.RunBatch(true);
    QApplication::processEvents();  // the repaint of the visible rows
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RunnerTestBatch)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowTestBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private data folder, so the window neither reads nor writes the user's settings.
  const std::string home = Folder() + "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  fs::create_directories(home + "/run");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
