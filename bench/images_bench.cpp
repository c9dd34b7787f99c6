// Reading the main values of a folder of image, font and program files (scripts/bench_images.sh
// makes 2,000 of them: animated GIF, BMP, ICO, SVG, JPEG 2000, XCF, OTF/TTF and EXE) in one
// process, against exiftool -fast over the same files in one run of its own, and the families of
// the fonts among them against fc-scan. The peers are timed by the wall clock, since they work in
// child processes.
//
//   bench_images --files-dir=FOLDER --work-dir=FOLDER [benchmark flags]
//
// Before timing, the values are compared file by file with exiftool's (picture size and frame
// count, font family, product name) and the families with fc-scan's; a difference, or a file
// without its main value, fails the run.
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
std::vector<std::string> gFonts;
std::string gWorkDir;
std::string gPeerOutput;  // where a peer's standard output goes

bool IsFont(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  return ext == ".ttf" || ext == ".otf";
}

// The main values of a file as "name=value" texts, in the order exiftool's columns come.
struct TMainValues {
  std::string Width, Height, FrameCount, Family, Product;
  bool Empty() const { return Width.empty() && Family.empty() && Product.empty(); }
};

TMainValues ReadValues(const std::string& path) {
  TMainValues values;
  auto reader = zelv::TMetaFileFactory::CreateReader(path);
  if (!reader) return values;
  try {
    reader->LoadFromFile(path);
  } catch (const zelv::Exception&) {
  }
  values.Width = reader->GetValue("ImageWidth");
  values.Height = reader->GetValue("ImageHeight");
  values.FrameCount = reader->GetValue("FrameCount");
  values.Family = reader->GetValue("FontFamily");
  values.Product = reader->GetValue("Product");
  return values;
}

bool RunPeer(std::vector<std::string> args, const std::vector<std::string>& files) {
  return zelv::bench::RunPeerTool(std::move(args), files, gPeerOutput);
}

const std::vector<std::string> kExifToolTags = {"-ImageWidth", "-ImageHeight", "-FrameCount", "-FontFamily",
                                                "-ProductName"};

bool RunExifTool() {
  std::vector<std::string> args{"exiftool", "-fast"};
  args.insert(args.end(), kExifToolTags.begin(), kExifToolTags.end());
  return RunPeer(args, gFiles);
}
bool RunFcScan() { return RunPeer({"fc-scan", "--format", "%{family}\n"}, gFonts); }

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  for (auto& p : parts)
    if (p == "-") p.clear();
  return parts;
}

bool SameAsExifTool() {
  std::vector<std::string> args{"exiftool", "-fast", "-q", "-T", "-FilePath"};
  args.insert(args.end(), kExifToolTags.begin(), kExifToolTags.end());
  if (!RunPeer(args, gFiles)) {
    fprintf(stderr, "bench_images: exiftool could not be run (scripts/bench_images.sh installs it)\n");
    return false;
  }
  std::map<std::string, std::vector<std::string>> theirs;
  std::ifstream in(gPeerOutput);
  for (std::string line; std::getline(in, line);) {
    auto parts = SplitTabs(line);
    if (parts.size() == 6) theirs[parts[0]] = {parts.begin() + 1, parts.end()};
  }
  size_t differences = 0, missing = 0;
  std::set<std::string> kinds;
  for (const auto& file : gFiles) {
    const TMainValues ours = ReadValues(file);
    kinds.insert(fs::path(file).extension().string());
    if (ours.Empty() && missing++ < 5) fprintf(stderr, "bench_images: %s: no main value\n", file.c_str());
    const auto it = theirs.find(file);
    if (it == theirs.end()) {
      if (differences++ < 5) fprintf(stderr, "bench_images: %s: not in exiftool's output\n", file.c_str());
      continue;
    }
    const std::vector<std::string>& t = it->second;
    // exiftool counts the frames of animations only; a still image has no frame count here.
    const bool same = ours.Width == t[0] && ours.Height == t[1] && (t[2].empty() || ours.FrameCount == t[2]) &&
                      ours.Family == t[3] && ours.Product == t[4];
    if (!same && differences++ < 5)
      fprintf(stderr, "bench_images: %s: ours %s x %s, %s frames, \"%s\", \"%s\"; exiftool's %s x %s, %s, \"%s\", \"%s\"\n",
              file.c_str(), ours.Width.c_str(), ours.Height.c_str(), ours.FrameCount.c_str(), ours.Family.c_str(),
              ours.Product.c_str(), t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str());
  }
  printf("%zu files of %zu kinds, %zu differences from exiftool, %zu without a main value\n", gFiles.size(),
         kinds.size(), differences, missing);
  return differences == 0 && missing == 0;
}

bool SameAsFcScan() {
  if (!RunPeer({"fc-scan", "--format", "%{file}\t%{family}\n"}, gFonts)) {
    fprintf(stderr, "bench_images: fc-scan could not be run (scripts/bench_images.sh installs fontconfig)\n");
    return false;
  }
  std::map<std::string, std::string> theirs;
  std::ifstream in(gPeerOutput);
  for (std::string line; std::getline(in, line);) {
    auto parts = SplitTabs(line);
    // fc-scan lists every family name of the font; the first is the one of the font itself.
    if (parts.size() == 2) theirs[parts[0]] = parts[1].substr(0, parts[1].find(','));
  }
  size_t differences = 0;
  for (const auto& file : gFonts) {
    const std::string ours = ReadValues(file).Family;
    if (ours != theirs[file] && differences++ < 5)
      fprintf(stderr, "bench_images: %s: our family \"%s\", fc-scan's \"%s\"\n", file.c_str(), ours.c_str(),
              theirs[file].c_str());
  }
  printf("%zu fonts, %zu family differences from fc-scan\n", gFonts.size(), differences);
  return differences == 0;
}

void ReadAll(benchmark::State& state, const std::vector<std::string>& files) {
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& file : files) found += ReadValues(file).Empty() ? 0 : 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_ReadMainValues(benchmark::State& state) { ReadAll(state, gFiles); }
void BM_ReadFontFamilies(benchmark::State& state) { ReadAll(state, gFonts); }

void BM_ExifToolFast(benchmark::State& state) {
  for (auto _ : state)
    if (!RunExifTool()) state.SkipWithError("exiftool could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

void BM_FcScan(benchmark::State& state) {
  for (auto _ : state)
    if (!RunFcScan()) state.SkipWithError("fc-scan could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFonts.size()));
}

BENCHMARK(BM_ReadMainValues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExifToolFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadFontFamilies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FcScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<char*> rest = zelv::bench::TakeFlags(argc, argv, {{"--files-dir=", &folder}, {"--work-dir=", &gWorkDir}});
  if (folder.empty() || !fs::is_directory(folder) || gWorkDir.empty() || !fs::is_directory(gWorkDir)) {
    fprintf(stderr, "usage: bench_images --files-dir=FOLDER --work-dir=FOLDER [benchmark flags] (scripts/bench_images.sh)\n");
    return 2;
  }
  gFiles = zelv::bench::FilesIn(folder, {".gif", ".bmp", ".ico", ".svg", ".jp2", ".xcf", ".ttf", ".otf", ".exe"});
  for (const auto& file : gFiles)
    if (IsFont(file)) gFonts.push_back(file);
  if (gFiles.empty() || gFonts.empty()) {
    fprintf(stderr, "bench_images: no image and font files in %s\n", folder.c_str());
    return 2;
  }
  gPeerOutput = gWorkDir + "/peer-output.txt";

  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  if (!SameAsExifTool() || !SameAsFcScan()) return 1;

  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_ExifToolFast", "BM_ReadMainValues", "the goal is at least 5");
    r.Ratio("BM_FcScan", "BM_ReadFontFamilies", "the goal is at least 5");
  });
  return 0;
}
