// The thumbnail worker: draws the pictures the program hands it, one at a time, over the socket
// that is its standard input, fenced by the system. Each picture comes as a descriptor the program
// opened; the worker answers with the small picture's pixels or with why there is none. Started
// only by the program, which times every picture and kills the worker past its bounds.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "thumbnails/thumbnail_sources.h"
#include "thumbnails/thumbnail_wire.h"
#include "thumbnails/worker/thumbnail_fence.h"

namespace {

using namespace zelv;
namespace wire = zelv::thumbnail_wire;

// Exit codes the program tells apart.
constexpr int kOutOfMemory = 3;
constexpr int kProtocolError = 4;
constexpr int kDecoderFault = 5;

// A fault of the worker's own (a decoder's bad address, its abort) ends it with kDecoderFault: the
// picture's failure. The same signal sent from outside (a user's kill) ends it by that signal, as
// it would without the handler, so that the program tries the picture again.
void OnFault(int signal, siginfo_t* info, void*) {
  const bool fromOutside = info && info->si_code <= 0 && info->si_pid != ::getpid();
  if (!fromOutside) ::_exit(kDecoderFault);
  // The handler was reset on entry: the signal now does what it would have done.
  ::raise(signal);
}

void CatchFaults() {
  // A decoder that recursed its stack away faults there too: the handler runs on a stack of its own.
  static char faultStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = faultStack;
  stack.ss_size = sizeof(faultStack);
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) ::sigaction(signal, &action, nullptr);
}

// The worker's end of the socket: whole messages in, with the descriptors that came beside them.
class TChannel {
public:
  // The next whole message from the program; false when the program's end is gone or what came
  // cannot be a message.
  bool Read(wire::TMsg& type, std::string_view& payload) {
    if (used_ > 0) {
      in_.erase(0, used_);
      used_ = 0;
    }
    for (;;) {
      size_t size = 0;
      switch (wire::SplitMessage(in_, &wire::ProgramMessageLimit, type, payload, size)) {
        case wire::TSplit::Whole:
          used_ = size;
          return true;
        case wire::TSplit::Refused:
          return false;
        case wire::TSplit::Partial:
        case wire::TSplit::Empty:
          break;
      }
      char buffer[4096];
      iovec part{buffer, sizeof(buffer)};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      ssize_t n;
      while ((n = ::recvmsg(0, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
      }
      if (n <= 0) return false;
      for (cmsghdr* head = CMSG_FIRSTHDR(&message); head; head = CMSG_NXTHDR(&message, head)) {
        if (head->cmsg_level != SOL_SOCKET || head->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (head->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(head) + i * sizeof(int), sizeof(int));
          descriptors_.push_back(fd);
        }
      }
      in_.append(buffer, static_cast<size_t>(n));
    }
  }
  // The descriptor that came with the last Draw (-1 when none came); the caller closes it.
  int TakeDescriptor() {
    if (descriptors_.empty()) return -1;
    const int fd = descriptors_.front();
    descriptors_.pop_front();
    return fd;
  }
  bool Send(const std::string& message) {
    size_t at = 0;
    while (at < message.size()) {
      const ssize_t n = ::send(0, message.data() + at, message.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

private:
  std::string in_;
  size_t used_ = 0;
  std::deque<int> descriptors_;
};

// What a test asks instead of a picture.
[[noreturn]] void Stall() {
  volatile uint64_t spin = 0;
  for (;;) spin = spin + 1;
}

timespec Now(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now;
}

int64_t Elapsed(const timespec& from, const timespec& to) {
  return (int64_t{to.tv_sec} - from.tv_sec) * 1'000'000'000 + (to.tv_nsec - from.tv_nsec);
}

[[noreturn]] void Grow() {
  std::vector<std::unique_ptr<char[]>> taken;
  for (;;) {
    auto block = std::make_unique<char[]>(size_t{1} << 20);
    std::memset(block.get(), 1, size_t{1} << 20);
    taken.push_back(std::move(block));
  }
}

[[noreturn]] void Fault() {
  static volatile uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
  std::abort();
}

[[noreturn]] void Hold() {
  for (;;) ::poll(nullptr, 0, -1);
}

// A millisecond of work every 25 ms for some seconds, as a picture drawn on a processor that
// others share.
void WorkSlowly() {
  for (int step = 0; step < 100; ++step) {
    const timespec start = Now(CLOCK_THREAD_CPUTIME_ID);
    volatile uint64_t spin = 0;
    while (Elapsed(start, Now(CLOCK_THREAD_CPUTIME_ID)) < 1'000'000) spin = spin + 1;
    const timespec nap{0, 25'000'000};
    ::nanosleep(&nap, nullptr);
  }
}

QImage Draw(const wire::TDraw& draw, int fd) {
  if (draw.Hooks & wire::kHookStall) Stall();
  if (draw.Hooks & wire::kHookGrow) Grow();
  if (draw.Hooks & wire::kHookCrash) Fault();
  if (draw.Hooks & wire::kHookHold) Hold();
  if (draw.Hooks & wire::kHookSlow) WorkSlowly();
  if (draw.Hooks & wire::kHookPeek) {
    // A decoder gone astray tries a file of the user's it was not handed.
    const int other = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (other >= 0) {
      ::close(other);
      return {};
    }
  }
  const QSize box(draw.BoxWidth, draw.BoxHeight);
  if (draw.Length > 0) {
    // A preview inside the file.
    if (draw.Length > kMaxEmbeddedPreviewBytes) return {};
    QByteArray bytes(static_cast<qsizetype>(draw.Length), Qt::Uninitialized);
    int64_t done = 0;
    while (done < draw.Length) {
      const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(draw.Length - done), draw.Offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      done += n;
    }
    return ForPainting(DecodeScaled({}, &bytes, draw.Format.empty() ? nullptr : draw.Format.c_str(), box));
  }
  return ForPainting(DecodeScaledDescriptor(fd, draw.Format.empty() ? nullptr : draw.Format.c_str(), box));
}

// What the worker may hold past its state at rest before it gives memory back.
constexpr uint64_t kTrimAboveBytes = uint64_t{64} << 20;

int Serve(TChannel& channel) {
  wire::TMsg type{};
  std::string_view payload;
  wire::TStart start;
  if (!channel.Read(type, payload) || type != wire::TMsg::Start || !wire::ReadStart(payload, start))
    return kProtocolError;
  thumbnail_worker::TFenceLimits limits;
  limits.MemoryBytes = static_cast<uint64_t>(start.MemoryBytes);
  limits.CpuSeconds = static_cast<uint64_t>(start.CpuSeconds);
  limits.Readable = thumbnail_worker::FontFolders();
  const uint64_t atRest = thumbnail_worker::AddressSpaceInUse();
  const bool filtered = thumbnail_worker::RaiseFences(limits);
  if (!channel.Send(wire::EncodeReady(filtered))) return 0;
  for (;;) {
    if (!channel.Read(type, payload)) return 0;  // the program has gone: nothing more to do
    wire::TDraw draw;
    if (type != wire::TMsg::Draw || !wire::ReadDraw(payload, draw)) return kProtocolError;
    const int fd = channel.TakeDescriptor();
    std::string answer;
    if (fd < 0) {
      answer = wire::EncodeFailed(wire::TFailure::Unreadable, "no file came with the request");
    } else {
      const QImage image = Draw(draw, fd);
      ::close(fd);
      answer = image.isNull() || image.width() > draw.BoxWidth || image.height() > draw.BoxHeight
                   ? wire::EncodeFailed(wire::TFailure::NoPicture, {})
                   : wire::EncodePicture(image);
    }
    if (!channel.Send(answer)) return 0;
    // What a large picture took goes back to the system, so that the next one starts from the
    // same bound. Trimming after every picture would make each decode fault its memory in anew,
    // which costs about as much as the decode of a small picture.
    answer = std::string();
    if (thumbnail_worker::AddressSpaceInUse() > atRest + kTrimAboveBytes) ::malloc_trim(0);
  }
}

// What the drawing will need later and cannot load once the fences are up: the decoders (plugins
// loaded from files, as code) and the font index.
void LoadBeforeFences() {
  (void)QImageReader::supportedImageFormats();
  (void)QFontDatabase::families();
  QImage scratch(16, 16, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(0);
  QPainter painter(&scratch);
  painter.drawText(0, 12, QStringLiteral("Ag"));
}

}  // namespace

int main(int argc, char** argv) {
  thumbnail_worker::PrepareWorkerProcess();
  CatchFaults();
  // Plain memory for the few threads the toolkit may start: each arena would reserve much of the
  // address space the fences allow.
  ::mallopt(M_ARENA_MAX, 2);
  // Pixels of large pictures are mapped apart and given back when freed, whatever came before.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  int code = 0;
  try {
    // Drawing text needs the toolkit's fonts, and those need an application object; no window
    // system is reached.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LoadBeforeFences();
    TChannel channel;
    code = Serve(channel);
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
  } catch (...) {
    code = kProtocolError;
  }
  // No teardown: the process's end frees everything at once.
  ::_exit(code);
}
