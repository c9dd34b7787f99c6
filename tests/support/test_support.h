// Helpers shared by every test program.
#pragma once

#include <filesystem>
#include <string>

namespace zelv::test {

// How long the calling thread has waited for a processor since it started, in ms (0 where the
// system does not say). A stretch without a turn is measured less this wait: on a machine busy
// with other tests the window's thread may stand in the run queue, which says nothing of the
// work it does between turns (a thread that sleeps is not waiting for a processor).
long long RunQueueWaitMs();
// A clock in ms that stands still while the calling thread waits for a processor (the steady
// clock less RunQueueWaitMs()): the span between two readings is what the thread itself did.
long long UnqueuedClockMs();

// Waits until the thread of this process with the system's id tid has gone from the system (its
// end done, the kernel's work for it included), which std::thread::join alone does not promise.
// False when it has not gone after a minute.
bool WaitUntilThreadGone(int tid);
// A stopwatch on UnqueuedClockMs(), used as a QElapsedTimer is: start(), isValid(), elapsed().
class UnqueuedTimer {
public:
  void start() {
    start_ = UnqueuedClockMs();
    valid_ = true;
  }
  bool isValid() const { return valid_; }
  long long elapsed() const { return UnqueuedClockMs() - start_; }

private:
  long long start_ = 0;
  bool valid_ = false;
};

// A fresh folder under the test run's private temporary root, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing "/".
  std::string Path() const { return path_ + "/"; }
  // Path() + name.
  std::string operator/(const std::string& name) const { return Path() + name; }

private:
  std::string path_;
};

// Writes bytes to a file, creating missing parent folders.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
// The folder of small sample files under tests/fixtures/ (with a trailing "/").
std::string FixturePath(const std::string& name = "");
// While alive, files this process writes cannot grow beyond the given size: a write past it
// fails with EFBIG, which simulates a full disk half way through a write (works as root too).
class FileSizeLimit {
public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  unsigned long long oldSoft_, oldHard_;
};

// Sets an environment variable for the object's life; the old value (or its absence) comes back.
class EnvScope {
public:
  EnvScope(const char* name, const std::string& value);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Makes folder the working folder for the object's life.
class CwdScope {
public:
  explicit CwdScope(const std::string& folder);
  ~CwdScope();
  CwdScope(const CwdScope&) = delete;
  CwdScope& operator=(const CwdScope&) = delete;

private:
  std::filesystem::path old_;
};

// The private root folder of this test process; XDG_* and HOME point inside it.
std::string TestRoot();

}  // namespace zelv::test
