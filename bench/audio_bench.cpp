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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "ratio_reporter.h"

extern char** environ;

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
bool RunPeer(std::vector<std::string> args) {
  args.insert(args.end(), gFiles.begin(), gFiles.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, gPeerOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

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
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--audio-dir=", 12) == 0)
      folder = argv[i] + 12;
    else if (std::strncmp(argv[i], "--work-dir=", 11) == 0)
      gWorkDir = argv[i] + 11;
    else
      rest.push_back(argv[i]);
  }
  if (folder.empty() || !fs::is_directory(folder) || gWorkDir.empty() || !fs::is_directory(gWorkDir)) {
    fprintf(stderr, "usage: bench_audio --audio-dir=FOLDER --work-dir=FOLDER [benchmark flags] (scripts/bench_audio.sh)\n");
    return 2;
  }
  static const std::set<std::string> kExtensions = {".mp3", ".flac", ".ogg", ".opus", ".wav", ".wma"};
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && kExtensions.count(entry.path().extension().string()))
      gFiles.push_back(entry.path().string());
  std::sort(gFiles.begin(), gFiles.end());
  if (gFiles.empty()) {
    fprintf(stderr, "bench_audio: no music files in %s\n", folder.c_str());
    return 2;
  }
  gPeerOutput = gWorkDir + "/peer-output.txt";

  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  if (!SameResults()) return 1;

  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  zelv::bench::TRatioReporter reporter([](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ExifToolFast", "BM_ReadAudioValues", "the goal is at least 5");
    r.Ratio("BM_MediaInfo", "BM_ReadAudioValues");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
