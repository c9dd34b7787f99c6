// The window's turn during long work on its thread. A batch runs its methods and its checks item
// by item on the window's thread; between two items it calls WorkTurn, which hands the window a
// turn (painting, progress, a stop key) at most once per interval, and tells the work whether to
// go on. Outside an open TWorkTurn, WorkTurn costs a test and says go on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/exception.h"

namespace zelv {

// How often the window gets its turn while work runs; well under the 0.2 s a window may go
// without painting.
inline constexpr std::chrono::milliseconds kWorkTurnInterval{40};

class TWorkTurn {
public:
  // turn gets the number of WorkTurn calls so far and returns false to stop the work. It is
  // called on the first WorkTurn after each interval, never from inside itself. While this object
  // lives it takes the calling thread's turns; an outer one gets them back at its end.
  explicit TWorkTurn(std::function<bool(uint64_t calls)> turn,
                     std::chrono::steady_clock::duration interval = kWorkTurnInterval);
  ~TWorkTurn();
  TWorkTurn(const TWorkTurn&) = delete;
  TWorkTurn& operator=(const TWorkTurn&) = delete;

  // One point between two items; false once the work was stopped. Work whose items go by
  // elsewhere (a script in its own process) takes the points it learns of at once, and 0 when it
  // only waits.
  bool Take(uint64_t points = 1);
  // One point between two steps of work that must finish once begun (a file being written, what
  // was taken out being freed): the window gets its turn as at Take, also after a stop, and the
  // step is not counted. A stop given meanwhile holds for the work's next Take.
  void Serve();
  bool Stopped() const { return stopped_; }
  void Stop() { stopped_ = true; }
  // The calls to Take so far: the work's own measure of how far it is.
  uint64_t Calls() const { return calls_; }

private:
  void GiveTurn();

  std::function<bool(uint64_t)> turn_;
  int64_t intervalNs_;
  int64_t nextNs_;  // on the coarse clock: a point between two items costs a few nanoseconds
  uint64_t calls_ = 0;
  bool stopped_ = false;
  bool inside_ = false;
  TWorkTurn* outer_;
};

// The length of the next piece of steps that go to the system as one call (look-ups of many paths),
// between which no turn can come: it grows while pieces end quickly and shrinks after a slow one,
// so that a piece takes a small part of a turn's interval on a slow disk as on a fast one.
class TPieceSize {
public:
  TPieceSize(size_t first, size_t most) : size_(std::max<size_t>(1, std::min(first, most))), most_(most) {}
  size_t Get() const { return size_; }
  // The last piece of Get() steps took that long.
  void Took(std::chrono::steady_clock::duration took);

private:
  size_t size_;
  size_t most_;
};

// Work that a stop ended at one of its turns (the user's Cancel or Esc), raised where its caller
// is to find nothing taken and nothing to report.
class EWorkStopped : public Exception {
public:
  EWorkStopped() : Exception("The work was stopped.") {}
};

// The calling thread's open turn takes a point between two items (or as many as points): false
// when the work was stopped. True when no turn is open.
bool WorkTurn(uint64_t points = 1);
// The calling thread's open turn serves the window between two steps of work that goes on
// whatever it answers (TWorkTurn::Serve). Nothing when no turn is open.
void ServeWorkTurn();
// Whether the calling thread's open turn was stopped.
bool WorkStopped();
// Whether the calling thread has a turn open.
bool WorkTurnOpen();
// Stops the calling thread's open turn from outside the work (a key or button served during a
// turn or a wait): the work's next WorkTurn and its waits give false. Nothing when none is open.
void StopWork();

// Work that a worker thread does for a caller that keeps its turns (the window's thread, which
// may not wait on a disk): the worker hands its results over in pieces, in order, and the caller
// takes each as it comes, serving its turns (WorkTurn(0)) while it waits, so that the window
// paints and a stop given there ends the wait. What the caller drops (a stop, leaving before the
// last piece) is told to stop and never joined: the worker ends on its own and frees what it
// holds. The work therefore owns everything it reads (copies, not references to the caller's).
template <typename TPiece>
class TWorkerFeed {
  struct TState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TPiece> Pieces;
    size_t MostQueued = 4;
    bool Done = false;
    bool Stop = false;
    std::exception_ptr Error;
  };

public:
  // The worker's side.
  class TSink {
  public:
    explicit TSink(std::shared_ptr<TState> state) : state_(std::move(state)) {}
    bool Stopped() const {
      const std::lock_guard<std::mutex> lock(state_->Lock);
      return state_->Stop;
    }
    // Hands one piece over; waits while the caller has enough to attach. False once stopped.
    bool Put(TPiece piece) {
      std::unique_lock<std::mutex> lock(state_->Lock);
      state_->Changed.wait(lock, [&] { return state_->Stop || state_->Pieces.size() < state_->MostQueued; });
      if (state_->Stop) return false;
      state_->Pieces.push_back(std::move(piece));
      state_->Changed.notify_all();
      return true;
    }

  private:
    std::shared_ptr<TState> state_;
  };

  explicit TWorkerFeed(std::function<void(TSink&)> work, size_t mostQueued = 4) : state_(std::make_shared<TState>()) {
    state_->MostQueued = std::max<size_t>(1, mostQueued);
    std::thread([state = state_, work = std::move(work)]() mutable {
      TSink sink(state);
      std::exception_ptr error;
      try {
        work(sink);
      } catch (...) {
        error = std::current_exception();
      }
      // What the work held goes with it, here, not on the caller's thread.
      work = nullptr;
      const std::lock_guard<std::mutex> lock(state->Lock);
      state->Error = error;
      state->Done = true;
      state->Changed.notify_all();
    }).detach();
  }
  ~TWorkerFeed() { Stop(); }
  TWorkerFeed(const TWorkerFeed&) = delete;
  TWorkerFeed& operator=(const TWorkerFeed&) = delete;

  // The next piece; nullopt at the end or once the caller's turn stopped the work (Stopped()
  // tells which). Raises what the work raised, once its pieces before it were taken.
  std::optional<TPiece> Next() {
    std::unique_lock<std::mutex> lock(state_->Lock);
    while (true) {
      if (state_->Stop) return std::nullopt;
      if (!state_->Pieces.empty()) {
        TPiece piece = std::move(state_->Pieces.front());
        state_->Pieces.pop_front();
        state_->Changed.notify_all();
        return piece;
      }
      if (state_->Done) {
        if (state_->Error) std::rethrow_exception(std::exchange(state_->Error, nullptr));
        return std::nullopt;
      }
      // A short wait of our own, then the caller's turn when one is due.
      state_->Changed.wait_for(lock, kWaitSlice);
      lock.unlock();
      const bool goOn = WorkTurn(0);
      lock.lock();
      if (!goOn) {
        state_->Stop = true;
        state_->Changed.notify_all();
      }
    }
  }
  bool Stopped() const {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    return state_->Stop;
  }
  void Stop() {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    state_->Stop = true;
    state_->Changed.notify_all();
  }

private:
  static constexpr std::chrono::milliseconds kWaitSlice{5};
  std::shared_ptr<TState> state_;
};

}  // namespace zelv
