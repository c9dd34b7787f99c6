// The whole road of a large folder as one process, the way the main window walks it, for
// scripts/bench_road.sh to time against the command-line tools (each a process of its own):
//
//   bench_road test FOLDER [TEMPLATE]   list the folder ("*.*"), add every file as the window's add
//                                       path does, load the items, run one test batch of New Name
//                                       TEMPLATE (default "<Name>_<Inc Nr:000001>")
//   bench_road real FOLDER [TEMPLATE]   the same, then the real batch (undo journal included)
//   bench_road make FOLDER COUNT        makes COUNT empty files "file_NNNNNN.txt"
//   bench_road photos SOURCE FOLDER COUNT
//                                       copies the JPEG files of SOURCE round-robin into COUNT
//                                       photos whose date taken is unique (the dates are patched
//                                       in place, so the metadata stays as the camera wrote it)
//   bench_road rename-loop FOLDER       the baseline: list the folder, then a bare rename(2) per
//                                       file to "<name>_NNNNNN<ext>", nothing else
//   bench_road moves FOLDER             renames every file of FOLDER to "<name>_x<ext>" in sorted
//                                       order, blocks of 1,000 taking turns: by path
//                                       (platform::MoveNoReplace) and in the folder held open
//                                       (platform::TFolderMoves, as a batch does), and prints the
//                                       seconds of each and their ratio
//   bench_road undo-read FILE [COPY]    reads an undo file as the undo window does (whole, and
//                                       placed pair by pair) and prints the seconds of each; with
//                                       COPY, writes its pairs there in the complete form first
//                                       and reads that too (a batch's journal against the form
//                                       an undo leaves)
//
// test and real print one line of phase times in seconds and the peak resident memory the items
// added, per item ("peak_bytes_per_item"), and the CPU time the adding took on the thread that
// stands for the window's ("add_cpu": the look-ups run beside it), and the CPU time of the test
// batch there ("test_cpu"). The real batch is split at its
// first file operation: "real_checks" (the methods, or the names the test left, and every
// check), "real_ops" (the journal and the file operations), with the journal's waits for the disk
// ("syncs"). A failed item makes the exit status 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/undo_list.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "core/work_aside.h"
#include "items/batch_list.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/served_calls.h"

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The CPU time of the calling thread (the window's, in the program).
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
      return std::atol(line.c_str() + len + 1) * 1024;
  return 0;
}

// The real batch, with the moment its first file operation ended.
class TRoadRunner : public zelv::TBatchRunner {
public:
  using TBatchRunner::TBatchRunner;
  double FirstDone = 0;
  void ItemDone(zelv::TRenInfo&) override {
    if (FirstDone == 0) FirstDone = Seconds();
  }
};

int Road(bool real, const std::string& folder, const std::string& mask) {
  zelv::Config.Load();
  zelv::RegisterMetadataReaders();
  const long rssBefore = StatusBytes("VmRSS");

  const double t0 = Seconds();
  // The window lists on a worker, whose heap then holds the paths.
  std::vector<std::string> found;
  std::thread([&] { zelv::FindFiles(folder, false, found, {"*.*"}); }).join();
  const double t1 = Seconds();

  zelv::TBatchList list;
  size_t notAdded = 0;
  const double cpu1 = ThreadSeconds();
  zelv::AddPathsToList(list, std::move(found), true, [&](size_t, zelv::TAddResult result, const std::string&, zelv::TRenInfo*) {
    if (result != zelv::arAdded) ++notAdded;
    return true;
  });
  const double t2 = Seconds();
  const double addCpu = ThreadSeconds() - cpu1;

  // The window's list of found paths ends with the add command.
  std::vector<std::string>().swap(found);
  for (const auto& item : list.Items) item->LoadFileInfo();
  const double t3 = Seconds();
  const long listed = StatusBytes("VmRSS") - rssBefore;

  zelv::TBatchProject project;
  auto method = std::make_unique<zelv::TBatchMethodNewName>();
  method->Mask = mask;
  project.Methods.push_back(std::move(method));
  zelv::TBatchRunner test(&project);
  test.Items = &list;
  const double cpu3 = ThreadSeconds();
  test.Run(true);
  const double t4 = Seconds();
  const double testCpu = ThreadSeconds() - cpu3;
  const long peak = StatusBytes("VmHWM") - rssBefore;

  int32_t failed = test.FailedCount;
  double t5 = t4, firstDone = t4;
  int syncs = 0;
  if (real) {
    zelv::SetJournalSyncHookForTesting([&](int64_t) { ++syncs; });
    TRoadRunner runner(&project);
    runner.Items = &list;
    runner.Run(false);
    failed = runner.FailedCount;
    t5 = Seconds();
    firstDone = runner.FirstDone != 0 ? runner.FirstDone : t5;
  }
  const double count = list.Count() > 0 ? list.Count() : 1;
  printf("items %d find %.3f add %.3f load %.3f test %.3f real %.3f real_checks %.3f real_ops %.3f syncs %d "
         "total %.3f add_cpu %.3f test_cpu %.3f listed_bytes_per_item %.0f peak_bytes_per_item %.0f sizeof_item %zu\n",
         list.Count(), t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4, firstDone - t4, t5 - firstDone, syncs, t5 - t0, addCpu, testCpu,
         static_cast<double>(listed) / count, static_cast<double>(peak) / count, sizeof(zelv::TRenInfo));
  if (failed != 0 || notAdded != 0) fprintf(stderr, "bench_road: %d items failed, %zu not added\n", failed, notAdded);
  // The window keeps its list after a batch; tearing 100,000 items down is no part of the road.
  fflush(stdout);
  fflush(stderr);
  _exit(failed != 0 || notAdded != 0 ? 1 : 0);
}

int Make(const std::string& folder, long count) {
  for (long i = 0; i < count; ++i) {
    char name[64];
    snprintf(name, sizeof name, "/file_%06ld.txt", i);
    const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      perror(name);
      return 1;
    }
    ::close(fd);
  }
  return 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every "YYYY:MM:DD HH:MM:SS" of the file's own date becomes the copy's: same length, so no
// offset in the file moves.
int Photos(const std::string& source, const std::string& folder, long count) {
  std::vector<std::string> bases;
  zelv::FindFiles(source, false, bases, {"*.jpg"});
  if (bases.empty()) return 1;
  for (long n = 0; n < count; ++n) {
    std::string bytes = ReadFile(bases[static_cast<size_t>(n) % bases.size()]);
    const std::string marker = "2021:03:";
    char date[32];
    const long k = n / static_cast<long>(bases.size());
    snprintf(date, sizeof date, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld", 2000 + n % 20, 1 + n % 12, 1 + n % 28,
             k / 60 % 24, k % 60, n % 60);
    for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
      if (at + 19 <= bytes.size()) bytes.replace(at, 19, date);
    char name[64];
    snprintf(name, sizeof name, "/IMG_%05ld.jpg", n);
    std::ofstream out(folder + name, std::ios::binary);
    out << bytes;
  }
  return 0;
}

// The names of a folder's entries, as the system lists them (dot names left out); false when the
// folder cannot be read.
bool ReadNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(dir);
  return true;
}

// One look-up of each file of folder from the thread that stands for the window's, made there and
// lent to a thread of their own as the window lends them, in alternating rounds.
int ServedLookups(const std::string& folder) {
  std::vector<std::string> paths;
  zelv::FindFiles(folder, false, paths, {"*.*"});
  if (paths.empty()) return 1;
  const auto round = [&] {
    const double t0 = Seconds();
    size_t found = 0;
    for (const std::string& path : paths) found += zelv::platform::PathExists(path);
    if (found != paths.size()) fprintf(stderr, "%zu of %zu found\n", found, paths.size());
    return Seconds() - t0;
  };
  std::vector<double> here, lent;
  for (int i = 0; i < 5; ++i) {
    {
      const zelv::platform::TCallsHere direct;
      here.push_back(round());
    }
    lent.push_back(round());
  }
  std::sort(here.begin(), here.end());
  std::sort(lent.begin(), lent.end());
  printf("lookups %zu here %.3f lent %.3f ratio %.2f per_call_us %.2f\n", paths.size(), here[2], lent[2],
         lent[2] / here[2], (lent[2] - here[2]) * 1e6 / static_cast<double>(paths.size()));
  return 0;
}

int RenameLoop(const std::string& folder) {
  std::vector<std::string> names;
  if (!ReadNames(folder, names)) return 1;
  long n = 0;
  for (const std::string& name : names) {
    const size_t dot = name.rfind('.');
    char counter[24];
    snprintf(counter, sizeof counter, "_%06ld", ++n);
    const std::string target = folder + "/" + name.substr(0, dot) + counter + (dot == std::string::npos ? "" : name.substr(dot));
    if (::rename((folder + "/" + name).c_str(), target.c_str()) != 0) return 1;
  }
  return 0;
}

// Both ways take turns a block at a time over one folder, so that what slows the machine for a
// while slows both.
int Moves(const std::string& folder) {
  std::vector<std::string> names;
  if (!ReadNames(folder, names)) return 1;
  std::sort(names.begin(), names.end());
  std::vector<std::string> sources, targets;
  for (const std::string& name : names) {
    const size_t dot = name.rfind('.');
    sources.push_back(folder + "/" + name);
    targets.push_back(folder + "/" + name.substr(0, dot) + "_x" + (dot == std::string::npos ? "" : name.substr(dot)));
  }
  constexpr size_t kBlock = 1000;
  zelv::platform::TFolderMoves moves;
  double byPath = 0, held = 0;
  for (size_t first = 0; first < names.size(); first += kBlock) {
    const bool holding = first / kBlock % 2 == 1;
    const size_t last = std::min(names.size(), first + kBlock);
    const double start = Seconds();
    for (size_t i = first; i < last; ++i) {
      const bool ok = holding ? moves.MoveNoReplace(sources[i], targets[i])
                              : zelv::platform::MoveNoReplace(sources[i], targets[i]);
      if (!ok) return 1;
    }
    (holding ? held : byPath) += Seconds() - start;
  }
  printf("renames %zu by_path %.3f held_folder %.3f ratio %.3f\n", names.size(), byPath, held,
         byPath > 0 ? held / byPath : 0.0);
  return 0;
}

double ReadUndo(const std::string& file, int32_t& pairs, double& placing) {
  const double start = Seconds();
  zelv::TUndoList list;
  list.LoadFromFile(file);
  pairs = list.GetCount();
  const double loaded = Seconds();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  zelv::TUndoList placed;
  placed.IndexFromFile(fd, file, [](const zelv::TUndoItem*, const zelv::TUndoRecordPlace&) {});
  ::close(fd);
  placing = Seconds() - loaded;
  return loaded - start;
}

int UndoRead(const std::string& file, const std::string& copy) {
  int32_t pairs = 0;
  double placing = 0;
  const double loading = ReadUndo(file, pairs, placing);
  printf("pairs %d load %.3f place %.3f", pairs, loading, placing);
  if (!copy.empty()) {
    zelv::TUndoList list;
    list.LoadFromFile(file);
    list.SaveToFile(copy);
    const double copyLoading = ReadUndo(copy, pairs, placing);
    printf(" complete_form_load %.3f complete_form_place %.3f", copyLoading, placing);
  }
  printf("\n");
  return loading < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // This thread stands for the window's: it lends its calls to the disk to a thread of their own,
  // as the window does.
  zelv::platform::SetCallServer([](const std::function<void()>& call) {
    zelv::TAside aside(call);
    aside.Finish();
  });
  if ((mode == "test" || mode == "real") && argc >= 3)
    return Road(mode == "real", argv[2], argc > 3 ? argv[3] : "<Name>_<Inc Nr:000001>");
  if (mode == "make" && argc == 4) return Make(argv[2], std::atol(argv[3]));
  if (mode == "photos" && argc == 5) return Photos(argv[2], argv[3], std::atol(argv[4]));
  if (mode == "rename-loop" && argc == 3) return RenameLoop(argv[2]);
  if (mode == "served-lookups" && argc == 3) return ServedLookups(argv[2]);
  if (mode == "moves" && argc == 3) return Moves(argv[2]);
  if (mode == "undo-read" && (argc == 3 || argc == 4)) return UndoRead(argv[2], argc == 4 ? argv[3] : "");
  fprintf(stderr, "usage: bench_road test|real FOLDER [TEMPLATE] | make FOLDER COUNT | photos SOURCE FOLDER COUNT | rename-loop FOLDER | served-lookups FOLDER | moves FOLDER | undo-read FILE [COPY]\n");
  return 2;
}
