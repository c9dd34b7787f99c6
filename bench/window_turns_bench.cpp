// The longest the window goes without a turn while a command works through what a file, a job or
// a project holds: each command on a small input and on a large one, in one run. A timer that
// would tick every 5 ms records the longest stretch without a tick (counter "turn_ms"); the goal
// is that the large input's stretch stays within 0.2 s, near the small one's, whatever its size.
//
//   export:   the export dialog's OK, CSV with the all-metadata column, items with metadata
//   undo:     choosing a job in the undo window, and showing its rows; a job of pairs of long
//             paths (1,000 against 1,000,000, files and folders) with the memory the window holds
//   project:  loading a project of many methods, and one whose script is long
//   folders:  adding a folder tree in folder mode, and adding files with a mask that keeps none
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/metadata_readers.h"
#include "platform/date_time.h"
#include "qt_bench.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"

namespace {

namespace fs = std::filesystem;
using zelv::TBatchList;

std::string Folder() {
  return fs::temp_directory_path().string() + "/zelv-bench-turns-" + std::to_string(getpid()) + "/";
}

// The longest stretch of the window's thread without an event-loop turn while command runs.
class TTurnMeter {
public:
  double Longest(const std::function<void()>& command) {
    longest_ = 0;
    last_ = std::chrono::steady_clock::now();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [this] { Mark(); });
    tick.start();
    command();
    Mark();
    return longest_;
  }

private:
  void Mark() {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  double longest_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// The longest stretch of each benchmark run, for the summary.
std::map<std::string, double>& Turns() {
  static std::map<std::string, double> turns;
  return turns;
}

void Record(benchmark::State& state, const std::string& name, double longest) {
  state.counters["turn_ms"] = longest;
  double& kept = Turns()[name + "/" + std::to_string(state.range(0))];
  kept = std::max(kept, longest);
}

// ---- Export

TBatchList& MetadataItems(int count) {
  static std::map<int, std::unique_ptr<TBatchList>> lists;
  std::unique_ptr<TBatchList>& list = lists[count];
  if (list) return *list;
  list = std::make_unique<TBatchList>();
  zelv::RegisterMetadataReaders();
  const fs::path samples = ZELV_FIXTURES_DIR;
  std::vector<fs::path> files;
  for (const char* name : {"jpeg/full_meta.jpg", "jpeg/jfif_72dpi.jpg", "png/exif_xmp.png", "audio/id3v23.mp3",
                           "audio/id3v24.mp3", "audio/tagged.flac", "tiff/exif_ii.tif", "video/quicktime_keys.mp4"})
    files.push_back(samples / name);
  const std::string folder = Folder() + "meta" + std::to_string(count) + "/";
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const fs::path& source = files[static_cast<size_t>(i) % files.size()];
    const std::string path = folder + std::to_string(i) + source.extension().string();
    fs::create_hard_link(source, path);
    zelv::TRenInfo* item = list->Add(std::make_unique<zelv::TRenInfo>(path, true));
    item->LoadFileInfo();
    item->GetMetadataValue("Title");
  }
  return *list;
}

void BM_ExportAllMetadata(benchmark::State& state) {
  TBatchList& items = MetadataItems(static_cast<int>(state.range(0)));
  zelv::TColumnList columns;
  columns.Add(zelv::TColumn::CreateTyped(zelv::ctFileName));
  columns.Add(zelv::TColumn::CreateTyped(zelv::ctMetadata));
  zelv::Config.ExportFields = "active";
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    zelv::TfrmExport dialog(nullptr, &columns, &items, true);
    dialog.findChild<QRadioButton*>("rbFormatCsv")->setChecked(true);
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(Folder() + "e.csv"));
    dialog.show();
    QApplication::processEvents();
    longest = std::max(longest, meter.Longest([&] { dialog.findChild<QPushButton*>("btnOK")->click(); }));
  }
  Record(state, "export", longest);
}

// ---- Undo window

std::string UndoJob(int pairs) {
  const std::string folder = zelv::GetAppPath(zelv::apUndoFolder);
  fs::remove_all(folder);
  fs::create_directories(folder);
  zelv::TUndoList list;
  list.DateTime = zelv::Now();
  const std::string deep = Folder() + "a rather long folder name/with another one below it/and a third/";
  for (int i = 0; i < pairs; ++i)
    list.Add(deep + "IMG_" + std::to_string(100000 + i) + ".jpg", deep + "Holiday " + std::to_string(i) + ".jpg");
  const std::string file = folder + "1900000000.json";
  list.SaveToFile(file);
  return file;
}

void BM_UndoWindowShowJob(benchmark::State& state) {
  UndoJob(static_cast<int>(state.range(0)));
  TTurnMeter meter;
  double longest = 0;
  int rows = 0;
  zelv::TUndoBatchForm::SetExecHookForTesting([&](zelv::TUndoBatchForm& form) {
    longest = std::max(longest, meter.Longest([&] {
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      QApplication::processEvents();
    }));
    rows = form.RowCount();
    form.btnClose->click();
  });
  for (auto _ : state) zelv::TUndoBatchForm::Execute(nullptr);
  zelv::TUndoBatchForm::SetExecHookForTesting(nullptr);
  if (rows != state.range(0)) state.SkipWithError("the job showed another count");
  Record(state, "undo", longest);
}

// A job of pairs of long paths (about 150 bytes each), files or folders: the longest stretch while
// it is chosen and its first rows shown, and what the window holds for it once shown (counter
// "held_B_per_pair") and at most while it read it ("peak_B_per_pair"), beside the bytes of its paths.
std::string LongUndoJob(int pairs, bool folders) {
  const std::string folder = zelv::GetAppPath(zelv::apUndoFolder);
  fs::remove_all(folder);
  fs::create_directories(folder);
  zelv::TUndoList list;
  list.DateTime = zelv::Now();
  list.UndoType = folders ? 1 : 0;
  const std::string deep = Folder() + "Pictures of the family/2024 Holiday in the mountains by the lake/";
  for (int i = 0; i < pairs; ++i) {
    const std::string n = std::to_string(i);
    list.Add(deep + "Day " + std::to_string(i % 30) + "/IMG_20240701_" + n + " original camera name",
             deep + "Sorted by the date it was taken/2024-07-01 Holiday by the lake number " + n);
  }
  const std::string file = folder + "1900000000.json";
  list.SaveToFile(file);
  return file;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::map<std::string, std::string>& MemoryLines() {
  static std::map<std::string, std::string> lines;
  return lines;
}

void BM_UndoWindowShowLongPaths(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  const bool folders = state.range(1) != 0;
  const std::string file = LongUndoJob(pairs, folders);
  const double pathBytes = static_cast<double>(fs::file_size(file));
  TTurnMeter meter;
  double longest = 0, held = 0, peak = 0;
  int rows = 0;
  std::string last;
  zelv::TUndoBatchForm::SetExecHookForTesting([&](zelv::TUndoBatchForm& form) {
    QApplication::processEvents();
    malloc_trim(0);
    const size_t before = HeapInUse();
    std::atomic<bool> done{false};
    std::atomic<size_t> top{before};
    std::thread watcher([&] {
      while (!done) {
        top = std::max<size_t>(top, HeapInUse());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    longest = std::max(longest, meter.Longest([&] {
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      QApplication::processEvents();
    }));
    done = true;
    watcher.join();
    rows = form.RowCount();
    if (rows > 0) last = form.RowText(rows - 1, 1);
    held = static_cast<double>(HeapInUse()) - static_cast<double>(before);
    peak = static_cast<double>(std::max<size_t>(top, HeapInUse())) - static_cast<double>(before);
    form.btnClose->click();
  });
  for (auto _ : state) zelv::TUndoBatchForm::Execute(nullptr);
  zelv::TUndoBatchForm::SetExecHookForTesting(nullptr);
  if (rows != pairs) state.SkipWithError("the job showed another count");
  if (last.find("number " + std::to_string(pairs - 1)) == std::string::npos) state.SkipWithError("the last row's text is wrong");
  state.counters["held_B_per_pair"] = held / pairs;
  state.counters["peak_B_per_pair"] = peak / pairs;
  state.counters["file_B_per_pair"] = pathBytes / pairs;
  const std::string name = std::string("undo-long-") + (folders ? "folders" : "files");
  Record(state, name, longest);
  char line[256];
  snprintf(line, sizeof line, "%-18s %8d pairs: longest stretch %6.0f ms, held %8.1f MB (%6.1f B/pair), peak %8.1f MB, file %8.1f MB",
           name.c_str(), pairs, longest, held / 1e6, held / pairs, peak / 1e6, pathBytes / 1e6);
  MemoryLines()[name + "/" + std::to_string(pairs)] = line;
  fs::remove(file);
}

// ---- Projects

zelv::TZelvMain& Window() {
  static zelv::TZelvMain* window = [] {
    auto* w = new zelv::TZelvMain;
    w->resize(1024, 700);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *window;
}

void LoadProject(benchmark::State& state, const char* name, const std::string& json) {
  const std::string file = Folder() + name + std::to_string(state.range(0)) + ".zelv";
  {
    FILE* out = fopen(file.c_str(), "wb");
    fwrite(json.data(), 1, json.size(), out);
    fclose(out);
  }
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::No; });
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    longest = std::max(longest, meter.Longest([&] {
      try {
        Window().LoadProjectFile(file, true);
      } catch (const std::exception&) {
        // A refused project is a finished command too.
      }
      QApplication::processEvents();
    }));
  }
  zelv::SetMessageBoxHandler(nullptr);
  Record(state, name, longest);
}

void BM_ProjectOfManyMethods(benchmark::State& state) {
  std::string json = "{\"type\":\"project\",\"methods\":[";
  for (int i = 0; i < state.range(0); ++i)
    json += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"<Name> " + std::to_string(i) + "\"}";
  json += "]}";
  LoadProject(state, "project-methods", json);
}

void BM_ProjectWithALongScript(benchmark::State& state) {
  std::string script;
  while (static_cast<int64_t>(script.size()) < state.range(0)) script += "// a line of the script\\n";
  LoadProject(state, "project-script",
              "{\"type\":\"project\",\"methods\":[{\"methodname\":\"script\",\"active\":false,\"script\":\"" + script +
                  "\"}]}");
}

// ---- Folders

std::string Tree(const char* name, int folders, int filesEach) {
  const std::string root = Folder() + name + std::to_string(folders) + "/";
  if (fs::exists(root)) return root;
  for (int i = 0; i < folders; ++i) {
    const std::string sub = root + "d" + std::to_string(i) + "/";
    fs::create_directories(sub);
    for (int f = 0; f < filesEach; ++f) {
      FILE* out = fopen((sub + "f" + std::to_string(f) + ".txt").c_str(), "wb");
      fclose(out);
    }
  }
  return root;
}

void BM_FolderModeListing(benchmark::State& state) {
  const std::string root = Tree("folders", static_cast<int>(state.range(0)), 0);
  zelv::TZelvMain& window = Window();
  window.SetFileMode(false);
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.FolderList().Clear();
    state.ResumeTiming();
    longest = std::max(longest, meter.Longest([&] { window.AddFolders({root}, false, true); }));
  }
  if (window.FolderList().Count() != state.range(0)) state.SkipWithError("another count of folders");
  window.FolderList().Clear();
  Record(state, "folders", longest);
}

void BM_MaskMatchingNone(benchmark::State& state) {
  const std::string root = Tree("files", static_cast<int>(state.range(0)) / 100, 100);
  zelv::TZelvMain& window = Window();
  window.SetFileMode(true);
  TTurnMeter meter;
  double longest = 0;
  for (auto _ : state)
    longest = std::max(longest, meter.Longest([&] { window.AddFilesFromFolders({root}, true, "*.none", "", false); }));
  Record(state, "mask", longest);
}

BENCHMARK(BM_ExportAllMetadata)->Arg(40)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoWindowShowJob)->Arg(100)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoWindowShowLongPaths)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ProjectOfManyMethods)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProjectWithALongScript)->Arg(1000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FolderModeListing)->Arg(100)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaskMatchingNone)->Arg(1000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter&) {
    // Each command's longest stretch, small input beside large (goal: the large one within 200 ms).
    std::map<std::string, std::vector<std::pair<std::string, double>>> byCommand;
    for (const auto& [name, ms] : Turns()) byCommand[name.substr(0, name.find('/'))].push_back({name, ms});
    for (const auto& [command, runs] : byCommand) {
      printf("turn %-16s", command.c_str());
      for (const auto& [name, ms] : runs) printf("  %s: %.0f ms", name.substr(name.find('/') + 1).c_str(), ms);
      printf("  (goal: each within 200 ms)\n");
    }
    for (const auto& [name, line] : MemoryLines()) printf("%s\n", line.c_str());
  });
  fs::remove_all(Folder());
  return 0;
}
