// ExifTool and geocoding against their baselines in the same run (scripts/bench_exiftool.sh makes
// the photos):
// - the bridge's list-wide read (process, parse, values stored into the items) against one bare
//   `exiftool -@ argfile -args -fast --UserComment -api LargeFileSupport > /dev/null` over the
//   same files (goal: at most 1.1), and against one exiftool process per file (50 files, scaled;
//   goal: at least 30 times faster);
// - a kept-open use writing one tag into 200 files with a read-back each, against one process per
//   write and one per read-back (goal: at least 20 times faster);
// - RunGPSCacher over 10,000 items against an in-process HTTPS server answering at once
//   (143 requests) against the same 143 posts by the `curl` command, one process each (goal: at
//   least 3 times faster).
//
//   bench_exiftool --jpeg-dir=FOLDER [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/http.h"
#include "https_test_server.h"
#include "items/ren_info.h"
#include "metadata/exiftool_util.h"
#include "metadata/geo_answer.h"
#include "metadata/metadata_readers.h"
#include "peer_tools.h"
#include "ratio_reporter.h"
#include "services/exiftool_bridge.h"
#include "services/gps_cacher.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures the exiftool bridge, the kept-open tag writer and the GPS cacher against the same work
// done by plain shell commands. main lists the photos, makes a work folder and starts a local
// HTTPS server, all of which must be in place before the benchmarks run. The bridge and the bare
// commands read the photos themselves, the write benchmarks work on copies, and the geocoding ones
// need no photos. RunGPSCacher is pointed to the server through an environment variable, while
// curl gets its address and certificate on the command line.
std::vector<std::string> gFiles;
std::string gWork;
std::unique_ptr<zelv::test::THttpsTestServer> gServer;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Makes one shell word of any text. Within single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every iteration gets new items, so no values from an earlier read can spare the bridge work.
// Making and freeing the items is kept out of the time; constructing the bridge is in it, as the
// bare command pays for its start as well.
void BM_BridgeRead(benchmark::State& state) {
  size_t values = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<zelv::TRenInfo>> items;
    std::vector<zelv::TRenInfo*> list;
    // Borrowed pointers into items, valid until items.clear() below.
    for (const auto& f : gFiles) {
      items.push_back(std::make_unique<zelv::TRenInfo>(f, true));
      list.push_back(items.back().get());
    }
    state.ResumeTiming();
    zelv::TExifToolBridge bridge;
    bridge.ReadMetadata(list);
    state.PauseTiming();
    for (auto* item : list) values += item->ExifToolValues().Count();
    items.clear();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(values);
  state.SetItemsProcessed(state.iterations() * int64_t(gFiles.size()));
}

void BM_BareExifTool(benchmark::State& state) {
  const std::string argFile = gWork + "/bare-args.txt";
  std::ofstream out(argFile);
  for (const auto& f : gFiles) out << f << '\n';
  // Closing flushes the list; exiftool could otherwise read a file that lacks its last paths.
  out.close();
  const std::string command = "exiftool -@ " + Quote(argFile) +
                              " -args -fast --UserComment -api LargeFileSupport > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) < 0) state.SkipWithError("exiftool could not be run");
  state.SetItemsProcessed(state.iterations() * int64_t(gFiles.size()));
}

// 50 files, one process each, scaled to the whole folder.
void BM_ProcessPerFile(benchmark::State& state) {
  // With fewer than 50 photos the sample is the whole folder and the scale below is 1. main has
  // ruled out an empty folder, so the division is never by zero.
  const size_t sample = std::min<size_t>(50, gFiles.size());
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < sample; ++i) {
      const std::string command = "exiftool -args -fast --UserComment -api LargeFileSupport " + Quote(gFiles[i]) +
                                  " > /dev/null 2>&1";
      if (std::system(command.c_str()) < 0) state.SkipWithError("exiftool could not be run");
    }
    // Reports the time the whole folder would take: 10 s for 50 files out of 2,000 becomes 10 *
    // 2000 / 50 = 400 s. It takes effect through UseManualTime in the registration.
    state.SetIterationTime(Seconds(start) * double(gFiles.size()) / double(sample));
  }
}

// Copies up to 200 photos, so the writes never touch the originals. Both write benchmarks use the
// same names, and overwriting puts back the untouched content, so the second does not start from
// files the first has changed.
std::vector<std::string> WriteCopies() {
  std::vector<std::string> copies;
  fs::create_directories(gWork + "/write");
  for (size_t i = 0; i < 200 && i < gFiles.size(); ++i) {
    copies.push_back(gWork + "/write/w" + std::to_string(i) + ".jpg");
    fs::copy_file(gFiles[i], copies.back(), fs::copy_options::overwrite_existing);
  }
  return copies;
}

void BM_WriteKeptOpen(benchmark::State& state) {
  const auto copies = WriteCopies();
  int64_t n = 0;
  for (auto _ : state) {
    // Lives for the whole pass over the copies, which is what is being measured: the 200 writes
    // and read-backs share one object instead of starting a process each.
    zelv::TExifToolUtil util;
    for (const auto& f : copies) {
      // The rising number gives each write a value the file does not hold yet.
      if (!util.WriteTag(f, "Artist", "Bench " + std::to_string(n++)).Written()) state.SkipWithError("write failed");
      util.ReadFiles({f}, nullptr);
    }
  }
}

// Starts two commands per file, so 400 for 200 copies. -overwrite_original keeps exiftool from
// leaving a backup beside each one.
void BM_WriteProcessEach(benchmark::State& state) {
  const auto copies = WriteCopies();
  int64_t n = 0;
  for (auto _ : state) {
    for (const auto& f : copies) {
      const std::string write = "exiftool -overwrite_original -Artist=" + Quote("Bench " + std::to_string(n++)) +
                                " " + Quote(f) + " > /dev/null 2>&1";
      const std::string read = "exiftool -args -fast --UserComment " + Quote(f) + " > /dev/null 2>&1";
      if (std::system(write.c_str()) < 0 || std::system(read.c_str()) < 0) state.SkipWithError("exiftool failed");
    }
  }
}

// Positions are filled in directly, as no files are made for these paths. They run from 40 N 3 E
// to 49.999 N 7.9995 E and are all different, so no item can take its place from another with the
// same position.
std::vector<std::unique_ptr<zelv::TRenInfo>> PositionItems() {
  std::vector<std::unique_ptr<zelv::TRenInfo>> items;
  for (int i = 0; i < 10000; ++i) {
    auto item = std::make_unique<zelv::TRenInfo>("/bench/p" + std::to_string(i) + ".jpg", true);
    item->GPSParsed = true;
    item->GPSExists = true;
    item->GPSLatDeg = 40 + i / 1000.0;
    item->GPSLatRef = "N";
    item->GPSLngDeg = 3 + i / 2000.0;
    item->GPSLngRef = "E";
    item->Index = i;
    items.push_back(std::move(item));
  }
  return items;
}

void BM_GPSCacher(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto items = PositionItems();
    std::vector<zelv::TRenInfo*> list;
    for (auto& i : items) list.push_back(i.get());
    // Clears remembered failures before the clock resumes, so that each pass starts alike.
    zelv::ResetGeoFailuresForTesting();
    state.ResumeTiming();
    zelv::RunGPSCacher(list);
    state.PauseTiming();
    // "Here" is the city the handler in main returns; finding it in the last item shows that
    // answers reached the end of the list.
    if (list.back()->GPSCity.str() != "Here") state.SkipWithError("no places");
    state.ResumeTiming();
  }
}

// Sends as many requests as 10,000 positions need at 70 each: 142 full ones cover 9,940, and one
// more takes the remaining 60. Here all 143 carry 70.
void BM_Curl143(benchmark::State& state) {
  std::string body = "xy=";
  // Builds the form body already percent-encoded, %2C between the coordinates and %3B between
  // positions. Repeating one position is enough, since the handler only counts separators.
  for (int k = 0; k < 70; ++k) body += (k ? "%3B" : "") + std::string("40.0000%2C3.0000");
  const std::string bodyFile = gWork + "/curl-body.txt";
  std::ofstream(bodyFile) << body;
  const std::string command = "curl -s --cacert " + Quote(gServer->CertificateFile()) +
                              " -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @" +
                              Quote(bodyFile) + " -o /dev/null " + Quote(gServer->BaseURL() + "/geo");
  for (auto _ : state)
    for (int r = 0; r < 143; ++r)
      if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
}

BENCHMARK(BM_BridgeRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareExifTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProcessPerFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WriteKeptOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriteProcessEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GPSCacher)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Curl143)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<char*> rest = zelv::bench::TakeFlags(argc, argv, {{"--jpeg-dir=", &folder}});
  if (folder.empty() || !fs::is_directory(folder)) {
    fprintf(stderr, "usage: bench_exiftool --jpeg-dir=FOLDER [benchmark flags] (scripts/bench_exiftool.sh makes one)\n");
    return 2;
  }
  gFiles = zelv::bench::FilesIn(folder, {".jpg"});
  if (gFiles.empty()) return 2;
  // The process id keeps runs at the same time out of each other's files.
  gWork = fs::temp_directory_path().string() + "/zelv-bench-exiftool-" + std::to_string(getpid());
  fs::create_directories(gWork);

  zelv::RegisterMetadataReaders();
  zelv::TExifToolUtil::LoadCapabilities();
  gServer = std::make_unique<zelv::test::THttpsTestServer>();
  gServer->Trust();
  // The address is known only once the server exists, and must be set before RunGPSCacher runs.
  setenv("ZELVAN_SERVICE_URL", gServer->BaseURL().c_str(), 1);
  gServer->SetHandler([](const zelv::test::THttpsRequest& req) {
    zelv::test::THttpsReply reply;
    size_t n = 1;
    // One place per position, counted as separators plus one: 69 times "%3B" gives 70. The search
    // resumes three characters on, just past the separator found.
    for (size_t at = req.Body.find("%3B"); at != std::string::npos; at = req.Body.find("%3B", at + 3)) ++n;
    reply.Body = "[";
    for (size_t k = 0; k < n; ++k) reply.Body += (k ? "," : "") + std::string(R"({"city":"Here","country_short":"HE"})");
    reply.Body += "]";
    return reply;
  });

  // The first name is measured against the second. The bridge comes first where its overhead
  // should stay small, and second where its lead should be large.
  zelv::bench::RunWithRatios(rest, [](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_BridgeRead", "BM_BareExifTool", "the goal is at most 1.1");
    r.Ratio("BM_ProcessPerFile", "BM_BridgeRead", "the goal is at least 30");
    r.Ratio("BM_WriteProcessEach", "BM_WriteKeptOpen", "the goal is at least 20");
    r.Ratio("BM_Curl143", "BM_GPSCacher", "the goal is at least 3");
  });
  // Ends the server here, while main is still running, rather than when globals are destroyed at
  // exit.
  gServer.reset();
  fs::remove_all(gWork);
  return 0;
}
