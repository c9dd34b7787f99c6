// The document readers over folders that scripts/bench_documents.sh makes: the title of 1,600
// PDF, DOCX, ODT and EPUB files (and the PDFs' page count) against exiftool -fast reading the
// same files in one run; and the page texts of 200 twenty-page PDFs against pdftotext -raw run
// once per file, as a script would need it. The peers work in child processes, so both sides
// are timed by the wall clock.
//
//   bench_documents --docs-dir=FOLDER --texts-dir=FOLDER --work-dir=FOLDER [benchmark flags]
//
// Before timing, titles and page counts are compared file by file with exiftool's, and the
// words of every page text with pdftotext's; a difference fails the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/pdf_reader.h"
#include "peer_tools.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

// Times the in-process document readers against exiftool and pdftotext, but only once both sides
// have given the same answers. main fills the two file lists and the output path, registers the
// readers, then lets SameResults decide whether the benchmarks run. The check and the timings
// share ReadValues and PageTexts, so the code being timed is the code that was compared. Peer runs
// all write to the one path in gPeerOutput, so SameResults reads each output before it starts the
// next peer.
std::vector<std::string> gDocs;
std::vector<std::string> gTexts;
std::string gPeerOutput;

// Both values stay text, so they compare directly with exiftool's columns; empty stands for a
// value that was not found.
struct TDocValues {
  std::string Title, PageCount;
};

// A file without a reader gives empty values. After a zelv::Exception the reader is still asked,
// so whatever it had stored before the failure counts, and a file that yields no title is caught
// by SameResults instead of ending the run.
TDocValues ReadValues(const std::string& path) {
  TDocValues values;
  auto reader = zelv::TMetaFileFactory::CreateReader(path);
  if (!reader) return values;
  try {
    reader->LoadFromFile(path);
  } catch (const zelv::Exception&) {
  }
  values.Title = reader->GetValue("Title");
  values.PageCount = reader->GetValue("PageCount");
  return values;
}

// Gives one string per page. Stream and reader are new for each call, so no state passes from one
// PDF to the next, and their setup is part of the time in BM_PageTexts.
std::vector<std::string> PageTexts(const std::string& path) {
  zelv::TFileStream stream(path);
  zelv::TPdfMeta reader;
  return reader.GetPageTexts(stream);
}

// Runs a peer with its output in gPeerOutput; false when it could not start or failed.
bool RunPeer(std::vector<std::string> args) { return zelv::bench::RunPeerTool(std::move(args), gPeerOutput); }

// Hands all of gDocs to a single process, which spreads exiftool's start-up over the whole folder.
bool RunExifTool(std::vector<std::string> args) { return zelv::bench::RunPeerTool(std::move(args), gDocs, gPeerOutput); }

// Splits at any whitespace, so line breaks, runs of spaces and the form feeds pdftotext puts
// between pages make no difference: "a  b\fc" and "a\nb c" both give a, b, c.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes on after a difference so that the totals cover every file, while printing details of the
// first five only. A peer that cannot be run ends the check at once.
bool SameResults() {
  // -T prints one tab-separated line per file with "-" for a missing tag; -FilePath comes first
  // because it serves as the key below.
  if (!RunExifTool({"exiftool", "-fast", "-q", "-T", "-FilePath", "-Title", "-PageCount"})) {
    fprintf(stderr, "bench_documents: exiftool could not be run (scripts/bench_documents.sh installs it)\n");
    return false;
  }
  std::map<std::string, std::pair<std::string, std::string>> theirs;
  std::ifstream in(gPeerOutput);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // "-" becomes empty to match what ReadValues gives for a missing value: "/d/a.odt", "Report",
    // "-" is stored as "Report" and "" under /d/a.odt.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field == "-" ? "" : field);
    if (fields.size() == 3) theirs[fields[0]] = {fields[1], fields[2]};
  }
  size_t differences = 0, untitled = 0;
  std::set<std::string> kinds;
  for (const auto& file : gDocs) {
    const TDocValues ours = ReadValues(file);
    // A file exiftool gave no usable line for gets an empty pair here, so it counts as a
    // difference as soon as our title is not empty.
    const auto& [title, pages] = theirs[file];
    const bool pdf = fs::path(file).extension() == ".pdf";
    // The increment comes last in the condition, so it runs for mismatches only: the sixth still
    // raises the count but is not printed. Page counts matter for PDFs alone.
    if ((ours.Title != title || (pdf && ours.PageCount != pages)) && differences++ < 5)
      fprintf(stderr, "bench_documents: %s: ours \"%s\" %s, exiftool's \"%s\" %s\n", file.c_str(), ours.Title.c_str(),
              ours.PageCount.c_str(), title.c_str(), pages.c_str());
    // Two empty titles compare as equal, so they need a count of their own to fail the run.
    if (ours.Title.empty()) ++untitled;
    kinds.insert(fs::path(file).extension().string());
  }
  printf("%zu documents of %zu kinds, %zu differences from exiftool, %zu without title\n", gDocs.size(), kinds.size(),
         differences, untitled);

  size_t textDifferences = 0, words = 0;
  for (const auto& file : gTexts) {
    std::string ours;
    // The line break keeps the last word of a page from joining the first of the next, which would
    // make one word out of two.
    for (const std::string& page : PageTexts(file)) ours += page + "\n";
    if (!RunPeer({"pdftotext", "-raw", "-q", file, "-"})) {
      fprintf(stderr, "bench_documents: pdftotext could not be run (scripts/bench_documents.sh installs it)\n");
      return false;
    }
    // Order counts as well as content: the same words in another sequence are a difference.
    const std::vector<std::string> a = Words(ours), b = Words(ReadAll(gPeerOutput));
    words += a.size();
    if (a != b && textDifferences++ < 5)
      fprintf(stderr, "bench_documents: %s: %zu words, pdftotext %zu\n", file.c_str(), a.size(), b.size());
  }
  printf("%zu PDFs, %zu words of page text, %zu differences from pdftotext\n", gTexts.size(), words, textDifferences);
  return differences == 0 && untitled == 0 && textDifferences == 0;
}

// The count of titles found gives the reads a used result, so that the compiler cannot drop them.
void BM_ReadDocumentValues(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state)
    for (const auto& file : gDocs) found += ReadValues(file).Title.empty() ? 0 : 1;
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gDocs.size()));
}

void BM_ExifToolFast(benchmark::State& state) {
  for (auto _ : state)
    if (!RunExifTool({"exiftool", "-fast", "-Title", "-PageCount"})) state.SkipWithError("exiftool could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gDocs.size()));
}

void BM_PageTexts(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& file : gTexts)
      for (const std::string& page : PageTexts(file)) bytes += page.size();
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gTexts.size()));
}

// One process per PDF, so each file carries the tool's start-up; BM_PageTexts does the same files
// without leaving the process.
void BM_PdfToTextRaw(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& file : gTexts)
      if (!RunPeer({"pdftotext", "-raw", "-q", file, "-"})) state.SkipWithError("pdftotext could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gTexts.size()));
}

// Our own passes repeat for at least two seconds to even out noise; the peers make a single pass.
BENCHMARK(BM_ReadDocumentValues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExifToolFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PageTexts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PdfToTextRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string docs, texts, work;
  std::vector<char*> rest = zelv::bench::TakeFlags(
      argc, argv, {{"--docs-dir=", &docs}, {"--texts-dir=", &texts}, {"--work-dir=", &work}});
  // A flag left out leaves its string empty, which is no directory, so it ends in the usage text
  // too.
  if (!fs::is_directory(docs) || !fs::is_directory(texts) || !fs::is_directory(work)) {
    fprintf(stderr,
            "usage: bench_documents --docs-dir=FOLDER --texts-dir=FOLDER --work-dir=FOLDER [benchmark flags] "
            "(scripts/bench_documents.sh)\n");
    return 2;
  }
  gDocs = zelv::bench::FilesIn(docs, {".pdf", ".docx", ".odt", ".epub"});
  gTexts = zelv::bench::FilesIn(texts, {".pdf"});
  if (gDocs.empty() || gTexts.empty()) {
    fprintf(stderr, "bench_documents: no documents in %s or %s\n", docs.c_str(), texts.c_str());
    return 2;
  }
  gPeerOutput = work + "/peer-output.txt";

  // Has to come before SameResults, whose ReadValues gets its readers from the factory.
  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  // Status 1 means the results differ or a peer failed; 2 is kept for bad arguments and empty
  // folders.
  if (!SameResults()) return 1;

  // The peer is named first and our reader second, so a larger ratio means a larger lead. The
  // names must match the registered benchmarks.
  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ExifToolFast", "BM_ReadDocumentValues", "the goal is at least 5");
    r.Ratio("BM_PdfToTextRaw", "BM_PageTexts", "the goal is at least 3");
  });
  return 0;
}
