// The worker's end of its socket to the program: whole messages in, buffered messages out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/script_wire.h"

namespace zelv::worker {

class TWorkerChannel {
public:
  explicit TWorkerChannel(int fd) : fd_(fd) {}

  // Waits for the next whole message; the payload stays valid until the next Read. False when
  // the program's end is gone or what came cannot be a message.
  bool Read(script_wire::TMsg& type, std::string_view& payload);
  // Messages are written here and sent in pieces: by Flush, and by FlushIfFull between them.
  std::string& Out() { return out_; }
  bool Flush();
  bool FlushIfFull() { return out_.size() < kFlushBytes || Flush(); }
  // Tells the program which of its messages the worker refuses (once), before it ends.
  void Refuse(script_wire::TMsg type, script_wire::TRefusal why);

private:
  static constexpr size_t kFlushBytes = size_t{256} << 10;
  int fd_;
  std::string in_, out_;
  std::vector<char> scratch_;
  size_t inPos_ = 0;
  bool refused_ = false;
};

}  // namespace zelv::worker
