// Reading the duration, picture size, frame rate and date of a folder of MP4 and MKV files
// (scripts/bench_video.sh makes 2,000 of them) in one process, against mediainfo and
// exiftool -fast, each reading the same files in one run of its own. Both are timed by the
// wall clock, since they work in child processes.
//
//   bench_video --video-dir=FOLDER --work-dir=FOLDER [benchmark flags]
//
// Before timing, the durations (whole seconds) and picture sizes are compared file by file with
// mediainfo's; a difference fails the run. Then a 4 GiB sparse MP4 and MKV are made in the work
// folder and the bytes and file reads the readers needed are reported.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include "metadata/base/streams.h"
#include "metadata/matroska_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/qtff_reader.h"
#include "peer_tools.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

// Set once in main before any reading starts. The comparison, the timed reader and both peers go
// through this same list, which keeps their figures comparable.
std::vector<std::string> gFiles;
std::string gWorkDir;
std::string gPeerOutput;  // where a peer's standard output goes

// All values are kept as text, just as the reader returns them; an empty string means that the
// value was not found.
struct TVideoValues {
  std::string Duration, Width, Height, FrameRate, Date;
};

// A file without a matching reader gives five empty values. When loading throws a zelv::Exception,
// the values found up to that point are still used, so a damaged file counts as a difference or as
// not found instead of ending the run.
TVideoValues ReadValues(const std::string& path) {
  TVideoValues values;
  auto reader = zelv::TMetaFileFactory::CreateReader(path);
  if (!reader) return values;
  try {
    reader->LoadFromFile(path);
  } catch (const zelv::Exception&) {
  }
  values.Duration = reader->GetValue("Duration");
  values.Width = reader->GetValue("ImageWidth");
  values.Height = reader->GetValue("ImageHeight");
  values.FrameRate = reader->GetValue("FrameRate");
  values.Date = reader->GetFirstValue({"CreationTime", "DateUTC"});
  return values;
}

// Runs a peer over every file with its output in gPeerOutput; false when it could not start.
bool RunPeer(std::vector<std::string> args) { return zelv::bench::RunPeerTool(std::move(args), gFiles, gPeerOutput); }

// Path of the output template for mediainfo. SameResults writes the file, so it has to run before
// BM_MediaInfo, which uses the same template again.
std::string gTemplate;
bool RunMediaInfo() { return RunPeer({"mediainfo", "--Inform=file://" + gTemplate}); }
// Asks for the same kinds of values as ReadValues, with -n for plain numbers and -T for one
// tab-separated row per file. The output is written but not parsed; only the time counts.
bool RunExifTool() {
  return RunPeer({"exiftool", "-fast", "-n", "-q", "-T", "-Duration", "-ImageWidth", "-ImageHeight", "-VideoFrameRate",
                  "-CreateDate"});
}

// mediainfo's "FILE|DURATION_MS|WIDTH|HEIGHT" lines.
std::map<std::string, std::vector<std::string>> MediaInfoValues() {
  // Reads whatever the last peer left in gPeerOutput, so it must be called right after
  // RunMediaInfo and before another peer overwrites the file.
  std::map<std::string, std::vector<std::string>> values;
  std::ifstream in(gPeerOutput);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Empty fields are kept, so positions stay fixed: "a.mkv||1920|1080" gives an empty duration
    // and still has the width at index 2.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    // The text after the last bar has no bar to end it, so the loop leaves it out; here that is
    // the height.
    fields.push_back(line.substr(start));
    // Shorter lines, such as blank ones, are skipped, so callers may use indexes 1 to 3 without
    // checking.
    if (fields.size() >= 4) values[fields[0]] = fields;
  }
  return values;
}

bool SameResults() {
  // The temporary stream is closed at the end of this statement, so the template is complete on
  // disk before mediainfo starts. The General part ends without a line break, which lets the Video
  // part continue the same line; the escaped \n is left for mediainfo to expand.
  std::ofstream(gTemplate) << "General;%CompleteName%|%Duration%|\nVideo;%Width%|%Height%\\n\n";
  if (!RunMediaInfo()) {
    fprintf(stderr, "bench_video: mediainfo could not be run (scripts/bench_video.sh installs it)\n");
    return false;
  }
  const auto theirs = MediaInfoValues();
  size_t differences = 0;
  for (const auto& file : gFiles) {
    const TVideoValues ours = ReadValues(file);
    const auto it = theirs.find(file);
    // These stay empty for a file mediainfo did not list, which then counts as a difference unless
    // our reader found nothing either.
    std::string duration, width, height;
    if (it != theirs.end()) {
      // Milliseconds become whole seconds, with halves rounded up: 12480 gives "12" and 12500
      // gives "13".
      duration = std::to_string(std::llround(std::atof(it->second[1].c_str()) / 1000.0));
      width = it->second[2];
      height = it->second[3];
    }
    // The counter moves only when a value differs, so all differences are counted but only the
    // first five are printed.
    if ((ours.Duration != duration || ours.Width != width || ours.Height != height) && differences++ < 5)
      fprintf(stderr, "bench_video: %s: ours %s s %sx%s, mediainfo %s s %sx%s\n", file.c_str(), ours.Duration.c_str(),
              ours.Width.c_str(), ours.Height.c_str(), duration.c_str(), width.c_str(), height.c_str());
  }
  printf("%zu files, %zu differences from mediainfo in duration and picture size\n", gFiles.size(), differences);
  return differences == 0;
}

// Counts the bytes the reader took from the stream.
class TCountingFileStream : public zelv::TFileStream {
public:
  using TFileStream::TFileStream;
  // What the reader received, reported next to the stream's own figures for reads of the file,
  // because the two need not be equal.
  int64_t BytesTaken = 0;

protected:
  // Adds the bytes delivered, not the bytes asked for, so a short read at the end of the file is
  // not overstated.
  size_t DoRead(void* buffer, size_t count) override {
    const size_t got = TFileStream::DoRead(buffer, count);
    BytesTaken += static_cast<int64_t>(got);
    return got;
  }
};

// Big-endian bytes, as both containers store their numbers: 1920 is 0x0780 and gives 07 80. The
// braces build a string of exactly two characters, so zero bytes are kept.
std::string Be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Be64(uint64_t v) { return Be32(static_cast<uint32_t>(v >> 32)) + Be32(static_cast<uint32_t>(v)); }
// The size field counts its own four bytes and the four of the type, hence the 8: a body of 12
// bytes gives a size of 20.
std::string Box(const std::string& type, const std::string& body) { return Be32(static_cast<uint32_t>(body.size() + 8)) + type + body; }
// Writes the size as a single byte with the top bit set as length marker, so 8 bytes of body give
// 0x88. The body may be at most 126 bytes long, because 127 would give 0xFF, which means an
// unknown size.
std::string Ebml(const std::string& id, const std::string& body) { return id + std::string(1, char(0x80 | body.size())) + body; }

// Extends the file to tailOffset without writing the gap, so the gap takes almost no disk space
// where the file system supports holes. The tail must come after ftruncate, which would otherwise
// cut it off. With an empty tail the file ends in the gap.
void WriteSparse(const std::string& path, const std::string& head, int64_t tailOffset, const std::string& tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (::pwrite(fd, head.data(), head.size(), 0) < 0 || ::ftruncate(fd, tailOffset) != 0 ||
      (!tail.empty() && ::pwrite(fd, tail.data(), tail.size(), tailOffset) < 0))
    fprintf(stderr, "bench_video: could not write %s\n", path.c_str());
  ::close(fd);
}

// T is the reader to measure. It is called directly, not through the factory, so that it can be
// given the counting stream.
template <class T>
void ReportLarge(const char* what, const std::string& path) {
  TCountingFileStream stream(path);
  T reader;
  try {
    reader.LoadFromStream(stream);
  } catch (const zelv::Exception&) {
  }
  printf("%s (4 GiB sparse): Duration %s, %sx%s; %lld bytes taken by the reader, %lld reads of the file (%lld bytes)\n",
         what, reader.GetValue("Duration").c_str(), reader.GetValue("ImageWidth").c_str(),
         reader.GetValue("ImageHeight").c_str(), static_cast<long long>(stream.BytesTaken),
         static_cast<long long>(stream.FileReads()), static_cast<long long>(stream.FileBytesRead()));
}

void LargeFiles() {
  // The 64-bit type is needed before the shift, since 4 << 30 does not fit in an int.
  constexpr int64_t k4GiB = int64_t{4} << 30;
  const std::string mp4 = gWorkDir + "/large.mp4";
  const std::string ftyp = Box("ftyp", "isom" + Be32(512) + "isom");
  // A size of 1 says that the real size follows the type as 64 bits. The header is then 4 + 4 + 8
  // = 16 bytes long, and these belong to the size as well.
  const std::string head = ftyp + Be32(1) + "mdat" + Be64(16 + static_cast<uint64_t>(k4GiB));
  // A time scale of 600 units per second and a length of 4500 units make 7.5 seconds.
  const std::string mvhd = Box("mvhd", std::string(4, '\0') + Be32(0) + Be32(0) + Be32(600) + Be32(4500) + std::string(80, '\0'));
  // Width and height are 16.16 fixed-point numbers, so each is a whole part followed by a zero
  // fraction.
  const std::string tkhd = Box("tkhd", std::string(76, '\0') + Be16(1920) + Be16(0) + Be16(1080) + Be16(0));
  // The moov box lies behind the media data, so the reader has to step over 4 GiB to find the
  // duration and picture size.
  WriteSparse(mp4, head, static_cast<int64_t>(head.size()) + k4GiB, Box("moov", mvhd + Box("trak", tkhd)));
  ReportLarge<zelv::TQtffMeta>("MP4", mp4);
  const std::string mkv = gWorkDir + "/large.mkv";
  // The elements are nested from the inside out, so each size comes from a finished body. The
  // explicit length 12 matters because a string made from a plain literal would stop at its first
  // zero byte.
  const std::string mkvHead =
      Ebml("\x1A\x45\xDF\xA3", Ebml("\x42\x82", "matroska")) + std::string("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12) +
      Ebml("\x15\x49\xA9\x66", Ebml("\x44\x89", Be32(0x47EB5A00))) +
      Ebml("\x16\x54\xAE\x6B", Ebml("\xAE", Ebml("\xE0", Ebml("\xB0", Be16(1920)) + Ebml("\xBA", Be16(1080))))) +
      std::string("\x1F\x43\xB6\x75\x01\x00\x00\x01\x00\x00\x00\x00", 12);
  // Everything the report prints is in the head, so there is no tail and the file simply ends
  // after the gap.
  WriteSparse(mkv, mkvHead, static_cast<int64_t>(mkvHead.size()) + k4GiB, "");
  ReportLarge<zelv::TMatroskaMeta>("MKV", mkv);
  fs::remove(mp4);
  fs::remove(mkv);
}

// Each pass opens and reads all files again. The count of files with a duration gives the compiler
// a result it must keep.
void BM_ReadVideoValues(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    for (const auto& file : gFiles) found += ReadValues(file).Duration.empty() ? 0 : 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

// One iteration is one run of the tool over all files, so its items per second compare directly
// with those of the reader.
void BM_MediaInfo(benchmark::State& state) {
  for (auto _ : state)
    if (!RunMediaInfo()) state.SkipWithError("mediainfo could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

void BM_ExifToolFast(benchmark::State& state) {
  for (auto _ : state)
    if (!RunExifTool()) state.SkipWithError("exiftool could not be run");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gFiles.size()));
}

// Our reader repeats until two seconds have passed, for a steady figure, while each peer makes a
// single pass over the folder.
BENCHMARK(BM_ReadVideoValues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MediaInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExifToolFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Returns 2 for wrong arguments or a folder without videos, 1 when the values differ from
// mediainfo's or it could not be run, and 0 otherwise.
int main(int argc, char** argv) {
  std::string folder;
  std::vector<char*> rest = zelv::bench::TakeFlags(argc, argv, {{"--video-dir=", &folder}, {"--work-dir=", &gWorkDir}});
  if (folder.empty() || !fs::is_directory(folder) || gWorkDir.empty() || !fs::is_directory(gWorkDir)) {
    fprintf(stderr, "usage: bench_video --video-dir=FOLDER --work-dir=FOLDER [benchmark flags] (scripts/bench_video.sh)\n");
    return 2;
  }
  gFiles = zelv::bench::FilesIn(folder, {".mp4", ".mkv"});
  if (gFiles.empty()) {
    fprintf(stderr, "bench_video: no .mp4 or .mkv files in %s\n", folder.c_str());
    return 2;
  }
  // Both paths must be set before SameResults, which writes the template and reads the output.
  gPeerOutput = gWorkDir + "/peer-output.txt";
  gTemplate = gWorkDir + "/mediainfo-template.txt";

  // The two set-up calls come before the first ReadValues, which asks the factory for a reader by
  // path.
  zelv::InitReaderCodePage();
  zelv::RegisterMetadataReaders();
  if (!SameResults()) return 1;
  LargeFiles();

  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    const double ours = r.TimeOf("BM_ReadVideoValues"), mediainfo = r.TimeOf("BM_MediaInfo"),
                 exiftool = r.TimeOf("BM_ExifToolFast");
    // Without a time for our reader, for example when a benchmark filter left it out, there is
    // nothing to divide by.
    if (ours <= 0) return;
    r.Ratio("BM_MediaInfo", "BM_ReadVideoValues");
    r.Ratio("BM_ExifToolFast", "BM_ReadVideoValues");
    // A peer without a time counts as 1e300, so the other one wins, and with neither nothing is
    // printed. With 6000 ms, 4000 ms and 200 ms for ours, the result is 4000 / 200 = 20.0.
    const double faster = std::min(mediainfo > 0 ? mediainfo : 1e300, exiftool > 0 ? exiftool : 1e300);
    if (faster < 1e300) printf("ratio faster peer / ours = %.1f (the goal is at least 10)\n", faster / ours);
  });
  return 0;
}
