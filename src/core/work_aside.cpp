#include "core/work_aside.h"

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

}  // namespace zelv
