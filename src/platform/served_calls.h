// The window's thread may not wait on a disk. It lends the calls that may (writing a file and
// syncing it) to a server it sets for itself: such a call then runs through the server, which
// makes it on another thread while the window keeps its turns. A thread without a server (every
// worker) makes its calls where it is.
#pragma once

#include <functional>

namespace zelv::platform {

// Runs call to its end, rethrowing what it threw.
using TCallServer = std::function<void(const std::function<void()>& call)>;

// Sets the calling thread's server (an empty one removes it) and returns the one it had.
TCallServer SetCallServer(TCallServer server);
// Makes call through the calling thread's server, or at once when it has none.
void MakeServedCall(const std::function<void()>& call);

// The calling thread makes its calls itself while this lives (the window's last writes as it
// closes, when nothing of it is left to paint).
class TCallsHere {
public:
  TCallsHere() : outer_(SetCallServer({})) {}
  ~TCallsHere() { SetCallServer(std::move(outer_)); }
  TCallsHere(const TCallsHere&) = delete;
  TCallsHere& operator=(const TCallsHere&) = delete;

private:
  TCallServer outer_;
};

}  // namespace zelv::platform
