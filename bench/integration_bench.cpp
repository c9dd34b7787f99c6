// The file managers' hand-off and the usage statistics' cost, each against a baseline of the same
// run: zelvcm with 10 and 10,000 paths against spawning /bin/true and a python3 client sending the
// same message to a window stand-in that answers at once; a real batch of 10,000 files with the
// statistics on (their server slow) against the same batch with them off.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/config.h"
#include "https_test_server.h"
#include "integration/path_list_client.h"
#include "integration/usage_statistics.h"
#include "items/batch_list.h"
#include "methods/new_name_method.h"
#include "platform/process.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

// Set at the start of main, before anything reads it; it has no slash at its end, so users add
// one.
std::string gWork;

// Answers every message with the acknowledgement byte as soon as it has read it whole.
class TStubWindow {
 public:
  // The socket is listening before the constructor returns, so a client started right afterwards
  // can connect. The name is unlinked first because bind fails on a path that exists.
  explicit TStubWindow(const std::string& name) : name_(name) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", name.c_str());
    ::unlink(name.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // Serves one client at a time, and starts only after fd_ is set up, since the thread reads it.
    thread_ = std::thread([this] {
      std::string data;
      std::vector<char> buffer(1 << 16);
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        // This is the way out of the thread: the destructor's shutdown makes the waiting accept
        // fail.
        if (client < 0) return;
        data.clear();
        // A stream socket may deliver a message in pieces, and the list of 10,000 paths is larger
        // than the 64 KB buffer, so pieces are gathered until the length is reached.
        for (;;) {
          const ssize_t n = ::read(client, buffer.data(), buffer.size());
          if (n <= 0) break;
          data.append(buffer.data(), static_cast<size_t>(n));
          if (data.size() >= 4) {
            // Little-endian length of the text after these four bytes. Ten paths make 471 bytes,
            // sent as D7 01 00 00: 215 + 1 * 256. The uint8_t casts matter because a plain char of
            // D7 may be negative and would then set all the higher bits.
            const uint32_t size = uint8_t(data[0]) | uint8_t(data[1]) << 8 | uint8_t(data[2]) << 16 |
                                  uint32_t(uint8_t(data[3])) << 24;
            if (data.size() >= 4 + size) break;
          }
        }
        (void)!::write(client, &zelv::kPathListAck, 1);
        ::close(client);
      }
    });
  }
  ~TStubWindow() {
    ::shutdown(fd_, SHUT_RDWR);
    // Joined before the descriptor is closed, so the thread can't call accept on a number that has
    // since been closed or reused.
    thread_.join();
    ::close(fd_);
    ::unlink(name_.c_str());
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::thread thread_;
};

std::vector<std::string> Paths(int count) {
  std::vector<std::string> paths;
  // Counting from 10000 keeps the numbers at five digits, so every path is 46 bytes long and the
  // message grows evenly with count. The paths are only text; the files are not made.
  for (int i = 0; i < count; ++i) paths.push_back("/home/user/Pictures/Holiday 2026/IMG_" + std::to_string(10000 + i) + ".jpg");
  return paths;
}

void Spawn(benchmark::State& state, const std::string& executable, const std::vector<std::string>& arguments) {
  // Each iteration starts one child and waits for its result. The arguments were built by the
  // caller, outside the clock.
  for (auto _ : state) {
    zelv::platform::TProcessRequest request;
    request.Executable = executable;
    request.Arguments = arguments;
    if (!zelv::platform::RunProcess(request).Succeeded()) state.SkipWithError("the child failed");
  }
}

void BM_SpawnTrue(benchmark::State& state) { Spawn(state, "/bin/true", {}); }
void BM_Zelvcm10(benchmark::State& state) { Spawn(state, ZELVCM_PATH, Paths(10)); }
void BM_Zelvcm10000(benchmark::State& state) { Spawn(state, ZELVCM_PATH, Paths(10000)); }
void BM_Python10(benchmark::State& state) {
  const char* script =
      "import socket,struct,sys\n"
      "t=''.join(p+'\\r' for p in sys.argv[2:]).encode()+b'\\0'\n"
      "s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1]);s.sendall(struct.pack('<I',len(t))+t)\n"
      "sys.exit(0 if s.recv(1)==b'\\x06' else 1)\n";
  // With -c, Python puts "-c" in sys.argv[0], so the socket name is argv[1] and the paths begin at
  // argv[2].
  std::vector<std::string> arguments = {"-c", script, zelv::PathListSocketName()};
  for (const std::string& p : Paths(10)) arguments.push_back(p);
  Spawn(state, "python3", arguments);
}

// A real Rename batch of 10,000 files with one New Name method; the names alternate so that each
// run renames every file again.
void Batch(benchmark::State& state, bool analytics) {
  // Each variant has its own folder, so neither renames the other's files.
  const std::string folder = gWork + (analytics ? "/on" : "/off");
  fs::create_directories(folder);
  for (int i = 0; i < 10000; ++i) {
    const std::string path = folder + "/file" + std::to_string(i) + ".txt";
    std::fclose(std::fopen(path.c_str(), "w"));
  }
  zelv::Config.ProgramAnalytics = analytics ? zelv::tsTrue : zelv::tsFalse;
  bool flip = false;
  for (auto _ : state) {
    // The previous run changed the names on disk, so the list is read anew from the folder, with
    // the clock stopped.
    state.PauseTiming();
    zelv::TBatchList list;
    for (const auto& entry : fs::directory_iterator(folder))
      list.Add(std::make_unique<zelv::TRenInfo>(entry.path().string(), true));
    state.ResumeTiming();
    zelv::TBatchProject project;
    auto method = std::make_unique<zelv::TBatchMethodNewName>();
    // The first run turns file... into renamed..., the second turns them back. With the same mask
    // twice in a row the second batch would have nothing to rename.
    method->Mask = flip ? "file<inc nr>" : "renamed<inc nr>";
    flip = !flip;
    project.Methods.push_back(std::move(method));
    zelv::TBatchRunner runner(&project);
    // The runner gets pointers to the project and the list, so both must outlive it.
    runner.Items = &list;
    runner.Run(false);
    if (runner.FailedCount) state.SkipWithError("the batch failed");
  }
}
void BM_BatchStatisticsOff(benchmark::State& state) { Batch(state, false); }
void BM_BatchStatisticsOn(benchmark::State& state) { Batch(state, true); }

// Wall-clock time, because the work is done in child processes and this process's own CPU time
// would miss it.
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Zelvcm10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Zelvcm10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Python10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BatchStatisticsOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
// Wall-clock time also shows a batch that merely waits for the statistics server. Four iterations
// use each of the two masks twice.
BENCHMARK(BM_BatchStatisticsOn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  gWork = fs::temp_directory_path().string() + "/zelv-bench-integration-" + std::to_string(getpid());
  fs::create_directories(gWork);
  // The batches write undo files: into a home of the run's own, never the user's.
  setenv("HOME", (gWork + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (gWork + "/home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gWork + "/home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (gWork + "/home/.cache").c_str(), 1);
  // Set before the socket name is asked for and before children start, so that both ends see the
  // same runtime folder.
  setenv("XDG_RUNTIME_DIR", gWork.c_str(), 1);
  auto window = std::make_unique<TStubWindow>(zelv::PathListSocketName());
  auto server = std::make_unique<zelv::test::THttpsTestServer>();
  server->Trust();
  // Needs the running server for its address, and has to be in place before the statistics are
  // installed.
  setenv("ZELVAN_SERVICE_URL", server->BaseURL().c_str(), 1);
  server->SetHandler([](const zelv::test::THttpsRequest&) {
    zelv::test::THttpsReply reply;
    // A batch that waited for even one reply would take five seconds longer. The goal of 1.02
    // allows a 200 ms batch only 4 ms more.
    reply.DelayMs = 5000;  // a slow statistics server
    return reply;
  });
  // Installed for both batch benchmarks; what differs between them is Config.ProgramAnalytics, set
  // in Batch.
  zelv::InstallUsageStatistics();

  benchmark::Initialize(&argc, argv);
  zelv::bench::TRatioReporter reporter([](const zelv::bench::TRatioReporter& r) {
    r.Ratio("BM_Zelvcm10", "BM_SpawnTrue", "the goal is at most 3");
    r.Ratio("BM_Zelvcm10", "BM_Python10", "the goal is below 1");
    // A thousand times the paths may only double the time, which holds if starting the process
    // outweighs handling the list.
    r.Ratio("BM_Zelvcm10000", "BM_Zelvcm10", "the goal is at most 2");
    r.Ratio("BM_BatchStatisticsOn", "BM_BatchStatisticsOff", "the goal is at most 1.02");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zelv::StopUsageStatistics();
  server.reset();
  window.reset();
  fs::remove_all(gWork);
  return 0;
}
