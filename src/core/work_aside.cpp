#include "core/work_aside.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/work_turn.h"

namespace zelv {

namespace {

// Well under a work turn's interval: the window's turns come when they are due, not a wait late.
constexpr auto kWaitStep = std::chrono::milliseconds(4);

}  // namespace

struct TAsideState {
  std::function<void()> Work;
  std::atomic<bool> Stop{false};
  std::mutex Guard;
  std::condition_variable Ended;
  bool Done = false;
  std::exception_ptr Error;
};

TAside::TAside(std::function<void()> work) : state_(std::make_shared<TAsideState>()) {
  state_->Work = std::move(work);
  thread_ = std::thread([state = state_] {
    {
      // The work's own turns only ask whether the caller stopped it; nothing here paints.
      const TWorkTurn turn([state](uint64_t) { return !state->Stop.load(); }, std::chrono::nanoseconds(0));
      try {
        state->Work();
      } catch (...) {
        state->Error = std::current_exception();
      }
      // What the work captured goes with it, on this thread.
      state->Work = nullptr;
    }
    const std::lock_guard<std::mutex> lock(state->Guard);
    state->Done = true;
    state->Ended.notify_all();
  });
}

TAside::~TAside() {
  if (thread_.joinable()) thread_.join();
}

bool TAside::WaitFor(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(state_->Guard);
  return state_->Ended.wait_for(lock, most, [&] { return state_->Done; });
}

void TAside::Finish(const std::function<uint64_t()>& attach, bool leaveOnStop) {
  const std::shared_ptr<TAsideState> state = state_;
  std::exception_ptr attachError;
  const auto take = [&] {
    if (!attach || attachError) return uint64_t{0};
    try {
      return attach();
    } catch (...) {
      // The work is told to stop; what it did is still waited for.
      attachError = std::current_exception();
      state->Stop = true;
      return uint64_t{0};
    }
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state->Guard);
      if (state->Ended.wait_for(lock, kWaitStep, [&] { return state->Done; })) break;
    }
    const uint64_t points = take();
    if (state->Stop) {
      ServeWorkTurn();
      continue;
    }
    if (WorkTurn(points)) continue;
    state->Stop = true;
    if (leaveOnStop) {
      thread_.detach();
      throw EWorkStopped();
    }
  }
  if (thread_.joinable()) thread_.join();
  take();
  if (attachError) std::rethrow_exception(attachError);
  if (state->Error) std::rethrow_exception(state->Error);
}

void RunAside(std::function<void()> work, const std::function<uint64_t()>& attach, bool leaveOnStop) {
  TAside aside(std::move(work));
  aside.Finish(attach, leaveOnStop);
}

bool StatPathsAside(const std::vector<std::string>& paths, std::vector<platform::TFileStat>& infos,
                    std::vector<uint8_t>& known, const std::function<void(size_t first, size_t last)>& piece) {
  infos.assign(paths.size(), platform::TFileStat{});
  known.assign(paths.size(), 0);
  std::atomic<size_t> done{0};
  bool stopped = false;
  size_t attached = 0;
  RunAside(
      [&] {
        // Pieces that end quickly grow; after a slow one they shrink, so that a stop is soon seen.
        TPieceSize size(64, 8192);
        std::vector<std::string> some;
        std::vector<platform::TFileStat> someInfos;
        std::vector<uint8_t> someKnown;
        for (size_t first = 0; first < paths.size();) {
          if (!WorkTurn(0)) {
            stopped = true;
            return;
          }
          const size_t last = std::min(paths.size(), first + size.Get());
          some.assign(paths.begin() + static_cast<ptrdiff_t>(first), paths.begin() + static_cast<ptrdiff_t>(last));
          const auto began = std::chrono::steady_clock::now();
          platform::StatPaths(some, someInfos, someKnown);
          size.Took(std::chrono::steady_clock::now() - began);
          std::move(someInfos.begin(), someInfos.end(), infos.begin() + static_cast<ptrdiff_t>(first));
          std::copy(someKnown.begin(), someKnown.end(), known.begin() + static_cast<ptrdiff_t>(first));
          if (piece) piece(first, last);
          done = last;
          first = last;
        }
      },
      [&]() -> uint64_t {
        const size_t now = done.load();
        const uint64_t points = now - attached;
        attached = now;
        return points;
      });
  return !stopped;
}

}  // namespace zelv
