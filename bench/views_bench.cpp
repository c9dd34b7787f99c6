// The thumbnail grid, its moves and the column dialog beside baselines measured in the same run:
// - moves of 50,000 selected items among 100,000 (up 1, to the top, to the bottom) against one
//   reorder pass over the same list (a stable partition of its items);
// - opening the column dialog with 5,000 registered metadata keys against filling its two lists
//   alone;
// - scrolling a grid of 100,000 image items (hard links to a few generated 12 MP JPEGs, so every
//   path is its own item) one page per frame: the longest frame, the paint time per frame against
//   the same grid painting placeholders, the cache against its bound (while scrolling, when the
//   grid starts no decoding, and over many pages where the scrolling settles); and, once the
//   scrolling stops, the time until a page of thumbnails is complete against bare scaled decodes
//   of those files on the same number of threads.
// ZELV_BENCH_JPEGS sets the number of generated pictures (default 24).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/columns.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "thumbnails/thumbnail_manager.h"
#include "qt_bench.h"
#include "ui/views/customize_cols_dialog.h"
#include "ui/views/items_thumbnail_grid_helper.h"

namespace {

namespace fs = std::filesystem;
using namespace zelv;

std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-views-" + std::to_string(getpid()) + "/"; }

void Fill(TBatchList& list, int count) {
  const std::string folder = Folder() + "items/";
  for (int i = 0; i < count; ++i)
    list.Add(std::make_unique<TRenInfo>(folder + "IMG_" + std::to_string(100000 + i) + ".jpg", true));
}

// ---- Moves ----

struct TMoveSetup {
  TBatchList list;
  TItemsThumbnailGridHelper grid;
  TMoveSetup() {
    Fill(list, 100000);
    grid.SetItems(&list);
    for (int i = 0; i < list.Count(); i += 2) grid.ToggleSelect(i);
  }
};

void BM_ReorderPassBaseline(benchmark::State& state) {
  TBatchList list;
  Fill(list, 100000);
  std::vector<bool> flags(100000);
  for (size_t i = 0; i < flags.size(); i += 2) flags[i] = true;
  for (auto _ : state) {
    size_t i = 0;
    std::stable_partition(list.Items.begin(), list.Items.end(), [&](const auto&) { return flags[i++]; });
    benchmark::DoNotOptimize(list.Items.data());
  }
}

void BM_GridMoveUp1(benchmark::State& state) {
  TMoveSetup setup;
  for (auto _ : state) setup.grid.MoveSelectedUp(1);
}

void BM_GridMoveToTop(benchmark::State& state) {
  TMoveSetup setup;
  for (auto _ : state) {
    setup.grid.MoveSelectedToTop();
    state.PauseTiming();
    setup.grid.MoveSelectedToBottom();
    state.ResumeTiming();
  }
}

void BM_GridMoveToBottom(benchmark::State& state) {
  TMoveSetup setup;
  for (auto _ : state) {
    setup.grid.MoveSelectedToBottom();
    state.PauseTiming();
    setup.grid.MoveSelectedToTop();
    state.ResumeTiming();
  }
}

// ---- Column dialog ----

void RegisterKeys() {
  static bool done = false;
  if (done) return;
  done = true;
  TMetaDataDictionary values;
  for (int i = 0; i < 5000; ++i) values.AddValue("BenchKey" + std::to_string(10000 + i), "1");
}

void BM_FillTwoListsBaseline(benchmark::State& state) {
  RegisterKeys();
  for (auto _ : state) {
    const TMetaKeyNames keys = TMetaDataDictionary::GetAllKeyNames();
    QListWidget available, chosen;
    const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(false);
    for (int32_t i = 0; i < standard->Count(); ++i) available.addItem(QString::fromStdString((*standard)[i].Caption));
    for (const std::string& key : keys) available.addItem(QString::fromStdString(key));
    for (int i = 0; i < 4; ++i) chosen.addItem(available.takeItem(0));
    benchmark::DoNotOptimize(available.count());
  }
}

void BM_ColumnDialogOpen(benchmark::State& state) {
  RegisterKeys();
  TColumnList columns;
  columns.Reset();
  for (auto _ : state) {
    TCustomizeCols dialog;
    dialog.LoadColumns(columns, true);
    benchmark::DoNotOptimize(dialog.Available()->model()->rowCount());
  }
}

BENCHMARK(BM_ReorderPassBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMoveUp1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMoveToTop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMoveToBottom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTwoListsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnDialogOpen)->Unit(benchmark::kMillisecond);

// ---- Scrolling the grid ----

struct TScrollFigures {
  int frames = 0;
  double maxFrameMs = 0;
  double meanPaintMs = 0;
  double meanPaintCpuMs = 0;  // the window thread's own time, whatever else the machine runs
  int64_t maxCacheBytes = 0;
};

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr int kGridWidth = 5 * 176 + 40;  // 5 columns
constexpr int kGridHeight = 8 * 140;      // 8 rows: a page of 40 cells

// Scrolls from top to bottom one page per frame; each frame paints the grid and then lets the
// event loop deliver what the workers made. manager null: the cells paint placeholders only.
TScrollFigures Scroll(TBatchList& list, TThumbnailManager* manager) {
  TThumbnailGrid grid;
  grid.resize(kGridWidth, kGridHeight);
  TItemsThumbnailGridHelper helper;
  helper.BindThumbnailGrid(&grid);
  helper.SetThumbnailManager(manager);
  helper.SetItems(&list);
  grid.show();
  QApplication::processEvents();
  QScrollBar* bar = grid.verticalScrollBar();
  TScrollFigures figures;
  double paintSum = 0, paintCpuSum = 0;
  QElapsedTimer timer;
  for (int value = 0;; value += bar->pageStep()) {
    timer.start();
    const double cpu0 = ThreadCpuMs();
    bar->setValue(std::min(value, bar->maximum()));
    grid.viewport()->repaint();
    const double paint = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    paintCpuSum += ThreadCpuMs() - cpu0;
    QApplication::processEvents();
    const double frame = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    paintSum += paint;
    figures.maxFrameMs = std::max(figures.maxFrameMs, frame);
    if (manager) figures.maxCacheBytes = std::max(figures.maxCacheBytes, manager->CacheBytes());
    ++figures.frames;
    if (value >= bar->maximum()) break;
  }
  figures.meanPaintMs = paintSum / figures.frames;
  figures.meanPaintCpuMs = paintCpuSum / figures.frames;
  if (manager) manager->WaitForIdle();
  return figures;
}

// The grid makes no new pictures while it scrolls fast, so the scroll above barely fills the
// cache. Here it stops on each of pages pages in turn until the page is complete: the cache fills
// past its bound and must evict. Gives the most the cache held.
int64_t SettledPagesCacheBytes(TBatchList& list, TThumbnailManager& manager, int pages) {
  TThumbnailGrid grid;
  grid.resize(kGridWidth, kGridHeight);
  TItemsThumbnailGridHelper helper;
  helper.BindThumbnailGrid(&grid);
  helper.SetThumbnailManager(&manager);
  helper.SetItems(&list);
  grid.show();
  QApplication::processEvents();
  QScrollBar* bar = grid.verticalScrollBar();
  int64_t most = 0;
  for (int page = 0; page < pages && page * bar->pageStep() <= bar->maximum(); ++page) {
    bar->setValue(page * bar->pageStep());
    grid.viewport()->repaint();
    helper.SettleScroll();
    manager.WaitForIdle();
    most = std::max(most, manager.CacheBytes());
  }
  return most;
}

// The time until every cell of the page at row firstRow has its picture, from the moment the
// scrolling stops there.
double CompletePage(TBatchList& list, TThumbnailManager& manager, int firstRow) {
  TThumbnailGrid grid;
  grid.resize(kGridWidth, kGridHeight);
  TItemsThumbnailGridHelper helper;
  helper.BindThumbnailGrid(&grid);
  helper.SetThumbnailManager(&manager);
  helper.SetItems(&list);
  grid.show();
  QApplication::processEvents();
  manager.WaitForIdle();
  QElapsedTimer timer;
  timer.start();
  grid.verticalScrollBar()->setValue(firstRow * helper.CellHeight());
  grid.viewport()->repaint();
  const int first = firstRow * helper.ColumnCount();
  for (;;) {
    // The event loop delivers each picture as its worker finishes, as in the program.
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bool complete = true;
    for (int p = first; p < first + 40 && p < list.Count(); ++p)
      if (manager.GetThumbnail(*list.GetItem(p)).isNull()) complete = false;
    if (complete) break;
  }
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double BareDecodes(const std::vector<std::string>& paths, int threads) {
  QThreadPool pool;
  pool.setMaxThreadCount(threads);
  QElapsedTimer timer;
  timer.start();
  for (const std::string& path : paths)
    pool.start([path] {
      QImageReader reader(QString::fromStdString(path));
      const QSize size = reader.size();
      reader.setScaledSize(FitSizeInto(150, 100, size.width(), size.height()));
      QImage image = reader.read();
      benchmark::DoNotOptimize(image.constBits());
    });
  pool.waitForDone();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void RunScrollScenario() {
  const char* env = std::getenv("ZELV_BENCH_JPEGS");
  const int sources = std::max(1, env ? std::atoi(env) : 24);
  const std::string sourceDir = Folder() + "sources/";
  const std::string itemDir = Folder() + "items/";
  fs::create_directories(sourceDir);
  fs::create_directories(itemDir);
  std::printf("\nGenerating %d pictures of 4000 x 3000 and 100,000 hard links...\n", sources);
  std::vector<std::string> pictures;
  for (int i = 0; i < sources; ++i) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    for (int k = 0; k < 200; ++k)
      painter.fillRect((k * 397) % 3900, (k * 211) % 2900, 100, 100, QColor::fromHsv((k * 13) % 360, 255, 255));
    painter.end();
    pictures.push_back(sourceDir + "P" + std::to_string(i) + ".jpg");
    image.save(QString::fromStdString(pictures.back()), "JPG", 85);
  }
  TBatchList list;
  for (int i = 0; i < 100000; ++i) {
    const std::string path = itemDir + "IMG_" + std::to_string(100000 + i) + ".jpg";
    fs::create_hard_link(pictures[static_cast<size_t>(i % sources)], path);
    TRenInfo* item = list.Add(std::make_unique<TRenInfo>(path, true));
    item->IsImage = true;
  }

  const TScrollFigures placeholders = Scroll(list, nullptr);
  TThumbnailManager manager;
  const int threads = manager.ThreadCount();
  const TScrollFigures real = Scroll(list, &manager);
  std::printf("scroll, %d frames: placeholders %.3f ms paint per frame (%.3f ms on its thread), longest frame %.1f ms\n",
              placeholders.frames, placeholders.meanPaintMs, placeholders.meanPaintCpuMs, placeholders.maxFrameMs);
  std::printf("scroll, %d frames: thumbnails   %.3f ms paint per frame (%.3f ms on its thread), longest frame %.1f ms\n",
              real.frames, real.meanPaintMs, real.meanPaintCpuMs, real.maxFrameMs);
  std::printf("ratio paint per frame thumbnails / placeholders = %.2f wall, %.2f thread time (goal <= 1.5)\n",
              real.meanPaintMs / std::max(1e-9, placeholders.meanPaintMs),
              real.meanPaintCpuMs / std::max(1e-9, placeholders.meanPaintCpuMs));
  std::printf("longest main-thread stall = %.1f ms (goal <= 50)\n", real.maxFrameMs);
  const double bound = static_cast<double>(manager.CacheLimit()) / 1048576.0;
  std::printf("cache at most %.1f MB of its bound %.1f MB while scrolling\n",
              static_cast<double>(real.maxCacheBytes) / 1048576.0, bound);
  const int64_t settled = SettledPagesCacheBytes(list, manager, 130);
  std::printf("cache at most %.1f MB of its bound %.1f MB over 130 settled pages (5,200 pictures)\n",
              static_cast<double>(settled) / 1048576.0, bound);

  // A page in the middle, evicted long ago, against bare decodes of the same 40 files.
  const int firstRow = 20000 / 2 / 8 * 8;
  const double page = CompletePage(list, manager, firstRow);
  std::vector<std::string> paths;
  for (int p = firstRow * 5; p < firstRow * 5 + 40; ++p) paths.push_back(list.GetItem(p)->FileName);
  const double bare = BareDecodes(paths, threads);
  std::printf("page of 40 complete after %.1f ms; bare scaled decodes %.1f ms on %d threads\n", page, bare, threads);
  std::printf("ratio page complete / bare decodes = %.2f (goal <= 1.5)\n", page / std::max(1e-9, bare));
}

}  // namespace

int main(int argc, char** argv) {
  zelv::bench::RunQtBenchmarks(argc, argv, Folder() + "home", [](const zelv::bench::TRatioReporter& r) {
    std::printf("\n");
    r.Ratio("BM_GridMoveUp1", "BM_ReorderPassBaseline", "<= 2");
    r.Ratio("BM_GridMoveToTop", "BM_ReorderPassBaseline", "<= 2");
    r.Ratio("BM_GridMoveToBottom", "BM_ReorderPassBaseline", "<= 2");
    r.Ratio("BM_ColumnDialogOpen", "BM_FillTwoListsBaseline", "<= 1.5");
  }, RunScrollScenario);
  fs::remove_all(Folder());
  return 0;
}
