#include "platform/served_calls.h"

#include <cerrno>
#include <utility>

#include "platform/file_system.h"

namespace zelv::platform {

namespace {
thread_local TCallServer gServer;
}

TCallServer SetCallServer(TCallServer server) { return std::exchange(gServer, std::move(server)); }

bool HasCallServer() { return static_cast<bool>(gServer); }

void MakeServedCall(const std::function<void()>& call) {
  if (!gServer) {
    call();
    return;
  }
  // The call's last error (and errno) is the caller's, as if it had made the call itself, however
  // it ends.
  int code = LastErrorCode();
  int error = errno;
  struct TTakeCode {
    int& Code;
    int& Error;
    ~TTakeCode() {
      SetLastErrorCode(Code);
      errno = Error;
    }
  } take{code, error};
  // A server's own turns may make calls of their own; they go through it as well.
  const TCallServer server = gServer;
  server([&] {
    SetLastErrorCode(code);
    try {
      call();
    } catch (...) {
      code = LastErrorCode();
      error = errno;
      throw;
    }
    code = LastErrorCode();
    error = errno;
  });
}

}  // namespace zelv::platform
