#include "platform/served_calls.h"

#include <utility>

namespace zelv::platform {

namespace {
thread_local TCallServer gServer;
}

TCallServer SetCallServer(TCallServer server) { return std::exchange(gServer, std::move(server)); }

void MakeServedCall(const std::function<void()>& call) {
  if (!gServer) {
    call();
    return;
  }
  // A server's own turns may make calls of their own; they go through it as well.
  const TCallServer server = gServer;
  server(call);
}

}  // namespace zelv::platform
