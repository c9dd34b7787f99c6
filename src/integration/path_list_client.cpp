/*
 * Hands a list of paths to a running window over a local stream socket and turns its reply into a
 * delivered, no-listener or failed result. SendPathListMessage builds the text, connects a
 * short-lived TSocket, writes the byte count and the text, then reads the answer; SendPathList
 * reduces that to a bool. The socket is non-blocking, so its waits go through poll, and a time-out
 * bounds one wait, not the whole exchange.
 */
#include "integration/path_list_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"
#include "platform/runtime_folder.h"

namespace zelv {

std::string PathListSocketName() { return platform::RuntimeFolder() + "TZelvMain-" + std::to_string(::getuid()); }

namespace {

// Plain sockets: the helper starts without the toolkit's network library, whose loading alone
// would cost more than the hand-off.
class TSocket {
 public:
  ~TSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connect(const std::string& name, int timeoutMs) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name must leave room for its closing NUL, which the copy below includes; a name that
    // fills sun_path exactly is refused.
    if (name.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // A local socket connects at once or not at all; the time-out only bounds a full backlog.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (errno != EAGAIN && errno != EINPROGRESS) return false;
      if (!Wait(POLLOUT, timeoutMs)) return false;
      // Writability only says that the attempt has ended; SO_ERROR says whether it succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    return true;
  }
  bool WriteAll(const char* data, size_t size, int timeoutMs) {
    while (size > 0) {
      // send may take only part of the data, so the pointer and the remaining size move on until
      // nothing is left. MSG_NOSIGNAL turns a closed peer into an error return instead of a
      // SIGPIPE, which by default ends the process.
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!Wait(POLLOUT, timeoutMs)) return false;
      } else {
        return false;
      }
    }
    return true;
  }
  // One read: the bytes, or empty when the peer closed, failed or the time ran out.
  std::string Read(int timeoutMs) {
    for (;;) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) return std::string(buffer, static_cast<size_t>(n));
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return "";
      if (!Wait(POLLIN, timeoutMs)) return "";
    }
  }

 private:
  // A signal restarts the wait with the full time-out, and a negative time-out waits without
  // limit. True can also mean an error or a hang-up, which the caller's next socket call then
  // reports.
  bool Wait(short events, int timeoutMs) {
    pollfd p{fd_, events, 0};
    for (;;) {
      const int rc = ::poll(&p, 1, timeoutMs);
      if (rc > 0) return true;
      if (rc == 0 || errno != EINTR) return false;
    }
  }
  int fd_ = -1;
};

}  // namespace

// The paths "/a" and "/b" give "/a\r/b\r" and a NUL, 7 bytes in all; an empty list gives the NUL
// alone.
std::string PathListMessageText(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    text += path;
    text += '\r';
  }
  text += '\0';
  return text;
}

TPathListSend SendPathListMessage(const std::vector<std::string>& paths, int connectTimeoutMs, int answerTimeoutMs,
                                  std::string* error, const std::string& name) {
  const auto fail = [error](const char* reason, TPathListSend result = TPathListSend::Failed) {
    if (error) *error = reason;
    return result;
  };
  const std::string text = PathListMessageText(paths);
  // Checked before the cast to 32 bits below, so the byte count cannot be cut off.
  if (static_cast<uint64_t>(text.size()) > kMaxPathListMessage) return fail("The path list is too large");
  TSocket socket;
  if (!socket.Connect(name, connectTimeoutMs)) return fail("Zelvan Studio is not running", TPathListSend::NoListener);
  const uint32_t size = static_cast<uint32_t>(text.size());
  // The shifts fix the byte order whatever the machine's own is: 300 is 0x12C and goes out as 2C
  // 01 00 00.
  const char header[4] = {char(size & 0xFF), char((size >> 8) & 0xFF), char((size >> 16) & 0xFF), char(size >> 24)};
  if (!socket.WriteAll(header, 4, answerTimeoutMs) || !socket.WriteAll(text.data(), text.size(), answerTimeoutMs))
    return fail("The paths could not be sent");
  std::string answer = socket.Read(answerTimeoutMs);
  if (answer.empty()) return fail("Zelvan Studio did not answer");
  // The reason may arrive in pieces, so reading goes on until the peer closes or a wait runs out.
  // A negative answer time-out becomes 5 seconds here, so a silent peer that keeps the connection
  // open does not hold the sender forever.
  if (answer[0] == kPathListRefusal) {
    for (std::string more = socket.Read(answerTimeoutMs < 0 ? 5000 : answerTimeoutMs); !more.empty();
         more = socket.Read(answerTimeoutMs < 0 ? 5000 : answerTimeoutMs))
      answer += more;
    if (error) {
      *error = answer.substr(1);
      while (!error->empty() && (error->back() == '\n' || error->back() == '\r' || error->back() == ' ')) error->pop_back();
    }
    return TPathListSend::Failed;
  }
  if (answer[0] != kPathListAck) return fail("Zelvan Studio did not answer");
  return TPathListSend::Delivered;
}

bool SendPathList(const std::vector<std::string>& paths, int timeoutMs, std::string* error, const std::string& name) {
  return SendPathListMessage(paths, timeoutMs, timeoutMs, error, name) == TPathListSend::Delivered;
}

}  // namespace zelv
