// Thumbnails of pictures anyone can hand over, beside an ordinary picture measured in the same
// run: a drawing that names a picture in another folder or a FIFO, a compressed drawing of
// 20 MB of blanks, a drawing of 15 MB, a 16-bit PNG of 3000 by 3000, a palette PNG of 6000 by
// 6000, a grey JPEG of 9000 by 8000, four workers on eight 16-bit pictures sharing the decode
// budget, and pictures whose headers lie (an icon and a cursor whose 256 x 256 entry holds an
// 8000 x 8000 PNG, alone, and two of each on four workers with an Apple icon and a GIF of the
// same kind). Each reports its time as a ratio to the ordinary picture and the peak of the
// process's resident memory above what it held before (peak_MB), beside its bound. These measure
// the decoding itself, as the thumbnail worker runs it.
//
// Then the way the program makes them, through the pool of fenced workers, against the same
// decoding in this process on as many threads, in the same run: 2,000 ordinary pictures (JPEG
// photos, PNG pictures, SVG icons), and the first screen of a folder (24 pictures) with the
// workers already started, as they are once the program runs.
//
//   bench_thumbnails [benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "items/ren_info.h"
#include "lying_pictures.h"
#include "ratio_reporter.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_sources.h"
#include "thumbnails/thumbnail_worker_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace zelv;

std::string gWork;
// The peak of each case, for the summary.
std::map<std::string, double> gPeakMb;

std::string Fixture(const char* name) { return std::string(ZELV_FIXTURES_DIR) + "/" + name; }

int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::char_traits<char>::length(key));
  return -1;
}

// Resets the high-water mark of the resident set; PeakMb then gives what was added on top.
class TPeakMemory {
 public:
  TPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = StatusKb("VmRSS:");
  }
  double PeakMb() const { return static_cast<double>(StatusKb("VmHWM:") - before_) / 1024.0; }

 private:
  int64_t before_ = 0;
};

TThumbnailRequest RequestFor(const std::string& path) {
  TThumbnailRequest request;
  request.Id = 1;
  request.Path = path;
  request.ExtLower = fs::path(path).extension().string();
  request.IsImage = true;
  request.Box = QSize(150, 100);
  return request;
}

void Thumbnail(benchmark::State& state, const char* name, const std::string& path, bool expectPicture) {
  const TThumbnailRequest request = RequestFor(path);
  double peak = 0;
  for (auto _ : state) {
    TPeakMemory memory;
    const TThumbnailResult result = MakeThumbnail(request);
    peak = std::max(peak, memory.PeakMb());
    if (result.Image.isNull() == expectPicture) {
      state.SkipWithError(expectPicture ? "no picture" : "a picture where none was expected");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_MB"] = peak;
  gPeakMb[name] = peak;
}

void BM_OrdinaryPngBaseline(benchmark::State& state) {
  Thumbnail(state, "BM_OrdinaryPngBaseline", Fixture("png/rgba_640x480.png"), true);
}
void BM_DrawingWithOutsidePicture(benchmark::State& state) {
  Thumbnail(state, "BM_DrawingWithOutsidePicture", Fixture("thumbs/outside_picture.svg"), true);
}
void BM_DrawingNamingFifo(benchmark::State& state) {
  Thumbnail(state, "BM_DrawingNamingFifo", gWork + "/fifo.svg", true);
}
void BM_CompressedBlanks20MB(benchmark::State& state) {
  Thumbnail(state, "BM_CompressedBlanks20MB", Fixture("thumbs/blanks_20mb.svgz"), false);
}
void BM_Drawing15MB(benchmark::State& state) { Thumbnail(state, "BM_Drawing15MB", gWork + "/large.svg", true); }
void BM_Png16Bit3000(benchmark::State& state) {
  Thumbnail(state, "BM_Png16Bit3000", Fixture("thumbs/deep16_3000.png"), true);
}
void BM_PalettePng6000(benchmark::State& state) { Thumbnail(state, "BM_PalettePng6000", gWork + "/palette.png", true); }
void BM_Jpeg9000x8000(benchmark::State& state) {
  Thumbnail(state, "BM_Jpeg9000x8000", Fixture("thumbs/grey_9000x8000.jpg"), true);
}

// Four workers on eight 72 MB pictures: the budget lets as many run at once as fit in it.
void BM_FourWorkersEight16BitPngs(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    TPeakMemory memory;
    TThumbnailManager manager(MakeThumbnail, 4);
    manager.SetBox(150, 100);
    std::vector<std::unique_ptr<TRenInfo>> items;
    for (int i = 0; i < 8; ++i) {
      items.push_back(std::make_unique<TRenInfo>(Fixture("thumbs/deep16_3000.png"), true));
      items.back()->IsImage = true;
      manager.GetThumbnail(*items.back());
    }
    manager.WaitForIdle();
    peak = std::max(peak, memory.PeakMb());
    for (auto& item : items)
      if (manager.GetThumbnail(*item).isNull()) state.SkipWithError("a picture is missing");
  }
  state.counters["peak_MB"] = peak;
  gPeakMb["BM_FourWorkersEight16BitPngs"] = peak;
}

void BM_LyingIcon(benchmark::State& state) {
  Thumbnail(state, "BM_LyingIcon", zelv::test::LyingPicturesFolder() + "lying.ico", false);
}
void BM_LyingCursor(benchmark::State& state) {
  Thumbnail(state, "BM_LyingCursor", zelv::test::LyingPicturesFolder() + "lying.cur", false);
}

// Four workers on two lying icons and two lying cursors at once, then the Apple icon and the GIF.
void BM_FourWorkersLyingPictures(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    TPeakMemory memory;
    TThumbnailManager manager(MakeThumbnail, 4);
    manager.SetBox(150, 100);
    std::vector<std::unique_ptr<TRenInfo>> items;
    for (const char* name : {"lying.ico", "lying.cur", "lying.ico", "lying.cur", "lying.icns", "lying.gif"}) {
      items.push_back(std::make_unique<TRenInfo>(zelv::test::LyingPicturesFolder() + name, true));
      items.back()->IsImage = true;
      manager.GetThumbnail(*items.back());
    }
    manager.WaitForIdle();
    peak = std::max(peak, memory.PeakMb());
  }
  state.counters["peak_MB"] = peak;
  gPeakMb["BM_FourWorkersLyingPictures"] = peak;
}

// The ordinary pictures of a folder: JPEG photos, PNG pictures and SVG icons, in turn.
std::vector<std::string> gOrdinary;
constexpr int kPoolThreads = 4;

void MakeOrdinaryPictures() {
  QImage photo(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, ((x ^ y) * 7) & 255));
  const QImage picture = photo.scaled(200, 150);
  fs::create_directories(gWork + "/ordinary");
  for (int i = 0; i < 2000 + 64; ++i) {
    const std::string stem = gWork + "/ordinary/" + std::to_string(i);
    switch (i % 3) {
      case 0:
        photo.save(QString::fromStdString(stem + ".jpg"), "jpeg", 85);
        gOrdinary.push_back(stem + ".jpg");
        break;
      case 1:
        picture.save(QString::fromStdString(stem + ".png"), "png");
        gOrdinary.push_back(stem + ".png");
        break;
      default:
        std::ofstream(stem + ".svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                                        "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"8\" fill=\"#2a8a4a\"/>"
                                        "<circle cx=\"32\" cy=\"32\" r=\""
                                     << 8 + i % 10 << "\" fill=\"#ffffff\"/></svg>";
        gOrdinary.push_back(stem + ".svg");
        break;
    }
  }
}

// Thumbnails of pictures [first, first + count) through the manager, all made: asked for a few
// screens at a time, as a view scrolled through the folder asks (the manager keeps only the newest
// requests of a longer queue).
bool MakeAll(TThumbnailManager& manager, size_t first, size_t count) {
  std::vector<std::unique_ptr<TRenInfo>> items;
  for (size_t i = first; i < first + count; ++i) {
    items.push_back(std::make_unique<TRenInfo>(gOrdinary[i], true));
    items.back()->IsImage = true;
    manager.GetThumbnail(*items.back());
    if (manager.PendingCount() >= 200) manager.WaitForIdle();
  }
  manager.WaitForIdle();
  size_t missing = 0;
  for (auto& item : items) missing += manager.GetThumbnail(*item).isNull() ? 1 : 0;
  if (missing > 0) std::fprintf(stderr, "%zu of %zu pictures missing (first %s)\n", missing, count, gOrdinary[first].c_str());
  return missing == 0;
}

std::unique_ptr<TThumbnailManager> OrdinaryManager(bool workers) {
  auto manager = workers ? std::make_unique<TThumbnailManager>(TThumbnailManager::TSource(), kPoolThreads)
                         : std::make_unique<TThumbnailManager>(MakeThumbnail, kPoolThreads);
  manager->SetBox(150, 100);
  // Started as the program starts them, and each has drawn once.
  if (workers) manager->WorkerPool()->StartAll();
  MakeAll(*manager, 2000, 64);
  return manager;
}

void Ordinary2000(benchmark::State& state, bool workers) {
  auto manager = OrdinaryManager(workers);
  for (auto _ : state)
    if (!MakeAll(*manager, 0, 2000)) state.SkipWithError("a picture is missing");
}
void BM_Ordinary2000InProcess(benchmark::State& state) { Ordinary2000(state, false); }
void BM_Ordinary2000Workers(benchmark::State& state) { Ordinary2000(state, true); }

// The first screen of a folder: 24 pictures not seen before.
void FirstScreen(benchmark::State& state, bool workers) {
  auto manager = OrdinaryManager(workers);
  size_t first = 0;
  for (auto _ : state) {
    if (!MakeAll(*manager, first, 24)) state.SkipWithError("a picture is missing");
    first = (first + 24) % (2000 - 24);
  }
}
void BM_FirstScreenInProcess(benchmark::State& state) { FirstScreen(state, false); }
void BM_FirstScreenWorkers(benchmark::State& state) { FirstScreen(state, true); }

// Prints the peak of a case beside its bound.
void PeakBound(const char* name, double boundMb) {
  auto it = gPeakMb.find(name);
  if (it == gPeakMb.end()) return;
  std::printf("peak %s = %.1f MB (<= %.0f)%s\n", name, it->second, boundMb, it->second <= boundMb ? "" : " OVER");
}

BENCHMARK(BM_OrdinaryPngBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DrawingWithOutsidePicture)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DrawingNamingFifo)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CompressedBlanks20MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Drawing15MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Png16Bit3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PalettePng6000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Jpeg9000x8000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FourWorkersEight16BitPngs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LyingIcon)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LyingCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FourWorkersLyingPictures)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Ordinary2000InProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ordinary2000Workers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstScreenInProcess)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_FirstScreenWorkers)->Unit(benchmark::kMillisecond)->Iterations(40);

void MakeWorkFiles() {
  char pattern[] = "/tmp/bench_thumbnails_XXXXXX";
  gWork = mkdtemp(pattern);
  const std::string fifo = gWork + "/pipe.png";
  mkfifo(fifo.c_str(), 0600);
  std::ofstream(gWork + "/fifo.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
         "height=\"100\"><rect width=\"100\" height=\"100\" fill=\"#ffffff\"/><image width=\"100\" height=\"100\" "
         "xlink:href=\""
      << fifo << "\"/></svg>";
  // Just under the longest drawing that is drawn: small shapes, the renderer's dearest case.
  std::ofstream large(gWork + "/large.svg");
  large << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
  const std::string shape = "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#3080c0\"/>";
  for (int64_t written = 0; written + static_cast<int64_t>(shape.size()) < (int64_t{15} << 20);
       written += static_cast<int64_t>(shape.size()))
    large << shape;
  large << "</svg>";
  // A palette picture is decoded whole and widened to 4 bytes a pixel to be scaled.
  QImage palette(6000, 6000, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(0x30, 0x80, 0xc0)});
  palette.fill(0);
  palette.save(QString::fromStdString(gWork + "/palette.png"), "png");
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  MakeWorkFiles();
  MakeOrdinaryPictures();
  // The workers' marks of stopped pictures go to a cache of this run's own.
  setenv("XDG_CACHE_HOME", (gWork + "/cache").c_str(), 1);
  zelv::test::LyingPicturesFolder();  // made once, before anything is timed
  zelv::bench::RunWithRatios(argc, argv, [](const zelv::bench::TRatioReporter& r) {
    const char* base = "BM_OrdinaryPngBaseline";
    r.Ratio("BM_DrawingWithOutsidePicture", base, "<= 20");
    r.Ratio("BM_DrawingNamingFifo", base, "<= 20");
    r.Ratio("BM_CompressedBlanks20MB", base, "<= 100");
    r.Ratio("BM_Drawing15MB", base);
    r.Ratio("BM_Png16Bit3000", base);
    r.Ratio("BM_PalettePng6000", base);
    r.Ratio("BM_Jpeg9000x8000", base, "<= 20");
    r.Ratio("BM_FourWorkersEight16BitPngs", base);
    r.Ratio("BM_LyingIcon", base, "<= 20");
    r.Ratio("BM_LyingCursor", base, "<= 20");
    r.Ratio("BM_FourWorkersLyingPictures", base);
    r.Ratio("BM_Ordinary2000Workers", "BM_Ordinary2000InProcess");
    r.Ratio("BM_FirstScreenWorkers", "BM_FirstScreenInProcess", "<= 1.2");
    // One decode stays within 256 MB and all of them within 512 MB; the small cases stay small.
    PeakBound("BM_DrawingWithOutsidePicture", 16);
    PeakBound("BM_DrawingNamingFifo", 16);
    PeakBound("BM_CompressedBlanks20MB", 64);
    PeakBound("BM_Drawing15MB", 256);
    PeakBound("BM_Png16Bit3000", 3000.0 * 3000 * 8 * 1.1 / (1 << 20));
    PeakBound("BM_PalettePng6000", 256);
    PeakBound("BM_Jpeg9000x8000", 16);
    PeakBound("BM_FourWorkersEight16BitPngs", 512 + 32);
    // The 244 MB inside is never made: what a lying picture holds is what its header promised.
    PeakBound("BM_LyingIcon", 16);
    PeakBound("BM_LyingCursor", 16);
    PeakBound("BM_FourWorkersLyingPictures", 32);
  });
  fs::remove_all(gWork);
  return 0;
}
