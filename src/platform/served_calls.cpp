#include "platform/served_calls.h"

#include <utility>

#include "platform/file_system.h"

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
  // The call's last error is the caller's, as if it had made the call itself, however it ends.
  int code = LastErrorCode();
  struct TTakeCode {
    int& Code;
    ~TTakeCode() { SetLastErrorCode(Code); }
  } take{code};
  // A server's own turns may make calls of their own; they go through it as well.
  const TCallServer server = gServer;
  server([&] {
    SetLastErrorCode(code);
    try {
      call();
    } catch (...) {
      code = LastErrorCode();
      throw;
    }
    code = LastErrorCode();
  });
}

}  // namespace zelv::platform
