#include "core/wait_hook.h"

#include <thread>

namespace zelv {

namespace {

struct THookState {
  TWaitHook Hook;
  std::thread::id Owner;
  bool Inside = false;
};

THookState& State() {
  static THookState state;
  return state;
}

}  // namespace

void SetWaitHook(TWaitHook hook) {
  State().Hook = std::move(hook);
  State().Owner = std::this_thread::get_id();
}

bool HasWaitHook() { return State().Hook && State().Owner == std::this_thread::get_id(); }

bool CallWaitHook(int64_t done, int64_t total) {
  THookState& s = State();
  // Only the installing thread may call it, and a wait started from inside the hook (an event
  // handler that runs another wait) does not call it again.
  if (!s.Hook || s.Owner != std::this_thread::get_id() || s.Inside) return true;
  s.Inside = true;
  bool goOn = true;
  try {
    goOn = s.Hook(done, total);
  } catch (...) {
    goOn = false;
  }
  s.Inside = false;
  return goOn;
}

}  // namespace zelv
