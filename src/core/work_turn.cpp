#include "core/work_turn.h"

#include <utility>

#include "platform/system.h"

namespace zelv {

namespace {
thread_local TWorkTurn* gOpenTurn = nullptr;
}

TWorkTurn::TWorkTurn(std::function<bool(uint64_t)> turn, std::chrono::steady_clock::duration interval)
    : turn_(std::move(turn)),
      intervalNs_(std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count()),
      nextNs_(platform::CoarseClockNs() + intervalNs_),
      outer_(gOpenTurn) {
  gOpenTurn = this;
}

TWorkTurn::~TWorkTurn() { gOpenTurn = outer_; }

bool TWorkTurn::Take(uint64_t points) {
  calls_ += points;
  if (stopped_) return false;
  GiveTurn();
  return !stopped_;
}

void TWorkTurn::Serve() { GiveTurn(); }

void TWorkTurn::GiveTurn() {
  if (inside_ || !turn_) return;
  if (platform::CoarseClockNs() < nextNs_) return;
  inside_ = true;
  bool goOn = true;
  try {
    goOn = turn_(calls_);
  } catch (...) {
    // The window's turn failing is no reason to lose the work.
  }
  inside_ = false;
  // The interval counts from the end of the turn: a turn that itself took long leaves the work
  // its full share.
  nextNs_ = platform::CoarseClockNs() + intervalNs_;
  // A stop given during the turn (a key it served) holds whatever the turn answered.
  if (!goOn) stopped_ = true;
}

void TPieceSize::Took(std::chrono::steady_clock::duration took) {
  constexpr auto kAim = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kWorkTurnInterval) / 4;
  if (took * 2 < kAim) {
    size_ = std::min(most_, size_ * 2);
  } else if (took > kAim) {
    // As many steps as took the aim, at the pace this piece went.
    const auto steps = static_cast<size_t>(static_cast<double>(size_) * kAim.count() / took.count());
    size_ = std::clamp<size_t>(steps, 1, most_);
  }
}

bool WorkTurn(uint64_t points) { return gOpenTurn ? gOpenTurn->Take(points) : true; }

void ServeWorkTurn() {
  if (gOpenTurn) gOpenTurn->Serve();
}

bool WorkStopped() { return gOpenTurn && gOpenTurn->Stopped(); }

bool WorkTurnOpen() { return gOpenTurn != nullptr; }

void StopWork() {
  if (gOpenTurn) gOpenTurn->Stop();
}

}  // namespace zelv
