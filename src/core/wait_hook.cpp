#include "core/wait_hook.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "core/work_turn.h"

namespace zelv {

namespace {

struct THookState {
  TWaitHook Hook;
  std::function<void()> EndHook;
  std::atomic<uint64_t> Calls{0};
  std::atomic<std::thread::id> Owner{};
  bool Inside = false;
};

// Labels belong to the thread that waits.
thread_local std::string gWaitLabel;
thread_local TWaitProgress gWaitProgress;

THookState& State() {
  static THookState state;
  return state;
}

}  // namespace

void SetWaitHook(TWaitHook hook) {
  State().Hook = std::move(hook);
  State().Owner = std::this_thread::get_id();
}

bool HasWaitHook() { return State().Owner == std::this_thread::get_id() && State().Hook; }

bool CallWaitHook(int64_t done, int64_t total) {
  THookState& s = State();
  // Only the installing thread may call it, and a wait started from inside the hook (an event
  // handler that runs another wait) does not call it again.
  // Other threads look at the owner only (atomic); the hook itself belongs to the owner thread.
  if (s.Owner != std::this_thread::get_id() || !s.Hook || s.Inside) return true;
  // Work that was stopped stops its waits too.
  if (WorkStopped()) return false;
  s.Inside = true;
  ++s.Calls;
  bool goOn = true;
  try {
    goOn = s.Hook(done, total);
  } catch (...) {
    goOn = false;
  }
  s.Inside = false;
  return goOn;
}

void SetWaitEndHook(std::function<void()> hook) { State().EndHook = std::move(hook); }

TWaitScope::TWaitScope() : startCalls_(State().Calls) {}

TWaitScope::TWaitScope(std::string label) : startCalls_(State().Calls), savedLabel_(std::move(label)), labelled_(true) {
  std::swap(savedLabel_, gWaitLabel);
  savedProgress_ = std::exchange(gWaitProgress, TWaitProgress{});
}

const std::string& CurrentWaitLabel() { return gWaitLabel; }

void SetWaitProgress(int64_t done, int64_t total) { gWaitProgress = {done, total}; }

TWaitProgress CurrentWaitProgress() { return gWaitProgress; }

TWaitScope::~TWaitScope() {
  if (labelled_) {
    std::swap(savedLabel_, gWaitLabel);
    gWaitProgress = savedProgress_;
  }
  THookState& s = State();
  if (s.Owner != std::this_thread::get_id() || s.Calls == startCalls_ || !s.EndHook || s.Inside) return;
  try {
    s.EndHook();
  } catch (...) {
  }
}

}  // namespace zelv
