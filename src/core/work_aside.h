// Work whose cost a file, a disk or the allocator decides (reading a project, undoing a large
// job, freeing what either held) runs on a thread of its own while the window's thread keeps its
// turns and attaches what the work delivers in pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_times.h"

namespace zelv {

// Runs work on a thread of its own and returns once it has ended, rethrowing what it threw.
// Meanwhile the calling thread waits in short steps, taking its work turns (WorkTurn) between
// them: the window paints, its progress shows, and a stop (Cancel, Esc) is passed on to the work,
// whose own WorkTurn calls then give false. attach, when given, runs on the calling thread between
// the steps and once more at the end, to take what the work delivered so far; it returns how many
// steps of the caller's progress that was.
// With leaveOnStop, a stop returns at once by raising EWorkStopped and the thread ends on its
// own: the work must then own everything it touches (shared state, copies), and its outcome is
// dropped. Without it, a stopped work is waited for with the window's turns, so that what it did
// up to its stop is known.
void RunAside(std::function<void()> work, const std::function<uint64_t()>& attach = {}, bool leaveOnStop = false);

// Tests hold or watch the taking apart of a text file read whole (a list of paths, the names of a
// List method) into what the window shows or adds: the hook runs as it starts, on the thread that
// does it, with the file's path. An empty function removes it.
void SetTextSplitHookForTesting(std::function<void(const std::string& path)> hook);
void TextSplitHook(const std::string& path);

// What a work aside hands its caller one at a time (each outcome of its steps): the work puts,
// the caller's attach takes all put since its last take, in order.
template <typename T>
class THandOver {
public:
  void Put(T value) {
    const std::lock_guard<std::mutex> lock(lock_);
    put_.push_back(std::move(value));
  }
  // Valid until the next Take.
  std::vector<T>& Take() {
    taken_.clear();
    const std::lock_guard<std::mutex> lock(lock_);
    taken_.swap(put_);
    return taken_;
  }

private:
  std::mutex lock_;
  std::vector<T> put_, taken_;
};

// Looks paths up as platform::StatPaths does, on threads of their own and a piece at a time,
// while the calling thread keeps its turns, each path a step of its progress: a disk that holds
// a look-up leaves the window painting. piece, when given, runs on the work's thread after each
// piece [first, last) is looked up. False when the caller's turn stopped it (between two
// pieces): what was not looked up then stays unknown.
bool StatPathsAside(const std::vector<std::string>& paths, std::vector<platform::TFileStat>& infos,
                    std::vector<uint8_t>& known, const std::function<void(size_t first, size_t last)>& piece = {});

// RunAside in two steps, for work that mostly ends before the window would miss a turn: it starts
// at once, and the caller may wait for it a moment without taking any turn before it decides how
// to wait for the rest (Finish, as RunAside). Destroyed unfinished, it waits for the work.
// The work runs on a thread kept from earlier works where one is free: the window lends its
// single calls to the disk here, often one after another, and a thread made for each would cost
// far more than most such calls.
class TAside {
public:
  explicit TAside(std::function<void()> work);
  ~TAside();
  TAside(const TAside&) = delete;
  TAside& operator=(const TAside&) = delete;

  // Waits up to that long, taking no turn; true when the work has ended.
  bool WaitFor(std::chrono::milliseconds most);
  // Waits for the end with the caller's turns, as RunAside does, and rethrows what the work threw.
  void Finish(const std::function<uint64_t()>& attach = {}, bool leaveOnStop = false);

private:
  std::shared_ptr<struct TAsideState> state_;
  bool left_ = false;  // a stop returned without waiting for the work
};

}  // namespace zelv
