// The window's thread may not wait on a disk. It lends every call that may (a look-up, a listing,
// a file opened, read, written or synced, an entry made or removed) to a server it sets for
// itself: such a call then runs through the server, which makes it on another thread while the
// window keeps its turns. A thread without a server (every worker) makes its calls where it is.
#pragma once

#include <functional>

namespace zelv::platform {

// Runs call to its end, rethrowing what it threw.
using TCallServer = std::function<void(const std::function<void()>& call)>;

// Sets the calling thread's server (an empty one removes it) and returns the one it had.
TCallServer SetCallServer(TCallServer server);
// Makes call through the calling thread's server, or at once when it has none.
void MakeServedCall(const std::function<void()>& call);
// Whether the calling thread has a server.
bool HasCallServer();

// The value of call, made through the calling thread's server when it has one.
template <typename Call>
auto Served(const Call& call) -> decltype(call()) {
  if (!HasCallServer()) return call();
  decltype(call()) value{};
  MakeServedCall([&] { value = call(); });
  return value;
}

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
