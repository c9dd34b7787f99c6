#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace zelv::test {
namespace fs = std::filesystem;

namespace {
std::string g_root;
int g_counter = 0;
}  // namespace

std::string TestRoot() {
  if (g_root.empty()) {
    std::string base = fs::temp_directory_path().string() + "/zelv-test-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("cannot create test root");
    g_root = base;
  }
  return g_root;
}

void RemoveTestRoot() {
  if (!g_root.empty()) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
}

TempDir::TempDir() {
  path_ = TestRoot() + "/t" + std::to_string(++g_counter);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders left by a test removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

EnvScope::EnvScope(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

EnvScope::~EnvScope() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

CwdScope::CwdScope(const std::string& folder) : old_(fs::current_path()) { fs::current_path(folder); }

CwdScope::~CwdScope() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  oldSoft_ = old.rlim_cur;
  oldHard_ = old.rlim_max;
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim {};
  lim.rlim_cur = bytes;
  lim.rlim_max = old.rlim_max;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit lim {};
  lim.rlim_cur = oldSoft_;
  lim.rlim_max = oldHard_;
  setrlimit(RLIMIT_FSIZE, &lim);
}

std::string FixturePath(const std::string& name) {
  // The build knows where the sources are; the environment may point elsewhere.
  const char* env = std::getenv("ZELV_TEST_FIXTURES");
  std::string base = env && *env ? env : ZELV_TEST_FIXTURES_DIR;
  return base + "/" + name;
}

namespace {
long long RunQueueWaitNs() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return 0;
  return static_cast<long long>(waiting);
}
}  // namespace

long long RunQueueWaitMs() { return RunQueueWaitNs() / 1000000; }

bool WaitUntilThreadGone(int tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::access(task.c_str(), F_OK) == 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

long long UnqueuedClockMs() {
  // The wait is read on both sides of the clock: a turn lost between the two reads would
  // otherwise take its wait off a time that does not hold it, and the clock would go back.
  long long wait = RunQueueWaitNs(), now = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    const long long after = RunQueueWaitNs();
    if (after == wait) break;
    wait = after;
  }
  // The kernel's clock of the wait and the steady clock are not the same clock: the reading
  // never goes back on one thread.
  thread_local long long last = 0;
  last = std::max(last, (now - wait) / 1000000);
  return last;
}

}  // namespace zelv::test
