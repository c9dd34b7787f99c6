// Reading the title, artist and sample rate of a folder of music files (scripts/bench_audio.sh
// makes 2,000 of them: MP3, FLAC, Ogg Vorbis, Opus, WAV and WMA) in one process, against
// exiftool -fast and mediainfo, each reading the same files in one run of its own. Both are
// timed by the wall clock, since they work in child processes.
//
//   bench_audio --audio-dir=FOLDER --work-dir=FOLDER [benchmark flags]
//
// Before timing, the titles are compared file by file with exiftool's; a difference, or a file
// without title or artist, fails the run. The files with a sample rate are counted (WMA's
// stream properties give none).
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
std::string gWorkDir;
std::string gPeerOutput;  // where a peer's standard output goes

struct TAudioValues {
  std::string Title, Artist, SampleRate;
};

TAudioValues ReadValues(const std::string& path) {
  TAudioValues values;
  auto reader = zelv::TMetaFileFactory::CreateReader(path);
  if (!reader) return values;
  try {
    reader->LoadFromFile(path);
  } catch (const zelv::Exception&) {
  }
  values.Title = reader->GetValue("Title");
  // The names the items look under: ID3v2.3/2.4 call the artist the lead performer, WMA the author.
  values.Artist = reader->GetFirstValue({"Artist", "Lead performer", "Author"});
  values.SampleRate = reader->GetFirstValue({"AudioSampleRate", "SampleRate"});
  return values;
}

// Runs a peer over every file with its output in gPeerOutput; false when it could not start.
bool RunPeer(std::vector<std::string> args) { return zelv::bench::RunPeerTool(std::move(args), gFiles, gPeerOutput); }

bool RunExifTool() { return RunPeer({"exiftool", "-fast", "-Title", "-Artist"}); }
bool RunMediaInfo() { return RunPeer({"mediainfo"}); }

bool SameResults() {
  if (!RunPeer({"exiftool", "-fast", "-q", "-T", "-FilePath", "-Title"})) {
    fprintf(stderr, "bench_audio: exiftool could not be run (scripts/bench_audio.sh installs it)\n");
    return false;
  }
  std::map<std::string, std::string> theirs;  // file -> title ("-" when exiftool found none)
  std::ifstream in(gPeerOutput);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) theirs[line.substr(0, tab)] = line.substr(tab + 1);
  }
  size_t differences = 0, missing = 0, withRate = 0;
  std::set<std::string> kinds;
  for (const auto& file : gFiles) {
    const TAudioValues ours = ReadValues(file);
    const auto it = theirs.find(file);
    const std::string title = it == theirs.end() || it->second == "-" ? std::string() : it->second;
    if (ours.Title != title && differences++ < 5)
      fprintf(stderr, "bench_audio: %s: our title \"%s\", exiftool's \"%s\"\n", file.c_str(), ours.Title.c_str(),
              title.c_str());
    if (!ours.SampleRate.empty()) ++withRate;
    if ((ours.Title.empty() || ours.Artist.empty()) && missing++ < 5)
      fprintf(stderr, "bench_audio: %s: title \"%s\", artist \"%s\", sample rate \"%s\"\n", file.c_str(),
              ours.Title.c_str(), ours.Artist.c_str(), ours.SampleRate.c_str());
    kinds.insert(fs::path(file).extension().string());
  }
  printf("%zu files of %zu kinds, %zu title differences from exiftool, %zu without title or artist, %zu with a "
         "sample rate\n",
         gFiles.size(), kinds.size(), differences, missing, withRate);
  return differences == 0 && missing == 0;
}

void BM_ReadAudioValues(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& file : gFiles) found += ReadValues(file).Title.empty() ? 0 : 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

void BM_ExifToolFast(benchmark::State& state) {
  for (auto _ : state)
    if (!RunExifTool()) state.SkipWithError("exiftool could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

void BM_MediaInfo(benchmark::State& state) {
  for (auto _ : state)
    if (!RunMediaInfo()) state.SkipWithError("mediainfo could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

BENCHMARK(BM_ReadAudioValues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExifToolFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_MediaInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<char*> rest = zelv::bench::TakeFlags(argc, argv, {{"--audio-dir=", &folder}, {"--work-dir=", &gWorkDir}});
  if (folder.empty() || !fs::is_directory(folder) || gWorkDir.empty() || !fs::is_directory(gWorkDir)) {
    fprintf(stderr, "usage: bench_audio --audio-dir=FOLDER --work-dir=FOLDER [benchmark flags] (scripts/bench_audio.sh)\n");
    return 2;
  }
  gFiles = zelv::bench::FilesIn(folder, {".mp3", ".flac", ".ogg", ".opus", ".wav", ".wma"});
  if (gFiles.empty()) {
    fprintf(stderr, "bench_audio: no music files in %s\n", folder.c_str());
    return 2;
  }
  gPeerOutput = gWorkDir + "/peer-output.txt";

  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  if (!SameResults()) return 1;

  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ExifToolFast", "BM_ReadAudioValues", "the goal is at least 5");
    r.Ratio("BM_MediaInfo", "BM_ReadAudioValues");
  });
  return 0;
}
