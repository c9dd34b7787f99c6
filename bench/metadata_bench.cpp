// Reading the EXIF date taken of a folder of JPEG files (scripts/bench_metadata.sh makes 2,000
// of them) in one process, against Debian's exiv2 reading the same tag of the same files in
// one run of its own (`exiv2 -g Exif.Photo.DateTimeOriginal -Pv FILE...`), which is the
// baseline. Both are timed by the wall clock, since exiv2 works in a child process.
//
//   bench_metadata --jpeg-dir=FOLDER [benchmark flags]
//
// Before timing, the dates both read are compared file by file; a difference fails the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/metadata_readers.h"
#include "peer_tools.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> gFiles;
std::string gExiv2Output;  // where the child's standard output goes

std::string ReadDateTaken(const std::string& path) {
  auto reader = zelv::TMetaFileFactory::CreateReader(path);
  if (!reader) return {};
  try {
    reader->LoadFromFile(path);
  } catch (const zelv::Exception&) {
  }
  return reader->GetValue("DateTimeOriginal");
}

// Runs exiv2 over every file with its output in gExiv2Output; false when it could not start. exiv2
// exits with 1 when some file lacks the tag; only a failure to run at all counts.
bool RunExiv2() {
  return zelv::bench::RunPeerTool({"exiv2", "-g", "Exif.Photo.DateTimeOriginal", "-Pv"}, gFiles, gExiv2Output);
}

// exiv2 prints "FILE   VALUE" per file that has the tag when given several files.
std::map<std::string, std::string> Exiv2Dates() {
  std::map<std::string, std::string> dates;
  std::ifstream in(gExiv2Output);
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& file : gFiles) {
      if (line.compare(0, file.size(), file) == 0 && line.size() > file.size() && line[file.size()] == ' ') {
        const size_t value = line.find_first_not_of(' ', file.size());
        dates[file] = value == std::string::npos ? "" : line.substr(value);
        break;
      }
    }
  }
  return dates;
}

bool SameResults() {
  if (!RunExiv2()) {
    fprintf(stderr, "bench_metadata: exiv2 could not be run (scripts/bench_metadata.sh installs it)\n");
    return false;
  }
  const auto theirs = Exiv2Dates();
  size_t differences = 0, withDate = 0;
  for (const auto& file : gFiles) {
    const std::string ours = ReadDateTaken(file);
    const auto it = theirs.find(file);
    const std::string expected = it == theirs.end() ? "" : it->second;
    if (!ours.empty()) ++withDate;
    if (ours != expected && differences++ < 5)
      fprintf(stderr, "bench_metadata: %s: ours \"%s\", exiv2 \"%s\"\n", file.c_str(), ours.c_str(), expected.c_str());
  }
  printf("%zu files, %zu with a date taken, %zu differences from exiv2\n", gFiles.size(), withDate, differences);
  return differences == 0 && withDate > 0;
}

void BM_ReadDateTaken(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& file : gFiles) found += ReadDateTaken(file).empty() ? 0 : 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

void BM_Exiv2(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunExiv2()) state.SkipWithError("exiv2 could not be run");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

BENCHMARK(BM_ReadDateTaken)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Exiv2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<char*> rest = zelv::bench::TakeFlags(argc, argv, {{"--jpeg-dir=", &folder}});
  if (folder.empty() || !fs::is_directory(folder)) {
    fprintf(stderr, "usage: bench_metadata --jpeg-dir=FOLDER [benchmark flags] (scripts/bench_metadata.sh makes one)\n");
    return 2;
  }
  gFiles = zelv::bench::FilesIn(folder, {".jpg"});
  if (gFiles.empty()) {
    fprintf(stderr, "bench_metadata: no .jpg files in %s\n", folder.c_str());
    return 2;
  }
  gExiv2Output = fs::temp_directory_path().string() + "/zelv-bench-exiv2-" + std::to_string(getpid()) + ".txt";

  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  if (!SameResults()) {
    std::remove(gExiv2Output.c_str());
    return 1;
  }

  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_Exiv2", "BM_ReadDateTaken", "exiv2's time over ours; the goal is at least 2");
  });
  std::remove(gExiv2Output.c_str());
  return 0;
}
