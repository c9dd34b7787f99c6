// The reader of MP3 files: the ID3 version 2 tag at the start (a TID3 child) and the sample
// rate and channel mode of the first frame header.
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"

namespace zelv {

class TMp3Meta : public TMetaData {
public:
  // A stream that is no MP3 stores nothing; the frame search stops a few MiB past the tag, so
  // a large file that only carries the name is not read to its end.
  void LoadFromStream(TStream& stream) override;

private:
  // Finds FF followed by a byte of E0 or above and gives the three header bytes after the FF.
  static bool FindFrameSync(TStream& stream, uint8_t header[3]);
  void ReadFrameHeader(const uint8_t header[3]);
};

}  // namespace zelv
