// The reader of AIFF and AIFF-C files: the common chunk, the NAME, AUTH and "(c) " texts and an
// ID3 tag in an "ID3 " chunk (a TID3 child).
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"

namespace zelv {

class TAiffMeta : public TMetaData {
public:
  // Reads the FORM chunks from the position. A chunk that runs past its form ends the walk;
  // nothing ever moves backwards or stands still, whatever the sizes say.
  void LoadFromStream(TStream& stream) override;

  // An 80-bit IEEE 754 extended number, big-endian; 0 when exponent and mantissa are 0.
  static double ReadExtended(const uint8_t bytes[10]);

private:
  bool ReadForm(TStream& stream);
  bool ReadChunk(TStream& stream, int64_t end);
  void ReadCommon(TStream& stream);
};

}  // namespace zelv
