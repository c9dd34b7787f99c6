// The one program-wide hook that long waits (a child program, a web request) call while they
// block, so that the window can keep painting and offer Cancel. Installed by the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelv {

// done and total describe the wait (milliseconds so far and allowed, or units of work; total 0
// when unknown). Returns false to cancel.
using TWaitHook = std::function<bool(int64_t done, int64_t total)>;

// Installs the hook for the calling thread's waits (an empty function removes it). Waits on other
// threads never call it.
void SetWaitHook(TWaitHook hook);
// Calls the hook when one is installed for this thread; true (go on) otherwise.
bool CallWaitHook(int64_t done, int64_t total);
bool HasWaitHook();

// Told when a wait that may have called the hook is over (the window closes its progress).
void SetWaitEndHook(std::function<void()> hook);

// How far a wait's work is: done of total, total 0 when not known.
struct TWaitProgress {
  int64_t Done = 0;
  int64_t Total = 0;
};

// Marks one wait: its end calls the end hook, when the wait hook was called during it. A label
// says what the user waits for (the window shows it); a wait inside another keeps the outer label
// unless it has its own.
class TWaitScope {
 public:
  TWaitScope();
  explicit TWaitScope(std::string label);
  ~TWaitScope();
  TWaitScope(const TWaitScope&) = delete;
  TWaitScope& operator=(const TWaitScope&) = delete;

 private:
  uint64_t startCalls_;
  std::string savedLabel_;
  TWaitProgress savedProgress_;
  bool labelled_ = false;
};

// The label of the innermost labelled wait on this thread, or empty.
const std::string& CurrentWaitLabel();

// How far the innermost labelled wait's work is, in its own units (a script's items): done of
// total, total 0 when not known. A labelled wait starts unknown; an unlabelled one inside it
// keeps its progress.
void SetWaitProgress(int64_t done, int64_t total);
TWaitProgress CurrentWaitProgress();

}  // namespace zelv
