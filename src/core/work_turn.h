// The window's turn during long work on its thread. A batch runs its methods and its checks item
// by item on the window's thread; between two items it calls WorkTurn, which hands the window a
// turn (painting, progress, a stop key) at most once per interval, and tells the work whether to
// go on. Outside an open TWorkTurn, WorkTurn costs a test and says go on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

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
// Stops the calling thread's open turn from outside the work (a key or button served during a
// turn or a wait): the work's next WorkTurn and its waits give false. Nothing when none is open.
void StopWork();

}  // namespace zelv
