// The undo window and the watch folder over large inputs, each beside a baseline measured in the
// same process:
// - opening the undo window's job list (30 undo files of 100,000 pairs) against listing the
//   folder and reading the first 4 KiB of each file;
// - showing one job against its LoadFromFile plus one lstat per path;
// - reverting 20,000 pairs from the window against UndoBatch alone, and against a bare rename(2)
//   loop doing the same renames; reverting 100,000 pairs from the window (its progress shown)
//   against the bare loop;
// - showing a job of 400,000 pairs (a 70 MB undo file) in the window against reading its file,
//   with the memory the shown job holds per pair and the most it held per pair while it loaded;
// - delivering 10,000 new files of a watched folder into the list against one AddFiles call with
//   the same paths.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "items/batch_list.h"
#include "platform/date_time.h"
#include "heap_watch.h"
#include "qt_bench.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"
#include "ui/watch/watch_folder_frame.h"

namespace {

// The undo window lists its jobs, and opens the chosen one's file, off the window's thread.
void SettleUndoForm(zelv::TUndoBatchForm& form) {
  while (form.Waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

namespace fs = std::filesystem;

constexpr int kJobs = 30;
constexpr int kPairs = 100000;
constexpr int kRevertPairs = 20000;
constexpr int kLargeRevertPairs = 100000;
constexpr int kWatchedFiles = 10000;
constexpr int kLargePairs = 400000;

std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-undo-" + std::to_string(getpid()) + "/"; }

void WriteEmpty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
}

// 30 undo files of 100,000 pairs (paths that do not exist), made once.
void MakeJobs() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::string undo = zelv::GetAppPath(zelv::apUndoFolder);
  fs::create_directories(undo);
  for (int job = 0; job < kJobs; ++job) {
    zelv::TUndoList list;
    list.DateTime = zelv::Now() - job * 0.5;
    for (int i = 0; i < kPairs; ++i)
      list.Add("/home/someone/Pictures/2024/Holiday/IMG_" + std::to_string(i) + ".jpg",
               "/home/someone/Pictures/2024/Holiday/Sorted/Holiday " + std::to_string(i) + ".jpg");
    list.SaveToFile(undo + std::to_string(1700000000 + job) + ".json");
  }
}

void BM_UndoJobsBaseline(benchmark::State& state) {
  MakeJobs();
  std::vector<char> head(4096);
  for (auto _ : state) {
    const std::string undo = zelv::GetAppPath(zelv::apUndoFolder);
    DIR* dir = ::opendir(undo.c_str());
    int64_t bytes = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = ::open((undo + entry->d_name).c_str(), O_RDONLY);
      if (fd < 0) continue;
      bytes += ::read(fd, head.data(), head.size());
      ::close(fd);
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_UndoJobsWindow(benchmark::State& state) {
  MakeJobs();
  for (auto _ : state) {
    zelv::TUndoJobList jobs;
    jobs.Load();
    if (jobs.Count() != kJobs) state.SkipWithError("jobs missing");
  }
}

void BM_UndoShowJobBaseline(benchmark::State& state) {
  MakeJobs();
  zelv::TUndoJobList jobs;
  jobs.Load();
  for (auto _ : state) {
    zelv::TUndoList list;
    list.LoadFromFile(jobs.Jobs[0]->FileName);
    struct stat st {};
    for (const auto& item : list.Items) benchmark::DoNotOptimize(::lstat(item->NewFileName.c_str(), &st));
  }
}

void BM_UndoShowJobWindow(benchmark::State& state) {
  MakeJobs();
  zelv::TUndoBatchForm form(nullptr);
  SettleUndoForm(form);
  for (auto _ : state) form.listUndoJobsSelectItem(0);
}

// 20,000 files renamed by a "batch" whose undo file is the newest job; set up outside the timing.
struct TRevertSetup {
  std::string folder = Folder() + "revert/";
  std::string file;
  int pairs = kRevertPairs;
  void Make() {
    fs::remove_all(folder);
    fs::create_directories(folder + "old");
    fs::create_directories(folder + "new");
    zelv::TUndoList list;
    list.DateTime = zelv::Now();
    for (int i = 0; i < pairs; ++i) {
      const std::string from = folder + "old/f" + std::to_string(i);
      const std::string to = folder + "new/g" + std::to_string(i);
      WriteEmpty(to);
      list.Add(from, to);
    }
    fs::create_directories(zelv::GetAppPath(zelv::apUndoFolder));
    file = zelv::GetAppPath(zelv::apUndoFolder) + "9999999999.json";
    list.SaveToFile(file);
  }
};

void BM_UndoRevertBaseline(benchmark::State& state) {
  TRevertSetup setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Make();
    zelv::TUndoList list;
    list.LoadFromFile(setup.file);
    state.ResumeTiming();
    zelv::UndoBatch(list);
  }
}

void BM_UndoRevertRenames(benchmark::State& state) {
  TRevertSetup setup;
  setup.pairs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    setup.Make();
    state.ResumeTiming();
    for (int i = setup.pairs; i-- > 0;)
      ::rename((setup.folder + "new/g" + std::to_string(i)).c_str(), (setup.folder + "old/f" + std::to_string(i)).c_str());
  }
}

void BM_UndoRevertWindow(benchmark::State& state) {
  TRevertSetup setup;
  setup.pairs = static_cast<int>(state.range(0));
  zelv::SetMessageBoxHandler([](zelv::TMsgKind, const std::string&) { return zelv::TMsgAnswer::OK; });
  for (auto _ : state) {
    state.PauseTiming();
    setup.Make();
    auto form = std::make_unique<zelv::TUndoBatchForm>(nullptr);
    SettleUndoForm(*form);
    form->listUndoJobsSelectItem(0);  // the newest: the revert file
    SettleUndoForm(*form);
    state.ResumeTiming();
    form->btnUndoListClick();
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
  zelv::SetMessageBoxHandler(nullptr);
}

// One undo file of 400,000 pairs of long paths, older than every other job; made once.
std::string LargeJob() {
  static std::string file;
  if (!file.empty()) return file;
  zelv::TUndoList list;
  list.DateTime = zelv::Now() - 20;
  for (int i = 0; i < kLargePairs; ++i) {
    const std::string n = std::to_string(i);
    list.Add("/home/someone/Pictures/2024/Holiday in the mountains/Day " + std::to_string(i % 30) + "/IMG_" + n + ".jpg",
             "/home/someone/Pictures/2024/Holiday in the mountains/Sorted by date/2024-07-" + n + " Holiday.jpg");
  }
  fs::create_directories(zelv::GetAppPath(zelv::apUndoFolder));
  file = zelv::GetAppPath(zelv::apUndoFolder) + "1600000000.json";
  list.SaveToFile(file);
  return file;
}

void BM_UndoLargeReadBaseline(benchmark::State& state) {
  const std::string file = LargeJob();
  std::string bytes;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_UndoLargeShowWindow(benchmark::State& state) {
  const std::string file = LargeJob();
  zelv::TUndoBatchForm form(nullptr);
  SettleUndoForm(form);
  form.show();
  int row = -1;
  for (int i = 0; i < form.JobList().Count(); ++i)
    if (form.JobList().Jobs[static_cast<size_t>(i)]->FileName == file) row = i;
  if (row < 0) {
    state.SkipWithError("the large job is not listed");
    return;
  }
  double bytesPerPair = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.LoadUndoJobs();
    SettleUndoForm(form);
    QApplication::processEvents();
    const size_t before = zelv::bench::HeapInUse();
    state.ResumeTiming();
    form.listUndoJobsSelectItem(row);
    SettleUndoForm(form);
    QApplication::processEvents();  // the view lays out and paints the first rows
    state.PauseTiming();
    bytesPerPair = static_cast<double>(zelv::bench::HeapInUse() - before) / kLargePairs;
    if (form.RowCount() != kLargePairs) state.SkipWithError("pairs missing");
    state.ResumeTiming();
  }
  state.counters["bytes_per_pair"] = bytesPerPair;
  // Once more, untimed, with a watcher taking the heap's size as often as it can: asking the
  // allocator takes its lock, which would slow the timed runs.
  form.LoadUndoJobs();
  SettleUndoForm(form);
  QApplication::processEvents();
  zelv::bench::THeapPeak heap(std::chrono::microseconds(200));
  form.listUndoJobsSelectItem(row);
  SettleUndoForm(form);
  QApplication::processEvents();
  state.counters["peak_bytes_per_pair"] = static_cast<double>(heap.Stop() - heap.Before) / kLargePairs;
}

std::vector<std::string> WatchedPaths(const std::string& folder) {
  std::vector<std::string> paths;
  for (int i = 0; i < kWatchedFiles; ++i) paths.push_back(folder + "photo_" + std::to_string(i) + ".jpg");
  return paths;
}

void BM_WatchAddFilesBaseline(benchmark::State& state) {
  zelv::Config.ListLimit = 100000;
  const std::string folder = Folder() + "watched-baseline/";
  fs::create_directories(folder);
  const std::vector<std::string> paths = WatchedPaths(folder);
  for (const std::string& path : paths) WriteEmpty(path);
  zelv::TZelvMain window;
  for (auto _ : state) {
    window.AddFiles(paths, zelv::afQuiet | zelv::afWatchFolder);
    state.PauseTiming();
    window.ClearItems();
    state.ResumeTiming();
  }
}

void BM_WatchDelivery(benchmark::State& state) {
  zelv::Config.ListLimit = 100000;
  const std::string folder = Folder() + "watched/";
  zelv::TZelvMain window;
  window.show();
  QApplication::setActiveWindow(&window);
  zelv::TfrmWatchFolder* frame = window.WatchFolderFrame();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    frame->edtFolder->setText(QString::fromStdString(folder));
    frame->btnStartClick();
    const std::vector<std::string> paths = WatchedPaths(folder);
    for (const std::string& path : paths) WriteEmpty(path);
    // Everything the kernel reported is collected before the timing starts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (!frame->Watch().Watcher().WaitForChanges(200)) break;
      if (frame->Watch().HasChanges()) {
        // Let the thread drain the queue; it merges into one set.
        frame->Watch().Watcher().WaitForChanges(50);
        break;
      }
    }
    QApplication::setActiveWindow(&window);
    state.ResumeTiming();
    // Each delivery is looked up on another thread and reaches the list from the event loop.
    while (window.FileList().Count() < kWatchedFiles && (frame->Watch().HasChanges() || frame->Delivering())) {
      frame->DeliveryTimerTimer();
      if (frame->Delivering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    state.PauseTiming();
    if (window.FileList().Count() != kWatchedFiles) state.SkipWithError("not every file arrived");
    frame->btnStopClick();
    window.ClearItems();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_UndoJobsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoJobsWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoShowJobBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoShowJobWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoRevertBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoRevertRenames)->Arg(kRevertPairs)->Arg(kLargeRevertPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoRevertWindow)->Arg(kRevertPairs)->Arg(kLargeRevertPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WatchAddFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WatchDelivery)->Unit(benchmark::kMillisecond)->Iterations(3);
// Last: the large job is one more in the job list from here on.
BENCHMARK(BM_UndoLargeReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoLargeShowWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_UndoJobsWindow", "BM_UndoJobsBaseline", "at most 2");
    r.Ratio("BM_UndoShowJobWindow", "BM_UndoShowJobBaseline", "at most 1.5");
    r.Ratio("BM_UndoRevertWindow/20000", "BM_UndoRevertBaseline", "at most 1.2");
    r.Ratio("BM_UndoRevertWindow/20000", "BM_UndoRevertRenames/20000", "about the renames");
    r.Ratio("BM_UndoRevertWindow/100000", "BM_UndoRevertRenames/100000", "about the renames");
    r.Ratio("BM_UndoLargeShowWindow", "BM_UndoLargeReadBaseline", "a few times reading the file");
    r.Ratio("BM_WatchDelivery", "BM_WatchAddFilesBaseline", "at most 1.5");
  });
  fs::remove_all(Folder());
  return 0;
}
