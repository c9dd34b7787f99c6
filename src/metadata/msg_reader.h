// The reader of Outlook message files (.msg): a small compound-file (MS-CFB) reader finds the
// message's Internet transport headers and hands them to a mail-header reader as its child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"

namespace zelv {

class TMsgMeta : public TMetaData {
public:
  // The most transport-header bytes (UTF-16) read from one stream.
  static constexpr uint64_t kMaxHeaderStreamBytes = 2u << 20;
  // A file may name one large chain from any number of header streams: at most this many
  // streams, and this many bytes over all of them, are read (the message's own comes first).
  static constexpr int kMaxHeaderStreams = 64;
  static constexpr uint64_t kMaxHeaderBytesPerFile = 16u << 20;

  // Stores nothing for data that is not a compound file or uses sector sizes other than 512 or
  // 4096 bytes with 64-byte mini sectors. A file shorter than a sector its tables name raises
  // EReadError; damaged or looping chains end where they leave the tables or repeat a sector.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
