#include "script/worker/worker_channel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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
    uint32_t limit = 0;
    switch (script_wire::SplitMessage(in_, &script_wire::ProgramMessageLimit, type, payload, size, limit)) {
      case script_wire::TSplit::Whole:
        inPos_ = size;
        return true;
      case script_wire::TSplit::TooLarge:
        // Nothing more of it is read; the program is told what was refused.
        Refuse(type, script_wire::TRefusal::TooLarge);
        return false;
      case script_wire::TSplit::Partial:
      case script_wire::TSplit::Empty:
        break;
    }
    // A message whose size is known gets its room at once, not by doubling.
    if (in_.size() >= 4) {
      uint32_t count = 0;
      std::memcpy(&count, in_.data(), 4);
      in_.reserve(size_t{4} + count);
    }
    if (scratch_.empty()) scratch_.resize(size_t{256} << 10);
    ssize_t n;
    while ((n = ::read(fd_, scratch_.data(), scratch_.size())) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    in_.append(scratch_.data(), static_cast<size_t>(n));
  }
}

void TWorkerChannel::Refuse(script_wire::TMsg type, script_wire::TRefusal why) {
  if (refused_) return;
  refused_ = true;
  script_wire::TWriter(out_, script_wire::TMsg::Refused).U8(static_cast<uint8_t>(type)).U8(static_cast<uint8_t>(why));
  Flush();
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
