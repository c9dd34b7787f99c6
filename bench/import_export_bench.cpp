// The CSV import and the exports over large lists, each beside a baseline measured in the same
// run, so that the ratios say what the program adds to the work it cannot avoid:
// - the preview of a 100,000-row CSV file (byte-order mark, CR LF, quoted fields with
//   delimiters and doubled quotes) against reading the file, splitting its lines with the same
//   splitter and looking at each original on disk;
// - the import of 100,000 originals into the window against AddFiles of the same paths;
// - exports of 100,000 items with five plain columns against building the same cells with
//   TColumn::GetValue and writing the bytes once;
// - the all-metadata column over 10,000 items against the GetMetadataValue loop alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/columns.h"
#include "core/config.h"
#include "core/csv.h"
#include "core/json_file.h"
#include "core/text_encoding.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "metadata/metadata_readers.h"
#include "platform/file_system.h"
#include "qt_bench.h"
#include "ratio_reporter.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/export_list.h"
#include "ui/main/main_window.h"

namespace {

namespace fs = std::filesystem;
using namespace zelv;

// BM_ImportFiles expects exactly this many items in the window, so the ListLimit set in main
// (200,000) has to stay above it.
constexpr int kRows = 100000;
constexpr int kMetadataItems = 10000;

// The process id keeps two runs at the same time apart. The result ends with a slash, so callers
// append a name directly; main removes the whole folder at the end.
std::string Folder() { return fs::temp_directory_path().string() + "/zelv-bench-csv-" + std::to_string(getpid()) + "/"; }
std::string FilesFolder() { return Folder() + "files/"; }
std::string CsvPath() { return Folder() + "list.csv"; }

// NameOf(7) is IMG "7"; a.jpg: the double quotes and the semicolon, which is also the column
// separator, force the CSV code through its quoted-field path on every row.
std::string NameOf(int i) { return "IMG \"" + std::to_string(i) + "\"; a.jpg"; }

// The files and the CSV file that lists them, made once.
const std::vector<std::string>& Originals() {
  // Built by the first call and shared from then on. The benchmarks call this ahead of their
  // loops, so making the 100,000 files is not timed.
  static std::vector<std::string> paths = [] {
    fs::create_directories(FilesFolder());
    std::vector<std::string> result;
    std::string csv = "\xEF\xBB\xBF" "Original;New\r\n";
    for (int i = 0; i < kRows; ++i) {
      const std::string name = NameOf(i);
      result.push_back(FilesFolder() + name);
      // One byte is enough, as the CSV benchmarks only ask whether the file exists. The temporary
      // stream closes at the end of the statement, so open descriptors don't pile up over the
      // loop.
      std::ofstream(result.back()).put('x');
      csv += QuoteCsvCell(name, ';', '"', false) + ";" + QuoteCsvCell("New; \"" + std::to_string(i) + "\".jpg", ';', '"', false) + "\r\n";
    }
    WriteTextFile(CsvPath(), csv);
    return result;
  }();
  return paths;
}

void BM_CsvBaseline(benchmark::State& state) {
  Originals();
  for (auto _ : state) {
    const std::string text = ReadCsvFile(CsvPath(), kCodePageUTF8);
    // The views point into text, which therefore has to live, unchanged, as long as lines is used.
    const std::vector<std::string_view> lines = SplitTextLineViews(text);
    // Kept outside the loop so its storage is reused from line to line.
    std::vector<std::string> fields;
    int64_t found = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      SplitCsvLine(lines[i], ';', fields);
      found += platform::FileExists(FilesFolder() + fields[0]);
    }
    // Without a use of the count the compiler could drop work whose result nobody reads.
    benchmark::DoNotOptimize(found);
  }
}

void BM_CsvPreview(benchmark::State& state) {
  Originals();
  TfrmCSVImport dialog(nullptr);
  // The widgets are found by object name. findChild gives null for a name the dialog doesn't have,
  // so renaming one there breaks this benchmark at run time, not when compiling.
  dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(CsvPath()));
  dialog.findChild<QLineEdit*>("edtBaseFolder")->setText(QString::fromStdString(FilesFolder()));
  dialog.findChild<QLineEdit*>("edtColumnSeparator")->setText(";");
  dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(true);
  // The handler is called directly, since no event loop runs here to fire a timer; each call is
  // one measured preview.
  for (auto _ : state) dialog.LoadFileTimerTimer();
  // Checked once after the loop: one original per row, the header not counted. A preview that
  // dropped rows would otherwise look fast.
  if (dialog.GetOriginalFilenames().size() != static_cast<size_t>(kRows)) state.SkipWithError("rows missing");
}

void BM_AddFiles(benchmark::State& state) {
  const std::vector<std::string>& paths = Originals();
  TZelvMain window;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied with the clock stopped, so each iteration adds to an empty list and the removal of
    // the last 100,000 items isn't counted.
    window.ClearItems();
    state.ResumeTiming();
    window.AddFiles(paths, afQuiet);
  }
}

void BM_ImportFiles(benchmark::State& state) {
  const std::vector<std::string>& paths = Originals();
  std::vector<std::string> names;
  // names[i] is the new name for paths[i]; the two lists must keep the same length and order.
  for (int i = 0; i < kRows; ++i) names.push_back("New " + std::to_string(i) + ".jpg");
  TZelvMain window;
  for (auto _ : state) {
    state.PauseTiming();
    window.ClearItems();
    // Methods are cleared along with the items, so that nothing an earlier import set up in the
    // window carries over into the next iteration.
    window.ClearMethods();
    state.ResumeTiming();
    window.ImportFilesFromCSV(paths, names);
  }
  // The last iteration's items are still in the window here, because clearing happens only at the
  // start of an iteration.
  if (window.CurrentList()->Count() != kRows) state.SkipWithError("items missing");
}

// ---- exports ----

struct TExportFixture {
  TBatchList list;
  TColumnList columns;
  // A count of 0 gives the columns with an empty list, which Metadata() then fills with items of
  // its own.
  explicit TExportFixture(int count, bool allMetadata) {
    // The constructor makes no files for these paths. A name such as "photo <7> & co.jpg" holds
    // the characters HTML has to escape, so that work is part of the HTML export's time.
    for (int i = 0; i < count; ++i)
      list.Add(std::make_unique<TRenInfo>(FilesFolder() + "photo <" + std::to_string(i) + "> & co.jpg", true));
    if (allMetadata) {
      columns.Add(TColumn::CreateTyped(ctMetadata));
    } else {
      for (int type : {ctFileName, ctNewFileName, ctPath, ctExtension, ctError}) columns.Add(TColumn::CreateTyped(type));
    }
  }
};

TExportFixture& Plain() {
  // The baseline and the three exports share this one fixture, so their ratios compare the same
  // cells. It is built on the first call, ahead of the timed loop.
  static TExportFixture fixture(kRows, false);
  return fixture;
}

void BM_ExportBaseline(benchmark::State& state) {
  TExportFixture& f = Plain();
  for (auto _ : state) {
    // Starts empty in each iteration, so growing the text to its full size is counted. Cells get a
    // bare semicolon, without quoting, escaping or row ends: those are what the exports are
    // measured for.
    std::string text;
    for (const auto& item : f.list.Items)
      for (int32_t c = 0; c < f.columns.Count(); ++c) {
        text += f.columns[c].GetValue(*item);
        text += ';';
      }
    WriteTextFile(Folder() + "baseline.out", text);
  }
}

void BM_ExportCsv(benchmark::State& state) {
  TExportFixture& f = Plain();
  TExportListCsvOptions options;
  // Only a pointer is handed over; the fixture is static and outlives the options.
  options.Columns = &f.columns;
  for (auto _ : state) TExportList(f.list).SaveToCsv(Folder() + "e.csv", options);
}

void BM_ExportJson(benchmark::State& state) {
  TExportFixture& f = Plain();
  TExportListJsonOptions options;
  options.Columns = &f.columns;
  for (auto _ : state) TExportList(f.list).SaveToJson(Folder() + "e.json", options);
}

void BM_ExportHtml(benchmark::State& state) {
  TExportFixture& f = Plain();
  TExportListHtmlOptions options;
  options.Columns = &f.columns;
  for (auto _ : state) TExportList(f.list).SaveToHtml(Folder() + "e.html", options);
}

// 10,000 items over the sample files of the tests (hard links, so each item is a file of its
// own), their metadata read before the clock runs.
TExportFixture& Metadata() {
  static TExportFixture* fixture = [] {
    // No generated items, just the single all-metadata column.
    auto* f = new TExportFixture(0, true);
    const fs::path samples = ZELV_FIXTURES_DIR;
    std::vector<fs::path> files;
    for (const char* name : {"jpeg/full_meta.jpg", "jpeg/jfif_72dpi.jpg", "png/exif_xmp.png", "audio/id3v23.mp3",
                             "audio/id3v24.mp3", "audio/tagged.flac", "tiff/exif_ii.tif", "video/quicktime_keys.mp4"})
      files.push_back(samples / name);
    fs::create_directories(Folder() + "meta");
    for (int i = 0; i < kMetadataItems; ++i) {
      // Takes the samples in turn: item 10 gets files[10 % 8], the third one, and becomes
      // meta/10.png. With eight samples each is used 1,250 times.
      const fs::path& source = files[static_cast<size_t>(i) % files.size()];
      const std::string path = Folder() + "meta/" + std::to_string(i) + source.extension().string();
      // Throws if the link can't be made, for instance when the samples and the temporary folder
      // are on different file systems.
      fs::create_hard_link(source, path);
      TRenInfo* item = f->list.Add(std::make_unique<TRenInfo>(path, true));
      item->LoadFileInfo();
      // The value is not used; asking for it makes the item read its metadata now rather than in
      // the first timed iteration.
      item->GetMetadataValue("Title");
    }
    return f;
  }();
  return *fixture;
}

void BM_MetadataBaseline(benchmark::State& state) {
  TExportFixture& f = Metadata();
  for (auto _ : state) {
    // Fetched inside the loop, so the baseline also pays for getting the list of keys.
    const TMetaKeyNames keys = TMetaDataDictionary::GetAllKeyNames();
    int64_t bytes = 0;
    for (const auto& item : f.list.Items)
      for (const std::string& key : keys) bytes += static_cast<int64_t>(item->GetMetadataValue(key).size());
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_MetadataCsv(benchmark::State& state) {
  TExportFixture& f = Metadata();
  TExportListCsvOptions options;
  options.Columns = &f.columns;
  for (auto _ : state) TExportList(f.list).SaveToCsv(Folder() + "m.csv", options);
}

BENCHMARK(BM_CsvBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvPreview)->Unit(benchmark::kMillisecond);
// A fixed three iterations, where the benchmarks without this setting let the library pick a
// count.
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportFiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetadataBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetadataCsv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private data folder, so the window neither reads nor writes the user's settings.
  const std::string home = Folder() + "home";
  fs::create_directories(home);
  // The last argument, 1, replaces a value already in the environment. All of these come before
  // QApplication and the first use of Config.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  fs::create_directories(home + "/run");
  // The 0 keeps a platform the caller has already chosen; otherwise no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Has to follow QApplication, whose constructor takes over the user's locale on Unix; a decimal
  // comma there would change how the C library reads and writes numbers.
  std::setlocale(LC_NUMERIC, "C");
  // Twice kRows, and set before Save() so that the windows find it in the stored settings.
  Config.ListLimit = 200000;
  // Saved: each benchmark's window reads the settings again.
  bench::AnswerFirstUseQuestions();
  Config.Save();
  RegisterMetadataReaders();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter([](const bench::TRatioReporter& r) {
    // The first benchmark's time is divided by the second's: a preview of 300 ms over a baseline
    // of 200 ms gives 1.5, within the goal of 2.
    r.Ratio("BM_CsvPreview", "BM_CsvBaseline", "goal <= 2");
    r.Ratio("BM_ImportFiles", "BM_AddFiles", "goal <= 1.5");
    r.Ratio("BM_ExportCsv", "BM_ExportBaseline", "goal <= 1.5");
    r.Ratio("BM_ExportJson", "BM_ExportBaseline", "goal <= 1.5");
    r.Ratio("BM_ExportHtml", "BM_ExportBaseline", "goal <= 1.5");
    r.Ratio("BM_MetadataCsv", "BM_MetadataBaseline", "goal <= 1.5");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The metadata items are hard links, so deleting them leaves the sample files in place.
  fs::remove_all(Folder());
  return 0;
}
