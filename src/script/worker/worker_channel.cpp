#include "script/worker/worker_channel.h"

#include <unistd.h>

#include <cerrno>

namespace zelv::worker {

bool TWorkerChannel::Read(script_wire::TMsg& type, std::string_view& payload) {
  // What the last message took goes first, so the buffer never holds more than one message and
  // the start of the next.
  if (inPos_ > 0) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  for (;;) {
    size_t size = 0;
    switch (script_wire::SplitMessage(in_, script_wire::kMaxProgramMessage, type, payload, size)) {
      case script_wire::TSplit::Whole:
        inPos_ = size;
        return true;
      case script_wire::TSplit::TooLarge:
        return false;
      case script_wire::TSplit::Partial:
      case script_wire::TSplit::Empty:
        break;
    }
    const size_t old = in_.size();
    const size_t room = size_t{1} << 20;
    in_.resize(old + room);
    ssize_t n;
    while ((n = ::read(fd_, in_.data() + old, room)) < 0 && errno == EINTR) {
    }
    in_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n <= 0) return false;
  }
}

bool TWorkerChannel::Flush() {
  size_t at = 0;
  while (at < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + at, out_.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  out_.clear();
  return true;
}

}  // namespace zelv::worker
